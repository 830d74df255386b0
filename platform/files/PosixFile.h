// What loading and saving share on POSIX: a descriptor that closes itself, and the
// message for a file that cannot be opened or created.
#pragma once

#include "PaintError.h"

#include <QString>

namespace files {

// "<what> "<full path>". <the system's text for the error>"
painting::PaintError FileError(const char* what, const QString& fileName, int error);

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Closing is where some file systems report a failed write.
    bool Close();

private:
    int fd_;
};

} // namespace files
