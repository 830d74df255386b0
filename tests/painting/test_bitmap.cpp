// The picture itself: pixel access, canvas state, rectangle, resizing and its limits.
#include "Bitmap.h"
#include "PaintError.h"
#include "PictureTest.h"
#include "TableTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

using namespace painting;

namespace {

using tabletest::PrintTo;
using tabletest::RowName;

// Distinct for every pixel of a picture under 1000 wide, so a misplaced copy shows.
TColor PatternColor(int x, int y)
{
    return 0x100000 + y * 1000 + x;
}

void PaintPattern(Bitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.DrawingCanvas().SetPixel(x, y, PatternColor(x, y));
}

TEST(Picture, NewPictureIsWhiteOfItsSize)
{
    Bitmap bitmap(7, 3);
    EXPECT_EQ(bitmap.Width(), 7);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_FALSE(bitmap.IsEmpty());
    EXPECT_EQ(Pixels(bitmap), std::vector<TColor>(21, clWhite));
}

struct EmptyCase {
    const char* name;
    int width;
    int height;
};

class EmptyPicture : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyPicture, RemembersTheOtherDimensionAndIgnoresDrawing)
{
    const EmptyCase& c = GetParam();
    Bitmap bitmap(c.width, c.height);
    ChangeLog log(bitmap);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);

    Canvas& canvas = bitmap.DrawingCanvas();
    EXPECT_EQ(canvas.Pixel(0, 0), clInvalid);
    canvas.SetPixel(0, 0, clBlack);
    canvas.Rectangle(0, 0, 5, 5);
    canvas.FloodFill(0, 0, clWhite);
    EXPECT_EQ(canvas.Pixel(0, 0), clInvalid);
    EXPECT_TRUE(log.rects.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyPicture,
                         testing::Values(EmptyCase{"NoWidth", 0, 5}, EmptyCase{"NoHeight", 7, 0},
                                         EmptyCase{"Neither", 0, 0}),
                         RowName<EmptyCase>);

TEST(PixelAccess, ReadGivesTheStoredValueAndNeverNotifies)
{
    Bitmap bitmap(4, 4);
    // Values outside 0x00BBGGRR must come back as they were stored, not masked.
    const TColor values[] = {0x000000, 0x123456, 0x01ABCDEF, 0x7FFFFFFF, -2};
    for (int i = 0; i < 5; ++i)
        bitmap.DrawingCanvas().SetPixel(i % 4, i / 4, values[i]);
    ChangeLog log(bitmap);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(bitmap.DrawingCanvas().Pixel(i % 4, i / 4), values[i]) << "value " << i;
    EXPECT_TRUE(log.rects.empty());
}

TEST(PixelAccess, WriteInsideNotifiesOnceWithThatPixel)
{
    Bitmap bitmap(5, 4);
    ChangeLog log(bitmap);
    bitmap.DrawingCanvas().SetPixel(3, 2, 0x00FF00);
    EXPECT_EQ(bitmap.DrawingCanvas().Pixel(3, 2), 0x00FF00);
    ASSERT_EQ(log.rects.size(), 1u);
    EXPECT_EQ(log.rects[0], (Rect{3, 2, 4, 3}));
}

TEST(PixelAccess, PointsOutsideReadInvalidAndIgnoreWrites)
{
    Bitmap bitmap(5, 4);
    PaintPattern(bitmap);
    const std::vector<TColor> before = Pixels(bitmap);
    ChangeLog log(bitmap);
    const struct {
        int x, y;
    } points[] = {{-1, 0}, {5, 0}, {0, -1}, {0, 4}, {5, 4}, {-1, -1}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const auto& p : points) {
        EXPECT_EQ(bitmap.DrawingCanvas().Pixel(p.x, p.y), clInvalid) << p.x << "," << p.y;
        bitmap.DrawingCanvas().SetPixel(p.x, p.y, clBlack);
    }
    EXPECT_EQ(Pixels(bitmap), before);
    EXPECT_TRUE(log.rects.empty());
}

TEST(CanvasState, StartsWithSolidWhiteBrushAndBlackPen)
{
    Bitmap bitmap(2, 2);
    const Canvas& canvas = bitmap.DrawingCanvas();
    EXPECT_EQ(canvas.BrushColor(), clWhite);
    EXPECT_EQ(canvas.GetBrushStyle(), BrushStyle::Solid);
    EXPECT_EQ(canvas.PenColor(), clBlack);
}

TEST(CanvasState, SettingTheBrushColorMakesAClearBrushSolid)
{
    Bitmap bitmap(2, 2);
    Canvas& canvas = bitmap.DrawingCanvas();
    canvas.SetBrushStyle(BrushStyle::Clear);
    canvas.SetBrushColor(0x0000FF);
    EXPECT_EQ(canvas.GetBrushStyle(), BrushStyle::Solid);
    EXPECT_EQ(canvas.BrushColor(), 0x0000FF);
}

struct RectangleCase {
    const char* name;
    int x1, y1, x2, y2;
    BrushStyle brush;
};

class RectangleDrawing : public testing::TestWithParam<RectangleCase> {};

TEST_P(RectangleDrawing, PaintsOutlineWithPenAndInteriorWithBrush)
{
    const RectangleCase& c = GetParam();
    constexpr int kWidth = 12, kHeight = 9;
    constexpr TColor kPen = 0x0000FF, kBrush = 0x00FF00;
    Bitmap bitmap(kWidth, kHeight);
    PaintPattern(bitmap);
    Canvas& canvas = bitmap.DrawingCanvas();
    canvas.SetPenColor(kPen);
    canvas.SetBrushColor(kBrush);
    canvas.SetBrushStyle(c.brush);
    ChangeLog log(bitmap);

    canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);

    Rect touched;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bool inside = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
            bool edge = x == c.x1 || x == c.x2 - 1 || y == c.y1 || y == c.y2 - 1;
            TColor expected = PatternColor(x, y);
            if (inside && edge)
                expected = kPen;
            else if (inside && c.brush == BrushStyle::Solid)
                expected = kBrush;
            if (inside)
                touched = touched.United({x, y, x + 1, y + 1});
            EXPECT_EQ(canvas.Pixel(x, y), expected) << "at " << x << "," << y;
        }
    }
    if (touched.IsEmpty()) {
        EXPECT_TRUE(log.rects.empty());
    } else {
        ASSERT_EQ(log.rects.size(), 1u);
        EXPECT_EQ(log.rects[0], touched);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RectangleDrawing,
                         testing::Values(RectangleCase{"Inside", 2, 1, 8, 6, BrushStyle::Solid},
                                         RectangleCase{"InsideClearBrush", 2, 1, 8, 6, BrushStyle::Clear},
                                         RectangleCase{"OnePixel", 4, 4, 5, 5, BrushStyle::Solid},
                                         RectangleCase{"TwoByTwo", 4, 4, 6, 6, BrushStyle::Solid},
                                         RectangleCase{"OneColumn", 3, 1, 4, 7, BrushStyle::Solid},
                                         RectangleCase{"OneRow", 1, 3, 10, 4, BrushStyle::Solid},
                                         RectangleCase{"CutLeftAndTop", -3, -2, 5, 4, BrushStyle::Solid},
                                         RectangleCase{"CutRightAndBottom", 6, 5, 20, 15, BrushStyle::Solid},
                                         RectangleCase{"OutlineAllOutside", -1, -1, 13, 10, BrushStyle::Solid},
                                         RectangleCase{"WhollyOutside", 13, 2, 20, 5, BrushStyle::Solid},
                                         RectangleCase{"NoWidth", 3, 2, 3, 6, BrushStyle::Solid}),
                         RowName<RectangleCase>);

enum class Side { Width, Height };

struct ResizeStep {
    Side side;
    int value;
};

struct ResizeCase {
    const char* name;
    int width, height;
    std::vector<ResizeStep> steps;
};

class Resizing : public testing::TestWithParam<ResizeCase> {};

// Each step against a model: old pixels stay at their coordinates, new ones take the
// brush colour, and an empty picture has nothing to keep.
TEST_P(Resizing, KeepsOldPixelsAndFillsNewOnesWithTheBrush)
{
    const ResizeCase& c = GetParam();
    constexpr TColor kBrush = 0x336699;
    Bitmap bitmap(c.width, c.height);
    PaintPattern(bitmap);
    bitmap.DrawingCanvas().SetBrushColor(kBrush);
    ChangeLog log(bitmap);

    int width = c.width, height = c.height;
    std::vector<TColor> model = Pixels(bitmap);
    for (const ResizeStep& step : c.steps) {
        log.rects.clear();
        int newWidth = step.side == Side::Width ? step.value : width;
        int newHeight = step.side == Side::Height ? step.value : height;
        bool same = newWidth == width && newHeight == height;
        if (step.side == Side::Width)
            bitmap.SetWidth(step.value);
        else
            bitmap.SetHeight(step.value);

        bool hadPixels = width > 0 && height > 0;
        std::vector<TColor> next;
        for (int y = 0; y < newHeight && newWidth > 0; ++y)
            for (int x = 0; x < newWidth; ++x)
                next.push_back(hadPixels && x < width && y < height ? model[y * width + x] : kBrush);
        model = next;
        width = newWidth;
        height = newHeight;

        EXPECT_EQ(bitmap.Width(), width);
        EXPECT_EQ(bitmap.Height(), height);
        EXPECT_EQ(bitmap.IsEmpty(), width == 0 || height == 0);
        EXPECT_EQ(Pixels(bitmap), model) << "after resizing to " << width << "x" << height;
        if (same) {
            EXPECT_TRUE(log.rects.empty());
        } else {
            ASSERT_EQ(log.rects.size(), 1u);
            EXPECT_EQ(log.rects[0], (Rect{0, 0, width, height}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Resizing,
    testing::Values(ResizeCase{"SameValues", 6, 4, {{Side::Width, 6}, {Side::Height, 4}}},
                    ResizeCase{"Grow", 6, 4, {{Side::Width, 9}, {Side::Height, 7}}},
                    ResizeCase{"Shrink", 6, 4, {{Side::Height, 2}, {Side::Width, 3}}},
                    ResizeCase{"ShrinkThenGrowLosesDroppedPixels", 6, 4, {{Side::Width, 2}, {Side::Width, 6}}},
                    ResizeCase{"WidenAndShorten", 6, 4, {{Side::Width, 10}, {Side::Height, 1}}},
                    ResizeCase{"ZeroWidthKeepsHeight", 6, 4, {{Side::Width, 0}, {Side::Height, 5}, {Side::Width, 3}}},
                    ResizeCase{"ZeroHeightKeepsWidth", 6, 4, {{Side::Height, 0}, {Side::Height, 2}}},
                    ResizeCase{"FromNothing", 0, 0, {{Side::Width, 3}, {Side::Height, 2}}}),
    RowName<ResizeCase>);

TEST(Resizing, IndexedPictureFillsWithTheNearestTableColor)
{
    PixelFormat format;
    format.bitsPerPixel = 8;
    format.palette = {clBlack, clWhite, 0x0000FF, 0x00FF00};
    Bitmap bitmap;
    bitmap.Assign(Image(2, 2, format));
    bitmap.DrawingCanvas().SetPixel(1, 1, clWhite);
    bitmap.DrawingCanvas().SetBrushColor(0x1010E0);

    bitmap.SetWidth(3);

    const Image& image = bitmap.Content();
    EXPECT_EQ(image.Pixel(1, 1), clWhite);
    EXPECT_EQ(image.IndexRow(1)[1], 1);
    EXPECT_EQ(image.Pixel(0, 0), clBlack);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(image.Pixel(2, y), 0x0000FF);
        EXPECT_EQ(image.IndexRow(y)[2], 2);
    }
}

TEST(PixelAccess, WritesOnlyTheTableEntriesTheDepthCanAddress)
{
    PixelFormat format;
    format.bitsPerPixel = 1;
    format.palette = {clBlack, clWhite, 0x0000FF};
    Bitmap bitmap;
    bitmap.Assign(Image(2, 1, format));

    bitmap.DrawingCanvas().SetPixel(0, 0, 0x0000FF);

    EXPECT_LT(bitmap.Content().IndexRow(0)[0], 2);
    EXPECT_EQ(bitmap.Content().Pixel(0, 0), clBlack);
}

struct OverCapCase {
    const char* name;
    int width, height;
    Side side;
    int value;
};

class OverCap : public testing::TestWithParam<OverCapCase> {};

TEST_P(OverCap, RefusesAndLeavesThePictureAsItWas)
{
    const OverCapCase& c = GetParam();
    Bitmap bitmap(c.width, c.height);
    PaintPattern(bitmap);
    const std::vector<TColor> before = Pixels(bitmap);
    ChangeLog log(bitmap);

    try {
        if (c.side == Side::Width)
            bitmap.SetWidth(c.value);
        else
            bitmap.SetHeight(c.value);
        FAIL() << "no error for a raster over the cap";
    } catch (const PaintError& e) {
        EXPECT_STREQ(e.what(), "Out of system resources");
    }
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);
    EXPECT_EQ(Pixels(bitmap), before);
    EXPECT_TRUE(log.rects.empty());

    // Still usable afterwards.
    bitmap.SetWidth(c.width + 1);
    EXPECT_EQ(bitmap.Width(), c.width + 1);
}

constexpr int kJustOver = int(Image::kMaxPixels / 16 + 1);

INSTANTIATE_TEST_SUITE_P(Cases, OverCap,
                         testing::Values(OverCapCase{"Width", 10, 16, Side::Width, kJustOver},
                                         OverCapCase{"Height", 16, 10, Side::Height, kJustOver},
                                         OverCapCase{"LargestInt", 10, 16, Side::Width, INT_MAX},
                                         OverCapCase{"EmptyKeepingAHeight", 0, 1 << 20, Side::Width, 1 << 9}),
                         RowName<OverCapCase>);

} // namespace
