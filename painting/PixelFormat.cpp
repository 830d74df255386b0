#include "PixelFormat.h"

#include <bit>

namespace painting {

namespace {

struct Channel {
    int shift;
    int bits;
    std::uint32_t max;
};

Channel ChannelOf(std::uint32_t mask)
{
    if (mask == 0)
        return {0, 0, 0};
    int shift = std::countr_zero(mask);
    // Only the contiguous run from the lowest set bit counts as the channel.
    int bits = std::countr_one(mask >> shift);
    std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return {shift, bits, max};
}

std::uint32_t PackChannel(std::uint8_t value, const Channel& ch)
{
    if (ch.bits == 0)
        return 0;
    std::uint32_t scaled = ch.bits >= 8 ? std::uint32_t(value) << (ch.bits - 8)
                                        : (std::uint32_t(value) * ch.max + 127) / 255;
    return scaled << ch.shift;
}

std::uint8_t UnpackChannel(std::uint32_t value, const Channel& ch)
{
    if (ch.bits == 0)
        return 0;
    std::uint32_t raw = (value >> ch.shift) & ch.max;
    if (ch.bits >= 8)
        return std::uint8_t(raw >> (ch.bits - 8));
    return std::uint8_t((raw * 255 + ch.max / 2) / ch.max);
}

} // namespace

Storage PixelFormat::StorageKind() const
{
    if (bitsPerPixel <= 8)
        return Storage::Indexed;
    if (bitsPerPixel == 16)
        return Storage::Masked;
    if (bitFields && bitsPerPixel == 32) {
        Channel r = ChannelOf(masks.red), g = ChannelOf(masks.green), b = ChannelOf(masks.blue);
        if (r.bits < 8 || g.bits < 8 || b.bits < 8)
            return Storage::Masked;
    }
    return Storage::Direct;
}

PixelFormat DisplayFormat()
{
    return PixelFormat{};
}

std::uint32_t PackMasked(TColor colour, const ChannelMasks& masks)
{
    return PackChannel(RedOf(colour), ChannelOf(masks.red))
         | PackChannel(GreenOf(colour), ChannelOf(masks.green))
         | PackChannel(BlueOf(colour), ChannelOf(masks.blue));
}

TColor UnpackMasked(std::uint32_t value, const ChannelMasks& masks)
{
    return RGB(UnpackChannel(value, ChannelOf(masks.red)),
               UnpackChannel(value, ChannelOf(masks.green)),
               UnpackChannel(value, ChannelOf(masks.blue)));
}

} // namespace painting
