// What a PNG or JPEG file held in a BMP file says of itself, read from its own header
// before any of it is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace painting::bmp {

enum class EmbeddedFormat { Jpeg, Png };

// libjpeg's own progressions have 10 scans for colour and 6 for grey, and no encoder
// writes more than a few dozen; each scan costs a pass over the whole picture, so a file
// of many thousands is built to hold the reader for minutes. libjpeg-turbo's TurboJPEG
// interface refuses past 500 when asked to limit scans, and so do we; and since a pass
// costs in proportion to the picture, no more passes than 500 over 4096 x 4096 pixels
// (32 over the largest picture the program takes). The decoder's own work budget
// (JpegDecoder.h) is finer: it counts channels and coding too.
inline constexpr int kMaxJpegScans = 500;
inline constexpr std::uint64_t kMaxJpegScanPixels = std::uint64_t(kMaxJpegScans) * 4096 * 4096;

struct EmbeddedHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int components = 0; // colour channels of a JPEG frame
    int bitDepth = 0;   // bits per channel of a PNG
    int scans = 0;      // start-of-scan markers of a JPEG
};

// The header, where the payload begins with its format's signature and holds a header
// with a size; nothing otherwise. A JPEG's scans are counted through the whole payload.
std::optional<EmbeddedHeader> ReadEmbeddedHeader(EmbeddedFormat format, std::span<const std::uint8_t> payload);

// A picture no wider or taller than the BMP's and, for a JPEG, of no more scans than
// kMaxJpegScans and no more scans times pixels than kMaxJpegScanPixels.
bool FitsItsBitmap(const EmbeddedHeader& header, int width, int height);

} // namespace painting::bmp
