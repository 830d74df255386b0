#include "MaskCodec.h"

#include <bit>

namespace painting {

namespace {

MaskCodec::Channel ChannelOf(std::uint32_t mask)
{
    if (mask == 0)
        return {};
    const int shift = std::countr_zero(mask);
    // Only the contiguous run from the lowest set bit counts as the channel.
    const int bits = std::countr_one(mask >> shift);
    const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    return {shift, bits, max};
}

std::uint64_t RunOf(const MaskCodec::Channel& channel)
{
    return channel.max << channel.shift;
}

} // namespace

MaskCodec::MaskCodec(const ChannelMasks& masks, int bitsPerPixel)
    : widthMask_(bitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << bitsPerPixel) - 1)
{
    red_ = ChannelOf(masks.red);
    green_ = ChannelOf(masks.green);
    blue_ = ChannelOf(masks.blue);
    alpha_ = masks.alpha & widthMask_ & ~std::uint32_t(RunOf(red_) | RunOf(green_) | RunOf(blue_));
}

bool MaskCodec::Exact() const
{
    const std::uint64_t r = RunOf(red_), g = RunOf(green_), b = RunOf(blue_);
    const bool disjoint = (r & g) == 0 && (r & b) == 0 && (g & b) == 0;
    const bool inside = ((r | g | b) & ~std::uint64_t(widthMask_)) == 0;
    return disjoint && inside && red_.bits == 8 && green_.bits == 8 && blue_.bits == 8;
}

std::uint32_t MaskCodec::SpareBits() const
{
    return widthMask_ & ~std::uint32_t(RunOf(red_) | RunOf(green_) | RunOf(blue_));
}

} // namespace painting
