// BMP files built field by field for tests, so a fixture reads as the header it holds.
#pragma once

#include "Color.h"
#include "PixelFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace bmptest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kCoreHeader = 12;
inline constexpr std::uint32_t kOs2ShortHeader = 16;
inline constexpr std::uint32_t kInfoHeader = 40;
inline constexpr std::uint32_t kV2Header = 52;
inline constexpr std::uint32_t kV3Header = 56;
inline constexpr std::uint32_t kOs2Header = 64;
inline constexpr std::uint32_t kV4Header = 108;
inline constexpr std::uint32_t kV5Header = 124;

inline constexpr std::uint32_t kRgb = 0;
inline constexpr std::uint32_t kRle8 = 1;
inline constexpr std::uint32_t kRle4 = 2;
inline constexpr std::uint32_t kBitFields = 3; // in an OS/2 2.x header at 1 bit: fax Huffman
inline constexpr std::uint32_t kJpeg = 4;      // in an OS/2 2.x header at 24 bits: RLE24
inline constexpr std::uint32_t kHuffman = 3;
inline constexpr std::uint32_t kRle24 = 4;
inline constexpr std::uint32_t kPng = 5;
inline constexpr std::uint32_t kAlphaBitFields = 6;

struct LittleEndian {
    Bytes& out;
    LittleEndian& U8(std::uint32_t v)
    {
        out.push_back(std::uint8_t(v));
        return *this;
    }
    LittleEndian& U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
    LittleEndian& U32(std::uint32_t v) { return U16(v).U16(v >> 16); }
};

struct BmpBuilder {
    std::uint32_t headerSize = kInfoHeader;
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: rows stored top-down
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = kRgb;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::optional<std::uint32_t> colorsUsed; // default: the palette's size
    std::uint32_t colorsImportant = 0;
    std::vector<painting::TColor> palette;       // 3 bytes an entry in a core header, else 4
    std::optional<painting::ChannelMasks> masks; // in the header when it has room, else after it
    std::optional<std::uint32_t> alphaMask;      // after the other three
    Bytes pixels;
    std::optional<std::uint32_t> dataOffset;      // default: right after the table
    std::optional<std::uint32_t> headerSizeField; // to claim a size other than the one written
    // From 108-byte headers on: the colour space; from 124 bytes on: the intent, and a
    // profile, placed after the pixel data.
    std::uint32_t csType = 0;
    std::array<std::uint8_t, 48> endpointsAndGamma{};
    std::uint32_t intent = 0;
    Bytes profile;

    bool MasksInHeader() const { return headerSize >= kV2Header && headerSize != kOs2Header; }

    Bytes Build() const
    {
        Bytes header;
        LittleEndian h{header};
        h.U32(headerSizeField.value_or(headerSize));
        if (headerSize == kCoreHeader) {
            h.U16(std::uint32_t(width)).U16(std::uint32_t(height)).U16(planes).U16(bitCount);
        } else {
            h.U32(std::uint32_t(width)).U32(std::uint32_t(height)).U16(planes).U16(bitCount);
            h.U32(compression).U32(std::uint32_t(pixels.size()));
            h.U32(std::uint32_t(xPelsPerMeter)).U32(std::uint32_t(yPelsPerMeter));
            h.U32(colorsUsed.value_or(std::uint32_t(palette.size()))).U32(colorsImportant);
            if (masks && MasksInHeader()) {
                h.U32(masks->red).U32(masks->green).U32(masks->blue);
                if (alphaMask && headerSize > kV2Header)
                    h.U32(*alphaMask);
            }
            header.resize(headerSize, 0);
            const auto store = [&](std::size_t at, std::uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    header[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
            };
            if (headerSize >= kV4Header) {
                store(56, csType);
                std::copy(endpointsAndGamma.begin(), endpointsAndGamma.end(), header.begin() + 60);
            }
            if (headerSize >= kV5Header) {
                store(108, intent);
                store(116, std::uint32_t(profile.size()));
            }
        }
        if (masks && !MasksInHeader()) {
            h.U32(masks->red).U32(masks->green).U32(masks->blue);
            if (alphaMask)
                h.U32(*alphaMask);
        }
        for (painting::TColor c : palette) {
            h.U8(painting::BlueOf(c)).U8(painting::GreenOf(c)).U8(painting::RedOf(c));
            if (headerSize != kCoreHeader)
                h.U8(0);
        }

        const std::uint32_t tableEnd = 14 + std::uint32_t(header.size());
        const std::uint32_t offset = dataOffset.value_or(tableEnd);
        const std::size_t gap = offset > tableEnd ? offset - tableEnd : 0;
        if (headerSize >= kV5Header && !profile.empty()) {
            const std::uint32_t at = std::uint32_t(header.size() + gap + pixels.size());
            for (int i = 0; i < 4; ++i)
                header[112 + std::size_t(i)] = std::uint8_t(at >> (8 * i));
        }
        Bytes file;
        LittleEndian f{file};
        f.U8('B').U8('M').U32(std::uint32_t(14 + header.size() + gap + pixels.size() + profile.size()));
        f.U16(0).U16(0).U32(offset);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), gap, 0xEE);
        file.insert(file.end(), pixels.begin(), pixels.end());
        file.insert(file.end(), profile.begin(), profile.end());
        return file;
    }
};

// Rows as stored in the file, each packed at `bitCount` bits and padded to 4 bytes.
// Values are table indices up to 8 bits and the stored pixel value above.
inline Bytes PackRows(int bitCount, std::initializer_list<std::vector<std::uint32_t>> rows)
{
    Bytes out;
    for (const auto& row : rows) {
        Bytes packed((row.size() * std::size_t(bitCount) + 7) / 8, 0);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::uint32_t v = row[x];
            if (bitCount < 8) {
                const std::size_t bit = x * std::size_t(bitCount);
                packed[bit / 8] |= std::uint8_t(v << (8 - bitCount - bit % 8));
            } else {
                for (int b = 0; b < bitCount / 8; ++b)
                    packed[x * std::size_t(bitCount / 8) + std::size_t(b)] = std::uint8_t(v >> (8 * b));
            }
        }
        packed.resize((packed.size() + 3) / 4 * 4, 0);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// Run-length codes, RLE8, RLE4 or RLE24.
struct RleCodes {
    bool fourBit = false;
    Bytes bytes;

    // `value` is an index, or for RLE4 two indices in its high and low nibble.
    RleCodes& Run(std::uint8_t count, std::uint8_t value) { return Put({count, value}); }
    RleCodes& Run24(std::uint8_t count, painting::TColor color)
    {
        return Put({count, painting::BlueOf(color), painting::GreenOf(color), painting::RedOf(color)});
    }
    // Literal 3-byte pixels, padded to 16 bits.
    RleCodes& Literal24(std::initializer_list<painting::TColor> colors)
    {
        Put({0, std::uint8_t(colors.size())});
        for (painting::TColor c : colors)
            Put({painting::BlueOf(c), painting::GreenOf(c), painting::RedOf(c)});
        if (colors.size() % 2 == 1)
            Put({0});
        return *this;
    }
    // Literal pixels, packed two to a byte for RLE4 and padded to 16 bits.
    RleCodes& Literal(std::initializer_list<std::uint8_t> indices)
    {
        Put({0, std::uint8_t(indices.size())});
        Bytes data;
        std::size_t i = 0;
        for (std::uint8_t index : indices) {
            if (!fourBit)
                data.push_back(index);
            else if (i % 2 == 0)
                data.push_back(std::uint8_t(index << 4));
            else
                data.back() |= index & 15;
            ++i;
        }
        if (data.size() % 2 == 1)
            data.push_back(0);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    RleCodes& EndOfLine() { return Put({0, 0}); }
    RleCodes& EndOfPicture() { return Put({0, 1}); }
    RleCodes& Delta(std::uint8_t dx, std::uint8_t dy) { return Put({0, 2, dx, dy}); }
    RleCodes& Put(std::initializer_list<std::uint8_t> raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
};

// A BMP file whose pixel data is a whole PNG or JPEG file, as the Windows header says it.
inline Bytes EmbeddingFile(std::uint32_t compression, const Bytes& payload, int width, int height)
{
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bitCount = 0;
    b.compression = compression;
    b.pixels = payload;
    return b.Build();
}

// Fax codes, written as the bit strings of the code tables, most significant bit first;
// the last byte is padded with zeros.
inline Bytes FaxBits(std::initializer_list<const char*> codes)
{
    Bytes out;
    int used = 8;
    for (const char* code : codes)
        for (const char* bit = code; *bit; ++bit) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            if (*bit == '1')
                out.back() |= std::uint8_t(0x80 >> used);
            ++used;
        }
    return out;
}
inline constexpr const char* kFaxEndOfLine = "000000000001";

inline Bytes Truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

} // namespace bmptest
