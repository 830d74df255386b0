#include "SaveSteps.h"

#include "BmpFormat.h"
#include "BmpWriter.h"
#include "Messages.h"
#include "PaintError.h"
#include "StopRequest.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using painting::PaintError;
using painting::ReadAbandoned;

namespace files {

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

} // namespace

void WritePicture(int fd, const painting::Image& image, FileWork* work,
                  std::optional<std::chrono::milliseconds> idleLimit)
{
    FileSink sink(fd, idleLimit, work);
    painting::bmp::EncodeBmp(image, sink);
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        throw PaintError(painting::kStreamWriteError);
}

void WriteBytes(int fd, std::span<const std::uint8_t> bytes, FileWork* work, std::optional<std::uint64_t> totalBytes)
{
    FileSink sink(fd, std::nullopt, work);
    sink.Expect(totalBytes.value_or(bytes.size()));
    for (std::size_t at = 0; at < bytes.size(); at += painting::bmp::kChunkBytes)
        sink.Write(bytes.subspan(at, std::min(painting::bmp::kChunkBytes, bytes.size() - at)));
}

bool Truncate(int fd, off_t size)
{
    return ::ftruncate(fd, size) == 0;
}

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

std::string RealPath(const char* path)
{
    char* resolved = ::realpath(path, nullptr);
    if (!resolved)
        return std::string();
    const std::string real = resolved;
    std::free(resolved);
    return real;
}

int OpenFolderOf(const std::string& real)
{
    const std::size_t slash = real.rfind('/');
    return ::open(slash == 0 ? "/" : real.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

NewFile::~NewFile()
{
    if (!kept_ && !name_.empty())
        ::unlinkat(folder_, name_.c_str(), 0);
}

bool NewFile::Name(std::string& name)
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

} // namespace files
