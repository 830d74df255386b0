#include "BmpReader.h"

#include "BmpRunLength.h"
#include "ByteReader.h"
#include "ChunkedInput.h"
#include "ColourTable.h"
#include "FaxHuffman.h"
#include "LinearLight.h"
#include "PaintError.h"
#include "PixelFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace painting {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sizes, 3-byte table entries
constexpr std::uint32_t kShortInfoSize = 16;     // OS/2 2.x may stop after the bit count
constexpr std::uint32_t kInfoSize = 40;          // Windows
constexpr std::uint32_t kOs2InfoSize = 64;       // OS/2 2.x: what follows offset 40 is no masks
constexpr std::uint32_t kMasksInHeaderSize = 52; // Windows headers from here on hold the masks
constexpr std::uint32_t kLongestHeader = 124;

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3; // OS/2 2.x: fax Huffman at 1 bit per pixel
constexpr std::uint32_t kCompressionJpeg = 4;      // OS/2 2.x: RLE24 at 24 bits per pixel
constexpr std::uint32_t kCompressionPng = 5;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;

// Files whose bytes are kept with the picture are read whole up to this many bytes a
// pixel, which the largest honest encoding of any of them stays far below.
constexpr std::uint64_t kHeldBytesPerPixel = 16;
constexpr std::uint64_t kHeldSlack = std::uint64_t(1) << 20;

[[noreturn]] void Invalid()
{
    throw PaintError(kBitmapNotValid);
}

std::uint32_t LoadLE32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// What the pixel data is, from the header's compression and bit count.
enum class Kind { Plain, BitFields, AlphaBitFields, Rle8, Rle4, Rle24, Huffman, Jpeg, Png };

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
    ChannelMasks masks;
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
        // A piece at a time, so that a length claimed by a short file is never allocated.
        std::array<std::uint8_t, 64 * 1024> piece;
        while (bytes_.size() - start < count) {
            const std::size_t n = source_.Read({piece.data(), std::min(count - (bytes_.size() - start), piece.size())});
            if (n == 0)
                break;
            bytes_.insert(bytes_.end(), piece.begin(), piece.begin() + std::ptrdiff_t(n));
        }
        position_ += bytes_.size() - start;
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
        std::array<std::uint8_t, 4096> scratch;
        while (count > 0) {
            const std::size_t n =
                source_.Read({scratch.data(), std::size_t(std::min<std::uint64_t>(count, scratch.size()))});
            if (n == 0)
                return false;
            count -= n;
            position_ += n;
        }
        return true;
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

bool IsOs2InfoSize(std::uint32_t size)
{
    return size == kOs2InfoSize || (size >= kShortInfoSize && size < kInfoSize);
}

InfoHeader ReadInfoHeader(HeadReader& in)
{
    InfoHeader info;
    info.size = ByteReader(in.Take(4, kStreamReadError), kStreamReadError).U32();
    if (info.size < kCoreHeaderSize || (info.size != kCoreHeaderSize && info.size < kShortInfoSize))
        Invalid();
    // The header must fit in the file before any of it is believed.
    const auto remaining = in.Source().Remaining();
    if (remaining && info.size - 4 > *remaining)
        Invalid();

    // Shorter OS/2 2.x headers leave out trailing fields, which then read as zero.
    std::array<std::uint8_t, kLongestHeader> fields{};
    const std::size_t stored = std::min<std::size_t>(info.size, kLongestHeader) - 4;
    const std::span<const std::uint8_t> taken = in.TakeUpTo(stored);
    if (taken.size() < stored)
        Invalid();
    std::copy(taken.begin(), taken.end(), fields.begin() + 4);
    ByteReader h(fields, kStreamReadError);
    h.Skip(4);

    if (info.size == kCoreHeaderSize) {
        info.core = true;
        info.width = h.U16();
        info.height = h.U16();
        info.planes = h.U16();
        info.bitCount = h.U16();
        return info;
    }
    info.os2 = IsOs2InfoSize(info.size);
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
    if (info.size >= kMasksInHeaderSize && info.size != kOs2InfoSize) {
        info.masksInHeader = true;
        info.masks.red = h.U32();
        info.masks.green = h.U32();
        info.masks.blue = h.U32();
    }
    return info;
}

Kind KindOf(const InfoHeader& info)
{
    const std::uint32_t bits = info.bitCount;
    switch (info.compression) {
    case kCompressionNone:
        if (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64)
            return Kind::Plain;
        break;
    case kCompressionRle8:
        if (bits == 8)
            return Kind::Rle8;
        break;
    case kCompressionRle4:
        if (bits == 4)
            return Kind::Rle4;
        break;
    case kCompressionBitFields:
        if (info.os2 && bits == 1)
            return Kind::Huffman;
        if (bits == 16 || bits == 32)
            return Kind::BitFields;
        break;
    case kCompressionJpeg:
        if (!info.os2)
            return Kind::Jpeg;
        if (bits == 24)
            return Kind::Rle24;
        break;
    case kCompressionPng:
        if (!info.os2)
            return Kind::Png;
        break;
    case kCompressionAlphaBitFields:
        if (!info.os2 && (bits == 16 || bits == 32))
            return Kind::AlphaBitFields;
        break;
    default:
        break;
    }
    Invalid();
}

// Pictures of the kinds the writer writes again keep their format; the others are held
// at the display's depth together with their file's bytes.
bool KeepsItsFormat(Kind kind, std::uint32_t bitCount)
{
    return (kind == Kind::Plain && bitCount != 2 && bitCount != 64) || kind == Kind::BitFields;
}

bool IsCompressed(Kind kind)
{
    return kind == Kind::Rle8 || kind == Kind::Rle4 || kind == Kind::Rle24 || kind == Kind::Huffman;
}

// Decodes many values through one codec: a channel gets a table when the picture has
// more pixels than the table would have entries.
class MaskDecoder {
public:
    MaskDecoder(const MaskCodec& codec, std::uint64_t pixels)
        : red_(codec.Red(), pixels), green_(codec.Green(), pixels), blue_(codec.Blue(), pixels)
    {
    }

    TColor operator()(std::uint32_t value) const { return RGB(red_(value), green_(value), blue_(value)); }

private:
    struct Channel {
        Channel(const MaskCodec::Channel& channel, std::uint64_t pixels) : codec(channel)
        {
            if (channel.bits > 0 && channel.bits <= 16 && pixels > channel.max) {
                table.resize(std::size_t(channel.max) + 1);
                for (std::uint64_t raw = 0; raw <= channel.max; ++raw)
                    table[std::size_t(raw)] = channel.Scale(raw);
            }
        }
        std::uint8_t operator()(std::uint32_t value) const
        {
            const std::uint64_t raw = (std::uint64_t(value) >> codec.shift) & codec.max;
            return table.empty() ? codec.Scale(raw) : table[std::size_t(raw)];
        }
        MaskCodec::Channel codec;
        std::vector<std::uint8_t> table;
    };

    Channel red_, green_, blue_;
};

// B,G,R,x in memory to 0x00BBGGRR; written with masks and shifts so it vectorises.
TColor FromBgrx(std::uint32_t v)
{
    return TColor(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}

// Rows come bottom first unless the picture is top-down. A row cut short by the end of
// the data decodes as far as whole pixels go, and the rest of the picture stays as it
// was. `decode(y, x0, x1, bytes)` gets the bytes of pixels x0 .. x1-1 of row y.
template <typename Decode>
void ReadRows(ChunkedInput& in, Image& image, int bitCount, Decode decode)
{
    const bool topDown = image.Format().topDown;
    const int width = image.Width();
    const int height = image.Height();
    const std::size_t unit = bitCount >= 8 ? std::size_t(bitCount / 8) : 1;
    const std::uint64_t perUnit = bitCount >= 8 ? 1 : std::uint64_t(8 / bitCount);
    const std::uint64_t used = (std::uint64_t(width) * std::uint64_t(bitCount) + 7) / 8;
    const std::uint64_t padding = (std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32 * 4 - used;
    const std::size_t largest = ChunkedInput::kChunkBytes / unit * unit;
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

void ReadIndexed(ChunkedInput& in, Image& image, int bitCount, const ColourTable& colours)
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
                pixels[x] = colours[index];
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
                pixels[x] = colours[p[x - x0]];
        });
    }
}

// 16 and 32-bit values through masks; a masked picture keeps the values themselves.
void ReadMasked(ChunkedInput& in, Image& image, int bitCount, const MaskCodec& codec)
{
    const MaskDecoder decode(codec, std::uint64_t(image.Width()) * std::uint64_t(image.Height()));
    const bool keepsValues = image.StorageKind() == Storage::Masked;
    ReadRows(in, image, bitCount, [&](int y, int x0, int x1, const std::uint8_t* p) {
        TColor* pixels = image.Row(y);
        std::uint32_t* values = keepsValues ? image.ValueRow(y) : nullptr;
        for (int x = x0; x < x1; ++x, p += bitCount / 8) {
            const std::uint32_t value = bitCount == 16 ? std::uint32_t(p[0] | p[1] << 8) : LoadLE32(p);
            if (values)
                values[x] = value;
            pixels[x] = decode(value);
        }
    });
}

void ReadTrueColour(ChunkedInput& in, Image& image, int bitCount)
{
    if (bitCount == 24) {
        ReadRows(in, image, 24, [&](int y, int x0, int x1, const std::uint8_t* p) {
            TColor* pixels = image.Row(y);
            for (int x = x0; x < x1; ++x, p += 3)
                pixels[x] = RGB(p[2], p[1], p[0]);
        });
    } else if (bitCount == 32) {
        ReadRows(in, image, 32, [&](int y, int x0, int x1, const std::uint8_t* p) {
            TColor* pixels = image.Row(y) + x0;
            const int n = x1 - x0;
            for (int i = 0; i < n; ++i)
                pixels[i] = FromBgrx(LoadLE32(p + 4 * i));
        });
    } else {
        // Blue, green, red and alpha, each a little-endian signed 16-bit number.
        ReadRows(in, image, 64, [&](int y, int x0, int x1, const std::uint8_t* p) {
            TColor* pixels = image.Row(y);
            auto channel = [](const std::uint8_t* c) { return LinearToSrgb(std::int16_t(c[0] | c[1] << 8)); };
            for (int x = x0; x < x1; ++x, p += 8)
                pixels[x] = RGB(channel(p + 4), channel(p + 2), channel(p));
        });
    }
}

// The uncompressed pixel data of every depth, bit fields with or without alpha included.
void ReadUncompressed(ChunkedInput& in, Image& image)
{
    const PixelFormat& format = image.Format();
    const int bitCount = format.bitsPerPixel;
    if (bitCount <= 8)
        return ReadIndexed(in, image, bitCount, TableColours(format.palette));
    if (bitCount == 16 || (format.bitFields && format.masks != kMasks888))
        return ReadMasked(in, image, bitCount, format.Codec());
    ReadTrueColour(in, image, bitCount);
}

void FillPicture(Image& image, TColor colour)
{
    for (int y = 0; y < image.Height(); ++y)
        std::fill_n(image.Row(y), image.Width(), colour);
}

// Rows of fax codes, bottom row first; white is table entry 0 and black entry 1.
void ReadHuffman(std::span<const std::uint8_t> codes, const ColourTable& colours, Image& image)
{
    const int width = image.Width();
    const int height = image.Height();
    // What the codes leave out is pixel value 0, as in any short 1-bit picture.
    FillPicture(image, colours[0]);
    FaxRowDecoder rows(codes);
    std::vector<std::uint8_t> values;
    for (int line = 0; line < height; ++line) {
        values.assign(std::size_t(width), 0);
        const bool whole = rows.NextRow(values.data(), width);
        TColor* pixels = image.Row(height - 1 - line);
        for (int x = 0; x < width; ++x)
            pixels[x] = colours[values[std::size_t(x)]];
        if (!whole)
            return;
    }
}

// Whether the file header's data offset can be believed: not into the headers, not past
// the end.
std::uint64_t DataStart(std::uint32_t dataOffset, std::uint64_t tableEnd, std::uint64_t fileSize)
{
    return dataOffset >= tableEnd && dataOffset <= fileSize ? dataOffset : tableEnd;
}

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
        const std::uint64_t stride = (std::uint64_t(Width()) * info.bitCount + 31) / 32 * 4;
        return stride * std::uint64_t(Height());
    }
};

// After the file header: the information header, the masks and the colour table.
Headers ReadHeaders(HeadReader& head, std::uint32_t dataOffset)
{
    Headers h;
    h.dataOffset = dataOffset;
    h.info = ReadInfoHeader(head);
    const InfoHeader& info = h.info;
    if (info.planes != 1)
        Invalid();
    h.kind = KindOf(info);
    if (info.width < 0 || info.height == INT32_MIN)
        Invalid();
    const bool topDown = info.height < 0;
    // Compressed rows can only be stored bottom-up.
    if (IsCompressed(h.kind) && topDown)
        Invalid();
    if (info.colorsUsed > 256)
        Invalid();
    h.keepsFormat = KeepsItsFormat(h.kind, info.bitCount);
    // The rest of a header longer than any we know holds nothing we read.
    if (info.size > kLongestHeader) {
        const std::uint64_t rest = info.size - kLongestHeader;
        if (h.keepsFormat ? !head.Skip(rest) : head.TakeUpTo(std::size_t(rest)).size() < rest)
            Invalid();
    }

    PixelFormat& format = h.format;
    format.bitsPerPixel = int(info.bitCount);
    format.xPelsPerMeter = info.xPelsPerMeter;
    format.yPelsPerMeter = info.yPelsPerMeter;
    format.importantColors = info.colorsImportant;
    format.topDown = topDown;
    if (h.kind == Kind::BitFields || h.kind == Kind::AlphaBitFields) {
        format.bitFields = true;
        if (info.masksInHeader) {
            format.masks = info.masks;
        } else {
            // Red, green and blue, and for alpha bit fields the alpha mask after them.
            ByteReader masks(head.Take(h.kind == Kind::AlphaBitFields ? 16 : 12, kStreamReadError), kStreamReadError);
            format.masks.red = masks.U32();
            format.masks.green = masks.U32();
            format.masks.blue = masks.U32();
        }
    } else if (info.bitCount == 16) {
        format.masks = kMasks555;
    }

    // Colour table; above 8 bits one may be there for display hints, and is skipped.
    const bool embedded = h.kind == Kind::Jpeg || h.kind == Kind::Png;
    std::uint64_t entries = info.colorsUsed != 0            ? info.colorsUsed
                          : info.bitCount <= 8 && !embedded ? 1u << info.bitCount
                                                            : 0;
    const std::uint64_t entrySize = info.core ? 3 : 4;
    // An OS/2 1.x table ends where the pixel data starts, also when that is before its
    // full length: the entries past that point would be pixel bytes.
    const std::uint64_t tableStart = head.Position();
    if (info.core && dataOffset >= tableStart)
        entries = std::min<std::uint64_t>(entries, (dataOffset - tableStart) / entrySize);
    ByteReader table(head.Take(std::size_t(entries * entrySize), kStreamReadError), kStreamReadError);
    if (info.bitCount <= 8) {
        format.palette.resize(std::size_t(entries));
        for (TColor& colour : format.palette) {
            const std::uint8_t b = table.U8(), g = table.U8(), r = table.U8();
            colour = RGB(r, g, b);
            table.Skip(entrySize - 3);
        }
        // Every index of a table cut to nothing shows black, and that is the table the
        // writer writes for it.
        if (format.palette.empty())
            format.palette.push_back(clBlack);
    }
    h.tableEnd = head.Position();
    return h;
}

// Pixel data that the picture keeps in the file's own format, read a chunk at a time.
Image ReadKeptFormat(HeadReader& head, const Headers& h)
{
    Image image(h.Width(), h.Height(), h.format);
    ByteSource* pixels = &head.Source();
    std::optional<MemorySource> buffered;
    if (const auto remaining = pixels->Remaining()) {
        head.Skip(DataStart(h.dataOffset, h.tableEnd, h.tableEnd + *remaining) - h.tableEnd);
    } else {
        // A pipe or a device tells its length only at its end: what lies between the table
        // and the pixel data, and the pixel data, are read before they are placed.
        const std::uint64_t gap = h.dataOffset > h.tableEnd ? h.dataOffset - h.tableEnd : 0;
        const std::size_t kept = head.Bytes().size();
        head.TakeRest(gap + h.PixelBytes());
        const std::span<const std::uint8_t> rest = std::span<const std::uint8_t>(head.Bytes()).subspan(kept);
        buffered.emplace(
            rest.subspan(std::size_t(DataStart(h.dataOffset, h.tableEnd, h.tableEnd + rest.size()) - h.tableEnd)));
        pixels = &*buffered;
    }
    ChunkedInput in(*pixels, h.PixelBytes());
    ReadUncompressed(in, image);
    return image;
}

// A kind the writer does not write: shown at the display's depth, the file's bytes held
// with it to be written back while it is untouched.
Image ReadHeld(HeadReader& head, const Headers& h, const EmbeddedDecoder& embedded)
{
    const bool embeddedPicture = h.kind == Kind::Jpeg || h.kind == Kind::Png;
    PixelFormat held = DisplayFormat();
    held.xPelsPerMeter = h.format.xPelsPerMeter;
    held.yPelsPerMeter = h.format.yPelsPerMeter;
    held.importantColors = h.format.importantColors;
    // An embedded picture has its own row order, top row first.
    held.topDown = h.format.topDown && !embeddedPicture;
    Image image(h.Width(), h.Height(), std::move(held));

    const std::uint64_t heldLimit =
        std::uint64_t(h.Width()) * std::uint64_t(h.Height()) * kHeldBytesPerPixel + kHeldSlack;
    const bool whole = head.TakeRest(heldLimit + 1) <= heldLimit;
    std::vector<std::uint8_t>& bytes = head.Bytes();
    const std::span<const std::uint8_t> data =
        std::span<const std::uint8_t>(bytes).subspan(std::size_t(DataStart(h.dataOffset, h.tableEnd, bytes.size())));
    const ColourTable colours = TableColours(h.format.palette);
    switch (h.kind) {
    case Kind::Rle8:
        DecodeRunLength(data, RunLength::Rle8, colours, image);
        break;
    case Kind::Rle4:
        DecodeRunLength(data, RunLength::Rle4, colours, image);
        break;
    case Kind::Rle24:
        DecodeRunLength(data, RunLength::Rle24, colours, image);
        break;
    case Kind::Huffman:
        ReadHuffman(data, colours, image);
        break;
    case Kind::Jpeg:
    case Kind::Png:
        if (!embedded)
            Invalid();
        embedded(h.kind == Kind::Png ? EmbeddedFormat::Png : EmbeddedFormat::Jpeg, data, image);
        break;
    default: {
        MemorySource memory(data);
        ChunkedInput in(memory, h.PixelBytes());
        const int bitCount = h.format.bitsPerPixel;
        if (h.kind == Kind::AlphaBitFields) {
            ReadMasked(in, image, bitCount, h.format.Codec());
        } else if (bitCount == 2) {
            // Missing pixels are index 0, as in the other indexed pictures.
            FillPicture(image, colours[0]);
            ReadIndexed(in, image, 2, colours);
        } else {
            ReadTrueColour(in, image, 64);
        }
        break;
    }
    }
    // A file too long for its picture is not kept: the picture saves at 32 bits instead.
    if (whole)
        image.Format().heldFileBytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return image;
}

} // namespace

Image DecodeBmp(ByteSource& source, const EmbeddedDecoder& embedded)
{
    HeadReader head(source);
    // File header: checked as far as it came before its length is.
    const std::span<const std::uint8_t> fileHeader = head.TakeUpTo(kFileHeaderSize);
    if (fileHeader.empty())
        return Image();
    if (fileHeader[0] != 'B' || (fileHeader.size() > 1 && fileHeader[1] != 'M'))
        Invalid();
    if (fileHeader.size() < kFileHeaderSize)
        throw PaintError(kStreamReadError);
    // The size and the reserved fields are often wrong in the wild and play no part.
    const Headers headers = ReadHeaders(head, LoadLE32(fileHeader.data() + 10));

    if (headers.Width() == 0 || headers.Height() == 0)
        return Image(headers.Width(), headers.Height(), headers.keepsFormat ? headers.format : DisplayFormat());
    return headers.keepsFormat ? ReadKeptFormat(head, headers) : ReadHeld(head, headers, embedded);
}

Image DecodeBmp(std::span<const std::uint8_t> bytes, const EmbeddedDecoder& embedded)
{
    MemorySource source(bytes);
    return DecodeBmp(source, embedded);
}

} // namespace painting
