// Pictures on disk: what a load or save says when the file system refuses, and that a
// failed save leaves the old file whole with nothing left beside it.
#include "BitmapFile.h"
#include "BmpBuilder.h"
#include "BmpFixtures.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "PaintError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace painting;
using namespace bmptest;

namespace {

std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PaintError& e) {
        return e.what();
    }
    return "(no error)";
}

std::string Quoted(const QString& path)
{
    std::string quoted = "\"";
    quoted += QFileInfo(path).absoluteFilePath().toStdString();
    quoted += '"';
    return quoted;
}

Rows PixelRows(const Image& image)
{
    Rows rows;
    for (int y = 0; y < image.Height(); ++y)
        rows.emplace_back(image.Row(y), image.Row(y) + image.Width());
    return rows;
}

void Paint(Bitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.Canvas().SetPixel(x, y, RGB(std::uint8_t(x * 40), std::uint8_t(y * 60), 77));
}

class BitmapFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    static void WriteFile(const QString& path, const Bytes& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    }
    static Bytes ReadFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        return Bytes(data.begin(), data.end());
    }
    static QStringList Entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

// Loading.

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
        if (sample.runLength) {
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
                                         OpenFailure{"MissingFolder", "nowhere/missing.bmp", "No such file or directory"},
                                         OpenFailure{"Folder", "folder.bmp", "Is a directory"},
                                         OpenFailure{"UnderAFile", "plain/picture.bmp", "Not a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BitmapFileTest, RelativeNameIsShownAsAnAbsolutePath)
{
    Bitmap bitmap;
    const std::string expected = "Cannot open file \"" + QDir::current().absoluteFilePath("no-such-folder/x.bmp").toStdString()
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

// Saving.

TEST_F(BitmapFileTest, SaveReplacesAnExistingFileKeepingItsPermissions)
{
    const QString path = Path("picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    Bitmap bitmap(3, 2);
    Paint(bitmap);

    SaveBitmapFile(bitmap, path);

    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                      | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(Entries(dir_.path()), QStringList{"picture.bmp"});
    Bitmap loaded;
    LoadBitmapFile(loaded, path);
    EXPECT_EQ(PixelRows(loaded.Content()), PixelRows(bitmap.Content()));
}

TEST_F(BitmapFileTest, SaveThroughALinkReplacesItsTarget)
{
    WriteFile(Path("target.bmp"), {'o', 'l', 'd'});
    ASSERT_TRUE(QFile::link(Path("target.bmp"), Path("link.bmp")));
    const Bitmap bitmap(2, 2);

    SaveBitmapFile(bitmap, Path("link.bmp"));

    EXPECT_TRUE(QFileInfo(Path("link.bmp")).isSymLink());
    EXPECT_EQ(ReadFile(Path("target.bmp")), EncodeBmp(bitmap.Content()));
}

TEST_F(BitmapFileTest, SaveUnderAPlainFileCannotCreateTheFile)
{
    WriteFile(Path("plain"), {1, 2, 3});
    const QString path = Path("plain/picture.bmp");
    const Bitmap bitmap(2, 2);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }), "Cannot create file " + Quoted(path) + ". Not a directory");
    EXPECT_EQ(ReadFile(Path("plain")), (Bytes{1, 2, 3}));
    EXPECT_EQ(Entries(dir_.path()), QStringList{"plain"});
}

// Permission bits do not stop root, but the immutable flag stops anyone from adding a
// file to a folder; as another user a read-only folder does the same.
class LockedFolder {
public:
    explicit LockedFolder(const QString& path) : path_(path)
    {
        if (geteuid() != 0) {
            locked_ = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
            reason_ = "Permission denied";
            return;
        }
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            locked_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
        reason_ = "Operation not permitted";
    }
    ~LockedFolder()
    {
        if (fd_ >= 0) {
            int flags = 0;
            if (locked_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd_);
        } else if (locked_) {
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    bool Locked() const { return locked_; }
    const char* Reason() const { return reason_; }

private:
    QString path_;
    int fd_ = -1;
    bool locked_ = false;
    const char* reason_ = "";
};

TEST_F(BitmapFileTest, SaveIntoAFolderThatTakesNoNewFileLeavesTheOldOne)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("locked"));
    const QString path = Path("locked/picture.bmp");
    const Bytes old = SampleFiles().front().bytes;
    WriteFile(path, old);
    LockedFolder lock(Path("locked"));
    if (!lock.Locked())
        GTEST_SKIP() << "this file system cannot make a folder refuse new files to this user";

    const Bitmap bitmap(2, 2);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }), "Cannot create file " + Quoted(path) + ". " + lock.Reason());
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Entries(Path("locked")), QStringList{"picture.bmp"});
}

// A file size limit fails writes just as a full disk does, without filling one.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(BitmapFileTest, SaveOntoAFullDiskFailsAndLeavesTheOldFile)
{
    const QString path = Path("picture.bmp");
    const Bytes old = SampleFiles().front().bytes;
    WriteFile(path, old);
    Bitmap bitmap(300, 200);
    Paint(bitmap);
    std::string error;
    {
        FileSizeLimit limit(64 * 1024);
        error = ErrorOf([&] { SaveBitmapFile(bitmap, path); });
    }
    EXPECT_EQ(error, kStreamWriteError);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Entries(dir_.path()), QStringList{"picture.bmp"});
}

} // namespace
