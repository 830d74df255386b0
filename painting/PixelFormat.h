// How a picture stores its pixels and what of its file it keeps for saving it again.
#pragma once

#include "Color.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace painting {

struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    bool operator==(const ChannelMasks&) const = default;
};

inline constexpr ChannelMasks kMasks555{0x7C00, 0x03E0, 0x001F};
inline constexpr ChannelMasks kMasks888{0xFF0000, 0x00FF00, 0x0000FF};

// Direct: every TColor is stored as it is. Indexed: pixels are colour-table entries.
// Masked: pixels keep only the bits their channel masks hold.
enum class Storage { Direct, Indexed, Masked };

struct PixelFormat {
    int bitsPerPixel = 32;
    bool bitFields = false;           // compression 3: masks travel with the file
    ChannelMasks masks;               // for 16 bits, the file's or the implied 5-5-5
    std::vector<TColor> palette;      // the colour table of 1, 4 and 8 bits per pixel
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t importantColors = 0;
    bool topDown = false;
    // A run-length file's own bytes, written back while the picture is untouched.
    std::shared_ptr<const std::vector<std::uint8_t>> heldFileBytes;

    Storage StorageKind() const;

    // Drawing and resizing make the file's extras stale.
    void ForgetFileExtras()
    {
        importantColors = 0;
        heldFileBytes.reset();
    }
};

// What the program gives a picture it makes itself: 32 bits per pixel, no table.
PixelFormat DisplayFormat();

std::uint32_t PackMasked(TColor colour, const ChannelMasks& masks);
TColor UnpackMasked(std::uint32_t value, const ChannelMasks& masks);

} // namespace painting
