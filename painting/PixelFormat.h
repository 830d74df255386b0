// How a picture stores its pixels and what of its file it keeps for saving it again.
#pragma once

#include "Color.h"
#include "MaskCodec.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace painting {

// Direct: every TColor is stored as it is. Indexed: pixels are colour-table entries.
// Masked: pixels are the values their masks store, each shown as the colour it decodes to.
enum class Storage { Direct, Indexed, Masked };

// What a file's longer header declares of its colours (a colour space, its end points and
// gamma, a rendering intent, an ICC profile), written again in that header's form.
struct ColorSpace {
    std::uint32_t headerSize = 108; // 108 or 124
    std::uint32_t type = 0;
    std::array<std::uint8_t, 48> endpointsAndGamma{};
    std::uint32_t intent = 0;
    std::vector<std::uint8_t> profile; // embedded, or the linked profile's name
};

struct PixelFormat {
    int bitsPerPixel = 32;
    bool bitFields = false; // compression 3: masks travel with the file
    ChannelMasks masks;     // for 16 bits, the file's or the implied 5-5-5
    // 32-bit bit fields whose channels are exactly bytes, and plain 32-bit pictures, keep
    // their values only once a pixel sets a bit no channel reads (the fourth byte of a
    // plain one, which then has the masks 8-8-8).
    bool spareBitsSet = false;
    std::vector<TColor> palette; // the colour table of 1, 4 and 8 bits per pixel
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t importantColors = 0;
    bool topDown = false;
    // Kept however the picture is drawn on.
    std::shared_ptr<const ColorSpace> colorSpace;
    // The bytes of a file the writer cannot write again, written back while the picture
    // is untouched.
    std::shared_ptr<const std::vector<std::uint8_t>> heldFileBytes;

    Storage StorageKind() const;
    MaskCodec Codec() const { return MaskCodec(masks, bitsPerPixel); }

    // Drawing and resizing make the file's extras stale.
    void ForgetFileExtras()
    {
        importantColors = 0;
        heldFileBytes.reset();
    }
};

// What the program gives a picture it makes itself: 32 bits per pixel, no table.
PixelFormat DisplayFormat();

// The colour an index stands for; an index past the table reads as black.
inline TColor TableColor(const std::vector<TColor>& palette, std::size_t index)
{
    return index < palette.size() ? palette[index] : clBlack;
}

} // namespace painting
