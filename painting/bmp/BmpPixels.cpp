#include "BmpPixels.h"

#include "BmpFormat.h"
#include "ByteReader.h"
#include "FaxHuffman.h"
#include "LinearLight.h"
#include "PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace painting::bmp {

namespace {

// Rows come bottom first unless the picture is top-down. A row cut short by the end of
// the data decodes as far as whole pixels go, and the rest of the picture stays as it
// was. `decode(y, x0, x1, bytes)` gets the bytes of pixels x0 .. x1-1 of row y, whole
// pixels only: their length is checked here, once a piece, and the decoders load them with
// ByteReader.h's loads.
template <typename Decode>
void ReadRows(ChunkedInput& in, Image& image, int bitCount, Decode decode)
{
    const bool topDown = image.Format().topDown;
    const int width = image.Width();
    const int height = image.Height();
    const std::size_t unit = bitCount >= 8 ? std::size_t(bitCount / 8) : 1;
    const std::uint64_t perUnit = bitCount >= 8 ? 1 : std::uint64_t(8 / bitCount);
    const std::uint64_t used = (std::uint64_t(width) * std::uint64_t(bitCount) + 7) / 8;
    const std::uint64_t padding = RowStride(std::uint64_t(width), std::uint64_t(bitCount)) - used;
    const std::size_t largest = kChunkBytes / unit * unit;
    for (int line = 0; line < height; ++line) {
        const int y = topDown ? line : height - 1 - line;
        std::uint64_t done = 0;
        while (done < used) {
            const std::span<const std::uint8_t> piece =
                in.Next(std::size_t(std::min<std::uint64_t>(used - done, largest)), unit);
            const std::size_t units = piece.size() / unit;
            if (units == 0)
                return;
            const std::uint64_t x0 = done / unit * perUnit;
            const std::uint64_t x1 = std::min<std::uint64_t>(x0 + units * perUnit, std::uint64_t(width));
            decode(y, int(x0), int(x1), piece.data());
            done += units * unit;
            if (piece.size() % unit != 0)
                return;
        }
        in.Skip(padding);
    }
}

// The index of pixel x within a row piece that starts at pixel x0, 1, 2 or 4 bits a pixel.
template <int Bits>
std::uint8_t PackedIndex(const std::uint8_t* p, int x0, int x)
{
    constexpr int perByte = 8 / Bits;
    const int k = x - x0;
    return std::uint8_t(p[k / perByte] >> (8 - Bits * (k % perByte + 1)) & ((1 << Bits) - 1));
}

// Whether any of `count` values of 32 bits sets one of `bits`.
bool SetsAny(const std::uint8_t* p, int count, std::uint32_t bits)
{
    std::uint32_t any = 0;
    for (int i = 0; i < count; ++i)
        any |= LoadLE32(p + 4 * i);
    return (any & bits) != 0;
}

} // namespace

void ReadIndexed(ChunkedInput& in, Image& image, int bitCount, const ColorTable& colors)
{
    const bool keepsIndices = image.StorageKind() == Storage::Indexed;
    auto indexed = [&](auto indexAt) {
        ReadRows(in, image, bitCount, [&](int y, int x0, int x1, const std::uint8_t* p) {
            TColor* pixels = image.Row(y);
            std::uint8_t* indices = keepsIndices ? image.IndexRow(y) : nullptr;
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t index = indexAt(p, x0, x);
                if (indices)
                    indices[x] = index;
                pixels[x] = colors[index];
            }
        });
    };
    switch (bitCount) {
    case 1:
        return indexed(PackedIndex<1>);
    case 2:
        return indexed(PackedIndex<2>);
    case 4:
        return indexed(PackedIndex<4>);
    default:
        // Eight bits a pixel are always kept as they are.
        ReadRows(in, image, 8, [&](int y, int x0, int x1, const std::uint8_t* p) {
            std::memcpy(image.IndexRow(y) + x0, p, std::size_t(x1 - x0));
            TColor* pixels = image.Row(y);
            for (int x = x0; x < x1; ++x)
                pixels[x] = colors[p[x - x0]];
        });
    }
}

void ReadMasked(ChunkedInput& in, Image& image, int bitCount, const MaskCodec& codec)
{
    const MaskDecoder decode(codec, std::uint64_t(image.Width()) * std::uint64_t(image.Height()));
    const std::uint32_t spare = image.Format().bitFields ? codec.SpareBits() : 0;
    ReadRows(in, image, bitCount, [&](int y, int x0, int x1, const std::uint8_t* p) {
        if (spare != 0 && image.StorageKind() == Storage::Direct && SetsAny(p, x1 - x0, spare))
            image.KeepValues();
        TColor* pixels = image.Row(y);
        std::uint32_t* values = image.StorageKind() == Storage::Masked ? image.ValueRow(y) : nullptr;
        for (int x = x0; x < x1; ++x, p += bitCount / 8) {
            const std::uint32_t value = bitCount == 16 ? LoadLE16(p) : LoadLE32(p);
            if (values)
                values[x] = value;
            pixels[x] = decode(value);
        }
    });
}

void ReadTrueColor(ChunkedInput& in, Image& image, int bitCount)
{
    if (bitCount == 24) {
        ReadRows(in, image, 24, [&](int y, int x0, int x1, const std::uint8_t* p) {
            TColor* pixels = image.Row(y);
            for (int x = x0; x < x1; ++x, p += 3)
                pixels[x] = RGB(p[2], p[1], p[0]);
        });
    } else if (bitCount == 32) {
        // The fourth byte is no colour, but it is the file's: the picture keeps every
        // pixel's value from the first one that sets it.
        ReadRows(in, image, 32, [&](int y, int x0, int x1, const std::uint8_t* p) {
            TColor* pixels = image.Row(y) + x0;
            const int n = x1 - x0;
            if (image.StorageKind() == Storage::Direct && SetsAny(p, n, 0xFF000000u))
                image.KeepValues();
            for (int i = 0; i < n; ++i)
                pixels[i] = FromBgrx(LoadLE32(p + 4 * i));
            if (image.StorageKind() == Storage::Masked) {
                std::uint32_t* values = image.ValueRow(y) + x0;
                for (int i = 0; i < n; ++i)
                    values[i] = LoadLE32(p + 4 * i);
            }
        });
    } else {
        // Blue, green, red and alpha, each a little-endian signed 16-bit number.
        ReadRows(in, image, 64, [&](int y, int x0, int x1, const std::uint8_t* p) {
            TColor* pixels = image.Row(y);
            auto channel = [](const std::uint8_t* c) { return LinearToSrgb(std::int16_t(LoadLE16(c))); };
            for (int x = x0; x < x1; ++x, p += 8)
                pixels[x] = RGB(channel(p + 4), channel(p + 2), channel(p));
        });
    }
}

void ReadUncompressed(ChunkedInput& in, Image& image)
{
    const PixelFormat& format = image.Format();
    const int bitCount = format.bitsPerPixel;
    if (bitCount <= 8)
        return ReadIndexed(in, image, bitCount, TableColors(format.palette));
    if (bitCount == 16 || format.bitFields)
        return ReadMasked(in, image, bitCount, format.Codec());
    ReadTrueColor(in, image, bitCount);
}

void FillPicture(Image& image, TColor color)
{
    for (int y = 0; y < image.Height(); ++y)
        std::fill_n(image.Row(y), image.Width(), color);
}

void ReadHuffman(std::span<const std::uint8_t> codes, const ColorTable& colors, Image& image)
{
    const int width = image.Width();
    const int height = image.Height();
    // What the codes leave out is pixel value 0, as in any short 1-bit picture.
    FillPicture(image, colors[0]);
    FaxRowDecoder rows(codes);
    std::vector<std::uint8_t> values;
    for (int line = 0; line < height; ++line) {
        values.assign(std::size_t(width), 0);
        const bool whole = rows.NextRow(values.data(), width);
        TColor* pixels = image.Row(height - 1 - line);
        for (int x = 0; x < width; ++x)
            pixels[x] = colors[values[std::size_t(x)]];
        if (!whole)
            return;
    }
}

} // namespace painting::bmp
