#include "BmpHeaders.h"

#include "ByteReader.h"
#include "Messages.h"
#include "PaintError.h"

#include <memory>

namespace painting::bmp {

void Invalid()
{
    throw PaintError(kBitmapNotValid);
}

namespace {

// The most of a header's unknown rest that a picture keeping its format holds with its
// file; a rest claimed longer is read past instead of held in memory.
constexpr std::uint64_t kLongestHeldHeaderRest = 64 * 1024;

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
        if (info.size >= kAlphaInHeaderSize)
            info.masks.alpha = h.U32();
    }
    if (info.size >= kV4InfoSize && !info.os2) {
        info.csType = h.U32();
        for (std::uint8_t& byte : info.endpointsAndGamma)
            byte = h.U8();
    }
    if (info.size >= kV5InfoSize && !info.os2) {
        info.intent = h.U32();
        info.profileData = h.U32();
        info.profileSize = h.U32();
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

bool IsCompressedKind(Kind kind)
{
    return kind == Kind::Rle8 || kind == Kind::Rle4 || kind == Kind::Rle24 || kind == Kind::Huffman;
}

} // namespace

std::uint64_t DataStart(std::uint32_t dataOffset, std::uint64_t tableEnd, std::uint64_t fileSize)
{
    return dataOffset >= tableEnd && dataOffset <= fileSize ? dataOffset : tableEnd;
}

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
    if (IsCompressedKind(h.kind) && topDown)
        Invalid();
    if (info.colorsUsed > kMaxTableEntries)
        Invalid();
    h.keepsFormat = KeepsItsFormat(h.kind, info.bitCount);
    // The rest of a header longer than any we know holds nothing we read. It is kept, as
    // a file held to be written back needs every byte, but for a rest too long to hold
    // in a picture that keeps its format: that one is read past, and the file not held.
    if (info.size > kLongestHeader) {
        const std::uint64_t rest = info.size - kLongestHeader;
        if (h.keepsFormat && rest > kLongestHeldHeaderRest ? !head.Skip(rest)
                                                           : head.TakeUpTo(std::size_t(rest)).size() < rest)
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
            // An alpha mask means something only with bit fields, and then only where a
            // kept picture writes it again.
            if (h.kind != Kind::BitFields)
                format.masks.alpha = 0;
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
    if (h.keepsFormat && info.size >= kV4InfoSize && !info.os2) {
        auto space = std::make_shared<ColorSpace>();
        space->headerSize = info.size >= kV5InfoSize ? kV5InfoSize : kV4InfoSize;
        space->type = info.csType;
        space->endpointsAndGamma = info.endpointsAndGamma;
        space->intent = info.intent;
        format.colorSpace = std::move(space);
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
        for (TColor& color : format.palette) {
            const std::uint8_t b = table.U8(), g = table.U8(), r = table.U8();
            color = RGB(r, g, b);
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

} // namespace painting::bmp
