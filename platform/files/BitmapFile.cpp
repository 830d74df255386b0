#include "BitmapFile.h"

#include "BmpReader.h"
#include "ByteSource.h"
#include "EmbeddedPicture.h"
#include "Messages.h"
#include "PaintError.h"
#include "PosixFile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using files::Descriptor;
using files::FileError;
using painting::PaintError;
using painting::StopIfAsked;
using painting::StopRequest;
using painting::bmp::StoppableSource;

namespace {

class FileSource : public painting::bmp::ByteSource {
public:
    // A stream (a pipe or a device) is waited for, up to `idleLimit` at a time; a file is
    // read as far as it goes.
    FileSource(int fd, std::optional<std::uint64_t> size, std::optional<std::chrono::milliseconds> idleLimit,
               const StopRequest& stop, FileWork* work)
        : fd_(fd), size_(size), idleLimit_(idleLimit), stop_(stop), work_(work)
    {
        if (work_ && size_)
            work_->total = *size_;
    }

    std::size_t Read(std::span<std::uint8_t> into) override
    {
        std::size_t got = 0;
        while (got < into.size()) {
            // A stream that sends a little at a time may take minutes to fill one chunk:
            // a stop is heard between its pieces, and the window sees each of them.
            if (idleLimit_ && got > 0)
                StopIfAsked(stop_);
            // A FIFO reads as ended while no writer has come yet; its poll waits for one.
            if (idleLimit_ && !AwaitData())
                break;
            const ssize_t n = ::read(fd_, into.data() + got, into.size() - got);
            if (n > 0) {
                got += std::size_t(n);
                if (work_)
                    work_->done = position_ + got;
                continue;
            }
            if (n == 0)
                break;
            if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && idleLimit_))
                continue;
            throw PaintError(painting::kStreamReadError);
        }
        position_ += got;
        if (work_)
            work_->done = position_;
        return got;
    }
    std::optional<std::uint64_t> Remaining() const override
    {
        if (!size_)
            return std::nullopt;
        return *size_ > position_ ? *size_ - position_ : 0;
    }
    std::uint64_t Position() const { return position_; }

private:
    // False once the stream has sent nothing for the idle limit: what came is all of it.
    bool AwaitData()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + *idleLimit_;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd wanted{fd_, POLLIN, 0};
            // In short waits, so that a stop is heard while the stream is silent.
            const int ready = ::poll(&wanted, 1, int(std::min<std::int64_t>(left.count(), kWaitSlice.count())));
            if (work_)
                work_->waiting = ready <= 0 && Clock::now() - start >= kSilence;
            // Data, the writer gone, or an error, which the read then reports.
            if (ready > 0)
                return true;
            StopIfAsked(stop_);
            if (ready < 0 && errno != EINTR)
                throw PaintError(painting::kStreamReadError);
        }
    }

    static constexpr std::chrono::milliseconds kWaitSlice{50};
    // How long a stream is silent before the window says it waits for data.
    static constexpr std::chrono::milliseconds kSilence{300};

    int fd_;
    std::optional<std::uint64_t> size_;
    std::optional<std::chrono::milliseconds> idleLimit_;
    const StopRequest& stop_;
    FileWork* work_;
    std::uint64_t position_ = 0;
};

} // namespace

painting::Image ReadBitmapFile(const QString& fileName, std::chrono::milliseconds streamIdleLimit,
                               const StopRequest& stop, FileWork* work)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Not blocking: a FIFO without a writer would hold the program at the open for ever;
    // the reads wait for one instead, for a while.
    // Linux has no sharing modes, so other programs may go on writing the file meanwhile.
    const Descriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen())
        throw FileError(painting::kCannotOpenFile, fileName, errno);
    struct stat status;
    if (::fstat(file.Get(), &status) != 0)
        throw FileError(painting::kCannotOpenFile, fileName, errno);
    if (S_ISDIR(status.st_mode))
        throw FileError(painting::kCannotOpenFile, fileName, EISDIR);
    const bool stream = !S_ISREG(status.st_mode);
    std::optional<std::uint64_t> size;
    // A length of 0 may also be a file that only makes its content when read.
    if (!stream && status.st_size > 0) {
        size = std::uint64_t(status.st_size);
        ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    FileSource source(file.Get(), size, stream ? std::optional(streamIdleLimit) : std::nullopt, stop, work);
    StoppableSource stoppable(source, stop);
    painting::Image image = painting::bmp::DecodeBmp(stoppable, painting::bmp::EmbeddedPictureDecoder(stop));
    // Only a file of length 0 is an empty picture; a stream that sent nothing ended
    // before its header.
    if (stream && source.Position() == 0)
        throw PaintError(painting::kStreamReadError);
    return image;
}

void LoadBitmapFile(painting::Bitmap& bitmap, const QString& fileName)
{
    bitmap.Assign(ReadBitmapFile(fileName, kStreamIdleLimit));
}
