#include "BmpReader.h"

#include "ByteReader.h"
#include "PaintError.h"
#include "PixelFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace painting {

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sizes, 3-byte table entries
constexpr std::uint32_t kShortInfoSize = 16;     // OS/2 2.x may stop after the bit count
constexpr std::uint32_t kOs2InfoSize = 64;       // OS/2 2.x: what follows offset 40 is no masks
constexpr std::uint32_t kMasksInHeaderSize = 52; // Windows headers from here on hold the masks
constexpr std::size_t kLongestHeader = 124;

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;

[[noreturn]] void Invalid()
{
    throw PaintError(kBitmapNotValid);
}

struct InfoHeader {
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
    ChannelMasks masks;
    bool core = false;
};

InfoHeader ReadInfoHeader(ByteReader& in)
{
    const std::uint32_t headerSize = in.U32();
    // The header must fit in the file before any of it is believed.
    if (headerSize < kCoreHeaderSize || !in.Has(std::uint64_t(headerSize) - 4))
        Invalid();
    if (headerSize != kCoreHeaderSize && headerSize < kShortInfoSize)
        Invalid();
    std::span<const std::uint8_t> stored = in.Take(headerSize - 4);

    // Shorter OS/2 2.x headers leave out trailing fields, which then read as zero.
    std::array<std::uint8_t, kLongestHeader> fields{};
    std::copy_n(stored.begin(), std::min(stored.size(), fields.size() - 4), fields.begin() + 4);
    ByteReader h(fields, kStreamReadError);
    h.Skip(4);

    InfoHeader info;
    if (headerSize == kCoreHeaderSize) {
        info.core = true;
        info.width = h.U16();
        info.height = h.U16();
        info.planes = h.U16();
        info.bitCount = h.U16();
        return info;
    }
    info.width = h.I32();
    info.height = h.I32();
    info.planes = h.U16();
    info.bitCount = h.U16();
    info.compression = h.U32();
    h.U32(); // image size: worked out from the dimensions, as writers often leave it 0
    info.xPelsPerMeter = h.I32();
    info.yPelsPerMeter = h.I32();
    info.colorsUsed = h.U32();
    info.colorsImportant = h.U32();
    if (headerSize >= kMasksInHeaderSize && headerSize != kOs2InfoSize) {
        info.masksInHeader = true;
        info.masks.red = h.U32();
        info.masks.green = h.U32();
        info.masks.blue = h.U32();
    }
    return info;
}

bool IsReadable(std::uint32_t bitCount, std::uint32_t compression)
{
    switch (compression) {
    case kCompressionNone:
        return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24
            || bitCount == 32;
    case kCompressionRle8:
        return bitCount == 8;
    case kCompressionRle4:
        return bitCount == 4;
    case kCompressionBitFields:
        return bitCount == 16 || bitCount == 32;
    default:
        return false;
    }
}

std::uint32_t LoadLE32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// B,G,R,x in memory to 0x00BBGGRR; written with masks and shifts so it vectorises.
TColor FromBgrx(std::uint32_t v)
{
    return TColor(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}

// Decodes masked pixel values exactly as UnpackMasked does, without working out the
// channels again for every pixel: the narrow channels go through a table made by
// UnpackMasked itself, the wide ones keep their top 8 bits.
class MaskDecoder {
public:
    explicit MaskDecoder(const ChannelMasks& masks)
        : red_(ChannelOf(masks.red, 0)), green_(ChannelOf(masks.green, 1)),
          blue_(ChannelOf(masks.blue, 2))
    {
    }

    TColor operator()(std::uint32_t value) const
    {
        return TColor(red_(value)) | TColor(green_(value)) << 8 | TColor(blue_(value)) << 16;
    }

private:
    struct Channel {
        int shift = 0;
        std::uint32_t max = 0;
        std::array<std::uint8_t, 256> scale{};
        std::uint8_t operator()(std::uint32_t value) const { return scale[(value >> shift) & max]; }
    };

    static Channel ChannelOf(std::uint32_t mask, int which)
    {
        Channel ch;
        if (mask == 0)
            return ch;
        // Like UnpackMasked, only the run of bits from the lowest set one counts.
        const int low = std::countr_zero(mask);
        const int bits = std::countr_one(mask >> low);
        if (bits >= 8) {
            ch.shift = low + bits - 8;
            ch.max = 0xFF;
            for (int i = 0; i < 256; ++i)
                ch.scale[i] = std::uint8_t(i);
            return ch;
        }
        ch.shift = low;
        ch.max = (1u << bits) - 1;
        ChannelMasks alone;
        (which == 0 ? alone.red : which == 1 ? alone.green : alone.blue) = mask;
        for (std::uint32_t raw = 0; raw <= ch.max; ++raw) {
            TColor c = UnpackMasked(raw << low, alone);
            ch.scale[raw] = which == 0 ? RedOf(c) : which == 1 ? GreenOf(c) : BlueOf(c);
        }
        return ch;
    }

    Channel red_, green_, blue_;
};

using ColourTable = std::array<TColor, 256>;

// Every possible index to its colour; like Image::IndexColour, black past the table.
ColourTable TableColours(const std::vector<TColor>& palette)
{
    ColourTable colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = i < palette.size() ? palette[i] : clBlack;
    return colours;
}

// Rows come bottom first unless the height was negative; a row cut short by the end of
// the data decodes as far as it goes and the rest of the picture stays zero.
template <typename DecodeRow>
void ReadRows(ByteReader& in, Image& image, std::uint64_t stride, bool topDown, DecodeRow decodeRow)
{
    const int height = image.Height();
    for (int line = 0; line < height; ++line) {
        std::span<const std::uint8_t> row = in.TakeUpTo(stride);
        if (row.empty())
            return;
        decodeRow(row, topDown ? line : height - 1 - line);
    }
}

std::size_t PixelsIn(std::span<const std::uint8_t> row, std::size_t pixelsPerByte, std::size_t bytesPerPixel,
                     int width)
{
    return std::min<std::size_t>(std::size_t(width), row.size() * pixelsPerByte / bytesPerPixel);
}

void ReadUncompressed(ByteReader& in, Image& image, std::uint64_t stride)
{
    const int width = image.Width();
    const bool topDown = image.Format().topDown;
    const int bitCount = image.Format().bitsPerPixel;

    if (bitCount <= 8) {
        const ColourTable colours = TableColours(image.Format().palette);
        auto indexed = [&](auto indexAt, std::size_t pixelsPerByte) {
            ReadRows(in, image, stride, topDown, [&](std::span<const std::uint8_t> row, int y) {
                const std::size_t n = PixelsIn(row, pixelsPerByte, 1, width);
                std::uint8_t* indices = image.IndexRow(y);
                TColor* pixels = image.Row(y);
                const std::uint8_t* p = row.data();
                for (std::size_t x = 0; x < n; ++x) {
                    const std::uint8_t index = indexAt(p, x);
                    indices[x] = index;
                    pixels[x] = colours[index];
                }
            });
        };
        if (bitCount == 8) {
            ReadRows(in, image, stride, topDown, [&](std::span<const std::uint8_t> row, int y) {
                const std::size_t n = PixelsIn(row, 1, 1, width);
                std::memcpy(image.IndexRow(y), row.data(), n);
                TColor* pixels = image.Row(y);
                for (std::size_t x = 0; x < n; ++x)
                    pixels[x] = colours[row[x]];
            });
        } else if (bitCount == 4) {
            indexed([](const std::uint8_t* p, std::size_t x) { return std::uint8_t(x & 1 ? p[x >> 1] & 15 : p[x >> 1] >> 4); }, 2);
        } else {
            indexed([](const std::uint8_t* p, std::size_t x) { return std::uint8_t(p[x >> 3] >> (7 - (x & 7)) & 1); }, 8);
        }
        return;
    }

    if (bitCount == 16) {
        const MaskDecoder decode(image.Format().masks);
        ReadRows(in, image, stride, topDown, [&](std::span<const std::uint8_t> row, int y) {
            const std::size_t n = PixelsIn(row, 1, 2, width);
            const std::uint8_t* p = row.data();
            TColor* pixels = image.Row(y);
            for (std::size_t x = 0; x < n; ++x)
                pixels[x] = decode(std::uint32_t(p[2 * x] | p[2 * x + 1] << 8));
        });
        return;
    }

    if (bitCount == 24) {
        ReadRows(in, image, stride, topDown, [&](std::span<const std::uint8_t> row, int y) {
            const std::size_t n = PixelsIn(row, 1, 3, width);
            const std::uint8_t* p = row.data();
            TColor* pixels = image.Row(y);
            for (std::size_t x = 0; x < n; ++x)
                pixels[x] = RGB(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
        });
        return;
    }

    const PixelFormat& format = image.Format();
    if (!format.bitFields || format.masks == kMasks888) {
        ReadRows(in, image, stride, topDown, [&](std::span<const std::uint8_t> row, int y) {
            const std::size_t n = PixelsIn(row, 1, 4, width);
            const std::uint8_t* p = row.data();
            TColor* pixels = image.Row(y);
            for (std::size_t x = 0; x < n; ++x)
                pixels[x] = FromBgrx(LoadLE32(p + 4 * x));
        });
        return;
    }
    const MaskDecoder decode(format.masks);
    ReadRows(in, image, stride, topDown, [&](std::span<const std::uint8_t> row, int y) {
        const std::size_t n = PixelsIn(row, 1, 4, width);
        const std::uint8_t* p = row.data();
        TColor* pixels = image.Row(y);
        for (std::size_t x = 0; x < n; ++x)
            pixels[x] = decode(LoadLE32(p + 4 * x));
    });
}

// Run-length data: (count, index) runs, and after a zero count 0 = end of line,
// 1 = end of picture, 2 = move by (dx, dy), n >= 3 = n literal pixels padded to a
// 16-bit boundary. Whatever is skipped or missing stays black; runs past the right
// edge are cut off there rather than wrapping.
void ReadRunLength(ByteReader& in, Image& image, const ColourTable& colours, bool fourBit)
{
    const int width = image.Width();
    const int height = image.Height();
    int x = 0;
    int line = 0;
    TColor* pixels = image.Row(height - 1);
    auto put = [&](int at, std::uint8_t index) {
        if (at < width)
            pixels[at] = colours[index];
    };

    std::uint8_t count, value;
    while (line < height && in.TryU8(count) && in.TryU8(value)) {
        if (count > 0) {
            if (!fourBit) {
                const int end = std::min(x + count, width);
                if (x < end)
                    std::fill(pixels + x, pixels + end, colours[value]);
            } else {
                const std::uint8_t halves[2] = {std::uint8_t(value >> 4), std::uint8_t(value & 15)};
                for (int i = 0; i < count && x + i < width; ++i)
                    put(x + i, halves[i & 1]);
            }
            x = std::min(x + count, width);
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            if (++line < height)
                pixels = image.Row(height - 1 - line);
            break;
        case 1:
            return;
        case 2: {
            std::uint8_t dx, dy;
            if (!in.TryU8(dx) || !in.TryU8(dy))
                return;
            x = std::min(x + dx, width);
            line += dy;
            if (line < height)
                pixels = image.Row(height - 1 - line);
            break;
        }
        default: {
            const int n = value;
            const std::size_t bytes = fourBit ? std::size_t(n + 1) / 2 : std::size_t(n);
            std::span<const std::uint8_t> literal = in.TakeUpTo(bytes);
            if (!fourBit) {
                for (std::size_t i = 0; i < literal.size(); ++i)
                    put(x + int(i), literal[i]);
            } else {
                for (std::size_t i = 0; i < std::size_t(n) && i / 2 < literal.size(); ++i)
                    put(x + int(i), i & 1 ? literal[i / 2] & 15 : literal[i / 2] >> 4);
            }
            if (bytes & 1)
                in.TryU8(count);
            x = std::min(x + n, width);
            break;
        }
        }
    }
}

} // namespace

Image DecodeBmp(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return Image();

    ByteReader in(bytes, kStreamReadError);
    // File header.
    if (in.U8() != 'B' || in.U8() != 'M')
        Invalid();
    in.U32(); // file size: often wrong in the wild; the buffer's own size is what counts
    in.U16(); // reserved
    in.U16(); // reserved
    const std::uint32_t dataOffset = in.U32();

    const InfoHeader info = ReadInfoHeader(in);
    if (info.planes != 1)
        Invalid();
    if (!IsReadable(info.bitCount, info.compression))
        Invalid();
    if (info.width < 0 || info.height == INT32_MIN)
        Invalid();
    const bool topDown = info.height < 0;
    const bool runLength = info.compression == kCompressionRle8 || info.compression == kCompressionRle4;
    // Run-length rows can only be stored bottom-up.
    if (runLength && topDown)
        Invalid();
    if (info.colorsUsed > 256)
        Invalid();

    PixelFormat format;
    format.bitsPerPixel = int(info.bitCount);
    format.xPelsPerMeter = info.xPelsPerMeter;
    format.yPelsPerMeter = info.yPelsPerMeter;
    format.importantColors = info.colorsImportant;
    format.topDown = topDown;
    if (info.compression == kCompressionBitFields) {
        format.bitFields = true;
        if (info.masksInHeader) {
            format.masks = info.masks;
        } else {
            format.masks.red = in.U32();
            format.masks.green = in.U32();
            format.masks.blue = in.U32();
        }
    } else if (info.bitCount == 16) {
        format.masks = kMasks555;
    }

    // Colour table; above 8 bits one may be there for display hints, and is skipped.
    const std::uint32_t entries = info.colorsUsed != 0 ? info.colorsUsed
                                  : info.bitCount <= 8 ? 1u << info.bitCount
                                                       : 0;
    const std::size_t entrySize = info.core ? 3 : 4;
    ByteReader table(in.Take(std::uint64_t(entries) * entrySize), kStreamReadError);
    if (info.bitCount <= 8) {
        format.palette.resize(entries);
        for (TColor& colour : format.palette) {
            const std::uint8_t b = table.U8(), g = table.U8(), r = table.U8();
            colour = RGB(r, g, b);
            table.Skip(entrySize - 3);
        }
    }

    // A data offset that points into the headers or past the end is not believed.
    const std::size_t tableEnd = in.Position();
    in.Seek(dataOffset >= tableEnd && dataOffset <= bytes.size() ? dataOffset : tableEnd);

    const int width = int(info.width);
    const int height = int(topDown ? -info.height : info.height);
    if (width == 0 || height == 0)
        return Image(width, height, std::move(format));

    if (runLength) {
        PixelFormat held = DisplayFormat();
        held.xPelsPerMeter = format.xPelsPerMeter;
        held.yPelsPerMeter = format.yPelsPerMeter;
        held.importantColors = format.importantColors;
        const ColourTable colours = TableColours(format.palette);
        Image image(width, height, std::move(held));
        ReadRunLength(in, image, colours, info.compression == kCompressionRle4);
        image.Format().heldFileBytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
        return image;
    }

    const std::uint64_t stride = (std::uint64_t(width) * info.bitCount + 31) / 32 * 4;
    Image image(width, height, std::move(format));
    ReadUncompressed(in, image, stride);
    return image;
}

} // namespace painting
