#include "BmpRunLength.h"

#include "ByteReader.h"
#include "Messages.h"

#include <algorithm>

namespace painting::bmp {

// The codes as Microsoft documents them, with OS/2 2.x's RLE24 the same in 3-byte pixels:
// https://learn.microsoft.com/en-us/windows/win32/gdi/bitmap-compression
// A run is (count, pixel); after a zero count, 0 = end of line, 1 = end of picture,
// 2 = move by (dx, dy), n >= 3 = n literal pixels padded to a 16-bit boundary. Runs past
// the right edge are cut off there rather than wrapping.
void DecodeRunLength(std::span<const std::uint8_t> codes, RunLength kind, const ColorTable& colors, Image& image)
{
    // Only the reads that never throw: codes that end early end the picture, no error.
    ByteReader in(codes, kBitmapNotValid);
    const int width = image.Width();
    const int height = image.Height();
    int x = 0;
    int line = 0;
    TColor* pixels = image.Row(height - 1);
    auto put = [&](int at, TColor color) {
        if (at < width)
            pixels[at] = color;
    };
    auto nibble = [&](std::uint8_t byte, std::size_t i) { return colors[i & 1 ? byte & 15 : byte >> 4]; };

    std::uint8_t count;
    while (line < height && in.TryU8(count)) {
        if (count > 0) {
            const std::span<const std::uint8_t> value = in.TakeUpTo(kind == RunLength::Rle24 ? 3 : 1);
            if (value.size() < (kind == RunLength::Rle24 ? 3u : 1u))
                return;
            const int end = std::min(x + count, width);
            if (kind == RunLength::Rle4) {
                for (int i = 0; x + i < end; ++i)
                    put(x + i, nibble(value[0], std::size_t(i)));
            } else if (x < end) {
                const TColor color = kind == RunLength::Rle8 ? colors[value[0]] : RGB(value[2], value[1], value[0]);
                std::fill(pixels + x, pixels + end, color);
            }
            x = end;
            continue;
        }
        std::uint8_t escape;
        if (!in.TryU8(escape))
            return;
        switch (escape) {
        case 0:
            x = 0;
            if (++line < height)
                pixels = image.Row(height - 1 - line);
            break;
        case 1:
            return;
        case 2: {
            std::uint8_t dx, dy;
            if (!in.TryU8(dx) || !in.TryU8(dy))
                return;
            x = std::min(x + dx, width);
            line += dy;
            if (line < height)
                pixels = image.Row(height - 1 - line);
            break;
        }
        default: {
            const std::size_t n = escape;
            const std::size_t bytes = kind == RunLength::Rle4 ? (n + 1) / 2 : kind == RunLength::Rle8 ? n : 3 * n;
            const std::span<const std::uint8_t> literal = in.TakeUpTo(bytes);
            for (std::size_t i = 0; i < n; ++i) {
                if (kind == RunLength::Rle4 && i / 2 < literal.size())
                    put(x + int(i), nibble(literal[i / 2], i));
                else if (kind == RunLength::Rle8 && i < literal.size())
                    put(x + int(i), colors[literal[i]]);
                else if (kind == RunLength::Rle24 && 3 * i + 2 < literal.size())
                    put(x + int(i), RGB(literal[3 * i + 2], literal[3 * i + 1], literal[3 * i]));
            }
            if (bytes & 1)
                in.TakeUpTo(1);
            x = std::min(x + int(n), width);
            break;
        }
        }
    }
}

} // namespace painting::bmp
