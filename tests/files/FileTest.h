// What the tests of pictures on disk share: a fixture with a folder of its own and its
// files' bytes, the message a failure shows, a picture to save, and a child process for
// what must not touch the test's own.
#pragma once

#include "BmpBuilder.h"

#include "Bitmap.h"
#include "PaintError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using bmptest::Bytes;

// The message a user would see, or what stood in its way.
inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const painting::PaintError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("(not shown to the user: ") + e.what() + ")";
    }
    return "(no error)";
}

// Runs `action` in a child process and gives back what it returned; a child that dies
// gives its signal or status instead.
inline std::string InChild(const std::function<std::string()>& action)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string result = action();
        const ssize_t written = ::write(channel[1], result.data(), result.size());
        ::_exit(written == ssize_t(result.size()) ? 0 : 3);
    }
    ::close(channel[1]);
    std::string result;
    char piece[256];
    for (ssize_t n; (n = ::read(channel[0], piece, sizeof piece)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.append(piece, std::size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return "(no child)";
    if (WIFSIGNALED(status))
        return "(killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WEXITSTATUS(status) != 0)
        return "(exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return result;
}

inline std::string Quoted(const QString& path)
{
    std::string quoted = "\"";
    quoted += QFileInfo(path).absoluteFilePath().toStdString();
    quoted += '"';
    return quoted;
}

inline void Paint(painting::Bitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.DrawingCanvas().SetPixel(x, y, painting::RGB(std::uint8_t(x * 40), std::uint8_t(y * 60), 77));
}

class BitmapFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    static void WriteFile(const QString& path, const Bytes& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    }
    static Bytes ReadFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        return Bytes(data.begin(), data.end());
    }
    static ino_t Inode(const QString& path)
    {
        struct stat status = {};
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_ino;
    }
    static QStringList Entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

// What this process has mapped, so that a limit a little above it leaves no room for a
// large allocation.
inline rlim_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}
