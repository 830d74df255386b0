#include "BmpWriter.h"

#include "BmpFormat.h"
#include "PixelFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

namespace painting::bmp {

namespace {

// Every field and pixel is stored little-endian.
void StoreLE16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void StoreLE32(std::uint8_t* p, std::uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Collects bytes in a buffer of its own and hands it to the sink whenever it is full.
class ChunkWriter {
public:
    ChunkWriter(ByteSink& sink, std::size_t capacity)
        : sink_(sink), capacity_(capacity), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity))
    {
    }

    std::size_t Room() const { return capacity_ - used_; }
    std::uint8_t* Cursor() { return buffer_.get() + used_; }
    void Advance(std::size_t count) { used_ += count; }
    void Flush()
    {
        if (used_ > 0)
            sink_.Write({buffer_.get(), used_});
        used_ = 0;
    }

    void U8(std::uint8_t value)
    {
        if (Room() == 0)
            Flush();
        buffer_[used_++] = value;
    }
    void U16(std::uint16_t value)
    {
        U8(std::uint8_t(value));
        U8(std::uint8_t(value >> 8));
    }
    void U32(std::uint32_t value)
    {
        U16(std::uint16_t(value));
        U16(std::uint16_t(value >> 16));
    }
    void Zeros(std::size_t count)
    {
        while (count > 0) {
            if (Room() == 0)
                Flush();
            std::size_t n = std::min(count, Room());
            std::memset(Cursor(), 0, n);
            Advance(n);
            count -= n;
        }
    }

private:
    ByteSink& sink_;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

// Rows go out in groups of whole bytes (8 pixels of 1 bit, 2 of 4 bits, 1 pixel
// otherwise) so that a row wider than the buffer can be split anywhere between groups.
template <std::size_t PixelsPerGroup, std::size_t BytesPerGroup, typename Convert>
void WriteRows(const Image& image, std::uint64_t stride, ChunkWriter& out, Convert convert)
{
    const int width = image.Width();
    const int height = image.Height();
    const bool topDown = image.Format().topDown;
    const std::size_t groups = (std::size_t(width) + PixelsPerGroup - 1) / PixelsPerGroup;
    const std::size_t padding = std::size_t(stride) - groups * BytesPerGroup;
    for (int line = 0; line < height; ++line) {
        const int y = topDown ? line : height - 1 - line;
        std::size_t done = 0;
        while (done < groups) {
            const std::size_t fit = out.Room() / BytesPerGroup;
            if (fit == 0) {
                out.Flush();
                continue;
            }
            const std::size_t n = std::min(fit, groups - done);
            const int x0 = int(done * PixelsPerGroup);
            const int x1 = int(std::min<std::size_t>((done + n) * PixelsPerGroup, std::size_t(width)));
            convert(y, x0, x1, out.Cursor());
            out.Advance(n * BytesPerGroup);
            done += n;
        }
        out.Zeros(padding);
    }
}

void WritePixels(const Image& image, int bitCount, const ChannelMasks& masks, std::uint64_t stride, ChunkWriter& out)
{
    switch (bitCount) {
    case 1:
        WriteRows<8, 1>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
            const std::uint8_t* indices = image.IndexRow(y);
            for (int x = x0; x < x1; x += 8) {
                std::uint8_t byte = 0;
                for (int k = 0; k < 8 && x + k < x1; ++k)
                    byte |= std::uint8_t((indices[x + k] & 1) << (7 - k));
                *p++ = byte;
            }
        });
        return;
    case 4:
        WriteRows<2, 1>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
            const std::uint8_t* indices = image.IndexRow(y);
            for (int x = x0; x < x1; x += 2) {
                std::uint8_t byte = std::uint8_t((indices[x] & 15) << 4);
                if (x + 1 < x1)
                    byte |= indices[x + 1] & 15;
                *p++ = byte;
            }
        });
        return;
    case 8:
        WriteRows<1, 1>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
            std::memcpy(p, image.IndexRow(y) + x0, std::size_t(x1 - x0));
        });
        return;
    case 16:
        WriteRows<1, 2>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
            const std::uint32_t* values = image.ValueRow(y);
            for (int x = x0; x < x1; ++x, p += 2)
                StoreLE16(p, values[x]);
        });
        return;
    case 24:
        WriteRows<1, 3>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
            const TColor* pixels = image.Row(y);
            for (int x = x0; x < x1; ++x, p += 3) {
                p[0] = BlueOf(pixels[x]);
                p[1] = GreenOf(pixels[x]);
                p[2] = RedOf(pixels[x]);
            }
        });
        return;
    default:
        break;
    }
    if (image.StorageKind() == Storage::Masked) {
        WriteRows<1, 4>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
            const std::uint32_t* values = image.ValueRow(y);
            for (int x = x0; x < x1; ++x, p += 4)
                StoreLE32(p, values[x]);
        });
        return;
    }
    if (masks == kMasks888) {
        WriteRows<1, 4>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
            const TColor* pixels = image.Row(y) + x0;
            const int n = x1 - x0;
            for (int i = 0; i < n; ++i)
                StoreLE32(p + 4 * i, ToBgrx(pixels[i]));
        });
        return;
    }
    // Masks that hold every colour, in another layout.
    const MaskEncoder encode(MaskCodec(masks, 32));
    WriteRows<1, 4>(image, stride, out, [&](int y, int x0, int x1, std::uint8_t* p) {
        const TColor* pixels = image.Row(y);
        for (int x = x0; x < x1; ++x, p += 4)
            StoreLE32(p, encode(pixels[x]));
    });
}

bool IsWritableDepth(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    void Expect(std::uint64_t totalBytes) override { bytes_.reserve(std::size_t(totalBytes)); }
    void Write(std::span<const std::uint8_t> bytes) override
    {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

} // namespace

void EncodeBmp(const Image& image, ByteSink& sink)
{
    if (image.IsEmpty())
        return;
    const PixelFormat& format = image.Format();
    if (format.heldFileBytes) {
        sink.Expect(format.heldFileBytes->size());
        sink.Write(*format.heldFileBytes);
        return;
    }

    assert(IsWritableDepth(format.bitsPerPixel));
    const int bitCount = IsWritableDepth(format.bitsPerPixel) ? format.bitsPerPixel : 32;
    const bool indexed = bitCount <= 8;
    const bool bitFields = format.bitFields && (bitCount == 16 || bitCount == 32);
    // Without bit fields, 16-bit values go out as they are (5-5-5) and 32-bit pixels plain.
    const ChannelMasks masks = bitFields ? format.masks : kMasks888;
    // An indexed file needs a table to be read back as one; black stands in for none.
    const std::size_t tableEntries = indexed ? std::clamp<std::size_t>(format.palette.size(), 1, kMaxTableEntries) : 0;

    // What the file declared that changes how other programs read it is written again:
    // a colour space or profile in the form of its own header, an alpha mask in the first
    // documented header that holds one. Anything else gets the 40-byte header.
    const ColorSpace* space = format.colorSpace.get();
    const bool alpha = bitFields && masks.alpha != 0;
    const std::uint32_t infoSize = space ? space->headerSize : alpha ? kV4InfoSize : kInfoSize;
    const bool masksInHeader = infoSize > kInfoSize;
    const std::vector<std::uint8_t> noProfile;
    const std::vector<std::uint8_t>& profile = space && infoSize >= kV5InfoSize ? space->profile : noProfile;

    const std::uint64_t stride = RowStride(std::uint64_t(image.Width()), std::uint64_t(bitCount));
    const std::uint64_t imageSize = stride * std::uint64_t(image.Height());
    const std::uint32_t headerSize =
        infoSize + (bitFields && !masksInHeader ? kMasksSize : 0) + std::uint32_t(4 * tableEntries);
    const std::uint64_t fileSize = kFileHeaderSize + headerSize + imageSize + profile.size();
    sink.Expect(fileSize);

    ChunkWriter out(sink, std::size_t(std::min<std::uint64_t>(fileSize, kChunkBytes)));
    // File header.
    out.U8('B');
    out.U8('M');
    out.U32(std::uint32_t(fileSize));
    out.U16(0);                            // reserved
    out.U16(0);                            // reserved
    out.U32(kFileHeaderSize + headerSize); // data offset
    // Information header.
    out.U32(infoSize);
    out.U32(std::uint32_t(image.Width()));
    out.U32(std::uint32_t(format.topDown ? -image.Height() : image.Height()));
    out.U16(1); // planes
    out.U16(std::uint16_t(bitCount));
    out.U32(bitFields ? kCompressionBitFields : kCompressionNone);
    out.U32(std::uint32_t(imageSize));
    out.U32(std::uint32_t(format.xPelsPerMeter));
    out.U32(std::uint32_t(format.yPelsPerMeter));
    out.U32(std::uint32_t(tableEntries)); // colours used
    out.U32(format.importantColors);
    if (bitFields) {
        out.U32(masks.red);
        out.U32(masks.green);
        out.U32(masks.blue);
        if (masksInHeader)
            out.U32(masks.alpha);
    } else if (masksInHeader) {
        out.Zeros(16);
    }
    if (masksInHeader) {
        out.U32(space ? space->type : kSystemColorSpace);
        for (std::size_t i = 0; i < 48; ++i)
            out.U8(space ? space->endpointsAndGamma[i] : 0);
    }
    if (infoSize >= kV5InfoSize) {
        out.U32(space->intent);
        // The profile follows the pixel data; its place counts from this header's start.
        out.U32(profile.empty() ? 0 : std::uint32_t(headerSize + imageSize));
        out.U32(std::uint32_t(profile.size()));
        out.U32(0); // reserved
    }
    for (std::size_t i = 0; i < tableEntries; ++i) {
        const TColor color = TableColor(format.palette, i);
        out.U8(BlueOf(color));
        out.U8(GreenOf(color));
        out.U8(RedOf(color));
        out.U8(0);
    }
    WritePixels(image, bitCount, masks, stride, out);
    out.Flush();
    if (!profile.empty())
        sink.Write(profile);
}

std::vector<std::uint8_t> EncodeBmp(const Image& image)
{
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes);
    EncodeBmp(image, sink);
    return bytes;
}

} // namespace painting::bmp
