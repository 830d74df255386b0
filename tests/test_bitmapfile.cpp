// Pictures on disk: what a load or save says when the file system refuses, and that a
// failed save leaves the old file whole with nothing left beside it.
#include "BitmapFile.h"
#include "BmpBuilder.h"
#include "BmpTest.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "PaintError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

void Paint(Bitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.DrawingCanvas().SetPixel(x, y, RGB(std::uint8_t(x * 40), std::uint8_t(y * 60), 77));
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
    static ino_t Inode(const QString& path)
    {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_ino;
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
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }),
              "Cannot create file " + Quoted(path) + ". Not a directory");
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

// A folder that takes no new file still lets its files be written: the save goes into
// the file itself, as a plain write would.
TEST_F(BitmapFileTest, SaveIntoAFolderThatTakesNoNewFileWritesTheFileInPlace)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("locked"));
    const QString path = Path("locked/picture.bmp");
    WriteFile(path, SampleFiles().front().bytes);
    const ino_t inode = Inode(path);
    LockedFolder lock(Path("locked"));
    if (!lock.Locked())
        GTEST_SKIP() << "this file system cannot make a folder refuse new files to this user";

    Bitmap bitmap(3, 2);
    Paint(bitmap);
    SaveBitmapFile(bitmap, path);
    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(Entries(Path("locked")), QStringList{"picture.bmp"});

    const QString fresh = Path("locked/new.bmp");
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, fresh); }),
              "Cannot create file " + Quoted(fresh) + ". " + lock.Reason());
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

TEST_F(BitmapFileTest, NewFileOntoAFullDiskLeavesNothingBehind)
{
    Bitmap bitmap(300, 200);
    Paint(bitmap);
    std::string error;
    {
        FileSizeLimit limit(64 * 1024);
        error = ErrorOf([&] { SaveBitmapFile(bitmap, Path("picture.bmp")); });
    }
    EXPECT_EQ(error, kStreamWriteError);
    EXPECT_TRUE(Entries(dir_.path()).isEmpty());
}

// Every name the file system takes saves, new or over an old file; one byte more is the
// system's own refusal.
TEST_F(BitmapFileTest, EveryNameTheSystemTakesSaves)
{
    const Bitmap bitmap(2, 2);
    for (int length = 249; length <= 255; ++length) {
        const QString path = Path(QString(length - 4, QChar('n')) + ".bmp");
        SaveBitmapFile(bitmap, path);
        Bitmap other(3, 1);
        SaveBitmapFile(other, path);
        EXPECT_EQ(ReadFile(path), EncodeBmp(other.Content())) << length << " bytes";
        QFile::remove(path);
    }
    const QString tooLong = Path(QString(252, QChar('n')) + ".bmp");
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, tooLong); }),
              "Cannot create file " + Quoted(tooLong) + ". File name too long");
    EXPECT_TRUE(Entries(dir_.path()).isEmpty());
}

TEST_F(BitmapFileTest, SaveOntoAFolderIsRefusedWithTheSystemsReason)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
    const Bitmap bitmap(2, 2);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, Path("folder.bmp")); }),
              "Cannot create file " + Quoted(Path("folder.bmp")) + ". Is a directory");
    EXPECT_TRUE(QFileInfo(Path("folder.bmp")).isDir());
}

// A new file in place of the old one would part it from its other links.
TEST_F(BitmapFileTest, SaveOverAFileWithOtherLinksWritesItInPlace)
{
    const QString path = Path("picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path("other.bmp")).constData()), 0);
    Bitmap bitmap(3, 2);
    Paint(bitmap);

    SaveBitmapFile(bitmap, path);

    EXPECT_EQ(ReadFile(Path("other.bmp")), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Inode(path), Inode(Path("other.bmp")));
    EXPECT_EQ(Entries(dir_.path()), (QStringList{"other.bmp", "picture.bmp"}));
}

TEST_F(BitmapFileTest, SaveKeepsExtendedAttributesByWritingInPlace)
{
    const QString path = Path("picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    const QByteArray name = QFile::encodeName(path);
    if (::setxattr(name.constData(), "user.quillo", "kept", 4, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    const ino_t inode = Inode(path);
    const Bitmap bitmap(2, 2);

    SaveBitmapFile(bitmap, path);

    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Inode(path), inode);
    char value[8] = {};
    EXPECT_EQ(::getxattr(name.constData(), "user.quillo", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

struct stat StatusOf(const QString& path)
{
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Whoever may give the new file the old one's owner gets a safe replace that keeps it.
TEST_F(BitmapFileTest, SaveReplacingAnotherUsersFileKeepsItsOwnerGroupAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const QString path = Path("picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), kNobody, kNoGroup), 0);
    ASSERT_EQ(::chmod(name.constData(), 0640), 0);
    const ino_t inode = Inode(path);
    const Bitmap bitmap(2, 2);

    SaveBitmapFile(bitmap, path);

    const struct stat status = StatusOf(path);
    EXPECT_NE(status.st_ino, inode) << "replaced by a new file";
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNoGroup);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
}

// Another user who may write the file but cannot give a new one its owner writes it in
// place; the file stays its owner's.
TEST_F(BitmapFileTest, AnotherUserSavingAWritableFileLeavesItItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ASSERT_TRUE(QDir(dir_.path()).mkdir("shared"));
    const QString folder = Path("shared");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    const QString path = Path("shared/picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    const Bitmap bitmap(3, 2);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        try {
            SaveBitmapFile(bitmap, path);
        } catch (const PaintError&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed";

    const struct stat after = StatusOf(path);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, 0u);
    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Entries(folder), QStringList{"picture.bmp"});
}

// A file that never ends or a FIFO nobody writes to must not hold the program: the alarm
// ends the test, rather than a hang, if a load blocks.
class Watchdog {
public:
    Watchdog() { ::alarm(20); }
    ~Watchdog() { ::alarm(0); }
};

TEST_F(BitmapFileTest, FifoWithoutAWriterLoadsAsAnEmptyFile)
{
    const QString path = Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    LoadBitmapFile(bitmap, path);
    EXPECT_TRUE(bitmap.IsEmpty());
}

TEST_F(BitmapFileTest, FifoWithoutAReaderCannotBeSavedTo)
{
    const QString path = Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Watchdog watchdog;
    const Bitmap bitmap(2, 2);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }),
              "Cannot create file " + Quoted(path) + ". No such device or address");
}

TEST_F(BitmapFileTest, EndlessDeviceFailsAtItsHeader)
{
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, "/dev/zero"); }), kBitmapNotValid);
    EXPECT_EQ(bitmap.Width(), 4);
}

// Embedded PNG and JPEG files, decoded by Qt.

Bytes Encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return Bytes(data.begin(), data.end());
}

QImage Gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 40, y * 70, 255 - x * 30));
    return image;
}

TEST_F(BitmapFileTest, EmbeddedPngAndJpegShowAsQtDecodesThem)
{
    const QImage picture = Gradient(5, 3);
    for (auto [compression, format] : {std::pair{kPng, "png"}, std::pair{kJpeg, "jpeg"}}) {
        const Bytes payload = Encoded(picture, format);
        const QImage expected = QImage::fromData(
            QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size())), format);
        ASSERT_FALSE(expected.isNull()) << format;
        const Bytes file = EmbeddingFile(compression, payload, 5, 3);
        const QString path = Path(QString("embedded-%1.bmp").arg(format));
        WriteFile(path, file);

        Bitmap bitmap;
        LoadBitmapFile(bitmap, path);
        ASSERT_EQ(bitmap.Width(), 5);
        ASSERT_EQ(bitmap.Height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QRgb c = expected.pixel(x, y);
                EXPECT_EQ(bitmap.Content().Pixel(x, y),
                          RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))))
                    << format << " at " << x << "," << y;
            }
        if (std::string(format) == "png") {
            EXPECT_EQ(bitmap.Content().Pixel(4, 2), RGB(160, 140, 135));
        }

        // Untouched, it saves back as it came; drawn on, as a 32-bit picture.
        SaveBitmapFile(bitmap, Path("again.bmp"));
        EXPECT_EQ(ReadFile(Path("again.bmp")), file) << format;
        bitmap.DrawingCanvas().SetPixel(0, 0, RGB(1, 2, 3));
        SaveBitmapFile(bitmap, Path("drawn.bmp"));
        Bitmap drawn;
        LoadBitmapFile(drawn, Path("drawn.bmp"));
        EXPECT_EQ(drawn.Content().Format().bitsPerPixel, 32);
        EXPECT_EQ(PixelRows(drawn.Content()), PixelRows(bitmap.Content())) << format;
    }
}

TEST_F(BitmapFileTest, EmbeddedPayloadThatIsNoSuchPictureIsNotValid)
{
    const Bytes jpeg = Encoded(Gradient(4, 4), "jpeg");
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"JpegCalledPng", EmbeddingFile(kPng, jpeg, 4, 4)},
        {"CutShortPng", EmbeddingFile(kPng, Truncated(Encoded(Gradient(4, 4), "png"), 20), 4, 4)},
        {"Noise", EmbeddingFile(kJpeg, Bytes(64, 0x5A), 4, 4)},
        {"Nothing", EmbeddingFile(kPng, {}, 4, 4)},
    };
    for (const Case& c : cases) {
        WriteFile(Path("bad.bmp"), c.file);
        Bitmap bitmap(2, 2);
        EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, Path("bad.bmp")); }), kBitmapNotValid) << c.name;
        EXPECT_EQ(bitmap.Width(), 2) << c.name;
    }
}

} // namespace
