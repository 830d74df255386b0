// The kinds of BMP file the writer does not write again (fax codes, RLE24, embedded PNG
// and JPEG), OS/2 tables cut short, channel scaling, and masks that cannot hold every
// colour: what each shows, and that what is shown is what is saved.
#include "BmpBuilder.h"
#include "BmpTest.h"
#include "EmbeddedFixtures.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "EmbeddedHeader.h"
#include "Messages.h"
#include "PaintError.h"
#include "SprayStamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

using tabletest::PrintTo;

const TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

// Fax codes: what a broken or short row leaves.

struct FaxCase {
    const char* name;
    Bytes codes;
    Rows rows; // top row first; 4 x 2
};

class FaxTest : public testing::TestWithParam<FaxCase> {};

TEST_P(FaxTest, BrokenCodesEndThePictureAsShortDataDoes)
{
    const Image image = DecodeBmp(FaxFile(4, 2, GetParam().codes));
    EXPECT_EQ(PixelRows(image), GetParam().rows);
}

const TColor kWhite0 = Palette1()[0], kBlack1 = Palette1()[1];

INSTANTIATE_TEST_SUITE_P(
    Codes, FaxTest,
    testing::Values(
        // White 1, black 3; white 4.
        FaxCase{"TwoWholeRows",
                FaxBits({kFaxEndOfLine, "000111", "10", kFaxEndOfLine, "1011"}),
                {{kWhite0, kWhite0, kWhite0, kWhite0}, {kWhite0, kBlack1, kBlack1, kBlack1}}},
        // White 0, black 4; the black run of 64 in the second row is past its end.
        FaxCase{"RunPastTheRowEndsThePicture",
                FaxBits({kFaxEndOfLine, "00110101", "011", kFaxEndOfLine, "000111", "0000001111"}),
                {{kWhite0, kBlack1, kBlack1, kBlack1}, {kBlack1, kBlack1, kBlack1, kBlack1}}},
        // Twelve zeros never start a code.
        FaxCase{"NoSuchCode",
                FaxBits({kFaxEndOfLine, "000111", "000000000000"}),
                {{kWhite0, kWhite0, kWhite0, kWhite0}, {kWhite0, kWhite0, kWhite0, kWhite0}}},
        FaxCase{"RowWithoutEndOfLine",
                FaxBits({"000111", "10"}),
                {{kWhite0, kWhite0, kWhite0, kWhite0}, {kWhite0, kWhite0, kWhite0, kWhite0}}},
        FaxCase{"EndOfLineTooShort",
                FaxBits({"00000000001", "000111", "10"}),
                {{kWhite0, kWhite0, kWhite0, kWhite0}, {kWhite0, kWhite0, kWhite0, kWhite0}}},
        // White 2, then the data ends inside the black code.
        FaxCase{"CodesCutShort",
                Truncated(FaxBits({kFaxEndOfLine, "0111", "0000110111"}), 3),
                {{kWhite0, kWhite0, kWhite0, kWhite0}, {kWhite0, kWhite0, kWhite0, kWhite0}}},
        // White 64 + 0 in a wider row would be fine; here the make-up alone is too long.
        FaxCase{"MakeUpPastTheRow",
                FaxBits({kFaxEndOfLine, "11011", "00110101"}),
                {{kWhite0, kWhite0, kWhite0, kWhite0}, {kWhite0, kWhite0, kWhite0, kWhite0}}},
        FaxCase{"NoData", {}, {{kWhite0, kWhite0, kWhite0, kWhite0}, {kWhite0, kWhite0, kWhite0, kWhite0}}}),
    RowName<FaxCase>);

// Long runs need make-up codes, the shared ones past 1728 included.
TEST(BmpFax, LongRunsAddMakeUpCodes)
{
    const int width = 2000;
    // White 1920 (shared make-up) + 10, black 64 + 6.
    const Image image =
        DecodeBmp(FaxFile(width, 1, FaxBits({kFaxEndOfLine, "00000001101", "00111", "0000001111", "0010"})));
    for (int x = 0; x < width; ++x)
        ASSERT_EQ(image.Pixel(x, 0), x < 1930 ? kWhite0 : kBlack1) << "x " << x;
}

// RLE24 beyond the sample file: clipping, deltas and data that ends early.
TEST(BmpRle24, RunsAreClippedAndSkippedPixelsStayBlack)
{
    RleCodes codes;
    codes.Run24(5, kRed)
        .EndOfLine()
        .Delta(1, 0)
        .Literal24({kGreen, kBlue, kRed})
        .EndOfLine()
        .Run24(1, kBlue)
        .Put({0, 3, 1, 2});
    BmpBuilder b;
    b.headerSize = kOs2Header;
    b.width = 3;
    b.height = 3;
    b.bitCount = 24;
    b.compression = kRle24;
    b.pixels = codes.bytes;
    const Image image = DecodeBmp(b.Build());
    EXPECT_EQ(PixelRows(image), (Rows{{kBlue, clBlack, clBlack}, {clBlack, kGreen, kBlue}, {kRed, kRed, kRed}}));
}

TEST(BmpRle24, InAWindowsHeaderCompressionFourIsJpeg)
{
    BmpBuilder b;
    b.bitCount = 24;
    b.compression = kRle24;
    b.pixels = JpegScans(1, 1, 0);
    bool asked = false;
    const Image image = DecodeBmp(b.Build(), [&](EmbeddedFormat format, std::span<const std::uint8_t>, Image&) {
        asked = true;
        EXPECT_EQ(format, EmbeddedFormat::Jpeg);
    });
    EXPECT_TRUE(asked);
}

// Embedded PNG and JPEG: the container is ours, the payload the decoder's.

TEST(BmpEmbedded, PayloadGoesToTheDecoderAndThePictureKeepsTheFile)
{
    Bytes png = PngHead(3, 2);
    png.insert(png.end(), {1, 2, 3, 4, 5});
    for (auto [compression, expected, payload] :
         {std::tuple{kPng, EmbeddedFormat::Png, png}, std::tuple{kJpeg, EmbeddedFormat::Jpeg, JpegScans(3, 2, 2)}}) {
        // Top-down or not, the payload is a picture of its own with its top row first.
        const Bytes file = EmbeddingFile(compression, payload, 3, -2);
        Bytes seen;
        const Image image =
            DecodeBmp(file, [&](EmbeddedFormat format, std::span<const std::uint8_t> bytes, Image& picture) {
                EXPECT_EQ(format, expected);
                seen.assign(bytes.begin(), bytes.end());
                ASSERT_EQ(picture.Width(), 3);
                ASSERT_EQ(picture.Height(), 2);
                picture.SetPixel(0, 0, kRed);
                picture.SetPixel(2, 1, kBlue);
            });
        EXPECT_EQ(seen, payload);
        EXPECT_EQ(PixelRows(image), (Rows{{kRed, clBlack, clBlack}, {clBlack, clBlack, kBlue}}));
        EXPECT_EQ(image.Format().bitsPerPixel, 32);
        EXPECT_FALSE(image.Format().topDown);
        ASSERT_NE(image.Format().heldFileBytes, nullptr);
        EXPECT_EQ(EncodeBmp(image), file);
    }
}

// The payload's own header is read first: a payload that is not what its compression
// names, or not a picture that fits the BMP's, never reaches the decoder.

struct PayloadCase {
    const char* name;
    std::uint32_t compression;
    Bytes payload;
    bool decoded;
    int width = 40; // the BMP's
    int height = 30;
};

class PayloadHeaderTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadHeaderTest, OnlyAPictureThatFitsReachesTheDecoder)
{
    const PayloadCase& c = GetParam();
    bool asked = false;
    const auto decoder = [&](EmbeddedFormat, std::span<const std::uint8_t>, Image&) { asked = true; };
    const Bytes file = EmbeddingFile(c.compression, c.payload, c.width, c.height);
    if (c.decoded) {
        EXPECT_NO_THROW(DecodeBmp(file, decoder));
    } else {
        try {
            DecodeBmp(file, decoder);
            ADD_FAILURE() << "decoded";
        } catch (const PaintError& e) {
            EXPECT_STREQ(e.what(), kBitmapNotValid);
        }
    }
    EXPECT_EQ(asked, c.decoded);
}

Bytes WithoutFrame(Bytes jpeg)
{
    // The SOF2 segment sits after SOI and the 69-byte quantisation table.
    jpeg.erase(jpeg.begin() + 2 + 69, jpeg.begin() + 2 + 69 + 13);
    return jpeg;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadHeaderTest,
    testing::Values(
        PayloadCase{"Png", kPng, PngHead(40, 30), true}, PayloadCase{"SmallerPng", kPng, PngHead(1, 1), true},
        PayloadCase{"PngWiderThanItsBitmap", kPng, PngHead(41, 30), false},
        PayloadCase{"PngTallerThanItsBitmap", kPng, PngHead(40, 31), false},
        PayloadCase{"PngOfFiveThousandSquare", kPng, PngHead(5000, 5000), false},
        PayloadCase{"PngOfNoPixels", kPng, PngHead(0, 30), false},
        PayloadCase{"PngWithoutItsHeader", kPng, Truncated(PngHead(40, 30), 20), false},
        PayloadCase{"GifCalledPng", kPng, Gif(), false},
        PayloadCase{"JpegCalledPng", kPng, JpegScans(40, 30, 1), false},
        PayloadCase{"Jpeg", kJpeg, JpegScans(40, 30, 10), true},
        PayloadCase{"JpegOfAsManyScansAsAllowed", kJpeg, JpegScans(40, 30, kMaxJpegScans - 1), true},
        PayloadCase{"JpegOfOneScanTooMany", kJpeg, JpegScans(40, 30, kMaxJpegScans), false},
        PayloadCase{"JpegScanBomb", kJpeg, JpegScans(8, 8, 20000), false},
        // Passes over 5000 x 5000 pixels: 335 at most.
        PayloadCase{"LargeJpegOfAsManyPassesAsAllowed", kJpeg, JpegScans(8, 8, 334, 5000, 5000), true, 5000, 5000},
        PayloadCase{"LargeJpegOfOnePassTooMany", kJpeg, JpegScans(8, 8, 335, 5000, 5000), false, 5000, 5000},
        PayloadCase{"JpegFrameWiderThanItsBitmap", kJpeg, JpegScans(8, 8, 3, 41, 30), false},
        PayloadCase{"JpegFrameTallerThanItsBitmap", kJpeg, JpegScans(8, 8, 3, 40, 31), false},
        PayloadCase{"JpegWithoutAFrame", kJpeg, WithoutFrame(JpegScans(40, 30, 1)), false},
        PayloadCase{"GifCalledJpeg", kJpeg, Gif(), false}, PayloadCase{"PngCalledJpeg", kJpeg, PngHead(40, 30), false}),
    RowName<PayloadCase>);

TEST(BmpEmbedded, PayloadTheDecoderRefusesIsNotValid)
{
    const Bytes file = EmbeddingFile(kPng, PngHead(2, 2), 2, 2);
    EXPECT_THROW(DecodeBmp(file), PaintError);
    try {
        DecodeBmp(file,
                  [](EmbeddedFormat, std::span<const std::uint8_t>, Image&) { throw PaintError(kBitmapNotValid); });
        ADD_FAILURE() << "decoded";
    } catch (const PaintError& e) {
        EXPECT_STREQ(e.what(), kBitmapNotValid);
    }
}

TEST(BmpEmbedded, OnlyWindowsHeadersEmbed)
{
    BmpBuilder b;
    b.headerSize = kOs2Header;
    b.compression = kPng;
    EXPECT_THROW(DecodeBmp(b.Build(), [](EmbeddedFormat, std::span<const std::uint8_t>, Image&) {}), PaintError);
}

// An OS/2 1.x table ends where the pixel data begins.

TEST(BmpCoreTable, EndsAtTheDataOffset)
{
    BmpBuilder b;
    b.headerSize = kCoreHeader;
    b.width = 4;
    b.bitCount = 8;
    b.palette = {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)};
    b.pixels = PackRows(8, {{2, 0, 1, 200}});
    const Image image = DecodeBmp(b.Build());
    EXPECT_EQ(image.Format().palette, b.palette);
    EXPECT_EQ(PixelRows(image), (Rows{{RGB(7, 8, 9), RGB(1, 2, 3), RGB(4, 5, 6), clBlack}}));
    // Saved with a table of the three colours it has.
    EXPECT_EQ(DecodeBmp(EncodeBmp(image)).Format().palette, b.palette);
}

TEST(BmpCoreTable, CutToNothingIsOneBlackEntry)
{
    BmpBuilder b;
    b.headerSize = kCoreHeader;
    b.width = 3;
    b.bitCount = 4;
    b.pixels = PackRows(4, {{1, 2, 3}});
    const Image image = DecodeBmp(b.Build());
    EXPECT_EQ(image.Format().palette, std::vector<TColor>{clBlack});
    EXPECT_EQ(PixelRows(image), (Rows{{clBlack, clBlack, clBlack}}));
    const Image again = DecodeBmp(EncodeBmp(image));
    EXPECT_EQ(again.Format().palette, image.Format().palette);
    EXPECT_EQ(std::vector<std::uint8_t>(again.IndexRow(0), again.IndexRow(0) + 3),
              (std::vector<std::uint8_t>{1, 2, 3}));
}

// Channels of every width scale to the nearest 8-bit level.

TEST(BmpChannels, EveryWidthScalesToTheNearestLevel)
{
    for (int bits = 1; bits <= 16; ++bits) {
        const std::uint32_t max = (1u << bits) - 1;
        BmpBuilder b;
        b.width = int(max + 1);
        b.height = 1;
        b.bitCount = 16;
        b.compression = kBitFields;
        b.masks = ChannelMasks{max, 0, 0};
        std::vector<std::uint32_t> row;
        for (std::uint32_t v = 0; v <= max; ++v)
            row.push_back(v);
        b.pixels = PackRows(16, {row});
        const Image image = DecodeBmp(b.Build());
        for (std::uint32_t v = 0; v <= max; ++v) {
            const int expected = int(std::floor(double(v) * 255 / max + 0.5));
            ASSERT_EQ(RedOf(image.Pixel(int(v), 0)), expected) << bits << " bits, value " << v;
        }
    }
}

// Masks that cannot hold every colour, or not only colour: untouched, the picture saves
// byte for byte; a drawn pixel shows what its bits decode to.

struct MalformedMasks {
    const char* name;
    std::uint16_t bitCount;
    ChannelMasks masks;
    TColor painted;
    TColor shown;
    std::uint8_t fill = 0x6B; // every byte of the pixel data
};

class MalformedMaskTest : public testing::TestWithParam<MalformedMasks> {};

TEST_P(MalformedMaskTest, DrawnPixelShowsWhatItSavesAs)
{
    const MalformedMasks& c = GetParam();
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bitCount = c.bitCount;
    b.compression = kBitFields;
    b.masks = c.masks;
    // The row padding is no pixel's and is written as zeros.
    const std::size_t used = std::size_t(3 * c.bitCount / 8), stride = std::size_t((3 * c.bitCount + 31) / 32 * 4);
    for (int y = 0; y < 2; ++y) {
        b.pixels.insert(b.pixels.end(), used, c.fill);
        b.pixels.insert(b.pixels.end(), stride - used, 0);
    }
    const Bytes file = b.Build();
    Bitmap bitmap;
    bitmap.Assign(DecodeBmp(file));
    EXPECT_EQ(EncodeBmp(bitmap.Content()), file);

    bitmap.DrawingCanvas().SetPixel(0, 0, c.painted);
    bitmap.DrawingCanvas().SetBrushColor(c.painted);
    bitmap.DrawingCanvas().SetPenColor(c.painted);
    bitmap.DrawingCanvas().Rectangle(1, 1, 3, 2);
    EXPECT_EQ(bitmap.Content().Pixel(0, 0), c.shown);
    EXPECT_EQ(bitmap.Content().Pixel(2, 1), c.shown);
    SprayStamp(bitmap.DrawingCanvas(), 1, 0, RGB(200, 100, 50));

    const Image again = DecodeBmp(EncodeBmp(bitmap.Content()));
    EXPECT_EQ(PixelRows(again), PixelRows(bitmap.Content()));
}

INSTANTIATE_TEST_SUITE_P(
    Masks, MalformedMaskTest,
    testing::Values(
        MalformedMasks{"SixteenBitsBlueBeyondThePixel", 16, {0x7C00, 0x03E0, 0x001F0000}, clWhite, 0x00FFFF},
        MalformedMasks{"ThirtyTwoBitsRedOverlapsBlue", 32, {0x0000FFFF, 0x00FF0000, 0x0000FF00}, 0x0000FF, 0xFF00FF},
        MalformedMasks{
            "ThirtyTwoBitsNarrowGreen", 32, {0x00FF0000, 0x00000F00, 0x000000FF}, RGB(10, 20, 30), RGB(10, 17, 30)},
        MalformedMasks{
            "ThirtyTwoBits101010", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, RGB(10, 20, 30), RGB(10, 20, 30)},
        MalformedMasks{
            "ThirtyTwoBits111110", 32, {0xFFE00000, 0x001FFC00, 0x000003FF}, RGB(10, 20, 30), RGB(10, 20, 30), 0x3C},
        MalformedMasks{"ThirtyTwoBitsUndeclaredAlphaByte", 32, kMasks888, RGB(10, 20, 30), RGB(10, 20, 30)},
        MalformedMasks{"SixteenBitsTopBitOutsideTheMasks", 16, kMasks555, RGB(10, 20, 30), RGB(8, 16, 33), 0xEB}),
    RowName<MalformedMasks>);

// The fourth byte of a plain 32-bit pixel is no colour, yet the file's: each pixel keeps
// it until that pixel is painted, where the byte becomes 0; the file's other bytes stay.
TEST(PlainThirtyTwoBitTest, KeepsEachFourthByteUntilThePixelIsPainted)
{
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bitCount = 32;
    b.pixels = PackRows(32, {{0x7F102030, 0x00405060, 0xFF708090}, {0x01A0B0C0, 0x80D0E0F0, 0x00112233}});
    const Bytes file = b.Build();
    Bitmap bitmap;
    bitmap.Assign(DecodeBmp(file));
    EXPECT_EQ(bitmap.Content().Pixel(0, 1), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(EncodeBmp(bitmap.Content()), file);

    bitmap.DrawingCanvas().SetPixel(0, 1, RGB(1, 2, 3));
    bitmap.DrawingCanvas().SetPixel(1, 0, RGB(4, 5, 6));
    Bytes expected = file;
    const std::size_t pixels = file.size() - 24;
    // Bottom row first: (0, 1) is the first pixel of the data, (1, 0) the fifth.
    const Bytes painted0 = {3, 2, 1, 0}, painted1 = {6, 5, 4, 0};
    std::copy(painted0.begin(), painted0.end(), expected.begin() + std::ptrdiff_t(pixels));
    std::copy(painted1.begin(), painted1.end(), expected.begin() + std::ptrdiff_t(pixels + 16));
    EXPECT_EQ(EncodeBmp(bitmap.Content()), expected);
    EXPECT_EQ(PixelRows(DecodeBmp(expected)), PixelRows(bitmap.Content()));

    // Where no pixel sets the byte, the picture holds no values beside its colours.
    BmpBuilder clear = b;
    clear.pixels = PackRows(32, {{0x102030, 0x405060, 0x708090}, {0xA0B0C0, 0xD0E0F0, 0x112233}});
    EXPECT_EQ(DecodeBmp(clear.Build()).StorageKind(), Storage::Direct);
}

} // namespace

// A header longer than any known form, on a picture that keeps its format: the file is held
// whole, its header's unknown rest included, and written back byte for byte; one whose rest
// is too long to hold is read past, not held, and saves as the writer writes it. Either way
// the saved file reads back as the same picture.
TEST(BmpLongHeader, SavesBackAsTheSamePicture)
{
    for (const std::uint32_t headerSize : {125u, 128u, 124u + 70'000u}) {
        BmpBuilder b;
        b.headerSize = headerSize;
        b.width = 3;
        b.height = 2;
        b.bitCount = 1;
        b.palette = {RGB(10, 20, 30), RGB(200, 100, 50)};
        b.pixels = PackRows(1, {{1, 0, 1}, {0, 1, 1}});
        const Bytes file = b.Build();
        const Image image = DecodeBmp(file);
        ASSERT_EQ(image.StorageKind(), Storage::Indexed) << headerSize;
        const bool held = headerSize < 70'000u;
        ASSERT_EQ(image.Format().heldFileBytes != nullptr, held) << headerSize;
        if (held) {
            EXPECT_EQ(*image.Format().heldFileBytes, file) << headerSize;
        }
        const Image again = DecodeBmp(EncodeBmp(image));
        ASSERT_EQ(again.Width(), 3);
        ASSERT_EQ(again.Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(again.IndexRow(y)[x], image.IndexRow(y)[x]) << headerSize << " at " << x << "," << y;
                EXPECT_EQ(again.Pixel(x, y), image.Pixel(x, y)) << headerSize << " at " << x << "," << y;
            }
    }
}
