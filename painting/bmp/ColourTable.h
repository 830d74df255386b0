// A colour table as the decoders use it: every possible index to its colour.
#pragma once

#include "Color.h"
#include "PixelFormat.h"

#include <array>
#include <cstddef>
#include <vector>

namespace painting::bmp {

using ColourTable = std::array<TColor, 256>;

// Every index to its colour by TableColour's rule.
inline ColourTable TableColours(const std::vector<TColor>& palette)
{
    ColourTable colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = TableColour(palette, i);
    return colours;
}

} // namespace painting::bmp
