#include "BitmapFile.h"

#include "BmpReader.h"
#include "BmpWriter.h"
#include "PaintError.h"
#include "RasterMemory.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using painting::PaintError;

namespace {

// The system's own text for an error, without the blanks and full stop that would
// clash with the sentence it ends.
std::string SystemReason(int error)
{
    std::string reason = std::strerror(error);
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\t' || reason.back() == '\n'
                               || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

PaintError FileError(const char* what, const QString& fileName, const std::string& reason)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    return PaintError(std::string(what) + " \"" + path.toStdString() + "\". " + reason);
}

// Starts the disk on each stretch as soon as it is written, so that the sync before
// the file is put in place waits for the last stretch only, not for the whole file.
constexpr qint64 kWritebackStretch = qint64(4) << 20;

class SaveFileSink : public painting::ByteSink {
public:
    explicit SaveFileSink(QSaveFile& file) : file_(file) {}
    void Write(std::span<const std::uint8_t> bytes) override
    {
        const qint64 size = qint64(bytes.size());
        if (file_.write(reinterpret_cast<const char*>(bytes.data()), size) != size)
            throw PaintError(painting::kStreamWriteError);
        written_ += size;
        if (written_ - flushed_ >= kWritebackStretch) {
            ::sync_file_range(file_.handle(), flushed_, written_ - flushed_, SYNC_FILE_RANGE_WRITE);
            flushed_ = written_;
        }
    }

private:
    QSaveFile& file_;
    qint64 written_ = 0;
    qint64 flushed_ = 0;
};

// The largest picture the program takes, at 32 bits per pixel, with room for its headers;
// no file needs more bytes read than that.
constexpr qint64 kLargestUsefulFile = painting::Image::kMaxPixels * 4 + (qint64(1) << 20);

} // namespace

void LoadBitmapFile(painting::Bitmap& bitmap, const QString& fileName)
{
    // Opened by hand for the exact errno; Linux has no sharing modes, so other programs
    // may go on reading and writing the file meanwhile.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError("Cannot open file", fileName, SystemReason(errno));
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw FileError("Cannot open file", fileName, SystemReason(EISDIR));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileError("Cannot open file", fileName, file.errorString().toStdString());
    }

    // Read rather than mapped: a mapped file that another program shortens while we
    // decode it would end the program with a bus error.
    const qint64 size = std::min(file.size(), kLargestUsefulFile);
    if (size == 0) {
        // Pipes and other files that do not know their size, and files of length 0.
        QByteArray bytes;
        while (bytes.size() < kLargestUsefulFile) {
            const QByteArray chunk = file.read(qint64(1) << 20);
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
        if (file.error() != QFileDevice::NoError)
            throw PaintError(painting::kStreamReadError);
        bitmap.Assign(painting::DecodeBmp({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}));
        return;
    }
    auto buffer = painting::MakeRaster<std::uint8_t>(std::size_t(size));
    if (!buffer)
        throw PaintError(painting::kOutOfResources);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(reinterpret_cast<char*>(buffer.get()) + got, size - got);
        if (n < 0)
            throw PaintError(painting::kStreamReadError);
        if (n == 0)
            break;
        got += n;
    }
    const std::span<const std::uint8_t> bytes(buffer.get(), std::size_t(got));
    bitmap.Assign(painting::DecodeBmp(bytes));
}

void SaveBitmapFile(const painting::Bitmap& bitmap, const QString& fileName)
{
    QSaveFile file(fileName);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        throw FileError("Cannot create file", fileName,
                        error != 0 ? SystemReason(error) : file.errorString().toStdString());
    }
    // From here on a throw leaves QSaveFile to discard the new file.
    SaveFileSink sink(file);
    painting::EncodeBmp(bitmap.Content(), sink);
    // commit() syncs as well but ignores a failure, which must not replace the old file.
    if (::fdatasync(file.handle()) != 0 && errno != EINVAL)
        throw PaintError(painting::kStreamWriteError);
    if (!file.commit())
        throw PaintError(painting::kStreamWriteError);
}
