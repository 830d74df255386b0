#include "FloodFill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace painting {

namespace {

// A span of row `y` that has been painted; row `y + dy` next to it is still to be looked at.
struct Segment {
    int y;
    int left;
    int right;
    int dy;
};

constexpr int kBlock = 16;
// Pixels in a cache line, how far ahead to prefetch, and the shortest run worth it.
constexpr int kLine = 16;
constexpr int kPrefetchDistance = 64;
constexpr int kPrefetchRun = 64;

// Four lanes of pixels: the compiler's vector extension keeps this portable while the
// block compare below runs as a few vector instructions on any target.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
constexpr int kLanes = int(sizeof(Lanes) / sizeof(TColor));

inline bool BlockIsTarget(const TColor* pixels, TColor target)
{
    const Lanes wanted = Lanes{} + std::uint32_t(target);
    Lanes differ{};
    for (int k = 0; k < kBlock; k += kLanes) {
        Lanes v;
        std::memcpy(&v, pixels + k, sizeof v);
        differ |= v ^ wanted;
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &differ, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// First x in [x, end) whose pixel is not `target`, or `end`.
int SkipTargetRight(const TColor* row, int x, int end, TColor target)
{
    if (x < end && row[x] != target)
        return x;
    while (x + kBlock <= end && BlockIsTarget(row + x, target))
        x += kBlock;
    while (x < end && row[x] == target)
        ++x;
    return x;
}

// Last x in [begin, x] whose pixel is not `target`, or `begin - 1`.
int SkipTargetLeft(const TColor* row, int x, int begin, TColor target)
{
    if (x >= begin && row[x] != target)
        return x;
    while (x - kBlock + 1 >= begin && BlockIsTarget(row + x - kBlock + 1, target))
        x -= kBlock;
    while (x >= begin && row[x] == target)
        --x;
    return x;
}

} // namespace

Rect FloodFillSurface(Image& image, int x, int y, TColor target, TColor fill)
{
    if (!image.Contains(x, y) || image.Pixel(x, y) != target)
        return {};
    fill = image.Representable(fill);
    // Painting the target colour would find the region again and again.
    if (fill == target)
        return {};

    const int width = image.Width();
    const int height = image.Height();
    const bool direct = image.StorageKind() == Storage::Direct;
    int minX = x, maxX = x, minY = y, maxY = y;
    std::vector<Segment> work;
    work.reserve(256);
    auto push = [&](int row, int left, int right, int dy) {
        if (unsigned(row + dy) < unsigned(height))
            work.push_back({row, left, right, dy});
    };
    auto paint = [&](TColor* pixels, int row, int left, int right, int dy) {
        if (direct) {
            int px = left;
            // The row ahead is looked at next over the same stretch: asking for it while
            // this one is written keeps long runs from waiting on memory row after row.
            if (right - left >= kPrefetchRun && unsigned(row + dy) < unsigned(height)) {
                const TColor* ahead = image.Row(row + dy);
                for (; px + kLine <= right + 1; px += kLine) {
                    __builtin_prefetch(ahead + std::min(px + kPrefetchDistance, right));
                    std::fill(pixels + px, pixels + px + kLine, fill);
                }
            }
            std::fill(pixels + px, pixels + right + 1, fill);
        } else
            image.FillRow(row, left, right + 1, fill);
        minX = std::min(minX, left);
        maxX = std::max(maxX, right);
        minY = std::min(minY, row);
        maxY = std::max(maxY, row);
    };

    // The seed row is taken first as if reached from below; no look-back covers the
    // pixel under the seed itself, so that gets a segment of its own.
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!work.empty()) {
        const Segment s = work.back();
        work.pop_back();
        const int row = s.y + s.dy;
        TColor* pixels = image.Row(row);

        int cx = s.left;
        if (pixels[cx] == target) {
            const int left = SkipTargetLeft(pixels, cx - 1, 0, target) + 1;
            const int right = SkipTargetRight(pixels, cx + 1, width, target) - 1;
            paint(pixels, row, left, right, s.dy);
            // What hangs out past the parent span may lead back round behind it.
            if (left < s.left)
                push(row, left, s.left - 1, -s.dy);
            push(row, left, right, s.dy);
            if (right > s.right)
                push(row, s.right + 1, right, -s.dy);
            cx = right + 1;
        }
        // Further runs that start under the parent span.
        for (++cx; cx <= s.right; ++cx) {
            if (pixels[cx] != target)
                continue;
            const int left = cx;
            const int right = SkipTargetRight(pixels, cx + 1, width, target) - 1;
            paint(pixels, row, left, right, s.dy);
            push(row, left, right, s.dy);
            if (right > s.right)
                push(row, s.right + 1, right, -s.dy);
            cx = right + 1;
        }
    }
    return {minX, minY, maxX + 1, maxY + 1};
}

} // namespace painting
