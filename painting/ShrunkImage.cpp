#include "ShrunkImage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace painting {

Image ShrunkImage(Image image, int largestSide, const StopRequest& stop)
{
    const int width = image.Width(), height = image.Height();
    if (image.IsEmpty() || (width <= largestSide && height <= largestSide))
        return image;
    const int block = std::max((width + largestSide - 1) / largestSide, (height + largestSide - 1) / largestSide);
    const int shownWidth = (width + block - 1) / block, shownHeight = (height + block - 1) / block;
    Image shown(shownWidth, shownHeight, DisplayFormat());
    std::vector<std::uint64_t> sums(std::size_t(shownWidth) * 3);
    for (int sy = 0; sy < shownHeight; ++sy) {
        StopIfAsked(stop);
        std::fill(sums.begin(), sums.end(), 0);
        const int top = sy * block, bottom = std::min(height, top + block);
        for (int y = top; y < bottom; ++y) {
            const TColor* row = image.Row(y);
            for (int x = 0; x < width; ++x) {
                std::uint64_t* sum = &sums[std::size_t(x / block) * 3];
                sum[0] += RedOf(row[x]);
                sum[1] += GreenOf(row[x]);
                sum[2] += BlueOf(row[x]);
            }
        }
        TColor* target = shown.Row(sy);
        for (int sx = 0; sx < shownWidth; ++sx) {
            const std::uint64_t count =
                std::uint64_t(bottom - top) * std::uint64_t(std::min(width, sx * block + block) - sx * block);
            const std::uint64_t* sum = &sums[std::size_t(sx) * 3];
            target[sx] = RGB(std::uint8_t(sum[0] / count), std::uint8_t(sum[1] / count), std::uint8_t(sum[2] / count));
        }
    }
    return shown;
}

} // namespace painting
