// Pixel values through channel masks and back: each channel is the run of bits from its
// mask's lowest set bit, scaled to and from 8 bits to the nearest value.
#pragma once

#include "Color.h"

#include <array>
#include <cstdint>
#include <vector>

namespace painting {

struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    // Declared by the file; no colour, but every pixel painted gets all of its bits: opaque.
    std::uint32_t alpha = 0;
    bool operator==(const ChannelMasks&) const = default;
};

inline constexpr ChannelMasks kMasks555{0x7C00, 0x03E0, 0x001F};
inline constexpr ChannelMasks kMasks888{0xFF0000, 0x00FF00, 0x0000FF};

class MaskCodec {
public:
    struct Channel {
        int shift = 0;
        int bits = 0;
        std::uint64_t max = 0; // 2^bits - 1

        // The channel's raw bits to 8 bits: the nearest of raw x 255 / max.
        std::uint8_t Scale(std::uint64_t raw) const
        {
            return bits == 0 ? 0 : std::uint8_t((raw * 255 + max / 2) / max);
        }
        std::uint8_t Decode(std::uint32_t value) const { return Scale((std::uint64_t(value) >> shift) & max); }
        std::uint32_t Encode(std::uint8_t level) const
        {
            return bits == 0 ? 0 : std::uint32_t(((std::uint64_t(level) * max + 127) / 255) << shift);
        }
    };

    MaskCodec() = default;
    MaskCodec(const ChannelMasks& masks, int bitsPerPixel);

    TColor Decode(std::uint32_t value) const
    {
        return RGB(red_.Decode(value), green_.Decode(value), blue_.Decode(value));
    }
    // The channels ORed together, cut to the pixel's width: where masks overlap or reach
    // past the pixel, what decodes back may differ from the colour.
    std::uint32_t Encode(TColor color) const
    {
        return (red_.Encode(RedOf(color)) | green_.Encode(GreenOf(color)) | blue_.Encode(BlueOf(color)) | alpha_)
             & widthMask_;
    }
    // Three separate 8-bit channels inside the pixel: colours and the values that set no
    // other bit map one to one.
    bool Exact() const;
    // The bits of the pixel that no channel reads.
    std::uint32_t SpareBits() const;

    const Channel& Red() const { return red_; }
    const Channel& Green() const { return green_; }
    const Channel& Blue() const { return blue_; }
    // The alpha mask's bits that no colour channel reads, set in every encoded colour.
    std::uint32_t Alpha() const { return alpha_; }

private:
    Channel red_, green_, blue_;
    std::uint32_t alpha_ = 0;
    std::uint32_t widthMask_ = 0xFFFFFFFFu;
};

// Decodes many values through one codec: a channel gets a table when the picture has
// more pixels than the table would have entries.
class MaskDecoder {
public:
    MaskDecoder(const MaskCodec& codec, std::uint64_t pixels)
        : red_(codec.Red(), pixels), green_(codec.Green(), pixels), blue_(codec.Blue(), pixels)
    {
    }

    TColor operator()(std::uint32_t value) const { return RGB(red_(value), green_(value), blue_(value)); }

private:
    struct Channel {
        Channel(const MaskCodec::Channel& channel, std::uint64_t pixels) : codec(channel)
        {
            if (channel.bits > 0 && channel.bits <= 16 && pixels > channel.max) {
                table.resize(std::size_t(channel.max) + 1);
                for (std::uint64_t raw = 0; raw <= channel.max; ++raw)
                    table[std::size_t(raw)] = channel.Scale(raw);
            }
        }
        std::uint8_t operator()(std::uint32_t value) const
        {
            const std::uint64_t raw = (std::uint64_t(value) >> codec.shift) & codec.max;
            return table.empty() ? codec.Scale(raw) : table[std::size_t(raw)];
        }
        MaskCodec::Channel codec;
        std::vector<std::uint8_t> table;
    };

    Channel red_, green_, blue_;
};

// Each channel's encoding once per level instead of once per pixel; exact because the
// codec encodes the channels independently and ORs them.
class MaskEncoder {
public:
    explicit MaskEncoder(const MaskCodec& codec)
    {
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t level = std::uint8_t(i);
            red_[i] = codec.Red().Encode(level);
            green_[i] = codec.Green().Encode(level);
            blue_[i] = codec.Blue().Encode(level) | codec.Alpha();
        }
    }
    std::uint32_t operator()(TColor c) const { return red_[RedOf(c)] | green_[GreenOf(c)] | blue_[BlueOf(c)]; }

private:
    std::array<std::uint32_t, 256> red_, green_, blue_;
};

} // namespace painting
