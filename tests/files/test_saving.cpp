// Saving pictures on disk: a new file beside the old one, or the file itself written in
// place, and on any failure the old file whole with nothing left beside it.
#include "FileTest.h"

#include "BitmapFile.h"
#include "BitmapSave.h"
#include "BmpReader.h"
#include "BmpTest.h"
#include "BmpWriter.h"
#include "Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <malloc.h>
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

using tabletest::PrintTo;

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

struct InPlaceFailure {
    const char* name;
    int width;
    int height;
    const char* message;
    // Run in the child just before the save; empty where nothing more is needed.
    std::function<void(Bitmap& picture)> constrain;
};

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
        // Left mounted if it will not go: nothing more a destructor can do.
        if (mounted_ && std::system(("umount " + mountPoint_).c_str()) != 0)
            std::cerr << "could not unmount " << mountPoint_ << "\n";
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
        if (fd >= 0 && ::fstat(fd, &status) == 0 && status.st_size > room
            && ::ftruncate(fd, status.st_size - room) != 0)
            std::cerr << "could not free " << room << " bytes\n";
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

// On a file system that copies on write, a file written in place needs a new file beside
// it to take the new blocks from: where the folder takes none, the save is refused with
// the system's reason before a byte of the old file changes.
TEST_F(BitmapFileTest, ACopyOnWriteFileInAFolderThatTakesNoNewFileIsRefused)
{
    LoopDisk disk(dir_.path(), "btrfs", 256);
    if (!disk.Mounted())
        GTEST_SKIP() << "btrfs: " << disk.Reason();
    const QString folder = disk.Folder() + "/locked";
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "/picture.bmp";
    Bitmap oldPicture(300, 200);
    Paint(oldPicture);
    const Bytes old = EncodeBmp(oldPicture.Content());
    WriteFile(path, old);
    const ino_t inode = Inode(path);
    LockedFolder lock(folder);
    if (!lock.Locked())
        GTEST_SKIP() << "this file system cannot make a folder refuse new files to this user";

    Bitmap bitmap(320, 200);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }),
              "Cannot create file " + Quoted(path) + ". " + lock.Reason());
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(Entries(folder), QStringList{"picture.bmp"});
}

// A file system that reserves no room ahead (ext2, whose files list their blocks one by
// one) gets a longer picture's part past the old file's end first: a disk too full for it
// fails the save before a byte of the old file changes.
TEST_F(BitmapFileTest, WithoutReservationsAFullDiskLeavesTheOldFileWhole)
{
    LoopDisk disk(dir_.path(), "ext2", 64);
    if (!disk.Mounted())
        GTEST_SKIP() << "ext2: " << disk.Reason();
    const QString folder = disk.Folder();
    const QString path = folder + "/picture.bmp";
    Bitmap oldPicture(1000, 1000);
    Paint(oldPicture);
    const Bytes old = EncodeBmp(oldPicture.Content());
    WriteFile(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.bmp").constData()), 0);
    const ino_t inode = Inode(path);
    Bitmap bitmap(2000, 1200);
    for (int y = 0; y < bitmap.Height(); y += 7)
        bitmap.DrawingCanvas().SetPixel(y % 2000, y, RGB(1, 2, 3));

    Filler filler(folder + "/filler", off_t(2) << 20);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }), kStreamWriteError);
    EXPECT_EQ(ReadFile(path), old);
    filler.Free();
    QStringList entries = Entries(folder);
    entries.removeAll("lost+found");
    EXPECT_EQ(entries, (QStringList{"other.bmp", "picture.bmp"}));

    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }), "(no error)");
    EXPECT_EQ(ReadFile(folder + "/other.bmp"), EncodeBmp(bitmap.Content()));
    EXPECT_EQ(Inode(path), inode);
}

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

} // namespace
