// Saving: a new file beside the old one that takes its place only once it is whole, or
// the file itself written in place where a new file would not be the same file.
#include "BitmapSave.h"

#include "BmpWriter.h"
#include "FileSystemQueries.h"
#include "Messages.h"
#include "PaintError.h"
#include "PosixFile.h"
#include "SaveSteps.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace files;
using painting::PaintError;
using painting::ReadAbandoned;

namespace {

// The new file goes into the folder of the file itself, a link's target included, and
// takes its owner, group and mode. False where that cannot be: nothing has changed then.
bool ReplaceFile(const painting::Image& image, const char* path, const struct stat& old, NewFileRoute route,
                 FileWork* work)
{
    const std::string real = RealPath(path);
    if (real.empty())
        return false;
    const std::string name = real.substr(real.rfind('/') + 1);
    const Descriptor folder(OpenFolderOf(real));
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

// On a file system that copies on write, the new file is written whole, unnamed, beside
// the old one, which then takes its blocks in one call: a full disk fails the first step
// and leaves the old file as it was. Where no new file can be made there, or the blocks
// cannot be taken over, the save is refused before the old file changes.
void CloneOver(int fd, const painting::Image& image, const QString& fileName, const char* path, FileWork* work)
{
    const std::string real = RealPath(path);
    if (real.empty())
        throw FileError(painting::kCannotCreateFile, fileName, errno);
    const Descriptor folder(OpenFolderOf(real));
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

// Writes and flushes what the new file has past the old one's length, before a byte of
// the old file changes: the rest then goes over blocks the old file has, so a full disk or
// a size limit fails this part and leaves the old file as it was. Gives the length of the
// part still to write, from the start of the file.
std::size_t GrowFirst(int fd, std::span<const std::uint8_t> bytes, off_t oldSize, FileWork* work)
{
    if (off_t(bytes.size()) <= oldSize)
        return bytes.size();
    try {
        if (::lseek(fd, oldSize, SEEK_SET) != oldSize)
            throw PaintError(painting::kStreamWriteError);
        WriteBytes(fd, bytes.subspan(std::size_t(oldSize)), work, bytes.size());
        if ((::fdatasync(fd) != 0 && errno != EINVAL) || ::lseek(fd, 0, SEEK_SET) != 0)
            throw PaintError(painting::kStreamWriteError);
    } catch (...) {
        Truncate(fd, oldSize);
        throw;
    }
    return std::size_t(oldSize);
}

// The old bytes change only once the whole new file is made and its length reserved, or,
// where no length can be reserved, its part past the old length written, so a lack of
// memory, a full disk or a size limit leaves them as they were.
void Overwrite(int fd, const painting::Image& image, off_t oldSize, const QString& fileName, const char* path,
               FileWork* work)
{
    if (CopiesOnWrite(fd, oldSize))
        return CloneOver(fd, image, fileName, path, work);
    const std::vector<std::uint8_t> bytes = EncodedFile(image);
    // The last moment a cancel can leave the old file as it was.
    if (work && work->StopAsked())
        throw ReadAbandoned();
    std::span<const std::uint8_t> rest(bytes);
    if (!bytes.empty() && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0) {
        const int reason = errno;
        // A reservation that failed part way may have lengthened the file.
        Truncate(fd, oldSize);
        if (reason != EOPNOTSUPP)
            throw PaintError(painting::kStreamWriteError);
        // A file system that cannot reserve space (ext2, NFS before 4.2, many FUSE file
        // systems) is given the new file's part past the old length first.
        rest = rest.first(GrowFirst(fd, bytes, oldSize, work));
    }
    if (work)
        work->committed = true;
    WriteBytes(fd, rest, work, bytes.size());
    if (!Truncate(fd, off_t(bytes.size())) || (::fdatasync(fd) != 0 && errno != EINVAL))
        throw PaintError(painting::kStreamWriteError);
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
// a picture belongs in: writing one could change how the machine runs. The file, or for a
// new name the folder it would go into, is refused as an operation the program does not
// permit, before anything is opened for writing.
void RefusePseudoFile(const QString& fileName, const char* path)
{
    if (OnPseudoFileSystem(path))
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
