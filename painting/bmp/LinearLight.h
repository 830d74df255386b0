// Linear-light channels of 64-bit BMP pixels: signed fixed-point numbers with 13 fraction
// bits (8192 = 1.0), shown as 8-bit sRGB.
#pragma once

#include <cstdint>

namespace painting::bmp {

// Clamped to 0..1, through the sRGB transfer curve, rounded to 8 bits.
std::uint8_t LinearToSrgb(std::int16_t channel);

} // namespace painting::bmp
