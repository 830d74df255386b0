// The PNG and JPEG decoders against Qt's own readers, which Open used before: every kind
// of PNG (colour types, depths, interlacing, transparency) and of JPEG (grey, colour at
// each subsampling, progressive, arithmetic, RGB, CMYK and YCCK as Adobe writes them)
// shows the same pixels. Written here with libpng and libjpeg, so every kind is reached.
#include "BmpTest.h"

#include "EmbeddedPicture.h"
#include "Image.h"
#include "JpegDecoder.h"
#include "PaintError.h"
#include "PayloadWriters.h"
#include "PngDecoder.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 23;
// The BMP is larger than its payload: the rest stays black.
constexpr int kBitmapWidth = 41;
constexpr int kBitmapHeight = 26;

QImage QtImage(const Bytes& payload, const char* format)
{
    return QImage::fromData(QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size())),
                            format);
}

// Both pictures, pixel for pixel; `tolerance` in each channel.
void ExpectAsQtShowsIt(const Bytes& payload, const QImage& expected, EmbeddedFormat embedded, int tolerance = 0)
{
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(expected.width(), kWidth);
    Image picture(kBitmapWidth, kBitmapHeight, DisplayFormat());
    DecodeEmbeddedPicture(embedded, payload, picture);
    int wrong = 0;
    for (int y = 0; y < kBitmapHeight; ++y)
        for (int x = 0; x < kBitmapWidth; ++x) {
            const TColor got = picture.Pixel(x, y);
            if (x >= kWidth || y >= kHeight) {
                EXPECT_EQ(got, clBlack) << "outside the payload at " << x << "," << y;
                continue;
            }
            const QRgb c = expected.pixel(x, y);
            const int want[] = {qRed(c), qGreen(c), qBlue(c)};
            const int have[] = {int(got & 0xFF), int(got >> 8 & 0xFF), int(got >> 16 & 0xFF)};
            bool same = (got >> 24) == 0;
            for (int i = 0; i < 3; ++i)
                same = same && std::abs(want[i] - have[i]) <= tolerance;
            if (!same && ++wrong <= 5)
                ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " where Qt shows "
                              << (c & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
}

class PngKindTest : public testing::TestWithParam<PngKind> {};

TEST_P(PngKindTest, ShowsWhatQtShowed)
{
    const PngKind& kind = GetParam();
    const Bytes png = WritePng(kind, kWidth, kHeight);
    // Qt shifts the channels of a 16-bit colour picture with a transparent colour; its
    // colours are those of the same picture without one.
    PngKind opaque = kind;
    opaque.transparency = false;
    const bool shifted = kind.color == PNG_COLOR_TYPE_RGB && kind.depth == 16 && kind.transparency;
    ExpectAsQtShowsIt(png, QtImage(shifted ? WritePng(opaque, kWidth, kHeight) : png, "png"), EmbeddedFormat::Png);
}

// Every 16-bit value, rounded to the nearest 8-bit one as Qt rounds it.
TEST(PngSamples, SixteenBitsReduceAsQtReducesThem)
{
    constexpr int kSide = 256;
    Bytes png;
    {
        png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(write);
        ASSERT_EQ(setjmp(png_jmpbuf(write)), 0);
        png_set_write_fn(write, &png, AppendBytes, nullptr);
        png_set_IHDR(write, info, kSide, kSide, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(write, info);
        std::vector<png_byte> row(2 * kSide);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                row[std::size_t(2 * x)] = png_byte(y);
                row[std::size_t(2 * x + 1)] = png_byte(x);
            }
            png_write_row(write, row.data());
        }
        png_write_end(write, info);
        png_destroy_write_struct(&write, &info);
    }
    const QImage expected = QtImage(png, "png");
    Image picture(kSide, kSide, DisplayFormat());
    DecodePng(png, picture);
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            wrong += picture.Pixel(x, y)
                  != RGB(std::uint8_t(qRed(expected.pixel(x, y))), std::uint8_t(qGreen(expected.pixel(x, y))),
                         std::uint8_t(qBlue(expected.pixel(x, y))));
    EXPECT_EQ(wrong, 0);
}

std::vector<PngKind> PngKinds()
{
    std::vector<PngKind> kinds;
    const struct {
        const char* name;
        int color;
        std::vector<int> depths;
    } types[] = {
        {"Grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
        {"Palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
        {"Rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
        {"GreyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {"Rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    static std::vector<std::string> names;
    names.reserve(100);
    for (const auto& type : types)
        for (int depth : type.depths)
            for (bool interlaced : {false, true})
                for (bool transparency : {false, true}) {
                    if (transparency && (type.color & PNG_COLOR_MASK_ALPHA))
                        continue;
                    names.push_back(std::string(type.name) + std::to_string(depth) + (interlaced ? "Interlaced" : "")
                                    + (transparency ? "Transparent" : ""));
                    kinds.push_back({names.back().c_str(), type.color, depth, interlaced, transparency});
                }
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngKindTest, testing::ValuesIn(PngKinds()), RowName<PngKind>);

class JpegKindTest : public testing::TestWithParam<JpegKind> {};

TEST_P(JpegKindTest, ShowsWhatQtShowed)
{
    const JpegKind& kind = GetParam();
    // Qt 6.8 reads CMYK into a CMYK image of its own, converted with rounding of its own.
    const bool cmyk = kind.input == JCS_CMYK;
    const Bytes jpeg = WriteJpeg(kind, kWidth, kHeight);
    ExpectAsQtShowsIt(jpeg, QtImage(jpeg, "jpeg"), EmbeddedFormat::Jpeg,
                      cmyk && QT_VERSION >= QT_VERSION_CHECK(6, 8, 0) ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegKindTest,
    testing::Values(JpegKind{"Grey", JCS_GRAYSCALE, JCS_GRAYSCALE}, JpegKind{"Color444", JCS_RGB, JCS_YCbCr},
                    JpegKind{"Color422", JCS_RGB, JCS_YCbCr, 2, 1}, JpegKind{"Color420", JCS_RGB, JCS_YCbCr, 2, 2},
                    JpegKind{"Color440", JCS_RGB, JCS_YCbCr, 1, 2},
                    JpegKind{"ProgressiveColor", JCS_RGB, JCS_YCbCr, 2, 2, true},
                    JpegKind{"ProgressiveGrey", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true},
                    JpegKind{"ArithmeticColor", JCS_RGB, JCS_YCbCr, 2, 2, false, true},
                    JpegKind{"ProgressiveArithmetic", JCS_RGB, JCS_YCbCr, 2, 2, true, true},
                    JpegKind{"StoredRgb", JCS_RGB, JCS_RGB}, JpegKind{"AdobeCmyk", JCS_CMYK, JCS_CMYK},
                    JpegKind{"AdobeYcck", JCS_CMYK, JCS_YCCK, 2, 2},
                    JpegKind{"ProgressiveCmyk", JCS_CMYK, JCS_CMYK, 1, 1, true}),
    RowName<JpegKind>);

} // namespace
