// The spray stamp and the fill tool against plain kernels that bound what they can cost.
#include "Bitmap.h"
#include "FillTool.h"
#include "SprayStamp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace painting;

namespace {

constexpr int kSprayWidth = 610;
constexpr int kSprayHeight = 453;
constexpr int kFillSize = 4000;

void BM_SprayStamp(benchmark::State& state)
{
    Bitmap bitmap(kSprayWidth, kSprayHeight);
    Canvas& canvas = bitmap.DrawingCanvas();
    TColor chosen = 0x0000FF;
    for (auto _ : state) {
        SprayStamp(canvas, kSprayWidth / 2, kSprayHeight / 2, chosen);
        chosen ^= 0xFFFFFF;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SprayStamp);

// The same stamp on a flat array with nothing in between: the floor for BM_SprayStamp.
void BM_SprayStampPlain(benchmark::State& state)
{
    std::vector<std::int32_t> pixels(std::size_t(kSprayWidth) * kSprayHeight, clWhite);
    const int cx = kSprayWidth / 2, cy = kSprayHeight / 2;
    std::int32_t chosen = 0x0000FF;
    for (auto _ : state) {
        for (int dx = -50; dx <= 50; ++dx) {
            for (int dy = -50; dy <= 50; ++dy) {
                const std::int64_t d = dx * dx + dy * dy;
                if (d >= 2500)
                    continue;
                const int x = cx + dx, y = cy + dy;
                if (unsigned(x) >= unsigned(kSprayWidth) || unsigned(y) >= unsigned(kSprayHeight))
                    continue;
                std::int32_t& p = pixels[std::size_t(y) * kSprayWidth + x];
                p = std::int32_t((std::int64_t(p) * d + std::int64_t(chosen) * (2500 - d)) / 2500);
            }
        }
        chosen ^= 0xFFFFFF;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SprayStampPlain);

void BM_FillSolid(benchmark::State& state)
{
    Bitmap bitmap(kFillSize, kFillSize);
    Canvas& canvas = bitmap.DrawingCanvas();
    TColor chosen = 0x0000FF;
    for (auto _ : state) {
        FillAt(canvas, kFillSize / 2, kFillSize / 2, chosen);
        chosen ^= 0x00FFFF;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kFillSize) * kFillSize * 4);
}
BENCHMARK(BM_FillSolid)->Unit(benchmark::kMillisecond);

// One corridor a pixel wide: walls on the odd columns, open alternately at the top and
// bottom row.
void BM_FillComb(benchmark::State& state)
{
    Bitmap bitmap(kFillSize, kFillSize);
    Image& image = bitmap.Content();
    for (int y = 0; y < kFillSize; ++y) {
        TColor* row = image.Row(y);
        for (int x = 1; x < kFillSize; x += 2) {
            const int open = (x / 2) % 2 == 0 ? kFillSize - 1 : 0;
            if (y != open)
                row[x] = clBlack;
        }
    }
    Canvas& canvas = bitmap.DrawingCanvas();
    TColor chosen = 0x0000FF;
    for (auto _ : state) {
        FillAt(canvas, 0, 0, chosen);
        chosen ^= 0x00FFFF;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillComb)->Unit(benchmark::kMillisecond);

void BM_Memset(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kFillSize) * kFillSize * sizeof(TColor);
    std::vector<unsigned char> buffer(bytes, 0);
    int value = 0;
    for (auto _ : state) {
        value ^= 0x5A;
        std::memset(buffer.data(), value, bytes);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);

} // namespace
