// The headers of a BMP file as the reader meets them: the information header of every Windows
// and OS/2 version, the masks and the colour table, all checked before any pixel data is read.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "PaintError.h"
#include "PixelFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace painting::bmp {

[[noreturn]] void Invalid();

// What the pixel data is, from the header's compression and bit count.
enum class Kind { Plain, BitFields, AlphaBitFields, Rle8, Rle4, Rle24, Huffman, Jpeg, Png };

// The information header's fields in the order BITMAPV5HEADER stores them, each header size
// a prefix of it but OS/2's (the reference is in BmpFormat.h); BITMAPCOREHEADER has 16-bit
// sizes and stops after the bit count.
struct InfoHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kCompressionNone;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t colorsImportant = 0;
    bool masksInHeader = false;
    ChannelMasks masks; // the alpha mask from 56-byte headers on
    // From 108-byte headers on: the colour space, and from 124 bytes on where its
    // profile lies, counted from the start of this header.
    std::uint32_t csType = 0;
    std::array<std::uint8_t, 48> endpointsAndGamma{};
    std::uint32_t intent = 0;
    std::uint32_t profileData = 0;
    std::uint32_t profileSize = 0;
    bool core = false;
    // OS/2 2.x headers give compressions 3 and 4 other meanings.
    bool os2 = false;
};

// The start of the file, read straight from the source and kept: a picture that holds its
// file's bytes needs every one of them.
class HeadReader {
public:
    explicit HeadReader(ByteSource& source) : source_(source) {}

    ByteSource& Source() { return source_; }
    std::uint64_t Position() const { return position_; }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

    // Up to `count` more bytes, fewer where the data ends.
    std::span<const std::uint8_t> TakeUpTo(std::size_t count)
    {
        const std::size_t start = bytes_.size();
        position_ += AppendUpTo(source_, count, bytes_);
        return {bytes_.data() + start, bytes_.size() - start};
    }
    std::span<const std::uint8_t> Take(std::size_t count, const char* shortMessage)
    {
        const std::span<const std::uint8_t> taken = TakeUpTo(count);
        if (taken.size() < count)
            throw PaintError(shortMessage);
        return taken;
    }
    // Read past and not kept; false where the data ends first.
    bool Skip(std::uint64_t count)
    {
        const std::uint64_t skipped = SkipUpTo(source_, count);
        position_ += skipped;
        return skipped == count;
    }
    // Everything left, up to `limit` bytes; returns how many came.
    std::uint64_t TakeRest(std::uint64_t limit)
    {
        if (const auto remaining = source_.Remaining())
            bytes_.reserve(std::size_t(bytes_.size() + std::min(*remaining, limit)));
        return TakeUpTo(std::size_t(limit)).size();
    }

private:
    ByteSource& source_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// Where the pixel data starts: at the file header's data offset where it can be believed
// (not into the headers, not past the end), else right after the colour table.
std::uint64_t DataStart(std::uint32_t dataOffset, std::uint64_t tableEnd, std::uint64_t fileSize);

// Everything before the pixel data, checked.
struct Headers {
    InfoHeader info;
    Kind kind = Kind::Plain;
    PixelFormat format;
    std::uint32_t dataOffset = 0;
    std::uint64_t tableEnd = 0;
    bool keepsFormat = true;

    int Width() const { return int(info.width); }
    int Height() const { return int(format.topDown ? -info.height : info.height); }
    std::uint64_t PixelBytes() const
    {
        return RowStride(std::uint64_t(Width()), info.bitCount) * std::uint64_t(Height());
    }
};

// After the file header: the information header, the masks and the colour table.
Headers ReadHeaders(HeadReader& head, std::uint32_t dataOffset);

} // namespace painting::bmp
