#include "EmbeddedHeader.h"

#include "ByteReader.h"
#include "Messages.h"

#include <algorithm>
#include <iterator>

namespace painting::bmp {

namespace {

// PNG: https://www.w3.org/TR/png-3/, "PNG signature" and "IHDR Image header".
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kHeaderChunk[] = {'I', 'H', 'D', 'R'};

// The signature, then the IHDR chunk first: length 13, type, width, height, bit depth.
std::optional<EmbeddedHeader> PngHeader(std::span<const std::uint8_t> png)
{
    constexpr std::size_t kHeaderEnd = 8 + 8 + 13;
    if (png.size() < kHeaderEnd)
        return std::nullopt;
    ByteReader in(png, kBitmapNotValid, ByteOrder::Big);
    const std::span<const std::uint8_t> signature = in.Bytes(sizeof kPngSignature);
    if (!std::equal(signature.begin(), signature.end(), std::begin(kPngSignature)))
        return std::nullopt;
    const std::uint32_t length = in.U32();
    const std::span<const std::uint8_t> type = in.Bytes(sizeof kHeaderChunk);
    if (length != 13 || !std::equal(type.begin(), type.end(), std::begin(kHeaderChunk)))
        return std::nullopt;
    EmbeddedHeader header;
    header.width = in.U32();
    header.height = in.U32();
    header.bitDepth = in.U8();
    return header;
}

// JPEG: ITU-T T.81 (https://www.w3.org/Graphics/JPEG/itu-t81.pdf), B.1.1.3 and Table B.1
// for the markers, B.2.2 for the frame header.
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

// Passes over the entropy-coded data that starts here, up to the next marker: the data
// stuffs a 0 after every 0xFF byte of its own, and restarts belong to it.
void SkipScanData(ByteReader& in)
{
    const std::span<const std::uint8_t> data = in.Rest();
    std::size_t at = 0;
    for (; at + 1 < data.size(); ++at)
        if (data[at] == kMarker && data[at + 1] != 0 && data[at + 1] != kMarker && !StandsAlone(data[at + 1]))
            break;
    in.Skip(at + 1 < data.size() ? at : data.size());
}

// Passes over the bytes before a marker and its fill bytes, as the reader does: the next
// marker's code, or false where the data ends first.
bool NextMarker(ByteReader& in, std::uint8_t& code)
{
    std::uint8_t byte = 0;
    while (byte != kMarker)
        if (!in.TryU8(byte))
            return false;
    while (byte == kMarker)
        if (!in.TryU8(byte))
            return false;
    code = byte;
    return true;
}

// SOI, then segments: the first frame header gives the size; every SOS starts a scan.
// Where the data stops early the reader makes what it can of it, so the walk just ends.
std::optional<EmbeddedHeader> JpegHeader(std::span<const std::uint8_t> jpeg)
{
    if (jpeg.size() < 3)
        return std::nullopt;
    ByteReader in(jpeg, kBitmapNotValid, ByteOrder::Big);
    if (in.U8() != kMarker || in.U8() != kStartOfImage || in.Rest()[0] != kMarker)
        return std::nullopt;
    EmbeddedHeader header;
    bool framed = false;
    std::uint8_t code = 0;
    while (NextMarker(in, code)) {
        if (code == kEndOfImage)
            break;
        if (code == 0 || StandsAlone(code))
            continue;
        if (in.Remaining() < 2)
            break;
        // The length counts itself.
        const std::uint16_t length = in.U16();
        if (length < 2)
            return std::nullopt;
        const std::span<const std::uint8_t> segment = in.TakeUpTo(length - 2);
        if (IsStartOfFrame(code) && !framed) {
            if (length < 8 || segment.size() < std::size_t(length - 2))
                return std::nullopt;
            ByteReader frame(segment, kBitmapNotValid, ByteOrder::Big);
            frame.U8(); // sample precision
            header.height = frame.U16();
            header.width = frame.U16();
            header.components = frame.U8();
            framed = true;
        }
        if (code == kStartOfScan) {
            if (!framed)
                return std::nullopt;
            // Past the bound the count no longer matters.
            if (++header.scans > kMaxJpegScans)
                break;
            SkipScanData(in);
        }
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

} // namespace painting::bmp
