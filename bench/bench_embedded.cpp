// Hostile PNG and JPEG pictures inside BMP files, as Open reads them: how long each takes
// to open or to be refused, how much memory beyond its picture's raster it holds at its
// peak, and how soon a read stopped 200 ms in ends. Each file is a few hundred bytes to a
// few megabytes, written once per run into a folder under TMPDIR when first needed.
#include "BitmapFile.h"
#include "ProcessMemory.h"

#include "Bitmap.h"
#include "BmpBuilder.h"
#include "EmbeddedFixtures.h"
#include "StopRequest.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <png.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

using namespace painting;
using bmptest::Bytes;

namespace {

using Clock = std::chrono::steady_clock;

void AppendTo(png_structp png, png_bytep data, std::size_t size)
{
    auto& out = *static_cast<Bytes*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + size);
}

// An interlaced 16-bit RGBA PNG of zeros, written a row at a time.
Bytes InterlacedZeros(int side)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendTo, nullptr);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(png_get_rowbytes(png, info), 0);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < side; ++y)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Hostile {
    const char* name;
    std::uint32_t compression;
    std::function<Bytes()> payload;
    int width;
    int height;
};

const Hostile kHostile[] = {
    // A progressive arithmetic-coded JPEG, each scan a pass over every block without data.
    {"ArithmeticJpeg4096", bmptest::kJpeg, [] { return bmptest::JpegArithmeticScans(4096, 4096, 4, 500); }, 4096, 4096},
    {"ArithmeticJpeg4096Color", bmptest::kJpeg, [] { return bmptest::JpegArithmeticScans(4096, 4096, 3, 500); }, 4096,
     4096},
    {"ArithmeticJpeg16384", bmptest::kJpeg, [] { return bmptest::JpegArithmeticScans(16384, 16384, 4, 31); }, 16384,
     16384},
    // 1 x 1 PNGs whose chunk claims 2^31 - 1 bytes.
    {"PngHugeText", bmptest::kPng, [] { return bmptest::PngClaimingAHugeChunk("tEXt"); }, 1, 1},
    {"PngHugeCompressedText", bmptest::kPng, [] { return bmptest::PngClaimingAHugeChunk("zTXt"); }, 1, 1},
    {"PngHugeInternationalText", bmptest::kPng, [] { return bmptest::PngClaimingAHugeChunk("iTXt"); }, 1, 1},
    {"PngHugeSuggestedPalette", bmptest::kPng, [] { return bmptest::PngClaimingAHugeChunk("sPLT"); }, 1, 1},
    // One row of 2^28 pixels claimed by a PNG of a few bytes.
    {"PngWideRow", bmptest::kPng,
     [] { return bmptest::PngWithoutImageData(std::uint32_t(1) << 28, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA); }, 1 << 28, 1},
    // The largest picture the program takes, which opens.
    {"InterlacedPng16384", bmptest::kPng, [] { return InterlacedZeros(16384); }, 16384, 16384},
};

// Each file written once, when first asked for.
QString FileOf(const Hostile& hostile)
{
    static QTemporaryDir dir;
    static std::map<std::string, QString> written;
    auto found = written.find(hostile.name);
    if (found != written.end())
        return found->second;
    const QString path = dir.filePath(QString("%1.bmp").arg(hostile.name));
    const Bytes bytes = bmptest::EmbeddingFile(hostile.compression, hostile.payload(), hostile.width, hostile.height);
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    written.emplace(hostile.name, path);
    return path;
}

// Opens the file into a fresh picture; what went wrong, or "" where it opened.
std::string Open(const QString& path)
{
    Bitmap bitmap;
    try {
        LoadBitmapFile(bitmap, path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Time to open or refuse the file; and from one open with the peak reset, the resident
// memory it added at its peak, beside the raster of the BMP's size at 4 bytes a pixel
// (which a refused picture need not have touched).
void BM_HostileLoad(benchmark::State& state, const Hostile& hostile)
{
    const QString path = FileOf(hostile);
    ::malloc_trim(0);
    QFile clear("/proc/self/clear_refs");
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        state.SkipWithError("cannot reset the peak");
    clear.close();
    const std::int64_t before = ResidentBytes("VmRSS:");
    const std::string refusal = Open(path);
    state.counters["PeakMiB"] = double(ResidentBytes("VmHWM:") - before) / double(1 << 20);
    state.counters["RasterMiB"] = double(std::int64_t(hostile.width) * hostile.height * 4) / double(1 << 20);
    state.SetLabel(refusal.empty() ? "opens" : refusal);
    for (auto _ : state)
        benchmark::DoNotOptimize(Open(path));
}

// How long a read asked to stop 200 ms in goes on after the ask.
void BM_HostileStop(benchmark::State& state, const Hostile& hostile)
{
    const QString path = FileOf(hostile);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        Clock::time_point ended;
        bool abandoned = false;
        std::thread reader([&] {
            try {
                ReadBitmapFile(path, kStreamIdleLimit, [&] { return stop.load(); });
            } catch (const ReadAbandoned&) {
                abandoned = true;
            } catch (const std::exception&) {
            }
            ended = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Clock::time_point asked = Clock::now();
        stop = true;
        reader.join();
        if (!abandoned) {
            state.SkipWithError("the read ended before it was asked to stop");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(ended - asked).count());
    }
}

const bool kRegistered = [] {
    for (const Hostile& hostile : kHostile) {
        const std::string name = hostile.name;
        benchmark::RegisterBenchmark(("BM_HostileLoad" + name).c_str(), BM_HostileLoad, hostile)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    // Only these take longer than the 200 ms.
    for (const char* name : {"ArithmeticJpeg4096Color", "InterlacedPng16384"})
        for (const Hostile& hostile : kHostile)
            if (std::strcmp(hostile.name, name) == 0)
                benchmark::RegisterBenchmark((std::string("BM_HostileStop") + name).c_str(), BM_HostileStop, hostile)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(5);
    return true;
}();

} // namespace
