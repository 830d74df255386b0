// A colour table as the decoders use it: every possible index to its colour.
#pragma once

#include "Color.h"
#include "PixelFormat.h"

#include <array>
#include <cstddef>
#include <vector>

namespace painting::bmp {

using ColorTable = std::array<TColor, 256>;

// Every index to its colour by TableColour's rule.
inline ColorTable TableColors(const std::vector<TColor>& palette)
{
    ColorTable colors;
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = TableColor(palette, i);
    return colors;
}

} // namespace painting::bmp
