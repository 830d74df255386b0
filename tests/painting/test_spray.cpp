// The spray stamp: its blend of packed colour values, its disc and its notification.
#include "Bitmap.h"
#include "PictureTest.h"
#include "SprayStamp.h"
#include "TableTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace painting;

namespace {

using tabletest::PrintTo;
using tabletest::RowName;

TColor Blend(TColor pixel, TColor chosen, std::int64_t d)
{
    return TColor((std::int64_t(pixel) * d + std::int64_t(chosen) * (2500 - d)) / 2500);
}

// The stamp worked out point by point on a copy of the picture as it was.
std::vector<TColor> ReferenceStamp(std::vector<TColor> pixels, int width, int height, int cx, int cy, TColor chosen)
{
    const std::vector<TColor> before = pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::int64_t dx = x - cx, dy = y - cy;
            std::int64_t d = dx * dx + dy * dy;
            if (d < 2500)
                pixels[y * width + x] = Blend(before[y * width + x], chosen, d);
        }
    }
    return pixels;
}

struct BlendCase {
    const char* name;
    TColor pixel;
    TColor chosen;
    int d;
    TColor expected;
};

// Pins the reference blend to known results; d = 2499 is not a sum of two squares, so no
// stamp can show it.
TEST(SprayBlend, ReferenceMatchesKnownValues)
{
    const BlendCase cases[] = {
        {"BlackOnWhiteCentre", clWhite, clBlack, 0, 0x000000},
        {"BlackOnWhiteNext", clWhite, clBlack, 1, 0x001A36},
        {"BlackOnWhiteHalfway", clWhite, clBlack, 1250, 0x7FFFFF},
        {"BlackOnWhiteRim", clWhite, clBlack, 2499, 0xFFE5C8},
        {"RedOnWhiteHalfway", clWhite, 0x0000FF, 1250, 0x80007F},
    };
    for (const BlendCase& c : cases)
        EXPECT_EQ(Blend(c.pixel, c.chosen, c.d), c.expected) << c.name;
}

struct PointCase {
    const char* name;
    int dx, dy;
    TColor pixel;
    TColor chosen;
    TColor expected;
};

class SprayPoint : public testing::TestWithParam<PointCase> {};

TEST_P(SprayPoint, BlendsByTheSquaredDistance)
{
    const PointCase& c = GetParam();
    constexpr int kX = 60, kY = 60;
    Bitmap bitmap(121, 121);
    bitmap.DrawingCanvas().SetPixel(kX + c.dx, kY + c.dy, c.pixel);
    SprayStamp(bitmap.DrawingCanvas(), kX, kY, c.chosen);
    EXPECT_EQ(bitmap.DrawingCanvas().Pixel(kX + c.dx, kY + c.dy), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Points, SprayPoint,
                         testing::Values(PointCase{"Centre", 0, 0, clWhite, clBlack, 0x000000},
                                         PointCase{"NextRight", 1, 0, clWhite, clBlack, 0x001A36},
                                         PointCase{"NextAbove", 0, -1, clWhite, clBlack, 0x001A36},
                                         PointCase{"Halfway", 25, 25, clWhite, clBlack, 0x7FFFFF},
                                         PointCase{"HalfwayOtherQuarter", -25, 25, clWhite, clBlack, 0x7FFFFF},
                                         PointCase{"RedHalfway", 25, -25, clWhite, 0x0000FF, 0x80007F},
                                         PointCase{"InsideRim", 49, 7, clWhite, clBlack, Blend(clWhite, clBlack, 2450)},
                                         PointCase{"OnRadius", 50, 0, clWhite, clBlack, clWhite},
                                         PointCase{"OnRadiusLeft", -50, 0, clWhite, clBlack, clWhite},
                                         PointCase{"PastRim", 49, 14, clWhite, clBlack, clWhite},
                                         PointCase{"SameColor", 10, 3, 0x345678, 0x345678, 0x345678},
                                         // -1 / 2500 truncates to 0, where rounding down would give -1.
                                         PointCase{"NegativeTruncatesTowardZero", 0, 1, -1, 0, 0},
                                         PointCase{"NegativeChosen", 30, 0, 0, -2500, -1600}),
                         RowName<PointCase>);

struct StampCase {
    const char* name;
    int x, y;
    int changed; // points a black stamp changes on white: every point it reaches
};

class SprayDisc : public testing::TestWithParam<StampCase> {};

TEST_P(SprayDisc, ChangesExactlyTheDiscInsideThePicture)
{
    const StampCase& c = GetParam();
    constexpr int kWidth = 130, kHeight = 110;
    Bitmap bitmap(kWidth, kHeight);
    ChangeLog log(bitmap);
    SprayStamp(bitmap.DrawingCanvas(), c.x, c.y, clBlack);

    int changed = 0;
    Rect bounds;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::int64_t dx = x - std::int64_t(c.x), dy = y - std::int64_t(c.y);
            std::int64_t d = dx * dx + dy * dy;
            bool reached = d < 2500;
            TColor pixel = bitmap.DrawingCanvas().Pixel(x, y);
            EXPECT_EQ(pixel, reached ? Blend(clWhite, clBlack, d) : clWhite) << x << "," << y;
            if (pixel != clWhite) {
                ++changed;
                bounds = bounds.United({x, y, x + 1, y + 1});
            }
        }
    }
    EXPECT_EQ(changed, c.changed);
    if (c.changed == 0) {
        EXPECT_TRUE(log.rects.empty());
    } else {
        ASSERT_EQ(log.rects.size(), 1u);
        EXPECT_EQ(log.rects[0], bounds);
    }
}

INSTANTIATE_TEST_SUITE_P(Centres, SprayDisc,
                         testing::Values(StampCase{"Whole", 60, 55, 7825}, StampCase{"QuarterAtOrigin", 0, 0, 2006},
                                         StampCase{"PartlyLeft", -30, 20, 963}, StampCase{"FiftyLeft", -50, 50, 0},
                                         StampCase{"FiftyBelow", 60, 110 + 49, 0},
                                         StampCase{"FarAway", 100000, -100000, 0},
                                         StampCase{"LargestX", INT_MAX, 50, 0}, StampCase{"SmallestY", 40, INT_MIN, 0}),
                         RowName<StampCase>);

// On pixels of every kind, including values with the top byte set, the stamp must match
// the point-by-point blend of the picture as it was before it.
TEST(SprayStamp, MatchesTheReferenceOnRandomPictures)
{
    constexpr int kWidth = 90, kHeight = 70;
    const struct {
        int x, y;
    } centres[] = {{45, 35}, {3, 66}, {89, 0}, {-20, 30}, {45, 110}};
    std::mt19937 random(20240607);
    for (const auto& centre : centres) {
        Bitmap bitmap(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                bitmap.DrawingCanvas().SetPixel(x, y, TColor(random()));
        const TColor chosen = TColor(random());
        const std::vector<TColor> expected =
            ReferenceStamp(Pixels(bitmap), kWidth, kHeight, centre.x, centre.y, chosen);
        SprayStamp(bitmap.DrawingCanvas(), centre.x, centre.y, chosen);
        EXPECT_EQ(Pixels(bitmap), expected) << "centre " << centre.x << "," << centre.y;
    }
}

// A picture with a colour table keeps, for every blended point, the nearest entry.
TEST(SprayStamp, IndexedPictureStoresTheNearestTableColor)
{
    constexpr int kWidth = 70, kHeight = 60;
    PixelFormat format;
    format.bitsPerPixel = 8;
    std::mt19937 random(99);
    for (int i = 0; i < 64; ++i)
        format.palette.push_back(TColor(random() & 0xFFFFFF));
    Bitmap bitmap;
    bitmap.Assign(Image(kWidth, kHeight, format));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bitmap.DrawingCanvas().SetPixel(x, y, format.palette[random() % 64]);
    const std::vector<TColor> before = Pixels(bitmap);
    const Image& image = bitmap.Content();

    SprayStamp(bitmap.DrawingCanvas(), 20, 35, 0x0000FF);

    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int d = (x - 20) * (x - 20) + (y - 35) * (y - 35);
            const TColor old = before[y * kWidth + x];
            const TColor expected = d < 2500 ? image.Representable(Blend(old, 0x0000FF, d)) : old;
            ASSERT_EQ(image.Pixel(x, y), expected) << x << "," << y;
            ASSERT_EQ(image.IndexColor(image.IndexRow(y)[x]), expected) << x << "," << y;
        }
    }
}

TEST(SprayStamp, OverlappingStampsBlendTwice)
{
    constexpr int kWidth = 80, kHeight = 60;
    Bitmap bitmap(kWidth, kHeight);
    std::vector<TColor> expected = Pixels(bitmap);
    expected = ReferenceStamp(expected, kWidth, kHeight, 30, 30, 0x0000FF);
    expected = ReferenceStamp(expected, kWidth, kHeight, 50, 25, 0xFF0000);
    ChangeLog log(bitmap);
    SprayStamp(bitmap.DrawingCanvas(), 30, 30, 0x0000FF);
    SprayStamp(bitmap.DrawingCanvas(), 50, 25, 0xFF0000);
    EXPECT_EQ(Pixels(bitmap), expected);
    EXPECT_EQ(log.rects.size(), 2u);
}

} // namespace
