// Opening pictures on disk: what a load says when the file system refuses, and that a
// failed load leaves the picture as it was.
#include "FileTest.h"

#include "BitmapFile.h"
#include "BmpTest.h"
#include "Messages.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>

using namespace painting;
using namespace bmptest;

namespace {

using tabletest::PrintTo;

TEST_F(BitmapFileTest, LoadsPixelsAndKeepsRunLengthBytes)
{
    for (const SampleFile& sample : SampleFiles()) {
        if (sample.name != "Info40_24bit" && sample.name != "Info40_8bit_Rle8")
            continue;
        const QString path = Path(QString::fromStdString(sample.name) + ".bmp");
        WriteFile(path, sample.bytes);
        Bitmap bitmap;
        LoadBitmapFile(bitmap, path);
        EXPECT_EQ(PixelRows(bitmap.Content()), sample.rows) << sample.name;
        if (sample.held) {
            ASSERT_NE(bitmap.Content().Format().heldFileBytes, nullptr);
            EXPECT_EQ(*bitmap.Content().Format().heldFileBytes, sample.bytes);
        }
    }
}

TEST_F(BitmapFileTest, EmptyFileLoadsAsAnEmptyPicture)
{
    WriteFile(Path("empty.bmp"), {});
    Bitmap bitmap(4, 4);
    LoadBitmapFile(bitmap, Path("empty.bmp"));
    EXPECT_TRUE(bitmap.IsEmpty());
}

struct OpenFailure {
    const char* name;
    const char* path; // inside the test folder
    const char* reason;
};

class LoadFailureTest : public BitmapFileTest, public testing::WithParamInterface<OpenFailure> {};

TEST_P(LoadFailureTest, NamesTheFullPathAndTheSystemReason)
{
    ASSERT_TRUE(QDir(dir_.path()).mkpath("folder.bmp"));
    WriteFile(Path("plain"), {1, 2, 3});
    const QString path = Path(GetParam().path);
    Bitmap bitmap;
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, path); }),
              "Cannot open file " + Quoted(path) + ". " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Paths, LoadFailureTest,
                         testing::Values(OpenFailure{"Missing", "missing.bmp", "No such file or directory"},
                                         OpenFailure{"MissingFolder", "nowhere/missing.bmp",
                                                     "No such file or directory"},
                                         OpenFailure{"Folder", "folder.bmp", "Is a directory"},
                                         OpenFailure{"UnderAFile", "plain/picture.bmp", "Not a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BitmapFileTest, RelativeNameIsShownAsAnAbsolutePath)
{
    Bitmap bitmap;
    const std::string expected = "Cannot open file \""
                               + QDir::current().absoluteFilePath("no-such-folder/x.bmp").toStdString()
                               + "\". No such file or directory";
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, "no-such-folder/x.bmp"); }), expected);
}

TEST_F(BitmapFileTest, FailedLoadLeavesThePictureAsItWas)
{
    Bitmap bitmap(5, 3);
    Paint(bitmap);
    const Rows before = PixelRows(bitmap.Content());
    BmpBuilder bad;
    bad.planes = 3;
    WriteFile(Path("bad.bmp"), bad.Build());
    WriteFile(Path("cut.bmp"), Truncated(SampleFiles().front().bytes, 14 + 12 + 4)); // inside the table

    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, Path("bad.bmp")); }), kBitmapNotValid);
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, Path("cut.bmp")); }), kStreamReadError);
    EXPECT_NE(ErrorOf([&] { LoadBitmapFile(bitmap, Path("missing.bmp")); }), "(no error)");
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(PixelRows(bitmap.Content()), before);
}

} // namespace
