#include "SprayStamp.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace painting {

namespace {

// For each |dy|, the largest |dx| still inside the disc: dx² + dy² < 2500.
constexpr std::array<int, kSprayRadius> HalfChords()
{
    std::array<int, kSprayRadius> reach{};
    for (int dy = 0; dy < kSprayRadius; ++dy) {
        int dx = 0;
        while ((dx + 1) * (dx + 1) + dy * dy < kSprayRadiusSquared)
            ++dx;
        reach[dy] = dx;
    }
    return reach;
}

constexpr std::array<int, kSprayRadius> kHalfChord = HalfChords();

// The packed value is mixed as one number, not per channel: the rings of odd hues this
// gives are the spray's look.
inline TColor Blend(TColor pixel, TColor chosen, std::int64_t d)
{
    return TColor((std::int64_t(pixel) * d + std::int64_t(chosen) * (kSprayRadiusSquared - d)) / kSprayRadiusSquared);
}

} // namespace

void SprayStamp(Canvas& canvas, int x, int y, TColor chosen)
{
    Image& image = canvas.Content();
    if (image.IsEmpty())
        return;
    // Every point is read once and written once from the picture as it was, so rows can
    // be walked in memory order with the disc and the picture's edges clipped up front.
    // 64-bit bounds keep a centre far outside from overflowing.
    const std::int64_t cx = x, cy = y;
    const std::int64_t top = std::max<std::int64_t>(cy - (kSprayRadius - 1), 0);
    const std::int64_t bottom = std::min<std::int64_t>(cy + (kSprayRadius - 1), image.Height() - 1);
    const bool direct = image.StorageKind() == Storage::Direct;
    int changedLeft = image.Width(), changedRight = -1, changedTop = -1, changedBottom = -1;
    for (std::int64_t py = top; py <= bottom; ++py) {
        const int dy = int(py - cy);
        const int reach = kHalfChord[std::size_t(dy < 0 ? -dy : dy)];
        const int left = int(std::max<std::int64_t>(cx - reach, 0));
        const int right = int(std::min<std::int64_t>(cx + reach, image.Width() - 1));
        if (left > right)
            continue;
        const int row = int(py);
        if (direct) {
            TColor* pixels = image.Row(row);
            for (int px = left; px <= right; ++px) {
                const int dx = int(px - cx);
                pixels[px] = Blend(pixels[px], chosen, dx * dx + dy * dy);
            }
        } else {
            for (int px = left; px <= right; ++px) {
                const int dx = int(px - cx);
                image.SetPixel(px, row, Blend(image.Pixel(px, row), chosen, dx * dx + dy * dy));
            }
        }
        changedLeft = std::min(changedLeft, left);
        changedRight = std::max(changedRight, right);
        if (changedTop < 0)
            changedTop = row;
        changedBottom = row;
    }
    if (changedTop < 0)
        return;
    canvas.NotifyChanged({changedLeft, changedTop, changedRight + 1, changedBottom + 1});
}

} // namespace painting
