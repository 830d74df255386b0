// PNG and JPEG pictures inside BMP files, as Open reads them: only what the compression
// names, no larger than the BMP, never a scan bomb; the truth when memory runs out; and a
// read that stops once it is no longer wanted.
#include "BitmapFile.h"
#include "BitmapSave.h"
#include "BmpBuilder.h"
#include "BmpTest.h"
#include "EmbeddedFixtures.h"
#include "EmbeddedPicture.h"
#include "FileTest.h"
#include "PayloadWriters.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "EmbeddedHeader.h"
#include "Messages.h"
#include "PaintError.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

using tabletest::PrintTo;

Bytes Encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return Bytes(data.begin(), data.end());
}

QImage Gradient(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image.convertToFormat(format);
}

TColor Color(QRgb c)
{
    return RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
}

// The file fixture (FileTest.h), each picture written to a file of its own.
class EmbeddedTest : public BitmapFileTest {
protected:
    QString Written(const Bytes& bytes)
    {
        const QString path = Path(QString("picture%1.bmp").arg(++files_));
        WriteFile(path, bytes);
        return path;
    }

    int files_ = 0;
};

// Refused before anything is decoded, and the picture stays as it was.

struct Hostile {
    const char* name;
    std::uint32_t compression;
    Bytes payload;
    int width;
    int height;
};

class HostilePayloadTest : public EmbeddedTest, public testing::WithParamInterface<Hostile> {};

TEST_P(HostilePayloadTest, IsNotValidAndLeavesThePicture)
{
    const Hostile& c = GetParam();
    const QString path = Written(EmbeddingFile(c.compression, c.payload, c.width, c.height));
    Bitmap bitmap(3, 3);
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, path); }), kBitmapNotValid);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Content().Pixel(1, 1), clWhite);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, HostilePayloadTest,
    testing::Values(
        // Qt's GIF reader would take it, whatever format it is asked for.
        Hostile{"GifCalledPng", bmptest::kPng, Gif(), 1, 1}, Hostile{"GifCalledJpeg", bmptest::kJpeg, Gif(), 1, 1},
        Hostile{"PngLargerThanItsBitmap", bmptest::kPng, Encoded(Gradient(50, 50), "png"), 40, 30},
        // A few KB whose frame claims 4000 x 4000: every scan would be a pass over it.
        Hostile{"JpegFrameLargerThanItsBitmap", bmptest::kJpeg, JpegScans(8, 8, 300, 4000, 4000), 16, 16},
        Hostile{"JpegScanBomb", bmptest::kJpeg, JpegScans(64, 64, 5000), 64, 64},
        // Within the count of scans, but each an arithmetic-coded pass over every block of
        // three channels without data: the decoder stops once the passes are over budget.
        Hostile{"ArithmeticScanBomb", bmptest::kJpeg, JpegArithmeticScans(1024, 1024, 3, 400), 1024, 1024},
        Hostile{"PngWithoutItsEnd", bmptest::kPng, Truncated(Encoded(Gradient(8, 8), "png"), 12), 8, 8},
        Hostile{"CutShortPng", bmptest::kPng, Truncated(Encoded(Gradient(4, 4), "png"), 20), 4, 4},
        Hostile{"JpegCalledPng", bmptest::kPng, Encoded(Gradient(4, 4), "jpeg", 90), 4, 4},
        Hostile{"Noise", bmptest::kJpeg, Bytes(64, 0x5A), 4, 4}, Hostile{"Nothing", bmptest::kPng, {}, 4, 4}),
    RowName<Hostile>);

// What Qt's own readers make of a PNG and a JPEG is what the window shows; untouched, the
// file saves back as it came, and drawn on, as a 32-bit picture.
TEST_F(EmbeddedTest, PngAndJpegShowAsQtDecodesThem)
{
    QImage picture(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, qRgb(x * 40, y * 70, 255 - x * 30));
    for (auto [compression, format] : {std::pair{bmptest::kPng, "png"}, std::pair{bmptest::kJpeg, "jpeg"}}) {
        const Bytes payload = Encoded(picture, format, 90);
        const QImage expected = QImage::fromData(
            QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size())), format);
        ASSERT_FALSE(expected.isNull()) << format;
        const Bytes file = EmbeddingFile(compression, payload, 5, 3);

        Bitmap bitmap;
        LoadBitmapFile(bitmap, Written(file));
        ASSERT_EQ(bitmap.Width(), 5);
        ASSERT_EQ(bitmap.Height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(bitmap.Content().Pixel(x, y), Color(expected.pixel(x, y)))
                    << format << " at " << x << "," << y;
        if (std::string(format) == "png") {
            EXPECT_EQ(bitmap.Content().Pixel(4, 2), RGB(160, 140, 135));
        }

        const QString again = Path("again.bmp");
        SaveBitmapFile(bitmap, again);
        EXPECT_EQ(ReadFile(again), file) << format;
        bitmap.DrawingCanvas().SetPixel(0, 0, RGB(1, 2, 3));
        const QString drawnPath = Path("drawn.bmp");
        SaveBitmapFile(bitmap, drawnPath);
        Bitmap drawn;
        LoadBitmapFile(drawn, drawnPath);
        EXPECT_EQ(drawn.Content().Format().bitsPerPixel, 32);
        EXPECT_EQ(PixelRows(drawn.Content()), PixelRows(bitmap.Content())) << format;
    }
}

TEST_F(EmbeddedTest, PayloadsThatFitAreDecoded)
{
    const QImage picture = Gradient(40, 30);
    Bitmap bitmap;
    LoadBitmapFile(bitmap, Written(EmbeddingFile(bmptest::kPng, Encoded(picture, "png"), 40, 30)));
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 0), QPoint(17, 29)})
        EXPECT_EQ(bitmap.Content().Pixel(p.x(), p.y()), Color(picture.pixel(p)));
    // Every coefficient of this one is zero: mid-grey.
    LoadBitmapFile(bitmap, Written(EmbeddingFile(bmptest::kJpeg, JpegScans(40, 30, kMaxJpegScans - 1), 40, 30)));
    EXPECT_EQ(bitmap.Content().Pixel(39, 29), RGB(128, 128, 128));
}

// A 16-bit PNG is read at 8 bytes a pixel, past Qt's default limit of 128 MB at 4100 x 4100;
// the program takes up to 2^28 pixels.
TEST_F(EmbeddedTest, PngAboveQtsDefaultLimitIsRead)
{
    QImage wide(4100, 4100, QImage::Format_RGBX64);
    wide.fill(QColor(10, 200, 30));
    wide.setPixel(4099, 4099, qRgb(250, 1, 2));
    const Bytes png = Encoded(wide, "png");
    ASSERT_EQ(ReadEmbeddedHeader(EmbeddedFormat::Png, png)->bitDepth, 16);
    Bitmap bitmap;
    LoadBitmapFile(bitmap, Written(EmbeddingFile(bmptest::kPng, png, 4100, 4100)));
    EXPECT_EQ(bitmap.Content().Pixel(0, 0), RGB(10, 200, 30));
    EXPECT_EQ(bitmap.Content().Pixel(4099, 4099), RGB(250, 1, 2));
}

// A different slope in each channel and a step every 256 rows, which compresses to little:
// a row taken from elsewhere, rows in the other order, a stride off by a pixel and channels
// in another order all show.
unsigned Ramp(int x, int y, int channel, unsigned mask)
{
    return unsigned(x * (channel + 1) + y * (2 * channel + 3) + (y >> 8) * 37) & mask;
}

// 6000 x 6000 is 144 MB at 4 bytes a pixel, past Qt's default limit of 128 MB for a picture:
// it opens, and every pixel is where the file has it.
TEST_F(EmbeddedTest, LargePngIsReadWithEveryPixelInPlace)
{
    constexpr int kLarge = 6000;
    const Bytes png = WritePng({"", PNG_COLOR_TYPE_RGB, 8}, kLarge, kLarge, Ramp);
    Bitmap bitmap;
    LoadBitmapFile(bitmap, Written(EmbeddingFile(bmptest::kPng, png, kLarge, kLarge)));
    ASSERT_EQ(bitmap.Width(), kLarge);
    ASSERT_EQ(bitmap.Height(), kLarge);
    const Image& picture = bitmap.Content();
    std::int64_t wrong = 0;
    std::string first;
    for (int y = 0; y < kLarge; ++y) {
        const TColor* row = picture.Row(y);
        for (int x = 0; x < kLarge; ++x) {
            const TColor expected = RGB(std::uint8_t(Ramp(x, y, 0, 0xFF)), std::uint8_t(Ramp(x, y, 1, 0xFF)),
                                        std::uint8_t(Ramp(x, y, 2, 0xFF)));
            if (row[x] != expected && wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
        }
    }
    EXPECT_EQ(wrong, 0) << "the first at " << first;
}

// Short of memory: a decode that fails for it says so, and one that succeeds shows the
// picture, never a black one. Run in a child whose address space is capped at what it
// uses plus `headroom`, with the picture already allocated.

struct MemoryCase {
    const char* name;
    EmbeddedFormat format;
    std::function<Bytes()> payload;
    std::function<TColor(int x, int y)> expected; // none: refused
    const char* refusal = kOutOfResources;
};

class MemoryTest : public testing::TestWithParam<MemoryCase> {};

std::uint64_t AddressSpaceBytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib * 1024;
}

constexpr int kSide = 3000;
constexpr std::uint64_t kHeadroom = std::uint64_t(20) << 20;

TEST_P(MemoryTest, TellsTheTruth)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator ends the program when memory runs out";
#endif
    const MemoryCase& c = GetParam();
    const Bytes payload = c.payload();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        try {
            Image picture(kSide, kSide, DisplayFormat());
            // The readers and their libraries loaded, their first allocations made.
            Image small(8, 8, DisplayFormat());
            DecodeEmbeddedPicture(EmbeddedFormat::Png, Encoded(Gradient(8, 8), "png"), small);
            DecodeEmbeddedPicture(EmbeddedFormat::Jpeg, JpegScans(8, 8, 2), small);
            // A decode that hangs ends the child rather than the test run.
            ::alarm(60);
            const rlimit limit{AddressSpaceBytes() + kHeadroom, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(3);
            result = ErrorOf([&] { DecodeEmbeddedPicture(c.format, payload, picture); });
            if (result == "(no error)" && c.expected) {
                for (int y = 0; y < kSide; y += 7)
                    for (int x = 0; x < kSide; x += 13)
                        if (picture.Pixel(x, y) != c.expected(x, y)) {
                            result = "wrong pixel at " + std::to_string(x) + "," + std::to_string(y);
                            y = kSide;
                            break;
                        }
            }
        } catch (const std::exception& e) {
            result = std::string("before the limit: ") + e.what();
        }
        (void)!::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(result, c.expected ? "(no error)" : c.refusal);
}

TColor GreyAt(int x, int y)
{
    const int v = (x + y) % 256;
    return RGB(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v));
}

QImage GreyGradient(QImage::Format format)
{
    QImage grey(kSide, kSide, QImage::Format_Grayscale8);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            grey.scanLine(y)[x] = uchar((x + y) % 256);
    return format == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(format);
}

TColor GradientAt(int x, int y)
{
    return RGB(std::uint8_t(x % 256), std::uint8_t(y % 256), std::uint8_t((x + y) % 256));
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, MemoryTest,
    testing::Values(
        // Rows go straight into the picture: a decoder's own image would need 36 MB.
        MemoryCase{"RgbPng", EmbeddedFormat::Png, [] { return Encoded(Gradient(kSide, kSide), "png"); }, GradientAt},
        // The coefficients of every block, kept until the last scan: 18 MB for grey ...
        MemoryCase{"ProgressiveJpeg", EmbeddedFormat::Jpeg, [] { return JpegScans(kSide, kSide, 4); },
                   [](int, int) { return RGB(128, 128, 128); }},
        // ... and 54 MB for colour, which is more than there is.
        MemoryCase{"ProgressiveColorJpeg",
                   EmbeddedFormat::Jpeg,
                   [] { return WriteJpeg({"", JCS_RGB, JCS_YCbCr, 1, 1, true}, kSide, kSide); },
                   {}},
        // Read at a byte a pixel, which fits; converted to 32 bits by Qt, it would not.
        MemoryCase{"GreyPng", EmbeddedFormat::Png,
                   [] { return Encoded(GreyGradient(QImage::Format_Grayscale8), "png"); }, GreyAt},
        MemoryCase{"PalettePng", EmbeddedFormat::Png,
                   [] { return Encoded(GreyGradient(QImage::Format_Indexed8), "png"); }, GreyAt},
        // Chunks that claim 2 GB are passed over unread, not allocated.
        MemoryCase{"TextChunkOfTwoGigabytes",
                   EmbeddedFormat::Png,
                   [] { return PngClaimingAHugeChunk("tEXt"); },
                   {},
                   kBitmapNotValid},
        MemoryCase{"CompressedTextOfTwoGigabytes",
                   EmbeddedFormat::Png,
                   [] { return PngClaimingAHugeChunk("zTXt"); },
                   {},
                   kBitmapNotValid},
        MemoryCase{"InternationalTextOfTwoGigabytes",
                   EmbeddedFormat::Png,
                   [] { return PngClaimingAHugeChunk("iTXt"); },
                   {},
                   kBitmapNotValid},
        MemoryCase{"SuggestedPaletteOfTwoGigabytes",
                   EmbeddedFormat::Png,
                   [] { return PngClaimingAHugeChunk("sPLT"); },
                   {},
                   kBitmapNotValid}),
    RowName<MemoryCase>);

// A picture that keeps its blocks for several scans needs them all at once: past libjpeg's
// bound it is refused before they are allocated, and a single scan needs none of them.
TEST_F(EmbeddedTest, JpegBlocksBeyondTheBoundAreRefusedUnallocated)
{
    Image picture(4096, 4096, DisplayFormat());
    // Four channels of 4096 x 4096: 128 MB of blocks.
    EXPECT_EQ(
        ErrorOf([&] { DecodeEmbeddedPicture(EmbeddedFormat::Jpeg, JpegArithmeticScans(4096, 4096, 4, 2), picture); }),
        kOutOfResources);
    EXPECT_EQ(picture.Pixel(0, 0), clBlack);
    // Three fit.
    Image smaller(1024, 1024, DisplayFormat());
    EXPECT_EQ(
        ErrorOf([&] { DecodeEmbeddedPicture(EmbeddedFormat::Jpeg, JpegArithmeticScans(1024, 1024, 3, 2), smaller); }),
        "(no error)");
}

// So are the rows libpng keeps while it decodes: a BMP of one row of 2^28 pixels, a few
// bytes long, may hold a PNG that claims them, and it is refused before libpng allocates
// rows of gigabytes (it would fail only at the image data, as not valid), while a row of
// two million 16-bit pixels, past libpng's own default limit of a million, is read.
TEST_F(EmbeddedTest, PngRowsBeyondTheBoundAreRefusedUnallocated)
{
    constexpr std::uint32_t kWidest = std::uint32_t(1) << 28;
    Image widest(int(kWidest), 1, DisplayFormat());
    for (const auto& [depth, color] : {std::pair{16, PNG_COLOR_TYPE_RGB_ALPHA}, std::pair{8, PNG_COLOR_TYPE_RGB}}) {
        const Bytes png = PngWithoutImageData(kWidest, 1, std::uint8_t(depth), std::uint8_t(color));
        EXPECT_EQ(ErrorOf([&] { DecodeEmbeddedPicture(EmbeddedFormat::Png, png, widest); }), kOutOfResources)
            << depth << " bits";
        // Without its rows' bound, only the missing data would refuse it.
        Image narrow(1, 1, DisplayFormat());
        EXPECT_EQ(ErrorOf([&] {
                      DecodeEmbeddedPicture(EmbeddedFormat::Png,
                                            PngWithoutImageData(1, 1, std::uint8_t(depth), std::uint8_t(color)),
                                            narrow);
                  }),
                  kBitmapNotValid);
    }

    constexpr int kWide = 1 << 21;
    Image wide(kWide, 2, DisplayFormat());
    DecodeEmbeddedPicture(EmbeddedFormat::Png, WritePng({"", PNG_COLOR_TYPE_RGB_ALPHA, 16}, kWide, 2), wide);
    // Each 16-bit sample rounded to the nearest 8-bit one.
    const auto sample = [](int x, int y, int channel) {
        return std::uint8_t((Sample(x, y, channel, 0xFFFF) * 255 + 32767) / 65535);
    };
    for (const int x : {0, kWide / 2 + 3, kWide - 1})
        EXPECT_EQ(wide.Pixel(x, 1), RGB(sample(x, 1, 0), sample(x, 1, 1), sample(x, 1, 2))) << "at " << x;
}

// Abandoned: the read stops at the next chunk once it is no longer wanted.

TEST_F(EmbeddedTest, DecodeStopsWhenAsked)
{
    for (const auto& [format, payload] :
         {std::pair{EmbeddedFormat::Jpeg, JpegScans(256, 256, kMaxJpegScans - 1)},
          std::pair{EmbeddedFormat::Png, Encoded(Gradient(256, 256), "png")},
          std::pair{EmbeddedFormat::Jpeg, JpegArithmeticScans(256, 256, 3, 100)},
          std::pair{EmbeddedFormat::Png, WritePng({"", PNG_COLOR_TYPE_RGB_ALPHA, 16, true}, 256, 256)}}) {
        Image picture(256, 256, DisplayFormat());
        int asked = 0;
        int askedAfterStop = 0;
        const StopRequest stop = [&] {
            if (++asked <= 2)
                return false;
            ++askedAfterStop;
            return true;
        };
        EXPECT_THROW(DecodeEmbeddedPicture(format, payload, picture, stop), ReadAbandoned);
        EXPECT_GE(askedAfterStop, 1);
        // The decoder gave up at the first refusal.
        EXPECT_EQ(askedAfterStop, 1);
    }
}

TEST_F(EmbeddedTest, FileReadStopsWhenAsked)
{
    BmpBuilder b;
    b.width = 2048;
    b.height = 2048;
    b.pixels = Bytes(std::size_t(2048) * 2048 * 3, 0x40);
    const QString path = Written(b.Build());
    int asked = 0;
    EXPECT_THROW(ReadBitmapFile(path, kStreamIdleLimit, [&] { return ++asked > 2; }), ReadAbandoned);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(ReadBitmapFile(path).Pixel(5, 5), RGB(0x40, 0x40, 0x40));
}

} // namespace
