#include "BmpReader.h"

#include "BmpFormat.h"
#include "BmpHeaders.h"
#include "BmpPixels.h"
#include "BmpRunLength.h"
#include "ChunkedInput.h"
#include "ColourTable.h"
#include "PaintError.h"
#include "PixelFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace painting {

using namespace bmp;

namespace {

// Files whose bytes are kept with the picture are read whole up to this many bytes a
// pixel, which the largest honest encoding of any of them stays far below.
constexpr std::uint64_t kHeldBytesPerPixel = 16;
constexpr std::uint64_t kHeldSlack = std::uint64_t(1) << 20;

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
    case Kind::Png: {
        const EmbeddedFormat format = h.kind == Kind::Png ? EmbeddedFormat::Png : EmbeddedFormat::Jpeg;
        // The payload's own header, checked before a decoder is let at it: it must be what
        // the compression names, and a picture that fits the BMP's.
        const std::optional<EmbeddedHeader> payload = ReadEmbeddedHeader(format, data);
        if (!embedded || !payload || !FitsItsBitmap(*payload, image.Width(), image.Height()))
            Invalid();
        embedded(format, data, image);
        break;
    }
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
