#include "EmbeddedHeader.h"

#include <algorithm>

namespace painting {

namespace {

std::uint32_t BigEndian16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 8 | bytes[at + 1];
}

std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return BigEndian16(bytes, at) << 16 | BigEndian16(bytes, at + 2);
}

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The signature, then the IHDR chunk first: length 13, width, height, bit depth.
std::optional<EmbeddedHeader> PngHeader(std::span<const std::uint8_t> png)
{
    constexpr std::size_t kHeaderEnd = 8 + 8 + 13;
    if (png.size() < kHeaderEnd || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), png.begin()))
        return std::nullopt;
    if (BigEndian32(png, 8) != 13 || png[12] != 'I' || png[13] != 'H' || png[14] != 'D' || png[15] != 'R')
        return std::nullopt;
    EmbeddedHeader header;
    header.width = BigEndian32(png, 16);
    header.height = BigEndian32(png, 20);
    header.bitDepth = png[24];
    return header;
}

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;

bool IsStartOfFrame(std::uint8_t code)
{
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) are no frames.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers that carry no length: restarts and TEM.
bool StandsAlone(std::uint8_t code)
{
    return (code >= 0xD0 && code <= 0xD7) || code == 0x01;
}

// Where the entropy-coded data that starts at `at` ends: at the next marker, since the
// data stuffs a 0 after every 0xFF byte of its own and restarts belong to it.
std::size_t EndOfScanData(std::span<const std::uint8_t> jpeg, std::size_t at)
{
    for (; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == kMarker && jpeg[at + 1] != 0 && jpeg[at + 1] != kMarker && !StandsAlone(jpeg[at + 1]))
            return at;
    return jpeg.size();
}

// SOI, then segments: the first frame header gives the size; every SOS starts a scan.
// Where the data stops early the reader makes what it can of it, so the walk just ends.
std::optional<EmbeddedHeader> JpegHeader(std::span<const std::uint8_t> jpeg)
{
    if (jpeg.size() < 3 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage || jpeg[2] != kMarker)
        return std::nullopt;
    EmbeddedHeader header;
    bool framed = false;
    std::size_t at = 2;
    while (at < jpeg.size()) {
        // Bytes before a marker and fill bytes are passed over, as the reader does.
        while (at < jpeg.size() && jpeg[at] != kMarker)
            ++at;
        while (at < jpeg.size() && jpeg[at] == kMarker)
            ++at;
        if (at >= jpeg.size())
            break;
        const std::uint8_t code = jpeg[at++];
        if (code == kEndOfImage)
            break;
        if (code == 0 || StandsAlone(code))
            continue;
        if (at + 2 > jpeg.size())
            break;
        const std::size_t length = BigEndian16(jpeg, at);
        if (length < 2)
            return std::nullopt;
        const std::size_t end = at + length;
        if (IsStartOfFrame(code) && !framed) {
            // Precision, height, width, components.
            if (length < 8 || end > jpeg.size())
                return std::nullopt;
            header.height = BigEndian16(jpeg, at + 3);
            header.width = BigEndian16(jpeg, at + 5);
            header.components = jpeg[at + 7];
            framed = true;
        }
        if (code == kStartOfScan) {
            if (!framed)
                return std::nullopt;
            // Past the bound the count no longer matters.
            if (++header.scans > kMaxJpegScans)
                break;
            at = EndOfScanData(jpeg, std::min(end, jpeg.size()));
            continue;
        }
        at = end;
    }
    if (!framed)
        return std::nullopt;
    return header;
}

} // namespace

std::optional<EmbeddedHeader> ReadEmbeddedHeader(EmbeddedFormat format, std::span<const std::uint8_t> payload)
{
    return format == EmbeddedFormat::Png ? PngHeader(payload) : JpegHeader(payload);
}

bool FitsItsBitmap(const EmbeddedHeader& header, int width, int height)
{
    return header.width > 0 && header.height > 0 && header.width <= width && header.height <= height
        && header.scans <= kMaxJpegScans
        && std::uint64_t(header.scans) * std::uint64_t(header.width) * std::uint64_t(header.height)
               <= kMaxJpegScanPixels;
}

} // namespace painting
