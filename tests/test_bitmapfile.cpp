// Pictures on disk: what a load or save says when the file system refuses, and that a
// failed save leaves the old file whole with nothing left beside it.
#include "BitmapFile.h"
#include "BmpBuilder.h"
#include "BmpTest.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "Messages.h"
#include "PaintError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PaintError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("(not shown to the user: ") + e.what() + ")";
    }
    return "(no error)";
}

// Runs `action` in a child process and gives back what it returned; a child that dies
// gives its signal or status instead.
std::string InChild(const std::function<std::string()>& action)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string result = action();
        const ssize_t written = ::write(channel[1], result.data(), result.size());
        ::_exit(written == ssize_t(result.size()) ? 0 : 3);
    }
    ::close(channel[1]);
    std::string result;
    char piece[256];
    for (ssize_t n; (n = ::read(channel[0], piece, sizeof piece)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.append(piece, std::size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return "(no child)";
    if (WIFSIGNALED(status))
        return "(killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WEXITSTATUS(status) != 0)
        return "(exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return result;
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
        struct stat status = {};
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

struct PseudoFile {
    const char* name;
    const char* path;
};

class PseudoFileTest : public BitmapFileTest, public testing::WithParamInterface<PseudoFile> {};

// The kernel's settings and views are no place for a picture: refused before anything is
// written, the file as it was.
TEST_P(PseudoFileTest, IsRefusedBeforeAnythingIsWritten)
{
    const QString path = GetParam().path;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        GTEST_SKIP() << folder.toStdString() << " is not there";
    const Bytes before = ReadFile(path);
    const QStringList entries = Entries(folder);
    Bitmap bitmap(3, 2);
    Paint(bitmap);

    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }),
              "Cannot create file " + Quoted(path) + ". Operation not permitted");
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Entries(folder), entries);
}

INSTANTIATE_TEST_SUITE_P(Systems, PseudoFileTest,
                         testing::Values(PseudoFile{"ProcessName", "/proc/self/comm"},
                                         PseudoFile{"NewNameInProc", "/proc/self/picture.bmp"},
                                         PseudoFile{"KernelCounter", "/sys/kernel/uevent_seqnum"},
                                         PseudoFile{"NewNameInSys", "/sys/kernel/picture.bmp"}),
                         RowName<PseudoFile>);

TEST_F(BitmapFileTest, ALinkToAPseudoFileIsRefusedToo)
{
    const std::string comm = "/proc/" + std::to_string(::getpid()) + "/comm";
    ASSERT_EQ(::symlink(comm.c_str(), QFile::encodeName(Path("name.bmp")).constData()), 0);
    const Bytes before = ReadFile(QString::fromStdString(comm));
    const Bitmap bitmap(2, 2);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, Path("name.bmp")); }),
              "Cannot create file " + Quoted(Path("name.bmp")) + ". Operation not permitted");
    EXPECT_EQ(ReadFile(QString::fromStdString(comm)), before);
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

// A link to no file makes its target: a save that fails removes that file again, and one
// that works leaves it with the picture, the links as they were.
TEST_F(BitmapFileTest, FailedSaveThroughADanglingLinkRemovesWhatItMade)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("pictures"));
    ASSERT_EQ(::symlink("pictures/target.bmp", QFile::encodeName(Path("link.bmp")).constData()), 0);
    ASSERT_EQ(::symlink("link.bmp", QFile::encodeName(Path("chain.bmp")).constData()), 0);
    Bitmap bitmap(300, 200);
    Paint(bitmap);

    for (const char* name : {"link.bmp", "chain.bmp"}) {
        std::string error;
        {
            FileSizeLimit limit(1024);
            error = ErrorOf([&] { SaveBitmapFile(bitmap, Path(name)); });
        }
        EXPECT_EQ(error, kStreamWriteError) << name;
        EXPECT_TRUE(Entries(Path("pictures")).isEmpty()) << name;
        EXPECT_EQ(Entries(dir_.path()), (QStringList{"chain.bmp", "link.bmp", "pictures"})) << name;
    }

    SaveBitmapFile(bitmap, Path("chain.bmp"));
    EXPECT_EQ(ReadFile(Path("pictures/target.bmp")), EncodeBmp(bitmap.Content()));
    EXPECT_TRUE(QFileInfo(Path("link.bmp")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("chain.bmp")).isSymLink());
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

// The attributes programs attach (a download's origin, a tag) go with the picture onto the
// new file, so the safe replace is taken.
TEST_F(BitmapFileTest, SaveCopiesExtendedAttributesOntoTheNewFile)
{
    const QString path = Path("picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    const QByteArray name = QFile::encodeName(path);
    if (::setxattr(name.constData(), "user.quillo", "kept", 4, 0) != 0
        || ::setxattr(name.constData(), "user.xdg.origin.url", "https://example.org/p.bmp", 25, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    const ino_t inode = Inode(path);
    const Bitmap bitmap(2, 2);

    SaveBitmapFile(bitmap, path);

    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    EXPECT_NE(Inode(path), inode) << "replaced by a new file";
    char value[32] = {};
    EXPECT_EQ(::getxattr(name.constData(), "user.quillo", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    std::memset(value, 0, sizeof value);
    EXPECT_EQ(::getxattr(name.constData(), "user.xdg.origin.url", value, sizeof value), 25);
    EXPECT_STREQ(value, "https://example.org/p.bmp");
    EXPECT_EQ(Entries(dir_.path()), QStringList{"picture.bmp"});
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

struct stat StatusOf(const QString& path)
{
    struct stat status = {};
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

void BecomeNobody()
{
    if (::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
        ::_exit(2);
}

// An attribute the saving user may not give a new file (a file capability needs a
// privilege to set) keeps the file itself: it is written in place.
TEST_F(BitmapFileTest, AnAttributeThatCannotBeCopiedKeepsTheFileInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "setting a file capability and switching to another user need root";
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("own"));
    ASSERT_EQ(::chown(QFile::encodeName(Path("own")).constData(), kNobody, kNoGroup), 0);
    const QString path = Path("own/picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), kNobody, kNoGroup), 0);
    // Version 2 of the capability record: no capability in any set, which is still one
    // that only a privileged user may give a file.
    const std::uint32_t capability[5] = {0x02000000, 0, 0, 0, 0};
    if (::setxattr(name.constData(), "security.capability", capability, sizeof capability, 0) != 0)
        GTEST_SKIP() << "this file system keeps no file capabilities: " << std::strerror(errno);
    const ino_t inode = Inode(path);
    Bitmap bitmap(3, 2);
    Paint(bitmap);

    const std::string error = InChild([&] {
        BecomeNobody();
        return ErrorOf([&] { SaveBitmapFile(bitmap, path); });
    });

    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Entries(Path("own")), QStringList{"picture.bmp"});
}

// Write protection is the user's decision: a safe replace that the folder would allow
// still refuses a file that a plain write could not open.
TEST_F(BitmapFileTest, AReadOnlyFileIsRefusedAndLeftAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("own"));
    ASSERT_EQ(::chown(QFile::encodeName(Path("own")).constData(), kNobody, kNoGroup), 0);
    const QString path = Path("own/picture.bmp");
    const Bytes old = SampleFiles().front().bytes;
    WriteFile(path, old);
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), kNobody, kNoGroup), 0);
    ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    const ino_t inode = Inode(path);
    Bitmap bitmap(3, 2);
    Paint(bitmap);

    const std::string error = InChild([&] {
        BecomeNobody();
        return ErrorOf([&] { SaveBitmapFile(bitmap, path); });
    });

    EXPECT_EQ(error, "Cannot create file " + Quoted(path) + ". Permission denied");
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(StatusOf(path).st_mode & 07777, 0444u);
    EXPECT_EQ(Entries(Path("own")), QStringList{"picture.bmp"});
}

// Both routes to a new file beside the old one: unnamed until it is whole, and the named
// file that a file system without unnamed files gets.
class ReplacementTest : public BitmapFileTest, public testing::WithParamInterface<NewFileRoute> {};

TEST_P(ReplacementTest, ReplacesTheFileWithANewOneAndLeavesNothingElse)
{
    const QString path = Path("picture.bmp");
    WriteFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const ino_t inode = Inode(path);
    Bitmap bitmap(3, 2);
    Paint(bitmap);

    SaveBitmapFile(bitmap, path, GetParam());

    EXPECT_NE(Inode(path), inode);
    EXPECT_EQ(StatusOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Entries(dir_.path()), QStringList{"picture.bmp"});

    std::string error;
    {
        FileSizeLimit limit(1024);
        error = ErrorOf([&] { SaveBitmapFile(Bitmap(300, 200), path, GetParam()); });
    }
    EXPECT_EQ(error, kStreamWriteError);
    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Entries(dir_.path()), QStringList{"picture.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Routes, ReplacementTest, testing::Values(NewFileRoute::Unnamed, NewFileRoute::Named),
                         [](const auto& info) { return info.param == NewFileRoute::Unnamed ? "Unnamed" : "Named"; });

// A save killed at any moment, even halfway through the new file, leaves under the name
// the old file or the new one. The new file has a name of its own only between the two
// calls that name it and rename it over the old one: a kill there leaves it whole beside
// the old file, and nothing else is ever left.
TEST_F(BitmapFileTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOneAndNothingElse)
{
    const QString path = Path("picture.bmp");
    const Bytes old = SampleFiles().front().bytes;
    WriteFile(path, old);
    Bitmap bitmap(1200, 900);
    Paint(bitmap);
    const Bytes saved = EncodeBmp(bitmap.Content());

    // A save in a child, under way once the child says it starts.
    const auto startSave = [&](pid_t& child) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            const char go = 1;
            if (::write(ready[1], &go, 1) != 1)
                ::_exit(2);
            try {
                SaveBitmapFile(bitmap, path);
            } catch (const PaintError&) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
    };

    // The kills spread over the time one save takes here, and a little beyond.
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    startSave(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
    ASSERT_EQ(ReadFile(path), saved);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, once.count() * 11 / 10);
    int keptOld = 0, replaced = 0, killedBetweenNameAndRename = 0;
    for (int round = 0; round < 40; ++round) {
        WriteFile(path, old);
        startSave(child);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "the save failed";

        const std::string where = "round " + std::to_string(round) + ", seed " + std::to_string(seed);
        const Bytes now = ReadFile(path);
        ASSERT_TRUE(now == old || now == saved) << where << ": " << now.size() << " bytes under the name";
        ++(now == old ? keptOld : replaced);
        QStringList others = Entries(dir_.path());
        ASSERT_TRUE(others.removeOne("picture.bmp")) << where;
        if (others.isEmpty())
            continue;
        ASSERT_EQ(others.size(), 1) << where << ": " << others.join(' ').toStdString();
        ASSERT_TRUE(others.front().startsWith(".quillopaint-")) << where;
        ASSERT_EQ(ReadFile(Path(others.front())), saved) << where << ": a part of the new file was left";
        ++killedBetweenNameAndRename;
        ASSERT_TRUE(QFile::remove(Path(others.front())));
    }
    std::cout << "40 kills over a save of " << once.count() << " us: " << keptOld << " kept the old file, " << replaced
              << " left the new one, " << killedBetweenNameAndRename << " fell between naming and renaming it\n";
}

// A file written in place is the old file until the new one is wholly written: whatever
// is missing is found before a byte of it changes.
class SmallDisk {
public:
    SmallDisk(const QString& folder, const char* size) : folder_(QFile::encodeName(folder))
    {
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_)
            reason_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
    std::string reason_;
};

// What this process has mapped, so that a limit a little above it leaves no room for a
// large allocation.
rlim_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}

struct InPlaceFailure {
    const char* name;
    int width;
    int height;
    const char* message;
    // Run in the child just before the save; empty where nothing more is needed.
    std::function<void(Bitmap& picture)> constrain;
};

void PrintTo(const InPlaceFailure& failure, std::ostream* os)
{
    *os << failure.name;
}

class InPlaceFailureTest : public BitmapFileTest, public testing::WithParamInterface<InPlaceFailure> {};

TEST_P(InPlaceFailureTest, LeavesTheOldFileUntouched)
{
    const InPlaceFailure& failure = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (std::string(failure.name) == "NoMemoryToEncode")
        GTEST_SKIP() << "AddressSanitizer's allocator ends the program when memory runs out";
#endif
    QString folder = dir_.path();
    std::optional<SmallDisk> disk;
    if (std::string(failure.name) == "FullDisk") {
        ASSERT_TRUE(QDir(dir_.path()).mkdir("small"));
        folder = Path("small");
        disk.emplace(folder, "1m");
        if (!disk->Mounted())
            GTEST_SKIP() << "no tmpfs of our own: " << disk->Reason();
    }
    const QString path = folder + "/picture.bmp";
    const QString other = folder + "/other.bmp";
    Bitmap oldPicture(150, 100);
    Paint(oldPicture);
    const Bytes old = EncodeBmp(oldPicture.Content());
    WriteFile(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    Bitmap bitmap(failure.width, failure.height);
    Paint(bitmap);

    const std::string error = InChild([&] {
        if (failure.constrain)
            failure.constrain(bitmap);
        return ErrorOf([&] { SaveBitmapFile(bitmap, path); });
    });

    EXPECT_EQ(error, failure.message);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Inode(path), Inode(other));
    EXPECT_EQ(Entries(folder), (QStringList{"other.bmp", "picture.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Limits, InPlaceFailureTest,
                         testing::Values(InPlaceFailure{"FullDisk", 600, 500, kStreamWriteError, {}},
                                         InPlaceFailure{"FileSizeLimit", 300, 200, kStreamWriteError,
                                                        [](Bitmap&) {
                                                            std::signal(SIGXFSZ, SIG_IGN);
                                                            const rlimit limit{64 * 1024, 64 * 1024};
                                                            setrlimit(RLIMIT_FSIZE, &limit);
                                                        }},
                                         InPlaceFailure{"NoMemoryToEncode", 0, 0, kOutOfResources,
                                                        [](Bitmap& bitmap) {
                                                            // Larger than all the allocator keeps free and than
                                                            // a thread's heap, so that encoding it must map more.
                                                            ::malloc_trim(0);
                                                            const std::size_t spare = ::mallinfo2().fordblks;
                                                            bitmap.SetWidth(4000);
                                                            bitmap.SetHeight(std::max(int(spare / 16000) + 1000, 5000));
                                                            const rlim_t bytes = AddressSpaceInUse() + 256 * 1024;
                                                            const rlimit limit{bytes, bytes};
                                                            setrlimit(RLIMIT_AS, &limit);
                                                        }}),
                         RowName<InPlaceFailure>);

// A file system of its own on a loop device, made and mounted for one test.
class LoopDisk {
public:
    LoopDisk(const QString& folder, const std::string& type, int megabytes)
        : image_((folder + "/disk.img").toStdString()), mountPoint_((folder + "/disk").toStdString())
    {
        if (geteuid() != 0) {
            reason_ = "mounting a loop device needs root";
            return;
        }
        const std::string mkfs = "/usr/sbin/mkfs." + type;
        if (::access(mkfs.c_str(), X_OK) != 0) {
            reason_ = mkfs + " is not installed";
            return;
        }
        QDir().mkpath(QString::fromStdString(mountPoint_));
        QFile file(QString::fromStdString(image_));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20)) {
            reason_ = "no room for the disk image";
            return;
        }
        file.close();
        if (std::system((mkfs + " -q " + (type == "btrfs" ? "-f " : "") + image_ + " >/dev/null 2>&1").c_str()) != 0) {
            reason_ = mkfs + " failed";
            return;
        }
        mounted_ = std::system(("mount -o loop " + image_ + " " + mountPoint_ + " >/dev/null 2>&1").c_str()) == 0;
        if (!mounted_)
            reason_ = "no loop device could be mounted here";
    }
    ~LoopDisk()
    {
        if (mounted_)
            std::system(("umount " + mountPoint_).c_str());
    }
    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    QString Folder() const { return QString::fromStdString(mountPoint_); }

private:
    std::string image_;
    std::string mountPoint_;
    bool mounted_ = false;
    std::string reason_;
};

// Fills the disk the file is on but for `room` bytes, and frees it again.
class Filler {
public:
    Filler(const QString& path, off_t room) : path_(QFile::encodeName(path))
    {
        const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::vector<char> chunk(1 << 20, 'x');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        for (std::size_t size = chunk.size() / 2; fd >= 0 && size >= 512; size /= 2)
            while (::write(fd, chunk.data(), size) > 0) {
            }
        struct stat status{};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && status.st_size > room)
            ::ftruncate(fd, status.st_size - room);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        ::sync();
    }
    void Free()
    {
        ::unlink(path_.constData());
        ::sync();
    }

private:
    QByteArray path_;
};

struct CopyOnWriteCase {
    const char* name;
    const char* type;
    int megabytes;
    bool reflinked; // a copy shares the file's blocks
};

class CopyOnWriteTest : public BitmapFileTest, public testing::WithParamInterface<CopyOnWriteCase> {};

// A file written in place whose rewrite needs new blocks (shared with a copy, or on a file
// system that copies on write) is never left part old and part new: a disk too full for
// the new picture fails the save and leaves the old one, its links and its copy; with
// room, the save goes through and the copy keeps the old picture.
TEST_P(CopyOnWriteTest, AFullDiskLeavesTheOldFileWhole)
{
    const CopyOnWriteCase& c = GetParam();
    LoopDisk disk(dir_.path(), c.type, c.megabytes);
    if (!disk.Mounted())
        GTEST_SKIP() << c.type << ": " << disk.Reason();
    const QString folder = disk.Folder();
    const QString path = folder + "/picture.bmp";
    // Of the same size: the old file's blocks are the room a reservation would find.
    Bitmap oldPicture(2000, 1200);
    Paint(oldPicture);
    const Bytes old = EncodeBmp(oldPicture.Content());
    WriteFile(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.bmp").constData()), 0);
    QStringList expected{"other.bmp", "picture.bmp"};
    if (c.reflinked) {
        const std::string copy = "cp --reflink=always " + path.toStdString() + " " + folder.toStdString() + "/copy.bmp";
        if (std::system(copy.c_str()) != 0)
            GTEST_SKIP() << c.type << " makes no reflinked copies here";
        expected.prepend("copy.bmp");
    }
    const ino_t inode = Inode(path);
    Bitmap bitmap(2000, 1200);
    for (int y = 0; y < bitmap.Height(); y += 7)
        bitmap.DrawingCanvas().SetPixel(y % 2000, y, RGB(1, 2, 3));

    // Room for part of the new picture, as a plain rewrite would use before failing.
    Filler filler(folder + "/filler", off_t(4) << 20);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }).substr(0, 18), kStreamWriteError);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Inode(path), Inode(folder + "/other.bmp"));
    if (c.reflinked) {
        EXPECT_EQ(ReadFile(folder + "/copy.bmp"), old);
    }
    filler.Free();
    QStringList entries = Entries(folder);
    entries.removeAll("lost+found");
    EXPECT_EQ(entries, expected);

    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }), "(no error)");
    EXPECT_EQ(ReadFile(folder + "/other.bmp"), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Inode(path), inode);
    if (c.reflinked) {
        EXPECT_EQ(ReadFile(folder + "/copy.bmp"), old);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, CopyOnWriteTest,
                         testing::Values(CopyOnWriteCase{"Btrfs", "btrfs", 256, false},
                                         CopyOnWriteCase{"BtrfsReflinked", "btrfs", 256, true},
                                         CopyOnWriteCase{"XfsReflinked", "xfs", 320, true}),
                         RowName<CopyOnWriteCase>);

// Written in place, a smaller picture leaves nothing of the old file's tail.
TEST_F(BitmapFileTest, InPlaceSaveOfASmallerPictureEndsWithIt)
{
    const QString path = Path("picture.bmp");
    Bitmap big(200, 150);
    Paint(big);
    WriteFile(path, EncodeBmp(big.Content()));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path("other.bmp")).constData()), 0);
    Bitmap bitmap(5, 3);
    Paint(bitmap);

    SaveBitmapFile(bitmap, path);

    EXPECT_EQ(ReadFile(Path("other.bmp")), EncodeBmp(bitmap.Content()));
}

// A file that never ends or a FIFO nobody writes to must not hold the program: the alarm
// ends the test, rather than a hang, if a load blocks.
class Watchdog {
public:
    Watchdog() { ::alarm(20); }
    ~Watchdog() { ::alarm(0); }
};

// Feeds a FIFO as `cat file > fifo` would, in the pieces and pauses it is given, once a
// reader has it open; a writer with nothing to send holds the FIFO open until told to go.
class FifoWriter {
public:
    struct Piece {
        Bytes bytes;
        std::chrono::milliseconds pauseBefore{0};
    };

    FifoWriter(const QString& path, std::vector<Piece> pieces, std::chrono::milliseconds openAfter = {})
        : thread_([this, name = QFile::encodeName(path), pieces = std::move(pieces), openAfter] {
              std::this_thread::sleep_for(openAfter);
              // Not blocking at the open: a test that never reads must not hang here.
              int fd = -1;
              for (int attempt = 0; attempt < 2000 && fd < 0 && !stop_; ++attempt) {
                  fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (fd < 0)
                  return;
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              for (const Piece& piece : pieces) {
                  std::this_thread::sleep_for(piece.pauseBefore);
                  if (::write(fd, piece.bytes.data(), piece.bytes.size()) != ssize_t(piece.bytes.size()))
                      break;
              }
              while (pieces.empty() && !stop_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              ::close(fd);
          })
    {
    }
    ~FifoWriter()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<FifoWriter::Piece> InPieces(const Bytes& bytes, std::size_t size, std::chrono::milliseconds pause)
{
    std::vector<FifoWriter::Piece> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pieces.push_back({Bytes(bytes.begin() + std::ptrdiff_t(at),
                                bytes.begin() + std::ptrdiff_t(std::min(at + size, bytes.size()))),
                          pause});
    return pieces;
}

Bytes PictureFile(int width, int height)
{
    Bitmap bitmap(width, height);
    Paint(bitmap);
    return EncodeBmp(bitmap.Content());
}

struct StreamCase {
    const char* name;
    std::function<std::unique_ptr<FifoWriter>(const QString& fifo)> writer;
    Bytes expected; // the file the picture must be; empty where the load must fail
};

void PrintTo(const StreamCase& stream, std::ostream* os)
{
    *os << stream.name;
}

class StreamTest : public BitmapFileTest, public testing::WithParamInterface<StreamCase> {
protected:
    void SetUp() override
    {
        BitmapFileTest::SetUp();
        // A writer whose reader is gone must fail its write, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
    }
};

// A stream is read to its end however its writer paces it; one that ends before its file
// header is cut short, and the picture stays.
TEST_P(StreamTest, IsReadToItsEndOrLeavesThePicture)
{
    const QString path = Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    Paint(bitmap);
    const Rows before = PixelRows(bitmap.Content());
    const std::unique_ptr<FifoWriter> writer = GetParam().writer(path);

    // Short where the stream is to end in silence, long where pauses must not end it.
    const std::chrono::milliseconds idleLimit(GetParam().expected.empty() ? 300 : 5000);
    const std::string error = ErrorOf([&] { bitmap.Assign(ReadBitmapFile(path, idleLimit)); });

    if (GetParam().expected.empty()) {
        EXPECT_EQ(error, kStreamReadError);
        EXPECT_EQ(PixelRows(bitmap.Content()), before);
    } else {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(PixelRows(bitmap.Content()), PixelRows(DecodeBmp(GetParam().expected)));
    }
}

using std::chrono::milliseconds;

INSTANTIATE_TEST_SUITE_P(
    Fifos, StreamTest,
    testing::Values(StreamCase{"SmallPiecesWithPauses",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(
                                       fifo, InPieces(PictureFile(7, 5), 9, milliseconds(15)));
                               },
                               PictureFile(7, 5)},
                    StreamCase{"MoreThanAPipeHolds",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo,
                                                                       InPieces(PictureFile(300, 200), 1 << 20, {}));
                               },
                               PictureFile(300, 200)},
                    StreamCase{"WriterComesLate",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo, InPieces(PictureFile(7, 5), 1 << 20, {}),
                                                                       milliseconds(150));
                               },
                               PictureFile(7, 5)},
                    StreamCase{"WriterSendsNothing",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo, std::vector<FifoWriter::Piece>{});
                               },
                               {}},
                    StreamCase{"NoWriterAtAll", [](const QString&) { return std::unique_ptr<FifoWriter>(); }, {}},
                    StreamCase{"EndsInsideTheFileHeader",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(
                                       fifo, InPieces(Truncated(PictureFile(7, 5), 10), 4, milliseconds(15)));
                               },
                               {}},
                    StreamCase{"ClosedAtOnce",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo, std::vector<FifoWriter::Piece>(1));
                               },
                               {}}),
    RowName<StreamCase>);

// What the window opens waits no longer than its idle limit for a stream that is silent.
TEST_F(BitmapFileTest, OpeningASilentFifoEndsAfterTenSeconds)
{
    std::signal(SIGPIPE, SIG_IGN);
    const QString path = Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    FifoWriter silent(path, {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, path); }), kStreamReadError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kStreamIdleLimit);
    EXPECT_EQ(bitmap.Width(), 4);
}

TEST_F(BitmapFileTest, ADeviceThatGivesNothingIsCutShort)
{
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, "/dev/null"); }), kStreamReadError);
    EXPECT_EQ(bitmap.Width(), 4);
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

// Reads a FIFO as a program on its other end would: opened before the save starts, then
// read in pieces with pauses, up to a number of bytes, and closed.
class FifoReader {
public:
    FifoReader(const QString& path, std::size_t piece, std::chrono::milliseconds pause, std::size_t stopAfter)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          thread_([this, piece, pause, stopAfter] {
              Bytes buffer(piece);
              // Read to the end once the writer came; before that, until the test is done.
              while (got_.size() < stopAfter && !(stop_ && !writerCame_)) {
                  std::this_thread::sleep_for(pause);
                  pollfd wanted{fd_, POLLIN, 0};
                  if (::poll(&wanted, 1, 20) <= 0)
                      continue;
                  const ssize_t n = ::read(fd_, buffer.data(), std::min(piece, stopAfter - got_.size()));
                  if (n == 0 && writerCame_)
                      break;
                  if (n > 0) {
                      writerCame_ = true;
                      got_.insert(got_.end(), buffer.begin(), buffer.begin() + n);
                  }
              }
              // One that never reads still holds its end open.
              while (!stop_ && stopAfter == 0)
                  std::this_thread::sleep_for(milliseconds(5));
              ::close(fd_);
          })
    {
    }
    ~FifoReader() { Finish(); }
    // What came, once the reader is done.
    const Bytes& Finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return got_;
    }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    bool writerCame_ = false;
    Bytes got_;
    std::thread thread_;
};

struct StreamWriteCase {
    const char* name;
    std::size_t piece;
    milliseconds pause;
    std::size_t stopAfter; // the reader closes its end after this many bytes
    bool saved;
};

void PrintTo(const StreamWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamWriteTest : public BitmapFileTest, public testing::WithParamInterface<StreamWriteCase> {
protected:
    void SetUp() override
    {
        BitmapFileTest::SetUp();
        // As the program does: a reader that has gone fails the write.
        std::signal(SIGPIPE, SIG_IGN);
    }
};

// A reader that takes the picture at its own pace gets all of it; one that goes away, or
// takes nothing for the idle limit, fails the save with a write error, and the picture
// stays as it was.
TEST_P(StreamWriteTest, WaitsForTheReaderWithinTheIdleLimit)
{
    const StreamWriteCase& c = GetParam();
    const QString path = Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Watchdog watchdog;
    Bitmap bitmap(300, 200);
    Paint(bitmap);
    const Rows before = PixelRows(bitmap.Content());
    const Bytes file = EncodeBmp(bitmap.Content());
    FifoReader reader(path, c.piece, c.pause, c.stopAfter);

    const milliseconds idleLimit(400);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([&] { SaveBitmapFile(bitmap, path, NewFileRoute::Unnamed, idleLimit); });
    const auto took = std::chrono::steady_clock::now() - start;
    const Bytes got = reader.Finish();

    EXPECT_EQ(PixelRows(bitmap.Content()), before);
    if (c.saved) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(got, file);
    } else {
        EXPECT_EQ(error, kStreamWriteError);
        EXPECT_EQ(got, Bytes(file.begin(), file.begin() + std::ptrdiff_t(std::min(c.stopAfter, file.size()))));
    }
    if (c.stopAfter == 0) {
        EXPECT_GE(took, idleLimit) << "gave up before the idle limit";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, StreamWriteTest,
                         testing::Values(StreamWriteCase{"SlowWithPauses", 64 * 1024, milliseconds(60), SIZE_MAX, true},
                                         StreamWriteCase{"LeavesAfterAHundredBytes", 100, milliseconds(0), 100, false},
                                         StreamWriteCase{"NeverReads", 1, milliseconds(0), 0, false}),
                         RowName<StreamWriteCase>);

// The program itself ignores SIGPIPE from its start, so that a reader going away fails
// the save as above rather than ending the program with its picture.
TEST(ProgramTest, IgnoresBrokenPipes)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(QUILLO_PROGRAM, QUILLO_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Read once the child runs the program, which sets its signals first of all.
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    bool ignored = false;
    for (int attempt = 0; attempt < 500 && !ignored; ++attempt) {
        std::this_thread::sleep_for(milliseconds(10));
        std::ifstream in(status);
        std::string line;
        std::string exe(PATH_MAX, '\0');
        const ssize_t length = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe.data(), exe.size());
        if (length <= 0
            || QFileInfo(QString::fromStdString(exe.substr(0, std::size_t(length)))).fileName()
                   != QFileInfo(QUILLO_PROGRAM).fileName())
            continue;
        while (std::getline(in, line))
            if (line.rfind("SigIgn:", 0) == 0)
                ignored = (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1) & 1) != 0;
    }
    ::kill(child, SIGTERM);
    int result = 0;
    ASSERT_EQ(::waitpid(child, &result, 0), child);
    EXPECT_TRUE(ignored);
}

TEST_F(BitmapFileTest, EndlessDeviceFailsAtItsHeader)
{
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, "/dev/zero"); }), kBitmapNotValid);
    EXPECT_EQ(bitmap.Width(), 4);
}

// A stream that makes its bytes as they are read: a file's headers, a gap of a given
// length, then the pixel data, and no length told in advance.
class GeneratedStream final : public painting::bmp::ByteSource {
public:
    GeneratedStream(Bytes head, std::uint64_t gap, Bytes tail)
        : head_(std::move(head)), gap_(gap), tail_(std::move(tail))
    {
    }
    std::size_t Read(std::span<std::uint8_t> into) override
    {
        std::size_t done = 0;
        while (done < into.size()) {
            const std::uint64_t total = head_.size() + gap_ + tail_.size();
            if (at_ >= total)
                break;
            std::size_t n;
            if (at_ < head_.size()) {
                n = std::min(into.size() - done, std::size_t(head_.size() - at_));
                std::memcpy(into.data() + done, head_.data() + at_, n);
            } else if (at_ < head_.size() + gap_) {
                n = std::size_t(std::min<std::uint64_t>(into.size() - done, head_.size() + gap_ - at_));
                std::memset(into.data() + done, 0xEE, n);
            } else {
                const std::size_t from = std::size_t(at_ - head_.size() - gap_);
                n = std::min(into.size() - done, tail_.size() - from);
                std::memcpy(into.data() + done, tail_.data() + from, n);
            }
            done += n;
            at_ += n;
        }
        return done;
    }

private:
    Bytes head_;
    std::uint64_t gap_;
    Bytes tail_;
    std::uint64_t at_ = 0;
};

struct StreamGapCase {
    const char* name;
    std::uint32_t dataOffset;
    std::uint64_t gapSent; // bytes sent between the table and the pixel data
    TColor pixel;          // what the 1 x 1 picture shows
};

class StreamGapTest : public BitmapFileTest, public testing::WithParamInterface<StreamGapCase> {};

// The gap between a stream's table and its pixel data is read and dropped, so that an
// offset near 4 GiB costs reading time, not memory; a stream that ends inside the gap
// gives the picture a file as short would give.
TEST_P(StreamGapTest, IsReadAndDroppedNeverHeld)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
    const StreamGapCase& c = GetParam();
    BmpBuilder b; // 1 x 1, 24 bits
    Bytes head = b.Build();
    head.resize(14 + 40);
    head[10] = std::uint8_t(c.dataOffset);
    head[11] = std::uint8_t(c.dataOffset >> 8);
    head[12] = std::uint8_t(c.dataOffset >> 16);
    head[13] = std::uint8_t(c.dataOffset >> 24);
    const Bytes pixel = {0x30, 0x20, 0x10, 0};

    const std::string shown = InChild([&] {
        // Far less than the gap: holding it would fail the read.
        const rlim_t bytes = AddressSpaceInUse() + (rlim_t(96) << 20);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        GeneratedStream stream(head, c.gapSent, pixel);
        try {
            const Image image = DecodeBmp(stream);
            return std::to_string(image.Width()) + "x" + std::to_string(image.Height()) + " "
                 + std::to_string(image.Pixel(0, 0));
        } catch (const PaintError& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(shown, "1x1 " + std::to_string(c.pixel));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, StreamGapTest,
    testing::Values(StreamGapCase{"NearFourGiB", 0xFFFFFFF0u, 0xFFFFFFF0u - 54, RGB(0x10, 0x20, 0x30)},
                    StreamGapCase{"EndsInsideTheGap", 0xFFFFFFF0u, 0, RGB(0x10, 0x20, 0x30)},
                    StreamGapCase{"EndsLateInsideTheGap", 0x10000000u, 0x100000, RGB(0xEE, 0xEE, 0xEE)}),
    RowName<StreamGapCase>);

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
