// A colour table as the decoders use it: every possible index to its colour.
#pragma once

#include "Color.h"

#include <array>
#include <cstddef>
#include <vector>

namespace painting {

using ColourTable = std::array<TColor, 256>;

// Like Image::IndexColour, an index past the table reads as black.
inline ColourTable TableColours(const std::vector<TColor>& palette)
{
    ColourTable colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = i < palette.size() ? palette[i] : clBlack;
    return colours;
}

} // namespace painting
