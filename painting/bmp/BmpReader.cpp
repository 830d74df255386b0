#include "BmpReader.h"

#include "BmpFormat.h"
#include "BmpHeaders.h"
#include "BmpPixels.h"
#include "BmpRunLength.h"
#include "ByteReader.h"
#include "ChunkedInput.h"
#include "ColorTable.h"
#include "Messages.h"
#include "PaintError.h"
#include "PixelFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace painting::bmp {

namespace {

// Files whose bytes are kept with the picture are read whole up to this many bytes a
// pixel, which the largest honest encoding of any of them stays far below.
constexpr std::uint64_t kHeldBytesPerPixel = 16;
constexpr std::uint64_t kHeldSlack = std::uint64_t(1) << 20;

std::uint64_t HeldLimit(const Headers& h)
{
    return std::uint64_t(h.Width()) * std::uint64_t(h.Height()) * kHeldBytesPerPixel + kHeldSlack;
}

// Hands a source's bytes on and keeps a copy of the first `limit` of them; past that it
// keeps no more, and the copy is not the whole.
class RecordingSource final : public ByteSource {
public:
    RecordingSource(ByteSource& source, std::vector<std::uint8_t>* record, std::uint64_t limit)
        : source_(source), record_(record), limit_(limit)
    {
        if (record_)
            if (const auto remaining = source_.Remaining())
                record_->reserve(std::size_t(record_->size() + std::min(*remaining, limit_)));
    }

    std::size_t Read(std::span<std::uint8_t> into) override
    {
        const std::size_t n = source_.Read(into);
        if (record_) {
            const std::uint64_t room = limit_ - std::min(limit_, recorded_);
            const std::size_t kept = std::size_t(std::min<std::uint64_t>(n, room));
            record_->insert(record_->end(), into.begin(), into.begin() + std::ptrdiff_t(kept));
            whole_ = whole_ && kept == n;
        }
        recorded_ += n;
        return n;
    }
    std::optional<std::uint64_t> Remaining() const override { return source_.Remaining(); }
    bool Whole() const { return whole_; }

private:
    ByteSource& source_;
    std::vector<std::uint8_t>* record_;
    std::uint64_t limit_;
    std::uint64_t recorded_ = 0;
    bool whole_ = true;
};

// Reads past `count` bytes, keeping none; false where the data ends first.
bool SkipBytes(ByteSource& source, std::uint64_t count)
{
    return SkipUpTo(source, count) == count;
}

// The profile a longer header points to, where the held bytes hold it; without it the
// header's declaration of an embedded or linked profile is dropped.
void KeepProfile(PixelFormat& format, const InfoHeader& info, const std::vector<std::uint8_t>& bytes)
{
    if (!format.colorSpace || (info.csType != kEmbeddedProfile && info.csType != kLinkedProfile))
        return;
    const std::uint64_t start = std::uint64_t(kFileHeaderSize) + info.profileData;
    if (info.profileSize == 0 || info.size < kV5InfoSize || start + info.profileSize > bytes.size()) {
        format.colorSpace.reset();
        return;
    }
    auto space = std::make_shared<ColorSpace>(*format.colorSpace);
    space->profile.assign(bytes.begin() + std::ptrdiff_t(start),
                          bytes.begin() + std::ptrdiff_t(start + info.profileSize));
    format.colorSpace = std::move(space);
}

// Pixel data that the picture keeps in the file's own format, read a chunk at a time. A
// header of a form the writer does not write keeps the file's bytes too, as far as the
// held bound goes, to write them back while the picture is untouched.
Image ReadKeptFormat(HeadReader& head, const Headers& h)
{
    Image image(h.Width(), h.Height(), h.format);
    std::vector<std::uint8_t>& bytes = head.Bytes();
    // Held only where every byte so far is: a header's long unknown rest was read past.
    const bool holdsFile = h.info.size != kInfoSize && bytes.size() == head.Position();
    RecordingSource source(head.Source(), holdsFile ? &bytes : nullptr, HeldLimit(h));
    ByteSource* pixels = &source;
    std::vector<std::uint8_t> early;
    std::optional<MemorySource> buffered;
    if (const auto remaining = source.Remaining()) {
        SkipBytes(source, DataStart(h.dataOffset, h.tableEnd, h.tableEnd + *remaining) - h.tableEnd);
    } else if (h.dataOffset > h.tableEnd) {
        // A pipe or a device tells its length only at its end. What lies between the table
        // and the pixel data is read and dropped, but for as much of it as would be pixel
        // data were the stream to end before the offset, as a file that short would.
        const std::uint64_t gap = h.dataOffset - h.tableEnd;
        AppendUpTo(source, std::min(gap, h.PixelBytes()), early);
        const bool reached =
            early.size() == std::min(gap, h.PixelBytes()) && SkipBytes(source, gap - std::uint64_t(early.size()));
        if (!reached) {
            buffered.emplace(early);
            pixels = &*buffered;
        }
    }
    {
        ChunkedInput in(*pixels, h.PixelBytes());
        ReadUncompressed(in, image);
    }
    if (holdsFile) {
        // The rest of the file, for writing it back as it came.
        SkipBytes(source, HeldLimit(h) + 1);
        KeepProfile(image.Format(), h.info, bytes);
        if (source.Whole())
            image.Format().heldFileBytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    }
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

    const std::uint64_t heldLimit = HeldLimit(h);
    const bool whole = head.TakeRest(heldLimit + 1) <= heldLimit;
    std::vector<std::uint8_t>& bytes = head.Bytes();
    const std::span<const std::uint8_t> data =
        std::span<const std::uint8_t>(bytes).subspan(std::size_t(DataStart(h.dataOffset, h.tableEnd, bytes.size())));
    const ColorTable colors = TableColors(h.format.palette);
    switch (h.kind) {
    case Kind::Rle8:
        DecodeRunLength(data, RunLength::Rle8, colors, image);
        break;
    case Kind::Rle4:
        DecodeRunLength(data, RunLength::Rle4, colors, image);
        break;
    case Kind::Rle24:
        DecodeRunLength(data, RunLength::Rle24, colors, image);
        break;
    case Kind::Huffman:
        ReadHuffman(data, colors, image);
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
            FillPicture(image, colors[0]);
            ReadIndexed(in, image, 2, colors);
        } else {
            ReadTrueColor(in, image, 64);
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
    ByteReader fields(fileHeader, kStreamReadError);
    // "BM", then the file's size and two reserved fields, often wrong in the wild and of no
    // use, then where the pixel data starts.
    fields.Skip(10);
    const Headers headers = ReadHeaders(head, fields.U32());

    if (headers.Width() == 0 || headers.Height() == 0)
        return Image(headers.Width(), headers.Height(), headers.keepsFormat ? headers.format : DisplayFormat());
    return headers.keepsFormat ? ReadKeptFormat(head, headers) : ReadHeld(head, headers, embedded);
}

Image DecodeBmp(std::span<const std::uint8_t> bytes, const EmbeddedDecoder& embedded)
{
    MemorySource source(bytes);
    return DecodeBmp(source, embedded);
}

} // namespace painting::bmp
