#include "PosixFile.h"

#include <QFileInfo>

#include <cstring>
#include <string>

#include <unistd.h>

namespace files {

namespace {

// The system's own text for an error, without the blanks and full stop that would
// clash with the sentence it ends.
std::string SystemReason(int error)
{
    std::string reason = std::strerror(error);
    while (!reason.empty()
           && (reason.back() == ' ' || reason.back() == '\t' || reason.back() == '\n' || reason.back() == '\r'
               || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

} // namespace

painting::PaintError FileError(const char* what, const QString& fileName, int error)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    return painting::PaintError(std::string(what) + " \"" + path.toStdString() + "\". " + SystemReason(error));
}

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool Descriptor::Close()
{
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

} // namespace files
