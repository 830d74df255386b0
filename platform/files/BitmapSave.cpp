// Saving: a new file beside the old one that takes its place only once it is whole, or
// the file itself written in place where a new file would not be the same file.
#include "BitmapFile.h"

#include "BmpWriter.h"
#include "PaintError.h"
#include "PosixFile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using files::Descriptor;
using files::FileError;
using painting::PaintError;

namespace {

// Starts the disk on each stretch as soon as it is written, so that the flush at the end
// waits for the last stretch only, not for the whole file.
constexpr off_t kWritebackStretch = off_t(4) << 20;

class FileSink : public painting::ByteSink {
public:
    FileSink(int fd, FileWork* work) : fd_(fd), work_(work) {}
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
            // A stream that takes nothing now is waited for in short waits, so that a
            // cancel is heard meanwhile.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd wanted{fd_, POLLOUT, 0};
                const int ready = ::poll(&wanted, 1, 50);
                if (work_)
                    work_->waiting = ready == 0;
                continue;
            }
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
    int fd_;
    FileWork* work_;
    off_t written_ = 0;
    off_t started_ = 0;
};

// The whole picture, flushed to the disk; devices that cannot flush need not.
void WritePicture(int fd, const painting::Image& image, FileWork* work)
{
    FileSink sink(fd, work);
    painting::EncodeBmp(image, sink);
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        throw PaintError(painting::kStreamWriteError);
}

// Attributes beyond the mode, such as access lists, that a new file would not have.
bool HasExtendedAttributes(const char* path)
{
    const ssize_t size = ::listxattr(path, nullptr, 0);
    if (size <= 0)
        return false;
    std::string names(std::size_t(size), '\0');
    const ssize_t got = ::listxattr(path, names.data(), names.size());
    for (std::size_t at = 0; got > 0 && at < std::size_t(got);) {
        const std::string_view name(names.data() + at);
        // The security label is given to every new file anyway.
        if (name != "security.selinux")
            return true;
        at += name.size() + 1;
    }
    return false;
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

// Null where the folder takes no new file; nothing has changed then.
std::unique_ptr<NewFile> MakeNewFile(int folder, NewFileRoute route)
{
    if (route == NewFileRoute::Unnamed) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::make_unique<NewFile>(folder, std::string(), fd);
        // Without unnamed files, or refused: the named file is tried, and says which.
    }
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = TemporaryName();
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
        return painting::EncodeBmp(image);
    } catch (const std::bad_alloc&) {
        throw PaintError(painting::kOutOfResources);
    } catch (const std::length_error&) {
        throw PaintError(painting::kOutOfResources);
    }
}

// The old bytes change only once the whole new file is made and its length reserved, so
// a lack of memory, a full disk or a size limit leaves them as they were.
void Overwrite(int fd, const painting::Image& image, off_t oldSize, FileWork* work)
{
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
    FileSink sink(fd, work);
    sink.Expect(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += painting::kBmpChunkBytes)
        sink.Write(std::span(bytes).subspan(at, std::min(painting::kBmpChunkBytes, bytes.size() - at)));
    if (!Truncate(fd, off_t(bytes.size())) || (::fdatasync(fd) != 0 && errno != EINVAL))
        throw PaintError(painting::kStreamWriteError);
}

// The plain save: create the file, or write over it in place. A file that did not exist
// before is removed again when the write fails.
void WriteInPlace(const painting::Image& image, const QString& fileName, const char* path, FileWork* work)
{
    // Not blocking: a FIFO without a reader would hold the program at the open for ever.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool created = true;
    int fd = ::open(path, kFlags | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path, kFlags, 0666);
    }
    if (fd < 0)
        throw FileError("Cannot create file", fileName, errno);
    Descriptor file(fd);
    // Once open, a reader on the other end takes the picture at its own pace; the writes
    // wait for it (FileSink).
    struct stat old;
    try {
        if (!created && ::fstat(fd, &old) == 0 && S_ISREG(old.st_mode))
            Overwrite(fd, image, old.st_size, work);
        else
            WritePicture(fd, image, work);
        if (!file.Close())
            throw PaintError(painting::kStreamWriteError);
    } catch (...) {
        if (created)
            ::unlink(path);
        throw;
    }
}

} // namespace

void SaveBitmapFile(const painting::Bitmap& bitmap, const QString& fileName, NewFileRoute route, FileWork* work)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat old;
    if (::stat(path.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Write protection is the user's: a file that a plain save could not open is not
        // replaced either.
        if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
            throw FileError("Cannot create file", fileName, errno);
        // Another link, another owner or attributes of its own: a new file would not be
        // this file any more, so it is written in place.
        if (old.st_nlink == 1 && !HasExtendedAttributes(path.constData())
            && ReplaceFile(bitmap.Content(), path.constData(), old, route, work))
            return;
    }
    WriteInPlace(bitmap.Content(), fileName, path.constData(), work);
}
