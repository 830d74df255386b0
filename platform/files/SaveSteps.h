// The steps a save is made of, on POSIX descriptors: the picture written and flushed, a
// length set, and a new file beside the old one that takes its place only once it is whole.
#pragma once

#include "FileWork.h"
#include "Image.h"
#include "NewFileRoute.h"
#include "PosixFile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <sys/types.h>

namespace files {

// The whole picture, flushed to the disk; devices that cannot flush need not. A stream
// (a pipe or a device), opened not to block, is waited for up to `idleLimit` at a time.
// `work`, where given, is told how far the write has got, and its cancel ends it.
void WritePicture(int fd, const painting::Image& image, FileWork* work,
                  std::optional<std::chrono::milliseconds> idleLimit = std::nullopt);

// Bytes made beforehand, written a chunk at a time as the picture would be, not flushed.
// `work` counts them as part of `totalBytes`, where given, rather than as the whole.
void WriteBytes(int fd, std::span<const std::uint8_t> bytes, FileWork* work,
                std::optional<std::uint64_t> totalBytes = std::nullopt);

bool Truncate(int fd, off_t size);

// Gives the new file the old one's attributes beyond the mode, such as access lists and
// the tags that programs attach. False where one cannot be given or read: the new file
// would not be the same file then.
bool CopyExtendedAttributes(const char* from, int to);

// The file's own path, every link on the way resolved; empty where it cannot be, with
// errno saying why.
std::string RealPath(const char* path);
// The folder of a path RealPath gave, opened to make a new file in; -1 where it cannot be,
// with errno saying why.
int OpenFolderOf(const std::string& real);

// A new file beside the old one, unnamed until it is whole where the file system allows,
// else under a hidden name of its own. Removed unless it was put in place.
class NewFile {
public:
    NewFile(int folder, std::string name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();
    int Fd() const { return fd_.Get(); }
    bool Unnamed() const { return name_.empty(); }
    bool Close() { return fd_.Close(); }
    // The name to rename from; an unnamed file gets one now, so a kill before this point
    // leaves nothing behind. False where no name can be given.
    bool Name(std::string& name);
    void Keep() { kept_ = true; }

private:
    int folder_;
    std::string name_;
    Descriptor fd_;
    bool kept_ = false;
};

// Null where the folder takes no new file; nothing has changed then. Readable too, so
// that its blocks can be handed to another file. Throws PaintError on a full disk.
std::unique_ptr<NewFile> MakeNewFile(int folder, NewFileRoute route);

} // namespace files
