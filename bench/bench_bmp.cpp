// Loading and saving an 8000 x 4000 BMP file at each depth against Qt's own reader and
// writer, and one plain write of a 32-bit file's size as the floor for saving.
// Each save writes a new file: the previous one is removed outside the timing.
// The files live in a folder under TMPDIR. Our save and a save through QSaveFile wait for
// the disk before the file counts as written; with TMPDIR on tmpfs that wait is nil,
// which leaves our own work to compare with Qt's and with BM_FileWrite32. Each load
// also reports how much memory beyond its picture opening the file took at its peak.
#include "BitmapFile.h"
#include "BitmapSave.h"
#include "ProcessMemory.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "Image.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace painting;
using namespace painting::bmp;

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 4000;

struct Depth {
    const char* name;
    int bitsPerPixel;
    bool runLength;
};

constexpr Depth kDepths[] = {{"24", 24, false}, {"32", 32, false}, {"8", 8, false}, {"Rle8", 8, true}};

std::vector<TColor> RampPalette()
{
    std::vector<TColor> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(RGB(std::uint8_t(i), std::uint8_t((i * 3) & 255), std::uint8_t(255 - i)));
    return palette;
}

// Bands 16 pixels wide, with every fifth 64-pixel block noisy so that run-length
// files hold literal runs as well as repeats.
std::uint8_t IndexAt(int x, int y)
{
    if (((x >> 6) + (y >> 6)) % 5 == 0)
        return std::uint8_t(x * 7 + y * 13);
    return std::uint8_t((x >> 4) + (y >> 4));
}

TColor ColorAt(int x, int y)
{
    return RGB(std::uint8_t(x * 255 / kWidth), std::uint8_t(y * 255 / kHeight), std::uint8_t((x ^ y) & 255));
}

struct Writer {
    std::vector<std::uint8_t>& out;
    void U8(std::uint32_t v) { out.push_back(std::uint8_t(v)); }
    void U16(std::uint32_t v) { U8(v), U8(v >> 8); }
    void U32(std::uint32_t v) { U16(v), U16(v >> 16); }
};

// Repeats of three or more become runs, the rest literal runs.
std::vector<std::uint8_t> Rle8File()
{
    std::vector<std::uint8_t> codes;
    std::vector<std::uint8_t> row(kWidth);
    for (int line = 0; line < kHeight; ++line) {
        const int y = kHeight - 1 - line;
        for (int x = 0; x < kWidth; ++x)
            row[std::size_t(x)] = IndexAt(x, y);
        int x = 0;
        auto runAt = [&](int at) {
            int n = 1;
            while (at + n < kWidth && n < 255 && row[std::size_t(at + n)] == row[std::size_t(at)])
                ++n;
            return n;
        };
        while (x < kWidth) {
            const int run = runAt(x);
            if (run >= 3) {
                codes.push_back(std::uint8_t(run));
                codes.push_back(row[std::size_t(x)]);
                x += run;
                continue;
            }
            int end = x;
            while (end < kWidth && end - x < 255 && runAt(end) < 3)
                ++end;
            const int n = end - x;
            if (n < 3) {
                for (; x < end; ++x) {
                    codes.push_back(1);
                    codes.push_back(row[std::size_t(x)]);
                }
                continue;
            }
            codes.push_back(0);
            codes.push_back(std::uint8_t(n));
            codes.insert(codes.end(), row.begin() + x, row.begin() + end);
            if (n % 2 == 1)
                codes.push_back(0);
            x = end;
        }
        codes.push_back(0);
        codes.push_back(0);
    }
    codes.push_back(0);
    codes.push_back(1);

    std::vector<std::uint8_t> file;
    Writer w{file};
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    w.U8('B'), w.U8('M'), w.U32(offset + std::uint32_t(codes.size())), w.U32(0), w.U32(offset);
    w.U32(40), w.U32(kWidth), w.U32(kHeight), w.U16(1), w.U16(8), w.U32(1), w.U32(std::uint32_t(codes.size()));
    w.U32(0), w.U32(0), w.U32(256), w.U32(0);
    for (TColor c : RampPalette())
        w.U8(BlueOf(c)), w.U8(GreenOf(c)), w.U8(RedOf(c)), w.U8(0);
    file.insert(file.end(), codes.begin(), codes.end());
    return file;
}

Image MakePicture(const Depth& depth)
{
    PixelFormat format;
    format.bitsPerPixel = depth.bitsPerPixel;
    if (depth.bitsPerPixel == 8)
        format.palette = RampPalette();
    Image image(kWidth, kHeight, format);
    const std::vector<TColor> palette = RampPalette();
    for (int y = 0; y < kHeight; ++y) {
        TColor* pixels = image.Row(y);
        if (depth.bitsPerPixel == 8) {
            std::uint8_t* indices = image.IndexRow(y);
            for (int x = 0; x < kWidth; ++x) {
                indices[x] = IndexAt(x, y);
                pixels[x] = palette[indices[x]];
            }
        } else {
            for (int x = 0; x < kWidth; ++x)
                pixels[x] = ColorAt(x, y);
        }
    }
    return image;
}

void WriteWhole(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The source files, made once per run; just written, they are in the page cache.
class Files {
public:
    static Files& Get()
    {
        static Files files;
        return files;
    }
    QString Source(const Depth& depth) const { return dir_.filePath(QString("source%1.bmp").arg(depth.name)); }
    QString Target(const char* what) const { return dir_.filePath(QString("target-%1.bmp").arg(what)); }

private:
    Files()
    {
        if (!dir_.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            std::exit(1);
        }
        for (const Depth& depth : kDepths)
            WriteWhole(Source(depth), depth.runLength ? Rle8File() : EncodeBmp(MakePicture(depth)));
    }
    QTemporaryDir dir_;
};

QImage ToQt(const Image& image)
{
    if (image.StorageKind() == Storage::Indexed) {
        QImage q(image.Width(), image.Height(), QImage::Format_Indexed8);
        QList<QRgb> table;
        for (TColor c : image.Format().palette)
            table.push_back(qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
        q.setColorTable(table);
        for (int y = 0; y < image.Height(); ++y)
            std::memcpy(q.scanLine(y), image.IndexRow(y), std::size_t(image.Width()));
        return q;
    }
    QImage q(image.Width(), image.Height(), QImage::Format_RGB32);
    for (int y = 0; y < image.Height(); ++y) {
        const TColor* from = image.Row(y);
        QRgb* to = reinterpret_cast<QRgb*>(q.scanLine(y));
        for (int x = 0; x < image.Width(); ++x)
            to[x] = qRgb(RedOf(from[x]), GreenOf(from[x]), BlueOf(from[x]));
    }
    return q;
}

void Fail(benchmark::State& state, const char* what)
{
    state.SkipWithError(what);
}

std::int64_t RasterBytes(const Image& image)
{
    const std::int64_t pixels = std::int64_t(image.Width()) * image.Height();
    const std::int64_t extra = image.StorageKind() == Storage::Indexed ? 1
                             : image.StorageKind() == Storage::Masked  ? 4
                                                                       : 0;
    return pixels * std::int64_t(sizeof(TColor) + extra);
}

// What opening the file holds beyond the picture it makes, at its peak: one load into an
// empty picture with the peak reset before it.
double PeakOverRasterMiB(const QString& path)
{
    // Freed heap memory that stays resident would hide a load's own allocations.
    ::malloc_trim(0);
    QFile clear("/proc/self/clear_refs");
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    const std::int64_t before = ResidentBytes("VmRSS:");
    Bitmap bitmap;
    LoadBitmapFile(bitmap, path);
    const std::int64_t peak = ResidentBytes("VmHWM:");
    return double(peak - before - RasterBytes(bitmap.Content())) / double(1 << 20);
}

void BM_BmpLoad(benchmark::State& state, const Depth& depth)
{
    const QString path = Files::Get().Source(depth);
    state.counters["PeakOverRasterMiB"] = PeakOverRasterMiB(path);
    Bitmap bitmap;
    for (auto _ : state) {
        LoadBitmapFile(bitmap, path);
        benchmark::DoNotOptimize(bitmap.Content().Row(0));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFile(path).size());
}

// The codec alone, from and to memory: what the file benchmarks spend outside the kernel.
std::vector<std::uint8_t> ReadWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

void BM_BmpDecode(benchmark::State& state, const Depth& depth)
{
    const std::vector<std::uint8_t> bytes = ReadWhole(Files::Get().Source(depth));
    for (auto _ : state) {
        Image image = DecodeBmp(bytes);
        benchmark::DoNotOptimize(image.Row(0));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

class DiscardSink : public ByteSink {
public:
    void Write(std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        written += bytes.size();
    }
    std::size_t written = 0;
};

void BM_BmpEncode(benchmark::State& state, const Depth& depth)
{
    const Image image = DecodeBmp(ReadWhole(Files::Get().Source(depth)));
    DiscardSink sink;
    for (auto _ : state)
        EncodeBmp(image, sink);
    state.SetBytesProcessed(std::int64_t(sink.written));
}

void BM_QImageLoad(benchmark::State& state, const Depth& depth)
{
    const QString path = Files::Get().Source(depth);
    for (auto _ : state) {
        QImage image;
        if (!image.load(path, "BMP"))
            return Fail(state, "Qt cannot read the file");
        image = std::move(image).convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFile(path).size());
}

void BM_BmpSave(benchmark::State& state, const Depth& depth)
{
    Bitmap bitmap;
    LoadBitmapFile(bitmap, Files::Get().Source(depth));
    const QString target = Files::Get().Target("ours");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        SaveBitmapFile(bitmap, target);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFile(target).size());
    QFile::remove(target);
}

void BM_QImageSave(benchmark::State& state, const Depth& depth)
{
    Bitmap bitmap;
    LoadBitmapFile(bitmap, Files::Get().Source(depth));
    const QImage image = ToQt(bitmap.Content());
    const QString target = Files::Get().Target("qt");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        if (!image.save(target, "BMP"))
            return Fail(state, "Qt cannot write the file");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFile(target).size());
    QFile::remove(target);
}

// Qt's writer through QSaveFile, which flushes the new file before it replaces the old:
// as durable as our own save.
void BM_QImageSaveDurable(benchmark::State& state, const Depth& depth)
{
    Bitmap bitmap;
    LoadBitmapFile(bitmap, Files::Get().Source(depth));
    const QImage image = ToQt(bitmap.Content());
    const QString target = Files::Get().Target("qt-durable");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "BMP") || !file.commit())
            return Fail(state, "Qt cannot write the file");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFile(target).size());
    QFile::remove(target);
}

// One write(2) of a whole 32-bit file from memory already touched: no encoding at all.
// With `sync` it also waits for the disk, as every save through QSaveFile does.
void FileWrite32(benchmark::State& state, bool sync)
{
    const std::size_t size = 54 + std::size_t(4) * kWidth * kHeight;
    std::vector<std::uint8_t> bytes(size, 0x5A);
    const QByteArray target = QFile::encodeName(Files::Get().Target("plain"));
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(target.constData());
        state.ResumeTiming();
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), size) != ssize_t(size))
            return Fail(state, "cannot write the file");
        if (sync)
            ::fdatasync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    ::unlink(target.constData());
}

void BM_FileWrite32(benchmark::State& state)
{
    FileWrite32(state, false);
}

void BM_FileWriteSync32(benchmark::State& state)
{
    FileWrite32(state, true);
}

const bool kRegistered = [] {
    for (const Depth& depth : kDepths) {
        const std::string d = depth.name;
        benchmark::RegisterBenchmark(("BM_BmpLoad" + d).c_str(), BM_BmpLoad, depth)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_QImageLoad" + d).c_str(), BM_QImageLoad, depth)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_BmpSave" + d).c_str(), BM_BmpSave, depth)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_QImageSave" + d).c_str(), BM_QImageSave, depth)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (!depth.runLength)
            benchmark::RegisterBenchmark(("BM_QImageSaveDurable" + d).c_str(), BM_QImageSaveDurable, depth)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    for (const Depth& depth : kDepths) {
        const std::string d = depth.name;
        benchmark::RegisterBenchmark(("BM_BmpDecode" + d).c_str(), BM_BmpDecode, depth)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_BmpEncode" + d).c_str(), BM_BmpEncode, depth)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_FileWrite32", BM_FileWrite32)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_FileWriteSync32", BM_FileWriteSync32)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

} // namespace
