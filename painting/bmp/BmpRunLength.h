// Run-length pixel data of BMP files: indices four or eight bits wide, or 24-bit colours.
#pragma once

#include "ColorTable.h"
#include "Image.h"

#include <cstdint>
#include <span>

namespace painting::bmp {

enum class RunLength { Rle4, Rle8, Rle24 };

// Draws the codes into a picture of 32-bit pixels, bottom row first. Whatever the codes
// skip or leave out stays as the picture had it; data that ends early is no error.
void DecodeRunLength(std::span<const std::uint8_t> codes, RunLength kind, const ColorTable& colors, Image& image);

} // namespace painting::bmp
