#include "LinearLight.h"

#include <array>
#include <cmath>

namespace painting::bmp {

namespace {

constexpr int kOne = 8192;

std::array<std::uint8_t, kOne + 1> MakeCurve()
{
    std::array<std::uint8_t, kOne + 1> curve{};
    for (int i = 0; i <= kOne; ++i) {
        const double linear = double(i) / kOne;
        const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        curve[std::size_t(i)] = std::uint8_t(std::lround(encoded * 255));
    }
    return curve;
}

} // namespace

std::uint8_t LinearToSrgb(std::int16_t channel)
{
    static const std::array<std::uint8_t, kOne + 1> curve = MakeCurve();
    if (channel <= 0)
        return 0;
    if (channel >= kOne)
        return 255;
    return curve[std::size_t(channel)];
}

} // namespace painting::bmp
