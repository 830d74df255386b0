// Colour values as the picture stores them: 0x00BBGGRR packed in a signed 32-bit integer.
#pragma once

#include <cstdint>

namespace painting {

using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
// What a pixel read outside the picture returns; never a colour the picture holds.
inline constexpr TColor clInvalid = -1;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return TColor(r) | TColor(g) << 8 | TColor(b) << 16;
}
constexpr std::uint8_t RedOf(TColor c)
{
    return std::uint8_t(c);
}
constexpr std::uint8_t GreenOf(TColor c)
{
    return std::uint8_t(c >> 8);
}
constexpr std::uint8_t BlueOf(TColor c)
{
    return std::uint8_t(c >> 16);
}

} // namespace painting
