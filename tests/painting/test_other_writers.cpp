// BMP files that other encoders wrote, read and compared pixel by pixel with what their
// writers meant, so that the reader is not checked only against fixtures of its own
// making: pictures Qt's writer makes here in each of its formats, and files from other
// libraries' test suites beside the PNG each stands for (other-writers/README.md gives
// where they come from); hostile ones from those suites in other-writers/malformed/.
#include "TableTest.h"

#include "BmpReader.h"
#include "Image.h"
#include "Messages.h"
#include "PaintError.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using namespace painting;
using namespace painting::bmp;

namespace {

using tabletest::PrintTo;
using tabletest::RowName;

using Bytes = std::vector<std::uint8_t>;

QString InputPath(const char* name)
{
    return QStringLiteral(QUILLO_OTHER_WRITERS "/") + QString::fromLatin1(name);
}

Bytes FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// Each pixel of the picture against the image's colour at that place; alpha is not
// shown, so only the colour counts. The first few that differ are named.
void ExpectSamePixels(const Image& picture, const QImage& expected)
{
    ASSERT_EQ(picture.Width(), expected.width());
    ASSERT_EQ(picture.Height(), expected.height());
    const QImage rgb = expected.convertToFormat(QImage::Format_ARGB32);
    int wrong = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            const TColor want = RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
            if (picture.Pixel(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << picture.Pixel(x, y)
                              << ", the writer meant " << want << std::dec;
        }
    EXPECT_EQ(wrong, 0) << "pixels that differ";
}

// Qt's writer, at test time: whatever depth and header it chooses for each of Qt's formats.

struct QtWritten {
    const char* name;
    QImage::Format format;
    int width;
    int height;
    int colors = 0; // of an indexed picture's table
};

// A picture of many colours, or of as many as an indexed one's table holds, in `format`.
QImage Pattern(const QtWritten& c)
{
    QImage image(c.width, c.height, QImage::Format_ARGB32);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            image.setPixel(x, y, qRgba((x * 37 + y * 11) % 256, (y * 53) % 256, (x * 7 + y * 29) % 256, 255));
    if (c.colors == 0)
        return image.convertToFormat(c.format);
    QList<QRgb> table;
    for (int i = 0; i < c.colors; ++i)
        table.append(qRgb((i * 97) % 256, (i * 31 + 40) % 256, 255 - (i * 13) % 256));
    QImage indexed(c.width, c.height, c.format);
    indexed.setColorTable(table);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            indexed.setPixel(x, y, uint((x + 3 * y) % c.colors));
    return indexed;
}

class QtWrittenTest : public testing::TestWithParam<QtWritten> {};

TEST_P(QtWrittenTest, ReadsAsQtMeantIt)
{
    const QImage written = Pattern(GetParam());
    ASSERT_FALSE(written.isNull());
    QByteArray data;
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(written.save(&buffer, "BMP"));
    const Bytes file(data.begin(), data.end());
    const Image picture = DecodeBmp(file);
    ExpectSamePixels(picture, written);
}

// Odd widths leave each row a different padding.
INSTANTIATE_TEST_SUITE_P(Formats, QtWrittenTest,
                         testing::Values(QtWritten{"Mono", QImage::Format_Mono, 13, 5, 2},
                                         QtWritten{"MonoLsb", QImage::Format_MonoLSB, 9, 4, 2},
                                         QtWritten{"Indexed16Colors", QImage::Format_Indexed8, 7, 6, 16},
                                         QtWritten{"Indexed256Colors", QImage::Format_Indexed8, 33, 17, 256},
                                         QtWritten{"Grayscale8", QImage::Format_Grayscale8, 11, 3},
                                         QtWritten{"Rgb32", QImage::Format_RGB32, 17, 9},
                                         QtWritten{"Rgb888", QImage::Format_RGB888, 5, 7},
                                         QtWritten{"Argb32", QImage::Format_ARGB32, 6, 5},
                                         QtWritten{"Rgb16", QImage::Format_RGB16, 3, 8},
                                         QtWritten{"OnePixel", QImage::Format_RGB32, 1, 1}),
                         RowName<QtWritten>);

// Files other libraries' test suites hold, each beside the PNG of the same name that its
// suite compares it with; the PNG is read by Qt.

struct Committed {
    const char* name; // both files' name without its extension
};

class CommittedTest : public testing::TestWithParam<Committed> {};

TEST_P(CommittedTest, ReadsAsItsReferencePicture)
{
    const std::string name = GetParam().name;
    const QImage expected(InputPath((name + ".png").c_str()));
    ASSERT_FALSE(expected.isNull()) << name << ".png";
    const Bytes file = FileBytes(InputPath((name + ".bmp").c_str()));
    ASSERT_FALSE(file.empty()) << name << ".bmp";
    ExpectSamePixels(DecodeBmp(file), expected);
}

INSTANTIATE_TEST_SUITE_P(GoImage, CommittedTest,
                         testing::Values(Committed{"bmp_1bpp"}, Committed{"bmp_4bpp"}, Committed{"bmp_8bpp"},
                                         Committed{"colormap-251"}, Committed{"video-001"},
                                         Committed{"yellow_rose-small"}, Committed{"yellow_rose-small-v5"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Hostile files: the message their faults call for, or, where the reader makes what it
// can of them, a picture of the size their header gives.

struct Malformed {
    const char* name;
    const char* file;
    const char* message; // none: the file opens
    int width = 0;
    int height = 0;
};

class MalformedTest : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, GivesItsMessageOrAPictureOfItsSize)
{
    const Malformed& c = GetParam();
    const Bytes file = FileBytes(InputPath((std::string("malformed/") + c.file).c_str()));
    ASSERT_FALSE(file.empty());
    try {
        const Image picture = DecodeBmp(file);
        EXPECT_EQ(c.message, nullptr) << "opened";
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
    } catch (const PaintError& e) {
        ASSERT_NE(c.message, nullptr) << e.what();
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Suites, MalformedTest,
                         testing::Values(
                             // An icon, not a BMP file, that a fuzzer made of one.
                             Malformed{"IconFromAFuzzer", "oss-fuzz-testcase-62541.bmp", kBitmapNotValid},
                             // A run-length run that overflows its row: cut at the right edge.
                             Malformed{"RunLengthPastTheRow", "rle_overflow.bmp", nullptr, 2, 2}),
                         RowName<Malformed>);

} // namespace
