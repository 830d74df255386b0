// Pipes and devices: read as their writer sends, written as their reader takes, within
// the idle limit, and never holding the program.
#include "FileTest.h"

#include "FifoFixtures.h"

#include "BitmapFile.h"
#include "BitmapSave.h"
#include "BmpReader.h"
#include "BmpTest.h"
#include "BmpWriter.h"
#include "Messages.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

using fifotest::MakeFifo;
using tabletest::PrintTo;

// A file that never ends or a FIFO nobody writes to must not hold the program: the alarm
// ends the test, rather than a hang, if a load blocks.
class Watchdog {
public:
    Watchdog() { ::alarm(20); }
    ~Watchdog() { ::alarm(0); }
};

// Feeds a FIFO as `cat file > fifo` would, in the pieces and pauses it is given, once a
// reader has it open; a writer with nothing to send holds the FIFO open until told to go.
class FifoWriter {
public:
    struct Piece {
        Bytes bytes;
        std::chrono::milliseconds pauseBefore{0};
    };

    FifoWriter(const QString& path, std::vector<Piece> pieces, std::chrono::milliseconds openAfter = {})
        : thread_([this, name = QFile::encodeName(path), pieces = std::move(pieces), openAfter] {
              std::this_thread::sleep_for(openAfter);
              // Not blocking at the open: a test that never reads must not hang here.
              int fd = -1;
              for (int attempt = 0; attempt < 2000 && fd < 0 && !stop_; ++attempt) {
                  fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (fd < 0)
                  return;
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              for (const Piece& piece : pieces) {
                  std::this_thread::sleep_for(piece.pauseBefore);
                  if (::write(fd, piece.bytes.data(), piece.bytes.size()) != ssize_t(piece.bytes.size()))
                      break;
              }
              while (pieces.empty() && !stop_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              ::close(fd);
          })
    {
    }
    ~FifoWriter()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<FifoWriter::Piece> InPieces(const Bytes& bytes, std::size_t size, std::chrono::milliseconds pause)
{
    std::vector<FifoWriter::Piece> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pieces.push_back({Bytes(bytes.begin() + std::ptrdiff_t(at),
                                bytes.begin() + std::ptrdiff_t(std::min(at + size, bytes.size()))),
                          pause});
    return pieces;
}

Bytes PictureFile(int width, int height)
{
    Bitmap bitmap(width, height);
    Paint(bitmap);
    return EncodeBmp(bitmap.Content());
}

// A table of streams to read or to write. As in the program, a writer whose reader is gone
// (a FifoWriter's, or the save's) fails its write rather than ending the test.
template <typename Case>
class StreamTableTest : public BitmapFileTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        BitmapFileTest::SetUp();
        std::signal(SIGPIPE, SIG_IGN);
    }
};

struct StreamCase {
    const char* name;
    std::function<std::unique_ptr<FifoWriter>(const QString& fifo)> writer;
    Bytes expected; // the file the picture must be; empty where the load must fail
};

using StreamTest = StreamTableTest<StreamCase>;

// A stream is read to its end however its writer paces it; one that ends before its file
// header is cut short, and the picture stays.
TEST_P(StreamTest, IsReadToItsEndOrLeavesThePicture)
{
    const QString path = Path("pipe.bmp");
    ASSERT_TRUE(MakeFifo(path));
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    Paint(bitmap);
    const Rows before = PixelRows(bitmap.Content());
    const std::unique_ptr<FifoWriter> writer = GetParam().writer(path);

    // Short where the stream is to end in silence, long where pauses must not end it.
    const std::chrono::milliseconds idleLimit(GetParam().expected.empty() ? 300 : 5000);
    const std::string error = ErrorOf([&] { bitmap.Assign(ReadBitmapFile(path, idleLimit)); });

    if (GetParam().expected.empty()) {
        EXPECT_EQ(error, kStreamReadError);
        EXPECT_EQ(PixelRows(bitmap.Content()), before);
    } else {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(PixelRows(bitmap.Content()), PixelRows(DecodeBmp(GetParam().expected)));
    }
}

using std::chrono::milliseconds;

INSTANTIATE_TEST_SUITE_P(
    Fifos, StreamTest,
    testing::Values(StreamCase{"SmallPiecesWithPauses",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(
                                       fifo, InPieces(PictureFile(7, 5), 9, milliseconds(15)));
                               },
                               PictureFile(7, 5)},
                    StreamCase{"MoreThanAPipeHolds",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo,
                                                                       InPieces(PictureFile(300, 200), 1 << 20, {}));
                               },
                               PictureFile(300, 200)},
                    StreamCase{"WriterComesLate",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo, InPieces(PictureFile(7, 5), 1 << 20, {}),
                                                                       milliseconds(150));
                               },
                               PictureFile(7, 5)},
                    StreamCase{"WriterSendsNothing",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo, std::vector<FifoWriter::Piece>{});
                               },
                               {}},
                    StreamCase{"NoWriterAtAll", [](const QString&) { return std::unique_ptr<FifoWriter>(); }, {}},
                    StreamCase{"EndsInsideTheFileHeader",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(
                                       fifo, InPieces(Truncated(PictureFile(7, 5), 10), 4, milliseconds(15)));
                               },
                               {}},
                    StreamCase{"ClosedAtOnce",
                               [](const QString& fifo) {
                                   return std::make_unique<FifoWriter>(fifo, std::vector<FifoWriter::Piece>(1));
                               },
                               {}}),
    RowName<StreamCase>);

// What the window opens waits no longer than its idle limit for a stream that is silent.
TEST_F(BitmapFileTest, OpeningASilentFifoEndsAfterTenSeconds)
{
    std::signal(SIGPIPE, SIG_IGN);
    const QString path = Path("pipe.bmp");
    ASSERT_TRUE(MakeFifo(path));
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    FifoWriter silent(path, {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, path); }), kStreamReadError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kStreamIdleLimit);
    EXPECT_EQ(bitmap.Width(), 4);
}

TEST_F(BitmapFileTest, ADeviceThatGivesNothingIsCutShort)
{
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, "/dev/null"); }), kStreamReadError);
    EXPECT_EQ(bitmap.Width(), 4);
}

TEST_F(BitmapFileTest, FifoWithoutAReaderCannotBeSavedTo)
{
    const QString path = Path("pipe.bmp");
    ASSERT_TRUE(MakeFifo(path));
    Watchdog watchdog;
    const Bitmap bitmap(2, 2);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, path); }),
              "Cannot create file " + Quoted(path) + ". No such device or address");
}

// Reads a FIFO as a program on its other end would: opened before the save starts, then
// read in pieces with pauses, up to a number of bytes, and closed.
class FifoReader {
public:
    FifoReader(const QString& path, std::size_t piece, std::chrono::milliseconds pause, std::size_t stopAfter)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          thread_([this, piece, pause, stopAfter] {
              Bytes buffer(piece);
              // Read to the end once the writer came; before that, until the test is done.
              while (got_.size() < stopAfter && !(stop_ && !writerCame_)) {
                  std::this_thread::sleep_for(pause);
                  pollfd wanted{fd_, POLLIN, 0};
                  if (::poll(&wanted, 1, 20) <= 0)
                      continue;
                  const ssize_t n = ::read(fd_, buffer.data(), std::min(piece, stopAfter - got_.size()));
                  if (n == 0 && writerCame_)
                      break;
                  if (n > 0) {
                      writerCame_ = true;
                      got_.insert(got_.end(), buffer.begin(), buffer.begin() + n);
                  }
              }
              // One that never reads still holds its end open.
              while (!stop_ && stopAfter == 0)
                  std::this_thread::sleep_for(milliseconds(5));
              ::close(fd_);
          })
    {
    }
    ~FifoReader() { Finish(); }
    // What came, once the reader is done.
    const Bytes& Finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return got_;
    }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    bool writerCame_ = false;
    Bytes got_;
    std::thread thread_;
};

struct StreamWriteCase {
    const char* name;
    std::size_t piece;
    milliseconds pause;
    std::size_t stopAfter; // the reader closes its end after this many bytes
    bool saved;
};

using StreamWriteTest = StreamTableTest<StreamWriteCase>;

// A reader that takes the picture at its own pace gets all of it; one that goes away, or
// takes nothing for the idle limit, fails the save with a write error, and the picture
// stays as it was.
TEST_P(StreamWriteTest, WaitsForTheReaderWithinTheIdleLimit)
{
    const StreamWriteCase& c = GetParam();
    const QString path = Path("pipe.bmp");
    ASSERT_TRUE(MakeFifo(path));
    Watchdog watchdog;
    Bitmap bitmap(300, 200);
    Paint(bitmap);
    const Rows before = PixelRows(bitmap.Content());
    const Bytes file = EncodeBmp(bitmap.Content());
    FifoReader reader(path, c.piece, c.pause, c.stopAfter);

    const milliseconds idleLimit(400);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([&] { SaveBitmapFile(bitmap, path, NewFileRoute::Unnamed, idleLimit); });
    const auto took = std::chrono::steady_clock::now() - start;
    const Bytes got = reader.Finish();

    EXPECT_EQ(PixelRows(bitmap.Content()), before);
    if (c.saved) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(got, file);
    } else {
        EXPECT_EQ(error, kStreamWriteError);
        EXPECT_EQ(got, Bytes(file.begin(), file.begin() + std::ptrdiff_t(std::min(c.stopAfter, file.size()))));
    }
    if (c.stopAfter == 0) {
        EXPECT_GE(took, idleLimit) << "gave up before the idle limit";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, StreamWriteTest,
                         testing::Values(StreamWriteCase{"SlowWithPauses", 64 * 1024, milliseconds(60), SIZE_MAX, true},
                                         StreamWriteCase{"LeavesAfterAHundredBytes", 100, milliseconds(0), 100, false},
                                         StreamWriteCase{"NeverReads", 1, milliseconds(0), 0, false}),
                         RowName<StreamWriteCase>);

// The signals the real program ignores, read from outside while it runs, once it has set
// all of `wanted` or has had five seconds to.
std::uint64_t SignalsTheProgramIgnores(std::uint64_t wanted)
{
    const pid_t child = ::fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(QUILLO_PROGRAM, QUILLO_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    std::uint64_t ignored = 0;
    for (int attempt = 0; attempt < 500 && (ignored & wanted) != wanted; ++attempt) {
        std::this_thread::sleep_for(milliseconds(10));
        std::ifstream in(status);
        std::string line;
        std::string exe(PATH_MAX, '\0');
        const ssize_t length = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe.data(), exe.size());
        if (length <= 0
            || QFileInfo(QString::fromStdString(exe.substr(0, std::size_t(length)))).fileName()
                   != QFileInfo(QUILLO_PROGRAM).fileName())
            continue;
        while (std::getline(in, line))
            if (line.rfind("SigIgn:", 0) == 0)
                ignored = std::stoull(line.substr(7), nullptr, 16);
    }
    ::kill(child, SIGTERM);
    int result = 0;
    ::waitpid(child, &result, 0);
    return ignored;
}

constexpr std::uint64_t SignalBit(int signal)
{
    return std::uint64_t(1) << (signal - 1);
}

// The program itself ignores SIGPIPE from its start, so that a reader going away fails
// the save as above rather than ending the program with its picture.
TEST(ProgramTest, IgnoresBrokenPipes)
{
    EXPECT_NE(SignalsTheProgramIgnores(SignalBit(SIGPIPE)) & SignalBit(SIGPIPE), 0u);
}

// So does a write past the file size limit: the save fails with a write error, which the
// tests of saving show with the signal ignored as the program ignores it.
TEST(ProgramTest, IgnoresTheFileSizeLimitSignal)
{
    EXPECT_NE(SignalsTheProgramIgnores(SignalBit(SIGXFSZ)) & SignalBit(SIGXFSZ), 0u);
}

TEST_F(BitmapFileTest, EndlessDeviceFailsAtItsHeader)
{
    Watchdog watchdog;
    Bitmap bitmap(4, 4);
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, "/dev/zero"); }), kBitmapNotValid);
    EXPECT_EQ(bitmap.Width(), 4);
}

// A stream that makes its bytes as they are read: a file's headers, a gap of a given
// length, then the pixel data, and no length told in advance.
class GeneratedStream final : public painting::bmp::ByteSource {
public:
    GeneratedStream(Bytes head, std::uint64_t gap, Bytes tail)
        : head_(std::move(head)), gap_(gap), tail_(std::move(tail))
    {
    }
    std::size_t Read(std::span<std::uint8_t> into) override
    {
        std::size_t done = 0;
        while (done < into.size()) {
            const std::uint64_t total = head_.size() + gap_ + tail_.size();
            if (at_ >= total)
                break;
            std::size_t n;
            if (at_ < head_.size()) {
                n = std::min(into.size() - done, std::size_t(head_.size() - at_));
                std::memcpy(into.data() + done, head_.data() + at_, n);
            } else if (at_ < head_.size() + gap_) {
                n = std::size_t(std::min<std::uint64_t>(into.size() - done, head_.size() + gap_ - at_));
                std::memset(into.data() + done, 0xEE, n);
            } else {
                const std::size_t from = std::size_t(at_ - head_.size() - gap_);
                n = std::min(into.size() - done, tail_.size() - from);
                std::memcpy(into.data() + done, tail_.data() + from, n);
            }
            done += n;
            at_ += n;
        }
        return done;
    }

private:
    Bytes head_;
    std::uint64_t gap_;
    Bytes tail_;
    std::uint64_t at_ = 0;
};

struct StreamGapCase {
    const char* name;
    std::uint32_t dataOffset;
    std::uint64_t gapSent; // bytes sent between the table and the pixel data
    TColor pixel;          // what the 1 x 1 picture shows
};

class StreamGapTest : public BitmapFileTest, public testing::WithParamInterface<StreamGapCase> {};

// The gap between a stream's table and its pixel data is read and dropped, so that an
// offset near 4 GiB costs reading time, not memory; a stream that ends inside the gap
// gives the picture a file as short would give.
TEST_P(StreamGapTest, IsReadAndDroppedNeverHeld)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
    const StreamGapCase& c = GetParam();
    BmpBuilder b; // 1 x 1, 24 bits
    Bytes head = b.Build();
    head.resize(14 + 40);
    head[10] = std::uint8_t(c.dataOffset);
    head[11] = std::uint8_t(c.dataOffset >> 8);
    head[12] = std::uint8_t(c.dataOffset >> 16);
    head[13] = std::uint8_t(c.dataOffset >> 24);
    const Bytes pixel = {0x30, 0x20, 0x10, 0};

    const std::string shown = InChild([&] {
        // Far less than the gap: holding it would fail the read.
        const rlim_t bytes = AddressSpaceInUse() + (rlim_t(96) << 20);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        GeneratedStream stream(head, c.gapSent, pixel);
        try {
            const Image image = DecodeBmp(stream);
            return std::to_string(image.Width()) + "x" + std::to_string(image.Height()) + " "
                 + std::to_string(image.Pixel(0, 0));
        } catch (const PaintError& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(shown, "1x1 " + std::to_string(c.pixel));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, StreamGapTest,
    testing::Values(StreamGapCase{"NearFourGiB", 0xFFFFFFF0u, 0xFFFFFFF0u - 54, RGB(0x10, 0x20, 0x30)},
                    StreamGapCase{"EndsInsideTheGap", 0xFFFFFFF0u, 0, RGB(0x10, 0x20, 0x30)},
                    StreamGapCase{"EndsLateInsideTheGap", 0x10000000u, 0x100000, RGB(0xEE, 0xEE, 0xEE)}),
    RowName<StreamGapCase>);

} // namespace
