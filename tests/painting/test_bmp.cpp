// The BMP codec: every header, depth and compression read; what is written; and every
// way a file can be refused.
#include "BmpBuilder.h"
#include "BmpTest.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "Messages.h"
#include "PaintError.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <string>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

using tabletest::PrintTo;

std::uint32_t Field32(const Bytes& file, std::size_t at)
{
    return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16
         | std::uint32_t(file[at + 3]) << 24;
}
std::uint16_t Field16(const Bytes& file, std::size_t at)
{
    return std::uint16_t(file[at] | file[at + 1] << 8);
}

std::string DecodeError(const Bytes& bytes)
{
    try {
        DecodeBmp(bytes);
    } catch (const PaintError& e) {
        return e.what();
    }
    return "(decoded)";
}

// The same picture in every header, depth and compression.

class SampleFileTest : public testing::TestWithParam<SampleFile> {};

TEST_P(SampleFileTest, DecodesPixelsAndFormat)
{
    const SampleFile& s = GetParam();
    const Image image = DecodeBmp(s.bytes);
    ASSERT_EQ(image.Width(), 3);
    ASSERT_EQ(image.Height(), 2);
    EXPECT_EQ(PixelRows(image), s.rows);
    const PixelFormat& f = image.Format();
    EXPECT_EQ(f.bitsPerPixel, s.bitsPerPixel);
    EXPECT_EQ(f.bitFields, s.bitFields);
    EXPECT_EQ(f.masks, s.masks);
    EXPECT_EQ(f.palette, s.palette);
    EXPECT_EQ(f.importantColors, s.importantColors);
    EXPECT_EQ(f.xPelsPerMeter, s.xPelsPerMeter);
    EXPECT_EQ(f.yPelsPerMeter, s.yPelsPerMeter);
    EXPECT_FALSE(f.topDown);
    EXPECT_EQ(f.heldFileBytes != nullptr, s.savedAsRead);
}

TEST_P(SampleFileTest, SavesToTheSamePictureInTheSameFormat)
{
    const SampleFile& s = GetParam();
    const Image first = DecodeBmp(s.bytes);
    const Bytes saved = EncodeBmp(first);
    if (s.savedAsRead) {
        EXPECT_EQ(saved, s.bytes);
    }
    const Image again = DecodeBmp(saved);
    EXPECT_EQ(PixelRows(again), s.rows);
    EXPECT_EQ(again.Format().bitsPerPixel, s.bitsPerPixel);
    EXPECT_EQ(again.Format().palette, s.palette);
    EXPECT_EQ(again.Format().masks, s.masks);
    EXPECT_EQ(again.Format().bitFields, s.bitFields);
    EXPECT_EQ(again.Format().importantColors, s.importantColors);
    EXPECT_EQ(again.Format().xPelsPerMeter, s.xPelsPerMeter);
}

INSTANTIATE_TEST_SUITE_P(EveryHeaderAndDepth, SampleFileTest, testing::ValuesIn(SampleFiles()), RowName<SampleFile>);

TEST(BmpRead, EmptyBufferIsAnEmptyPicture)
{
    const Image image = DecodeBmp({});
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_TRUE(EncodeBmp(image).empty());
}

TEST(BmpRead, ZeroWidthOrHeightIsAnEmptyPicture)
{
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
        BmpBuilder b;
        b.width = w;
        b.height = h;
        const Image image = DecodeBmp(b.Build());
        EXPECT_TRUE(image.IsEmpty()) << w << "x" << h;
        EXPECT_EQ(image.Format().bitsPerPixel, 24);
    }
}

TEST(BmpRead, NegativeHeightReadsRowsTopDownAndWritesThemBack)
{
    BmpBuilder b;
    b.width = 3;
    b.height = -2;
    b.pixels = PackRows(24, {{0xFF0000, 0x00FF00, 0x0000FF}, {0x010203, 0xFFFFFF, 0x000000}});
    const Bytes file = b.Build();
    const Image image = DecodeBmp(file);
    EXPECT_TRUE(image.Format().topDown);
    EXPECT_EQ(PixelRows(image),
              (Rows{{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, {RGB(1, 2, 3), clWhite, clBlack}}));
    // Every field of this file is one our writer would write itself.
    EXPECT_EQ(EncodeBmp(image), file);
}

TEST(BmpRead, IndexPastTheTableReadsAsBlackAndKeepsItsIndex)
{
    BmpBuilder b;
    b.width = 2;
    b.bitCount = 8;
    b.palette = {RGB(1, 2, 3), RGB(4, 5, 6)};
    b.pixels = PackRows(8, {{1, 7}});
    const Image image = DecodeBmp(b.Build());
    EXPECT_EQ(image.Pixel(0, 0), RGB(4, 5, 6));
    EXPECT_EQ(image.Pixel(1, 0), clBlack);
    EXPECT_EQ(image.IndexRow(0)[1], 7);
    EXPECT_EQ(image.Format().palette.size(), 2u);
}

TEST(BmpRead, TableAboveEightBitsIsSkipped)
{
    BmpBuilder b;
    b.palette = {RGB(9, 9, 9), RGB(8, 8, 8)};
    b.pixels = PackRows(24, {{0x123456}});
    const Image image = DecodeBmp(b.Build());
    EXPECT_EQ(image.Pixel(0, 0), RGB(0x12, 0x34, 0x56));
    EXPECT_TRUE(image.Format().palette.empty());
}

struct OffsetCase {
    const char* name;
    std::int64_t fromTableEnd; // where the data offset field points
    TColor expected;
};

class DataOffsetTest : public testing::TestWithParam<OffsetCase> {};

// The single row is index 5 and three bytes of padding, right after the table.
TEST_P(DataOffsetTest, IsBelievedOnlyBetweenTheTableAndTheEnd)
{
    const OffsetCase& c = GetParam();
    BmpBuilder b;
    b.bitCount = 8;
    b.palette = Palette8();
    b.pixels = PackRows(8, {{5}});
    Bytes file = b.Build();
    const std::uint32_t offset = std::uint32_t(14 + 40 + 256 * 4 + c.fromTableEnd);
    for (int i = 0; i < 4; ++i)
        file[10 + std::size_t(i)] = std::uint8_t(offset >> (8 * i));
    EXPECT_EQ(DecodeBmp(file).Pixel(0, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Offsets, DataOffsetTest,
                         testing::Values(OffsetCase{"RightAfterTheTable", 0, Palette8()[5]},
                                         OffsetCase{"InsideTheData", 1, Palette8()[0]},
                                         OffsetCase{"AtTheEnd", 4, Palette8()[0]},
                                         OffsetCase{"IntoTheTable", -4, Palette8()[5]},
                                         OffsetCase{"Zero", -(14 + 40 + 256 * 4), Palette8()[5]},
                                         OffsetCase{"PastTheEnd", 5, Palette8()[5]}),
                         RowName<OffsetCase>);

TEST(BmpRead, DataAfterAGapIsFoundThroughTheOffset)
{
    BmpBuilder b;
    b.bitCount = 8;
    b.palette = Palette8();
    b.pixels = PackRows(8, {{5}});
    b.dataOffset = 14 + 40 + 256 * 4 + 8;
    EXPECT_EQ(DecodeBmp(b.Build()).Pixel(0, 0), Palette8()[5]);
}

// Pixel data that ends early.

struct ShortCase {
    const char* name;
    std::uint16_t bitCount;
    std::vector<TColor> palette;
    Bytes pixels; // bottom row first, cut short
    Rows rows;    // top row first
    std::uint8_t missingIndex;
};

class ShortDataTest : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortDataTest, MissingPixelsAreZero)
{
    const ShortCase& c = GetParam();
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bitCount = c.bitCount;
    b.palette = c.palette;
    b.pixels = c.pixels;
    const Image image = DecodeBmp(b.Build());
    EXPECT_EQ(PixelRows(image), c.rows);
    if (c.bitCount <= 8) {
        EXPECT_EQ(image.IndexRow(0)[2], c.missingIndex);
    }
}

const TColor kGrey = RGB(9, 9, 9), kTeal = RGB(0, 128, 128);

INSTANTIATE_TEST_SUITE_P(
    Truncations, ShortDataTest,
    testing::Values(
        // The top row has only its first pixel; index 0 is grey, not black.
        ShortCase{"EightBitsInsideARow",
                  8,
                  {kGrey, kTeal},
                  Truncated(PackRows(8, {{1, 1, 1}, {1, 1, 1}}), 5),
                  {{kTeal, kGrey, kGrey}, {kTeal, kTeal, kTeal}},
                  0},
        ShortCase{"OneBitNoSecondRow",
                  1,
                  {kGrey, kTeal},
                  Truncated(PackRows(1, {{1, 0, 1}}), 4),
                  {{kGrey, kGrey, kGrey}, {kTeal, kGrey, kTeal}},
                  0},
        ShortCase{"TwentyFourBitsInsideAPixel",
                  24,
                  {},
                  Truncated(PackRows(24, {{0x0000FF, 0x00FF00, 0xFF0000}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}}), 12 + 5),
                  {{clWhite, clBlack, clBlack}, {RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0)}},
                  0},
        ShortCase{"SixteenBitsNoData", 16, {}, {}, {{clBlack, clBlack, clBlack}, {clBlack, clBlack, clBlack}}, 0}),
    RowName<ShortCase>);

// Run-length data.

struct RleCase {
    const char* name;
    bool fourBit;
    RleCodes codes;
    std::vector<std::vector<int>> rows; // top row first; table indices, -1 for black
};

std::vector<TColor> RlePalette()
{
    std::vector<TColor> p;
    for (int i = 0; i < 16; ++i)
        p.push_back(RGB(std::uint8_t(10 + i), std::uint8_t(100 + i), 200));
    return p;
}

class RunLengthTest : public testing::TestWithParam<RleCase> {};

TEST_P(RunLengthTest, DecodesCodesInto32BitPixels)
{
    const RleCase& c = GetParam();
    BmpBuilder b;
    b.width = 4;
    b.height = 3;
    b.bitCount = c.fourBit ? 4 : 8;
    b.compression = c.fourBit ? kRle4 : kRle8;
    b.palette = RlePalette();
    b.pixels = c.codes.bytes;
    const Bytes file = b.Build();
    const Image image = DecodeBmp(file);
    Rows expected;
    for (const auto& row : c.rows) {
        expected.emplace_back();
        for (int index : row)
            expected.back().push_back(index < 0 ? clBlack : RlePalette()[std::size_t(index)]);
    }
    EXPECT_EQ(PixelRows(image), expected);
    EXPECT_EQ(image.Format().bitsPerPixel, 32);
    EXPECT_EQ(image.StorageKind(), Storage::Direct);
    ASSERT_NE(image.Format().heldFileBytes, nullptr);
    EXPECT_EQ(*image.Format().heldFileBytes, file);
}

RleCodes Rle8()
{
    return RleCodes{false, {}};
}
RleCodes Rle4()
{
    return RleCodes{true, {}};
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RunLengthTest,
    testing::Values(RleCase{"Rle8RunsAndEndOfLine",
                            false,
                            Rle8().Run(4, 1).EndOfLine().Run(1, 2).Run(3, 3).EndOfLine().Run(2, 4).EndOfPicture(),
                            {{4, 4, -1, -1}, {2, 3, 3, 3}, {1, 1, 1, 1}}},
                    RleCase{"Rle8OddLiteralIsPadded",
                            false,
                            Rle8().Literal({5, 6, 7}).Run(1, 8).EndOfPicture(),
                            {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {5, 6, 7, 8}}},
                    RleCase{"Rle8DeltaSkipsPixels",
                            false,
                            Rle8().Run(1, 1).Delta(2, 1).Run(1, 2).EndOfPicture(),
                            {{-1, -1, -1, -1}, {-1, -1, -1, 2}, {1, -1, -1, -1}}},
                    RleCase{"Rle8EndOfPictureStops",
                            false,
                            Rle8().Run(2, 1).EndOfPicture().Run(4, 2),
                            {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {1, 1, -1, -1}}},
                    RleCase{"Rle8RunOverrunningTheRowIsClipped",
                            false,
                            Rle8().Run(7, 1).Run(2, 2).EndOfLine().Run(1, 3).EndOfPicture(),
                            {{-1, -1, -1, -1}, {3, -1, -1, -1}, {1, 1, 1, 1}}},
                    RleCase{"Rle8LiteralOverrunningTheRowIsClipped",
                            false,
                            Rle8().Run(2, 1).Literal({4, 5, 6, 7, 8}).Run(1, 9).EndOfPicture(),
                            {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {1, 1, 4, 5}}},
                    RleCase{"Rle8DeltaPastThePictureStops",
                            false,
                            Rle8().Run(1, 1).Delta(200, 0).Run(1, 2).Delta(0, 9).Run(4, 3),
                            {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {1, -1, -1, -1}}},
                    RleCase{"Rle8MissingDataLeavesBlack",
                            false,
                            Rle8().Run(4, 1).EndOfLine().Put({3}),
                            {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {1, 1, 1, 1}}},
                    RleCase{"Rle8LiteralCutShort",
                            false,
                            Rle8().Put({0, 4, 9, 10}),
                            {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {9, 10, -1, -1}}},
                    RleCase{"Rle4RunsAlternateNibbles",
                            true,
                            Rle4().Run(3, 0x12).EndOfLine().Run(4, 0x34).EndOfPicture(),
                            {{-1, -1, -1, -1}, {3, 4, 3, 4}, {1, 2, 1, -1}}},
                    RleCase{"Rle4OddLiteralIsPadded",
                            true,
                            Rle4()
                                .Literal({5, 6, 7})
                                .Run(1, 0x80)
                                .EndOfLine()
                                .Literal({9, 10, 11, 12, 13})
                                .EndOfLine()
                                .Run(2, 0xE1)
                                .EndOfPicture(),
                            {{14, 1, -1, -1}, {9, 10, 11, 12}, {5, 6, 7, 8}}},
                    RleCase{"Rle4DeltaAndOverrun",
                            true,
                            Rle4().Delta(1, 1).Run(9, 0x56).EndOfLine().Run(1, 0x70).EndOfPicture(),
                            {{7, -1, -1, -1}, {-1, 5, 6, 5}, {-1, -1, -1, -1}}}),
    RowName<RleCase>);

TEST(BmpRunLength, HeldBytesAreDroppedOnceThePictureIsDrawnOn)
{
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bitCount = 8;
    b.compression = kRle8;
    b.palette = RlePalette();
    b.colorsImportant = 5;
    b.xPelsPerMeter = 3780;
    b.pixels = Rle8().Run(3, 1).EndOfLine().Run(3, 2).EndOfPicture().bytes;
    const Bytes file = b.Build();

    Bitmap bitmap;
    bitmap.Assign(DecodeBmp(file));
    EXPECT_EQ(EncodeBmp(bitmap.Content()), file);
    EXPECT_EQ(bitmap.Content().Format().importantColors, 5u);

    bitmap.DrawingCanvas().SetPixel(0, 0, RGB(7, 7, 7));
    const Bytes saved = EncodeBmp(bitmap.Content());
    EXPECT_EQ(saved.size(), 54u + 4 * 6);
    EXPECT_EQ(Field16(saved, 28), 32); // bit count
    EXPECT_EQ(Field32(saved, 30), 0u); // compression
    const Image again = DecodeBmp(saved);
    EXPECT_EQ(PixelRows(again), PixelRows(bitmap.Content()));
    EXPECT_EQ(again.Format().importantColors, 0u);
    EXPECT_EQ(again.Format().xPelsPerMeter, 3780);
}

// Header forms the writer does not write: untouched, saved byte for byte; drawn on, still
// declaring what changes how other programs read them (an alpha mask, a colour space, a
// profile), in the form that holds it.

// The stored value of pixel (x, y) of an uncompressed bottom-up file of 16 or 32 bits.
std::uint32_t StoredValue(const Bytes& file, int x, int y)
{
    const std::uint32_t height = Field32(file, 22), bits = file[28], width = Field32(file, 18);
    const std::size_t stride = (width * bits + 31) / 32 * 4;
    const std::size_t at = Field32(file, 10) + (height - 1 - std::uint32_t(y)) * stride + std::size_t(x) * bits / 8;
    return bits == 16 ? std::uint32_t(file[at] | file[at + 1] << 8) : Field32(file, at);
}

struct HeaderFormCase {
    const char* name;
    BmpBuilder file;
    std::uint32_t drawnHeader; // the information header a drawn picture is saved with
    std::uint32_t alphaMask;   // as the drawn file declares it
};

BmpBuilder FormFile(std::uint32_t headerSize, std::uint16_t bitCount, std::uint32_t compression,
                    std::optional<ChannelMasks> masks, std::optional<std::uint32_t> alpha,
                    std::vector<std::uint32_t> values)
{
    BmpBuilder b;
    b.headerSize = headerSize;
    b.width = 3;
    b.height = 2;
    b.bitCount = bitCount;
    b.compression = compression;
    b.masks = masks;
    b.alphaMask = alpha;
    b.xPelsPerMeter = 2835;
    b.yPelsPerMeter = 2835;
    if (bitCount == 8) {
        b.palette = Palette8();
        b.pixels = PackRows(8, {{1, 2, 3}, {4, 5, 6}});
    } else {
        b.pixels = PackRows(bitCount, {{values[0], values[1], values[2]}, {values[3], values[4], values[5]}});
    }
    return b;
}

std::vector<HeaderFormCase> HeaderFormCases()
{
    std::array<std::uint8_t, 48> calibrated{};
    for (std::size_t i = 0; i < calibrated.size(); ++i)
        calibrated[i] = std::uint8_t(i * 5 + 1);
    Bytes profile(300);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = std::uint8_t(i * 7);
    const std::string linked = "C:\\profiles\\print.icc";

    BmpBuilder v4 = FormFile(kV4Header, 32, kBitFields, kMasks888, 0xFF000000u,
                             {0x80102030, 0xFF405060, 0x00708090, 0x01A0B0C0, 0x7FD0E0F0, 0xFE112233});
    v4.csType = 0; // calibrated: the end points and gamma say how
    v4.endpointsAndGamma = calibrated;
    BmpBuilder embedded = FormFile(kV5Header, 24, kRgb, {}, {}, {0x102030, 0x405060, 0x708090, 1, 2, 3});
    embedded.csType = bmp::kEmbeddedProfile;
    embedded.intent = 4;
    embedded.profile = profile;
    BmpBuilder srgb = FormFile(kV5Header, 8, kRgb, {}, {}, {});
    srgb.csType = 0x73524742; // "sRGB"
    srgb.intent = 2;
    BmpBuilder link = FormFile(kV5Header, 32, kRgb, {}, {}, {0x102030, 0x405060, 0x708090, 1, 2, 3});
    link.csType = bmp::kLinkedProfile;
    link.profile = Bytes(linked.begin(), linked.end());
    link.profile.push_back(0);

    return {
        {"V2_52_BitFields565",
         FormFile(kV2Header, 16, kBitFields, ChannelMasks{0xF800, 0x07E0, 0x001F}, {},
                  {0xFFFF, 0x0000, 0x8410, 0xF800, 0x07E0, 0x001F}),
         kInfoHeader, 0},
        {"V3_56_Alpha4444",
         FormFile(kV3Header, 16, kBitFields, ChannelMasks{0x0F00, 0x00F0, 0x000F}, 0xF000u,
                  {0x8123, 0xF456, 0x0789, 0x1ABC, 0x7DEF, 0xE111}),
         kV4Header, 0xF000},
        {"V3_56_NoAlpha",
         FormFile(kV3Header, 16, kBitFields, ChannelMasks{0x7C00, 0x03E0, 0x001F}, 0u,
                  {0x1234, 0x2345, 0x3456, 0x4567, 0x5678, 0x6789}),
         kInfoHeader, 0},
        {"V4_Alpha8888Calibrated", v4, kV4Header, 0xFF000000},
        {"V5_EmbeddedProfile", embedded, kV5Header, 0},
        {"V5_PaletteSrgb", srgb, kV5Header, 0},
        {"V5_LinkedProfile", link, kV5Header, 0},
        {"Core12_24bit", FormFile(kCoreHeader, 24, kRgb, {}, {}, {0x102030, 0x405060, 0x708090, 1, 2, 3}), kInfoHeader,
         0},
    };
}

class HeaderFormTest : public testing::TestWithParam<HeaderFormCase> {};

TEST_P(HeaderFormTest, UntouchedSavesAsReadAndDrawnKeepsWhatItDeclares)
{
    const HeaderFormCase& c = GetParam();
    const Bytes file = c.file.Build();
    Bitmap bitmap;
    bitmap.Assign(DecodeBmp(file));
    EXPECT_EQ(EncodeBmp(bitmap.Content()), file);

    bitmap.DrawingCanvas().SetPixel(0, 0, RGB(9, 8, 7));
    const Bytes drawn = EncodeBmp(bitmap.Content());
    ASSERT_GT(drawn.size(), 14u + c.drawnHeader);
    EXPECT_EQ(Field32(drawn, 14), c.drawnHeader);
    const Image again = DecodeBmp(drawn);
    EXPECT_EQ(PixelRows(again), PixelRows(bitmap.Content()));
    EXPECT_EQ(again.Format().bitsPerPixel, c.file.bitCount);
    if (c.drawnHeader >= kV4Header) {
        EXPECT_EQ(Field32(drawn, 14 + 52), c.alphaMask);
        const std::uint32_t type = c.file.headerSize >= kV4Header ? c.file.csType : 0x57696E20; // "Win "
        EXPECT_EQ(Field32(drawn, 14 + 56), type);
        if (c.file.headerSize >= kV4Header) {
            EXPECT_EQ(Bytes(drawn.begin() + 14 + 60, drawn.begin() + 14 + 108),
                      Bytes(c.file.endpointsAndGamma.begin(), c.file.endpointsAndGamma.end()));
        }
    }
    if (c.drawnHeader >= kV5Header) {
        EXPECT_EQ(Field32(drawn, 14 + 108), c.file.intent);
        const std::size_t at = 14 + Field32(drawn, 14 + 112), size = Field32(drawn, 14 + 116);
        ASSERT_LE(at + size, drawn.size());
        EXPECT_EQ(Bytes(drawn.begin() + std::ptrdiff_t(at), drawn.begin() + std::ptrdiff_t(at + size)), c.file.profile);
        EXPECT_EQ(Field32(drawn, 2), drawn.size());
    }
    if (c.alphaMask != 0) {
        // The painted pixel is opaque; the others keep the alpha they had.
        EXPECT_EQ(StoredValue(drawn, 0, 0) & c.alphaMask, c.alphaMask);
        for (int y = 0; y < 2; ++y)
            for (int x = (y == 0 ? 1 : 0); x < 3; ++x)
                EXPECT_EQ(StoredValue(drawn, x, y), StoredValue(file, x, y)) << x << "," << y;
    }
    // The declaration survives a second load and draw.
    Bitmap second;
    second.Assign(DecodeBmp(drawn));
    second.DrawingCanvas().SetPixel(1, 1, RGB(1, 2, 3));
    const Bytes redrawn = EncodeBmp(second.Content());
    EXPECT_EQ(Field32(redrawn, 14), c.drawnHeader);
    EXPECT_EQ(Bytes(redrawn.begin() + 14, redrawn.begin() + 14 + c.drawnHeader),
              Bytes(drawn.begin() + 14, drawn.begin() + 14 + c.drawnHeader));
}

INSTANTIATE_TEST_SUITE_P(Forms, HeaderFormTest, testing::ValuesIn(HeaderFormCases()), RowName<HeaderFormCase>);

// Load, draw, save, load: the drawing survives and so does the format.

struct DrawCase {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::vector<TColor> palette;
    std::optional<ChannelMasks> masks;
};

class DrawRoundTripTest : public testing::TestWithParam<DrawCase> {};

TEST_P(DrawRoundTripTest, KeepsPixelsDepthTableAndMasks)
{
    const DrawCase& c = GetParam();
    BmpBuilder b;
    b.width = 5;
    b.height = 3;
    b.bitCount = c.bitCount;
    b.compression = c.compression;
    b.palette = c.palette;
    b.masks = c.masks;
    b.pixels = Bytes(std::size_t((5 * c.bitCount + 31) / 32 * 4 * 3), 0x5A);
    Bitmap bitmap;
    bitmap.Assign(DecodeBmp(b.Build()));
    const PixelFormat before = bitmap.Content().Format();

    bitmap.DrawingCanvas().SetPenColor(RGB(250, 10, 10));
    bitmap.DrawingCanvas().SetBrushColor(RGB(10, 250, 90));
    bitmap.DrawingCanvas().Rectangle(1, 0, 5, 3);
    bitmap.DrawingCanvas().SetPixel(0, 2, RGB(33, 66, 99));

    const Image again = DecodeBmp(EncodeBmp(bitmap.Content()));
    EXPECT_EQ(PixelRows(again), PixelRows(bitmap.Content()));
    EXPECT_EQ(again.Format().bitsPerPixel, before.bitsPerPixel);
    EXPECT_EQ(again.Format().palette, before.palette);
    EXPECT_EQ(again.Format().masks, before.masks);
    EXPECT_EQ(again.Format().bitFields, before.bitFields);
    if (again.StorageKind() == Storage::Indexed) {
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(again.IndexRow(y), bitmap.Content().IndexRow(y), 5), 0) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DrawRoundTripTest,
    testing::Values(DrawCase{"OneBit", 1, kRgb, Palette1(), {}}, DrawCase{"FourBits", 4, kRgb, Palette4(), {}},
                    DrawCase{"EightBits", 8, kRgb, Palette8(), {}},
                    DrawCase{"EightBitsShortTable", 8, kRgb, {RGB(1, 1, 1), RGB(250, 0, 0), RGB(0, 250, 100)}, {}},
                    DrawCase{"SixteenBits555", 16, kRgb, {}, {}},
                    DrawCase{"SixteenBits565", 16, kBitFields, {}, kMasks565},
                    DrawCase{"TwentyFourBits", 24, kRgb, {}, {}}, DrawCase{"ThirtyTwoBits", 32, kRgb, {}, {}},
                    DrawCase{"ThirtyTwoBitsRgbOrder", 32, kBitFields, {}, ChannelMasks{0x0000FF, 0x00FF00, 0xFF0000}},
                    DrawCase{
                        "ThirtyTwoBits101010", 32, kBitFields, {}, ChannelMasks{0x3FF00000, 0x000FFC00, 0x000003FF}},
                    DrawCase{"ThirtyTwoBits444", 32, kBitFields, {}, ChannelMasks{0xF00, 0x0F0, 0x00F}}),
    RowName<DrawCase>);

// Masked pixels decode as the masks' codec says. Untouched, every pixel saves back to the
// value it came with, whatever the masks; a drawn one to a value that decodes to what it
// shows.

struct MaskCase {
    const char* name;
    std::uint16_t bitCount;
    ChannelMasks masks;
    std::uint32_t valueBits = 0xFFFFFFFF; // bits the file's values may set
    bool valuesKept = true;               // false: the colours alone give back every value
    std::uint32_t lastPixelBits = 0;      // set in the last pixel read only
};

class MaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, PixelsMatchTheMaskCodecAndSaveWhatTheyShow)
{
    const MaskCase& c = GetParam();
    const int width = 256, height = 256;
    std::mt19937 random(7);
    Bytes pixels;
    std::vector<std::uint32_t> values;
    for (int i = 0; i < width * height; ++i) {
        // Every 16-bit value once, random ones at 32 bits.
        std::uint32_t v = (c.bitCount == 16 ? std::uint32_t(i) : std::uint32_t(random())) & c.valueBits;
        if (i == width * height - 1)
            v |= c.lastPixelBits;
        values.push_back(v);
        for (int k = 0; k < c.bitCount / 8; ++k)
            pixels.push_back(std::uint8_t(v >> (8 * k)));
    }
    BmpBuilder b;
    b.width = width;
    b.height = -height;
    b.bitCount = c.bitCount;
    b.compression = kBitFields;
    b.masks = c.masks;
    b.pixels = pixels;
    const Bytes file = b.Build();
    Bitmap bitmap;
    bitmap.Assign(DecodeBmp(file));
    const Image& image = bitmap.Content();
    EXPECT_EQ(image.StorageKind() == Storage::Masked, c.valuesKept);
    const MaskCodec codec(c.masks, 32);
    for (int i = 0; i < width * height; ++i)
        ASSERT_EQ(image.Pixel(i % width, i / width), codec.Decode(values[std::size_t(i)]))
            << "value " << values[std::size_t(i)];
    ASSERT_EQ(EncodeBmp(image), file);

    const TColor painted = RGB(201, 99, 37);
    bitmap.DrawingCanvas().SetBrushColor(painted);
    bitmap.DrawingCanvas().SetPenColor(painted);
    bitmap.DrawingCanvas().Rectangle(0, 0, width, 2);
    const TColor shown = image.Pixel(0, 0);
    EXPECT_EQ(shown, image.Representable(painted));
    const Bytes saved = EncodeBmp(image);
    const std::size_t data = Field32(saved, 10);
    for (int i = 0; i < width * height; ++i) {
        std::uint32_t stored = 0;
        for (int k = 0; k < c.bitCount / 8; ++k)
            stored |= std::uint32_t(saved[data + std::size_t(i * c.bitCount / 8 + k)]) << (8 * k);
        if (i < 2 * width)
            ASSERT_EQ(codec.Decode(stored), shown) << "drawn pixel " << i;
        else
            ASSERT_EQ(stored, values[std::size_t(i)]) << "untouched pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTest,
    testing::Values(MaskCase{"Sixteen555", 16, kMasks555}, MaskCase{"Sixteen565", 16, kMasks565},
                    MaskCase{"Sixteen444", 16, {0x0F00, 0x00F0, 0x000F}},
                    MaskCase{"SixteenOneBitChannels", 16, {0x8000, 0x0100, 0x0001}},
                    MaskCase{"SixteenWideRed", 16, {0xFFC0, 0x0030, 0x000F}},
                    MaskCase{"SixteenGapInMask", 16, {0xF00F, 0x00F0, 0}}, MaskCase{"ThirtyTwo888", 32, kMasks888},
                    MaskCase{"ThirtyTwo888NothingOutside", 32, kMasks888, 0x00FFFFFF, false},
                    MaskCase{"ThirtyTwo888AlphaInTheLastPixel", 32, kMasks888, 0x00FFFFFF, true, 0x01000000},
                    MaskCase{"ThirtyTwoRgbOrder", 32, {0x0000FF, 0x00FF00, 0xFF0000}},
                    MaskCase{"ThirtyTwoRgbOrderNothingOutside", 32, {0x0000FF, 0x00FF00, 0xFF0000}, 0x00FFFFFF, false},
                    MaskCase{"ThirtyTwoGapInRed", 32, {0xFF0000FF, 0x0000FF00, 0x00FF0000}},
                    MaskCase{"ThirtyTwo101010", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}},
                    MaskCase{"ThirtyTwo101010NothingOutside", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FFFFFFF},
                    MaskCase{"ThirtyTwo111110", 32, {0xFFE00000, 0x001FFC00, 0x000003FF}},
                    MaskCase{"ThirtyTwoWholeWordRed", 32, {0xFFFFFFFF, 0, 0}},
                    MaskCase{"ThirtyTwoNarrow", 32, {0x7, 0x38, 0x1C0}}),
    RowName<MaskCase>);

// Files refused, and the message each gives.

struct FailureCase {
    const char* name;
    Bytes bytes;
    const char* message;
};

BmpBuilder With(void (*change)(BmpBuilder&))
{
    BmpBuilder b;
    b.width = 2;
    b.height = 2;
    b.pixels = PackRows(24, {{0, 0}, {0, 0}});
    change(b);
    return b;
}

Bytes Built(void (*change)(BmpBuilder&))
{
    return With(change).Build();
}

std::vector<FailureCase> FailureCases()
{
    const Bytes plain = Built([](BmpBuilder&) {});
    Bytes noSignature = plain;
    noSignature[1] = 'A';
    const Bytes bitFields = Built([](BmpBuilder& b) {
        b.bitCount = 32;
        b.compression = kBitFields;
        b.masks = kMasks888;
    });
    const Bytes eightBit = Built([](BmpBuilder& b) {
        b.bitCount = 8;
        b.palette = Palette8();
    });
    const Bytes coreEightBit = Built([](BmpBuilder& b) {
        b.headerSize = kCoreHeader;
        b.bitCount = 8;
        b.palette = Palette8();
    });
    return {
        {"NoSignature", noSignature, kBitmapNotValid},
        {"OneByte", Truncated(plain, 1), kStreamReadError},
        {"EndsInFileHeader", Truncated(plain, 9), kStreamReadError},
        {"EndsInHeaderSizeField", Truncated(plain, 16), kStreamReadError},
        {"EndsInHeader", Truncated(plain, 14 + 39), kBitmapNotValid},
        {"HeaderSizeBelow12", Built([](BmpBuilder& b) { b.headerSizeField = 8; }), kBitmapNotValid},
        {"HeaderSizeBetweenCoreAndOs2", Built([](BmpBuilder& b) { b.headerSizeField = 14; }), kBitmapNotValid},
        {"HugeHeaderInTinyFile", Built([](BmpBuilder& b) { b.headerSizeField = 0xFFFFFFF0; }), kBitmapNotValid},
        {"PlanesNotOne", Built([](BmpBuilder& b) { b.planes = 2; }), kBitmapNotValid},
        {"ZeroPlanesInCoreHeader", Built([](BmpBuilder& b) {
             b.headerSize = kCoreHeader;
             b.planes = 0;
         }),
         kBitmapNotValid},
        {"ColorsUsedAbove256", Built([](BmpBuilder& b) {
             b.bitCount = 8;
             b.colorsUsed = 257;
         }),
         kBitmapNotValid},
        {"ColorsUsedHuge", Built([](BmpBuilder& b) { b.colorsUsed = 0x40000000; }), kBitmapNotValid},
        {"ThreeBitsPerPixel", Built([](BmpBuilder& b) { b.bitCount = 3; }), kBitmapNotValid},
        {"ZeroBitsPerPixel", Built([](BmpBuilder& b) { b.bitCount = 0; }), kBitmapNotValid},
        {"FortyEightBitsPerPixel", Built([](BmpBuilder& b) { b.bitCount = 48; }), kBitmapNotValid},
        {"JpegWithoutADecoder", Built([](BmpBuilder& b) { b.compression = 4; }), kBitmapNotValid},
        {"PngWithoutADecoder", Built([](BmpBuilder& b) { b.compression = 5; }), kBitmapNotValid},
        {"AlphaBitFieldsWith24Bits", Built([](BmpBuilder& b) { b.compression = 6; }), kBitmapNotValid},
        {"CompressionSeven", Built([](BmpBuilder& b) { b.compression = 7; }), kBitmapNotValid},
        {"Rle8WithFourBits", Built([](BmpBuilder& b) {
             b.bitCount = 4;
             b.compression = kRle8;
         }),
         kBitmapNotValid},
        {"Rle4WithEightBits", Built([](BmpBuilder& b) {
             b.bitCount = 8;
             b.compression = kRle4;
         }),
         kBitmapNotValid},
        {"BitFieldsWith24Bits", Built([](BmpBuilder& b) {
             b.compression = kBitFields;
             b.masks = kMasks888;
         }),
         kBitmapNotValid},
        {"BitFieldsWith8Bits", Built([](BmpBuilder& b) {
             b.bitCount = 8;
             b.compression = kBitFields;
         }),
         kBitmapNotValid},
        {"NegativeWidth", Built([](BmpBuilder& b) { b.width = -2; }), kBitmapNotValid},
        {"MostNegativeHeight", Built([](BmpBuilder& b) { b.height = INT32_MIN; }), kBitmapNotValid},
        {"TopDownRunLength", Built([](BmpBuilder& b) {
             b.height = -2;
             b.bitCount = 8;
             b.compression = kRle8;
         }),
         kBitmapNotValid},
        {"EndsInMasks", Truncated(bitFields, 14 + 40 + 7), kStreamReadError},
        {"EndsInColorTable", Truncated(eightBit, 14 + 40 + 100 * 4 + 1), kStreamReadError},
        {"EndsInCoreColorTable", Truncated(coreEightBit, 14 + 12 + 255 * 3), kStreamReadError},
        {"ColorsUsedPastTheFile", Built([](BmpBuilder& b) {
             b.bitCount = 8;
             b.colorsUsed = 256;
         }),
         kStreamReadError},
        {"TooManyPixels", Built([](BmpBuilder& b) {
             b.width = 20000;
             b.height = 20000;
         }),
         kOutOfResources},
        {"CoreTooManyPixels", Built([](BmpBuilder& b) {
             b.headerSize = kCoreHeader;
             b.width = 65535;
             b.height = 65535;
         }),
         kOutOfResources},
        {"WidestRow", Built([](BmpBuilder& b) {
             b.width = INT32_MAX;
             b.height = 1;
             b.bitCount = 32;
         }),
         kOutOfResources},
        {"TallestTopDown", Built([](BmpBuilder& b) {
             b.width = 2;
             b.height = -INT32_MAX;
         }),
         kOutOfResources},
    };
}

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, IsRefusedWithItsMessage)
{
    EXPECT_EQ(DecodeError(GetParam().bytes), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Files, FailureTest, testing::ValuesIn(FailureCases()), RowName<FailureCase>);

// What the writer puts in the headers.

TEST(BmpWrite, ProgramMadePictureIs32BitsWithA54ByteHeader)
{
    const Bitmap bitmap(3, 2);
    const Bytes file = EncodeBmp(bitmap.Content());
    ASSERT_EQ(file.size(), 54u + 4 * 3 * 2);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Field32(file, 2), 54u + 24);      // file size
    EXPECT_EQ(Field32(file, 6), 0u);            // reserved
    EXPECT_EQ(Field32(file, 10), 54u);          // data offset
    EXPECT_EQ(Field32(file, 14), 40u);          // header size
    EXPECT_EQ(Field32(file, 18), 3u);           // width
    EXPECT_EQ(Field32(file, 22), 2u);           // height
    EXPECT_EQ(Field16(file, 26), 1);            // planes
    EXPECT_EQ(Field16(file, 28), 32);           // bit count
    EXPECT_EQ(Field32(file, 30), 0u);           // compression
    EXPECT_EQ(Field32(file, 34), 24u);          // image size
    for (std::size_t at : {38u, 42u, 46u, 50u}) // resolution, colours used, important
        EXPECT_EQ(Field32(file, at), 0u) << "at " << at;
    EXPECT_EQ((Bytes{file.begin() + 54, file.begin() + 58}), (Bytes{0xFF, 0xFF, 0xFF, 0}));
}

struct PaddingCase {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t stride; // for 3 pixels
};

class RowPaddingTest : public testing::TestWithParam<PaddingCase> {};

TEST_P(RowPaddingTest, OddWidthRowsArePaddedWithZeros)
{
    const PaddingCase& c = GetParam();
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bitCount = c.bitCount;
    b.palette = c.bitCount <= 8 ? std::vector<TColor>{clBlack, clWhite} : std::vector<TColor>{};
    b.pixels = Bytes(c.stride * 2, 0xFF);
    const Image image = DecodeBmp(b.Build());
    const Bytes file = EncodeBmp(image);
    const std::uint32_t offset = Field32(file, 10);
    EXPECT_EQ(Field32(file, 34), c.stride * 2); // image size
    EXPECT_EQ(file.size(), offset + c.stride * 2);
    EXPECT_EQ(Field32(file, 2), file.size());
    const std::uint32_t used = (3 * c.bitCount + 7) / 8;
    for (std::uint32_t row = 0; row < 2; ++row)
        for (std::uint32_t i = used; i < c.stride; ++i)
            EXPECT_EQ(file[offset + row * c.stride + i], 0) << "row " << row << " byte " << i;
    EXPECT_EQ(PixelRows(DecodeBmp(file)), PixelRows(image));
}

INSTANTIATE_TEST_SUITE_P(Depths, RowPaddingTest,
                         testing::Values(PaddingCase{"OneBit", 1, 4}, PaddingCase{"FourBits", 4, 4},
                                         PaddingCase{"EightBits", 8, 4}, PaddingCase{"SixteenBits", 16, 8},
                                         PaddingCase{"TwentyFourBits", 24, 12}),
                         RowName<PaddingCase>);

TEST(BmpWrite, IndexedPictureWithoutTableStillWritesOneEntry)
{
    PixelFormat format;
    format.bitsPerPixel = 8;
    const Image image(2, 1, format);
    const Image again = DecodeBmp(EncodeBmp(image));
    EXPECT_EQ(again.Format().bitsPerPixel, 8);
    EXPECT_EQ(again.Format().palette, std::vector<TColor>{clBlack});
    EXPECT_EQ(PixelRows(again), PixelRows(image));
}

struct ChunkRecorder : ByteSink {
    std::uint64_t expected = 0;
    std::vector<std::size_t> sizes;
    Bytes all;
    void Expect(std::uint64_t total) override { expected = total; }
    void Write(std::span<const std::uint8_t> bytes) override
    {
        sizes.push_back(bytes.size());
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
};

// Wide rows split inside a row; tall pictures split between rows.
TEST(BmpWrite, LargePicturesGoOutInChunksOfTheBufferSize)
{
    for (auto [w, h] : {std::pair{400000, 2}, std::pair{700, 600}}) {
        PixelFormat format;
        format.bitsPerPixel = 24;
        Image image(w, h, format);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.SetPixel(x, y, TColor((x * 31 + y * 17) & 0xFFFFFF));
        ChunkRecorder sink;
        EncodeBmp(image, sink);
        ASSERT_GE(sink.sizes.size(), 2u) << w << "x" << h;
        for (std::size_t size : sink.sizes)
            EXPECT_LE(size, kChunkBytes);
        EXPECT_EQ(sink.expected, sink.all.size());
        EXPECT_EQ(sink.all, EncodeBmp(image));
        EXPECT_EQ(PixelRows(DecodeBmp(sink.all)), PixelRows(image));
    }
}

} // namespace
