// Small PNG, JPEG and GIF files written byte by byte, for the payloads a BMP file embeds:
// headers that claim what a test needs, and a JPEG of as many scans as it is asked for.
#pragma once

#include "BmpBuilder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>

namespace bmptest {

struct BigEndian {
    Bytes& out;
    BigEndian& U8(std::uint32_t v)
    {
        out.push_back(std::uint8_t(v));
        return *this;
    }
    BigEndian& U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
    BigEndian& U32(std::uint32_t v) { return U16(v >> 16).U16(v); }
    BigEndian& Put(std::initializer_list<std::uint8_t> bytes)
    {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// The PNG signature and an IHDR chunk, of 8-bit RGB unless asked, and nothing more.
inline Bytes PngHead(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8, std::uint8_t colorType = 2)
{
    Bytes png;
    BigEndian out{png};
    out.Put({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}).U32(13).Put({'I', 'H', 'D', 'R'});
    out.U32(width).U32(height).Put({depth, colorType, 0, 0, 0});
    out.U32(Crc32(png.data() + 12, 17));
    return png;
}

// A PNG whose image data is a zlib header and no more: a reader fails at its first row,
// once it has made ready to decode rows of the header's width.
inline Bytes PngWithoutImageData(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType)
{
    Bytes png = PngHead(width, height, depth, colorType);
    BigEndian out{png};
    std::size_t start = png.size() + 4;
    out.U32(2).Put({'I', 'D', 'A', 'T', 0x78, 0x01});
    out.U32(Crc32(png.data() + start, png.size() - start));
    start = png.size() + 4;
    out.U32(0).Put({'I', 'E', 'N', 'D'});
    out.U32(Crc32(png.data() + start, png.size() - start));
    return png;
}

// A 1 x 1 PNG whose chunk of `type` after the header claims 2^31 - 1 bytes and holds a few.
inline Bytes PngClaimingAHugeChunk(const char (&type)[5])
{
    Bytes png = PngHead(1, 1);
    BigEndian out{png};
    const std::size_t start = png.size() + 4;
    out.U32(0x7FFFFFFF)
        .Put({std::uint8_t(type[0]), std::uint8_t(type[1]), std::uint8_t(type[2]), std::uint8_t(type[3])});
    out.Put({'k', 'e', 'y', 0, 't', 'e', 'x', 't'});
    out.U32(Crc32(png.data() + start, png.size() - start));
    return png;
}

// A 1 x 1 GIF.
inline Bytes Gif()
{
    return {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 0xFF, 0xFF,
            0xFF, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';'};
}

// Entropy-coded bits, most significant first, a 0 stuffed after every 0xFF byte and the
// last byte padded with ones.
class EntropyBits {
public:
    explicit EntropyBits(Bytes& out) : out_(out) {}
    void Put(std::uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = std::uint8_t(byte_ << 1 | (bits >> i & 1));
            if (++used_ == 8)
                Emit();
        }
    }
    void Flush()
    {
        while (used_ != 0)
            Put(1, 1);
    }

private:
    void Emit()
    {
        out_.push_back(byte_);
        if (byte_ == 0xFF)
            out_.push_back(0);
        byte_ = 0;
        used_ = 0;
    }
    Bytes& out_;
    std::uint8_t byte_ = 0;
    int used_ = 0;
};

// A grey progressive JPEG, mid-grey all over: a DC scan, then `acScans` times the same
// scan of every AC coefficient, each a run of end-of-bands over all blocks. `frameWidth`
// and `frameHeight` are what its frame header claims; the scans cover the blocks of
// `width` x `height`.
inline Bytes JpegScans(int width, int height, int acScans, int frameWidth = 0, int frameHeight = 0)
{
    Bytes jpeg;
    BigEndian out{jpeg};
    out.Put({0xFF, 0xD8});
    out.Put({0xFF, 0xDB}).U16(67).U8(0);
    for (int i = 0; i < 64; ++i)
        out.U8(1);
    out.Put({0xFF, 0xC2}).U16(11).U8(8).U16(std::uint32_t(frameHeight ? frameHeight : height));
    out.U16(std::uint32_t(frameWidth ? frameWidth : width)).Put({1, 1, 0x11, 0});
    // DC: one code, '0', for a difference of 0.
    out.Put({0xFF, 0xC4}).U16(20).U8(0x00).U8(1);
    for (int i = 0; i < 15; ++i)
        out.U8(0);
    out.U8(0);
    // AC: fifteen 4-bit codes for the end-of-band runs EOB0 .. EOB14.
    out.Put({0xFF, 0xC4}).U16(2 + 1 + 16 + 15).U8(0x10).Put({0, 0, 0, 15});
    for (int i = 0; i < 12; ++i)
        out.U8(0);
    for (int r = 0; r < 15; ++r)
        out.U8(std::uint32_t(r << 4));
    const std::uint32_t blocks = std::uint32_t((width + 7) / 8) * std::uint32_t((height + 7) / 8);
    out.Put({0xFF, 0xDA}).U16(8).Put({1, 1, 0x00, 0, 0, 0x00});
    {
        EntropyBits bits(jpeg);
        for (std::uint32_t i = 0; i < blocks; ++i)
            bits.Put(0, 1);
        bits.Flush();
    }
    for (int scan = 0; scan < acScans; ++scan) {
        out.Put({0xFF, 0xDA}).U16(8).Put({1, 1, 0x00, 1, 63, 0x00});
        EntropyBits bits(jpeg);
        for (std::uint32_t left = blocks; left > 0;) {
            // EOBr covers 2^r blocks and r more bits' worth.
            const int r = std::min(int(std::bit_width(left)) - 1, 14);
            const std::uint32_t run = std::min(left, (2u << r) - 1);
            bits.Put(std::uint32_t(r), 4);
            bits.Put(run - (1u << r), r);
            left -= run;
        }
        bits.Flush();
    }
    out.Put({0xFF, 0xD9});
    return jpeg;
}

// A progressive arithmetic-coded JPEG of `components` channels whose `scans` scans are
// each a first DC scan of every channel with no data at all: an arithmetic decoder reads
// zeros past the end of its data, so each scan is a pass over every block for a few bytes.
inline Bytes JpegArithmeticScans(int width, int height, int components, int scans)
{
    Bytes jpeg;
    BigEndian out{jpeg};
    out.Put({0xFF, 0xD8});
    out.Put({0xFF, 0xDB}).U16(67).U8(0);
    for (int i = 0; i < 64; ++i)
        out.U8(1);
    out.Put({0xFF, 0xCA}).U16(std::uint32_t(8 + 3 * components)).U8(8).U16(std::uint32_t(height));
    out.U16(std::uint32_t(width)).U8(std::uint32_t(components));
    for (int c = 1; c <= components; ++c)
        out.U8(std::uint32_t(c)).U8(0x11).U8(0);
    for (int scan = 0; scan < scans; ++scan) {
        out.Put({0xFF, 0xDA}).U16(std::uint32_t(6 + 2 * components)).U8(std::uint32_t(components));
        for (int c = 1; c <= components; ++c)
            out.U8(std::uint32_t(c)).U8(0);
        out.Put({0, 0, 0});
    }
    out.Put({0xFF, 0xD9});
    return jpeg;
}

} // namespace bmptest
