#include "ShrunkImage.h"

#include "QtImage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

QImage ShrunkImage(const painting::Image& image, int largestSide, const painting::StopRequest& stop)
{
    const int width = image.Width(), height = image.Height();
    if (image.IsEmpty())
        return QImage();
    if (width <= largestSide && height <= largestSide)
        return ToQImage(image);
    const int block = std::max((width + largestSide - 1) / largestSide, (height + largestSide - 1) / largestSide);
    const int shownWidth = (width + block - 1) / block, shownHeight = (height + block - 1) / block;
    QImage shown(shownWidth, shownHeight, QImage::Format_RGB32);
    if (shown.isNull())
        return QImage();
    std::vector<std::uint64_t> sums(std::size_t(shownWidth) * 3);
    for (int sy = 0; sy < shownHeight; ++sy) {
        painting::StopIfAsked(stop);
        std::fill(sums.begin(), sums.end(), 0);
        const int top = sy * block, bottom = std::min(height, top + block);
        for (int y = top; y < bottom; ++y) {
            const painting::TColor* row = image.Row(y);
            for (int x = 0; x < width; ++x) {
                std::uint64_t* sum = &sums[std::size_t(x / block) * 3];
                sum[0] += painting::RedOf(row[x]);
                sum[1] += painting::GreenOf(row[x]);
                sum[2] += painting::BlueOf(row[x]);
            }
        }
        auto* target = reinterpret_cast<QRgb*>(shown.scanLine(sy));
        for (int sx = 0; sx < shownWidth; ++sx) {
            const std::uint64_t count =
                std::uint64_t(bottom - top) * std::uint64_t(std::min(width, sx * block + block) - sx * block);
            const std::uint64_t* sum = &sums[std::size_t(sx) * 3];
            target[sx] = qRgb(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
        }
    }
    return shown;
}
