// Saving: a new file beside the old one that takes its place only once it is whole, or
// the file itself written in place where a new file would not be the same file.
#include "BitmapSave.h"

#include "BmpFormat.h"
#include "BmpWriter.h"
#include "Messages.h"
#include "PaintError.h"
#include "PosixFile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

using files::Descriptor;
using files::FileError;
using painting::PaintError;
using painting::ReadAbandoned;

namespace {

// Starts the disk on each stretch as soon as it is written, so that the flush at the end
// waits for the last stretch only, not for the whole file.
constexpr off_t kWritebackStretch = off_t(4) << 20;
// How long a wait for a stream goes on before it looks for a cancel.
constexpr std::int64_t kCancelPollMs = 50;

class FileSink : public painting::bmp::ByteSink {
public:
    // A stream (a pipe or a device), opened not to block, is waited for up to `idleLimit`
    // at a time; a file is written as fast as it takes the bytes.
    // `work`, where given, is told how far the write has got, and its cancel ends it.
    FileSink(int fd, std::optional<std::chrono::milliseconds> idleLimit, FileWork* work)
        : fd_(fd), idleLimit_(idleLimit), work_(work)
    {
    }
    void Expect(std::uint64_t totalBytes) override
    {
        if (work_)
            work_->total = totalBytes;
    }
    void Write(std::span<const std::uint8_t> bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (work_ && work_->StopAsked())
                throw ReadAbandoned();
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && idleLimit_) {
                AwaitRoom();
                continue;
            }
            // A reader that has gone is EPIPE here: SIGPIPE is ignored by the program.
            if (n <= 0)
                throw PaintError(painting::kStreamWriteError);
            done += std::size_t(n);
            if (work_) {
                work_->waiting = false;
                work_->done += std::uint64_t(n);
            }
        }
        written_ += off_t(bytes.size());
        if (written_ - started_ >= kWritebackStretch) {
            // Only a hint: pipes and devices refuse it, and nothing is lost by that.
            ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
    }

private:
    // Returns once the stream takes more; a reader that takes nothing for the idle limit
    // fails the write, as a reader that went away does.
    void AwaitRoom()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + *idleLimit_;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                throw PaintError(painting::kStreamWriteError);
            // Short waits, so that a cancel is heard meanwhile.
            pollfd wanted{fd_, POLLOUT, 0};
            const int ready = ::poll(&wanted, 1, int(std::min<std::int64_t>(left.count(), kCancelPollMs)));
            // Room, the reader gone, or an error, which the write then reports.
            if (ready > 0)
                return;
            if (ready < 0 && errno != EINTR)
                throw PaintError(painting::kStreamWriteError);
            if (work_) {
                work_->waiting = true;
                if (work_->StopAsked())
                    throw ReadAbandoned();
            }
        }
    }

    int fd_;
    std::optional<std::chrono::milliseconds> idleLimit_;
    FileWork* work_;
    off_t written_ = 0;
    off_t started_ = 0;
};

// The whole picture, flushed to the disk; devices that cannot flush need not.
void WritePicture(int fd, const painting::Image& image, FileWork* work,
                  std::optional<std::chrono::milliseconds> idleLimit = std::nullopt)
{
    FileSink sink(fd, idleLimit, work);
    painting::bmp::EncodeBmp(image, sink);
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        throw PaintError(painting::kStreamWriteError);
}

// Gives the new file the old one's attributes beyond the mode, such as access lists and
// the tags that programs attach. False where one cannot be given or read: the new file
// would not be the same file then.
bool CopyExtendedAttributes(const char* from, int to)
{
    std::string names;
    for (;;) {
        const ssize_t size = ::listxattr(from, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        names.assign(std::size_t(size), '\0');
        const ssize_t got = ::listxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        ssize_t size = ::getxattr(from, name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.assign(std::size_t(size), '\0');
            size = ::getxattr(from, name.c_str(), value.data(), value.size());
        }
        const bool copied = size >= 0 && ::fsetxattr(to, name.c_str(), value.data(), std::size_t(size), 0) == 0;
        // The security label is given to every new file anyway.
        if (!copied && name != "security.selinux")
            return false;
    }
    return true;
}

// A name of our own beside the file, short whatever the file's name is.
std::string TemporaryName()
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".quillopaint-";
    for (int i = 0; i < 8; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// A new file beside the old one, unnamed until it is whole where the file system allows,
// else under a hidden name of its own. Removed unless it was put in place.
class NewFile {
public:
    NewFile(int folder, std::string name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (!kept_ && !name_.empty())
            ::unlinkat(folder_, name_.c_str(), 0);
    }
    int Fd() const { return fd_.Get(); }
    bool Unnamed() const { return name_.empty(); }
    bool Close() { return fd_.Close(); }
    // The name to rename from; an unnamed file gets one now, so a kill before this point
    // leaves nothing behind. False where no name can be given.
    bool Name(std::string& name)
    {
        if (name_.empty()) {
            // Linking by the descriptor itself may need a privilege; through /proc it does not.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
            for (int attempt = 0; attempt < 16 && name_.empty(); ++attempt) {
                const std::string candidate = TemporaryName();
                if (::linkat(fd_.Get(), "", folder_, candidate.c_str(), AT_EMPTY_PATH) == 0
                    || ::linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    name_ = candidate;
                else if (errno != EEXIST)
                    return false;
            }
            if (name_.empty())
                return false;
        }
        name = name_;
        return true;
    }
    void Keep() { kept_ = true; }

private:
    int folder_;
    std::string name_;
    Descriptor fd_;
    bool kept_ = false;
};

// Null where the folder takes no new file; nothing has changed then. Readable too, so
// that its blocks can be handed to another file.
std::unique_ptr<NewFile> MakeNewFile(int folder, NewFileRoute route)
{
    if (route == NewFileRoute::Unnamed) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::make_unique<NewFile>(folder, std::string(), fd);
        // Without unnamed files, or refused: the named file is tried, and says which.
    }
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = TemporaryName();
        fd = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0)
        return std::make_unique<NewFile>(folder, temporary, fd);
    // Writing in place on a full disk would lose the old file and save nothing.
    if (errno == ENOSPC || errno == EDQUOT)
        throw PaintError(painting::kStreamWriteError);
    return nullptr;
}

// The new file goes into the folder of the file itself, a link's target included, and
// takes its owner, group and mode. False where that cannot be: nothing has changed then.
bool ReplaceFile(const painting::Image& image, const char* path, const struct stat& old, NewFileRoute route,
                 FileWork* work)
{
    char* resolved = ::realpath(path, nullptr);
    if (!resolved)
        return false;
    const std::string real = resolved;
    std::free(resolved);
    const std::size_t slash = real.rfind('/');
    const std::string folderPath = slash == 0 ? "/" : real.substr(0, slash);
    const std::string name = real.substr(slash + 1);
    const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        return false;

    const std::unique_ptr<NewFile> file = MakeNewFile(folder.Get(), route);
    if (!file)
        return false;
    struct stat made;
    if (::fstat(file->Fd(), &made) != 0)
        return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(file->Fd(), old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner: changing it clears the set-id bits.
    if (::fchmod(file->Fd(), old.st_mode & 07777) != 0)
        return false;
    // After the mode: an access list sets the group bits of the mode again.
    if (!CopyExtendedAttributes(real.c_str(), file->Fd()))
        return false;
    WritePicture(file->Fd(), image, work);
    // Closing is where some file systems report a failed write; those have no unnamed
    // files, and an unnamed file needs its descriptor to be named.
    if (!file->Unnamed() && !file->Close())
        throw PaintError(painting::kStreamWriteError);
    // Named only right before the rename: a kill between the two leaves the whole new file
    // under its hidden name, and a kill before them leaves nothing.
    std::string temporary;
    if (!file->Name(temporary) || ::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
        return false;
    file->Keep();
    // The new name is on the disk too before the save counts as done.
    ::fsync(folder.Get());
    return true;
}

bool Truncate(int fd, off_t size)
{
    return ::ftruncate(fd, size) == 0;
}

// The whole file, made before the old one is touched: a picture that cannot be encoded
// leaves it as it was.
std::vector<std::uint8_t> EncodedFile(const painting::Image& image)
{
    try {
        return painting::bmp::EncodeBmp(image);
    } catch (const std::bad_alloc&) {
        throw PaintError(painting::kOutOfResources);
    } catch (const std::length_error&) {
        throw PaintError(painting::kOutOfResources);
    }
}

// Whether any of the file's blocks are shared with another file.
bool SharesBlocks(int fd, off_t size)
{
    constexpr unsigned kExtents = 64;
    std::vector<std::uint8_t> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    for (std::uint64_t start = 0; start < std::uint64_t(size);) {
        std::fill(buffer.begin(), buffer.end(), 0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_extent_count = kExtents;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            return false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0)
                return true;
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0)
                return false;
            start = extent.fe_logical + extent.fe_length;
        }
    }
    return false;
}

// Whether a rewrite of the file in place needs blocks that a reservation cannot make sure
// of: the file system writes every change to new blocks, or the file's blocks are shared
// with another file (a reflinked copy, a snapshot) and cannot be made its own first.
bool CopiesOnWrite(int fd, off_t size)
{
    struct statfs system;
    if (::fstatfs(fd, &system) == 0) {
        switch (static_cast<unsigned long>(system.f_type)) {
        case BTRFS_SUPER_MAGIC:
        case 0xCA451A4EUL: // bcachefs
        case 0x2FC12FC1UL: // ZFS
        {
            // A file marked to be written in place is, unless its blocks are shared.
            int flags = 0;
            return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_NOCOW_FL) == 0 || SharesBlocks(fd, size);
        }
        default:
            break;
        }
    }
    // Elsewhere (XFS, OCFS2) shared blocks are made the file's own where the file system
    // can, after which the reservation holds.
    return SharesBlocks(fd, size) && ::fallocate(fd, FALLOC_FL_UNSHARE_RANGE, 0, size) != 0;
}

// On a file system that copies on write, the new file is written whole, unnamed, beside
// the old one, which then takes its blocks in one call: a full disk fails the first step
// and leaves the old file as it was. Where no new file can be made there, or the blocks
// cannot be taken over, the save is refused before the old file changes.
void CloneOver(int fd, const painting::Image& image, const QString& fileName, const char* path, FileWork* work)
{
    char* resolved = ::realpath(path, nullptr);
    if (!resolved)
        throw FileError(painting::kCannotCreateFile, fileName, errno);
    const std::string real = resolved;
    std::free(resolved);
    const std::size_t slash = real.rfind('/');
    const Descriptor folder(
        ::open(slash == 0 ? "/" : real.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        throw FileError(painting::kCannotCreateFile, fileName, errno);
    const std::unique_ptr<NewFile> file = MakeNewFile(folder.Get(), NewFileRoute::Unnamed);
    if (!file)
        throw FileError(painting::kCannotCreateFile, fileName, errno);
    WritePicture(file->Fd(), image, work);
    struct stat made;
    if (::fstat(file->Fd(), &made) != 0)
        throw PaintError(painting::kStreamWriteError);
    const off_t length = made.st_size;
    // Whole blocks only can be taken over into a longer file: the last one is filled out
    // with zeros, which the length set afterwards cuts off again.
    const off_t block = made.st_blksize > 0 ? off_t(made.st_blksize) : 4096;
    const off_t whole = (length + block - 1) / block * block;
    if (whole != length && (::ftruncate(file->Fd(), whole) != 0 || ::fdatasync(file->Fd()) != 0))
        throw PaintError(painting::kStreamWriteError);
    // The last moment a cancel can leave the old file as it was.
    if (work && work->StopAsked())
        throw ReadAbandoned();
    if (work)
        work->committed = true;
    if (length > 0 && ::ioctl(fd, FICLONE, file->Fd()) != 0)
        throw PaintError(painting::kStreamWriteError);
    if (!Truncate(fd, length) || (::fdatasync(fd) != 0 && errno != EINVAL))
        throw PaintError(painting::kStreamWriteError);
}

// The old bytes change only once the whole new file is made and its length reserved, so
// a lack of memory, a full disk or a size limit leaves them as they were.
void Overwrite(int fd, const painting::Image& image, off_t oldSize, const QString& fileName, const char* path,
               FileWork* work)
{
    if (CopiesOnWrite(fd, oldSize))
        return CloneOver(fd, image, fileName, path, work);
    const std::vector<std::uint8_t> bytes = EncodedFile(image);
    // The last moment a cancel can leave the old file as it was.
    if (work && work->StopAsked())
        throw ReadAbandoned();
    // A file system that cannot reserve space is written without.
    if (!bytes.empty() && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0 && errno != EOPNOTSUPP) {
        // A reservation that failed part way may have lengthened the file.
        Truncate(fd, oldSize);
        throw PaintError(painting::kStreamWriteError);
    }
    if (work)
        work->committed = true;
    FileSink sink(fd, std::nullopt, work);
    sink.Expect(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += painting::bmp::kChunkBytes)
        sink.Write(std::span(bytes).subspan(at, std::min(painting::bmp::kChunkBytes, bytes.size() - at)));
    if (!Truncate(fd, off_t(bytes.size())) || (::fdatasync(fd) != 0 && errno != EINVAL))
        throw PaintError(painting::kStreamWriteError);
}

// Where a link that points at no file would have its file made: the end of its chain of
// links. Empty where the name is no such link.
std::string DanglingLinkTarget(const char* path)
{
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (::lstat(at.c_str(), &status) != 0)
            return errno == ENOENT && depth > 0 ? at : std::string();
        if (!S_ISLNK(status.st_mode))
            return std::string();
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length <= 0 || std::size_t(length) >= target.size())
            return std::string();
        target.resize(std::size_t(length));
        const std::size_t slash = at.rfind('/');
        at = target.front() == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    return std::string();
}

// The plain save: create the file, or write over it in place. A file that did not exist
// before, a link's target included, is removed again when the write fails.
void WriteInPlace(const painting::Image& image, const QString& fileName, const char* path,
                  std::chrono::milliseconds streamIdleLimit, FileWork* work)
{
    // Not blocking: a FIFO without a reader would hold the program at the open for ever.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    std::string created = path;
    int fd = ::open(path, kFlags | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        // A link to no file makes its target; that file is the save's own to remove.
        created = DanglingLinkTarget(path);
        fd = created.empty() ? -1 : ::open(created.c_str(), kFlags | O_EXCL | O_NOFOLLOW, 0666);
        if (fd < 0) {
            created.clear();
            fd = ::open(path, kFlags, 0666);
        }
    }
    if (fd < 0)
        throw FileError(painting::kCannotCreateFile, fileName, errno);
    Descriptor file(fd);
    struct stat old;
    if (::fstat(fd, &old) != 0)
        old.st_mode = 0;
    // A file takes the bytes at the disk's pace; a reader on the other end of a stream is
    // waited for, a while at a time.
    const bool stream = !S_ISREG(old.st_mode);
    if (!stream)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    try {
        if (created.empty() && !stream)
            Overwrite(fd, image, old.st_size, fileName, path, work);
        else
            WritePicture(fd, image, work, stream ? std::optional(streamIdleLimit) : std::nullopt);
        if (!file.Close())
            throw PaintError(painting::kStreamWriteError);
    } catch (...) {
        if (!created.empty())
            ::unlink(created.c_str());
        throw;
    }
}

// Files of the kernel's own file systems are settings and views of the system, not files
// a picture belongs in: writing one could change how the machine runs.
bool IsPseudoFileSystem(const struct statfs& system)
{
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case 0x62656570: // configfs
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case 0x65735543: // fusectl
        return true;
    default:
        return false;
    }
}

// The file, or for a new name the folder it would go into, on such a file system: refused
// as an operation the program does not permit, before anything is opened for writing.
void RefusePseudoFile(const QString& fileName, const char* path)
{
    struct statfs system;
    bool known = ::statfs(path, &system) == 0;
    if (!known && errno == ENOENT) {
        std::string target = DanglingLinkTarget(path);
        if (target.empty())
            target = path;
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        known = ::statfs(folder.c_str(), &system) == 0;
    }
    if (known && IsPseudoFileSystem(system))
        throw FileError(painting::kCannotCreateFile, fileName, EPERM);
}

} // namespace

void SaveBitmapFile(const painting::Bitmap& bitmap, const QString& fileName, NewFileRoute route,
                    std::chrono::milliseconds streamIdleLimit, FileWork* work)
{
    const QByteArray path = QFile::encodeName(fileName);
    RefusePseudoFile(fileName, path.constData());
    struct stat old;
    if (::stat(path.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Write protection is the user's: a file that a plain save could not open is not
        // replaced either.
        if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
            throw FileError(painting::kCannotCreateFile, fileName, errno);
        // Another link, another owner or attributes that cannot be copied: a new file
        // would not be this file any more, so it is written in place.
        if (old.st_nlink == 1 && ReplaceFile(bitmap.Content(), path.constData(), old, route, work))
            return;
    }
    WriteInPlace(bitmap.Content(), fileName, path.constData(), streamIdleLimit, work);
}
