// Named pipes for the tests of streams: one made afresh at a path, and one that never sends
// a byte to a read nor takes one from a write.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fifotest {

// A FIFO at `path`, in place of whatever was there; false where none can be made.
inline bool MakeFifo(const QString& path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A FIFO at `path` with no writer, so a read of it waits for data. One to be saved to has
// a reader that holds it open and never reads, so the write waits for room instead of
// failing at once for want of a reader.
class SilentFifo {
public:
    SilentFifo(const QString& path, bool forSaving)
        : made_(MakeFifo(path)),
          reader_(made_ && forSaving ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK) : -1),
          ready_(made_ && (!forSaving || reader_ >= 0))
    {
    }
    SilentFifo(const SilentFifo&) = delete;
    SilentFifo& operator=(const SilentFifo&) = delete;
    ~SilentFifo() { CloseReader(); }
    bool Ready() const { return ready_; }
    void CloseReader()
    {
        if (reader_ >= 0)
            ::close(reader_);
        reader_ = -1;
    }

private:
    bool made_;
    int reader_;
    bool ready_;
};

} // namespace fifotest
