#include "Image.h"

#include "Messages.h"
#include "PaintError.h"

#include <algorithm>
#include <cstring>

namespace painting {

Image::Image(int width, int height, PixelFormat format)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), format_(std::move(format)),
      storage_(format_.StorageKind()), codec_(format_.Codec())
{
    if (IsEmpty())
        return;
    std::int64_t count = std::int64_t(width_) * height_;
    if (count > kMaxPixels)
        throw PaintError(kOutOfResources);
    pixels_ = MakeRaster<TColor>(std::size_t(count));
    if (!pixels_)
        throw PaintError(kOutOfResources);
    if (storage_ == Storage::Indexed) {
        indices_ = MakeRaster<std::uint8_t>(std::size_t(count));
        if (!indices_)
            throw PaintError(kOutOfResources);
        nearestCache_ = std::make_unique<NearestCacheEntry[]>(kNearestCacheSize);
        if (IndexColor(0) != clBlack)
            std::fill_n(pixels_.get(), std::size_t(count), IndexColor(0));
    } else if (storage_ == Storage::Masked) {
        // Value 0 decodes to black, which the zeroed pixels already are.
        values_ = MakeRaster<std::uint32_t>(std::size_t(count));
        if (!values_)
            throw PaintError(kOutOfResources);
    }
}

void Image::FillRow(int y, int x1, int x2, TColor color)
{
    if (storage_ == Storage::Masked)
        std::fill(ValueRow(y) + x1, ValueRow(y) + x2, codec_.Encode(color));
    color = Representable(color);
    std::fill(Row(y) + x1, Row(y) + x2, color);
    if (storage_ == Storage::Indexed)
        std::memset(IndexRow(y) + x1, NearestIndex(color), std::size_t(x2 - x1));
}

void Image::KeepValues()
{
    if (storage_ != Storage::Direct || format_.bitsPerPixel != 32)
        return;
    // A plain 32-bit value is blue, green and red in its low three bytes.
    if (!format_.bitFields) {
        format_.masks = kMasks888;
        codec_ = format_.Codec();
    }
    if (!IsEmpty()) {
        const std::size_t count = std::size_t(width_) * std::size_t(height_);
        RasterPtr<std::uint32_t> values = MakeRaster<std::uint32_t>(count);
        if (!values)
            throw PaintError(kOutOfResources);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = codec_.Encode(pixels_[i]);
        values_ = std::move(values);
    }
    format_.spareBitsSet = true;
    storage_ = format_.StorageKind();
}

TColor Image::Representable(TColor color) const
{
    switch (storage_) {
    case Storage::Direct:
        return color;
    case Storage::Indexed:
        return IndexColor(NearestIndex(color));
    case Storage::Masked:
        return codec_.Decode(codec_.Encode(color));
    }
    return color;
}

std::uint8_t Image::NearestIndex(TColor color) const
{
    const auto& palette = format_.palette;
    if (palette.empty())
        return 0;
    NearestCacheEntry* cached = nullptr;
    if (nearestCache_) {
        std::uint32_t hash = std::uint32_t(color) * 2654435761u;
        cached = &nearestCache_[hash >> (32 - kNearestCacheBits)];
        if (cached->color == color)
            return cached->index;
    }
    std::size_t best = 0;
    int bestDistance = 1 << 30;
    // A table may list more colours than the depth can address; only those it can are stored.
    std::size_t entries = std::min<std::size_t>(palette.size(), std::size_t(1) << std::min(format_.bitsPerPixel, 8));
    for (std::size_t i = 0; i < entries; ++i) {
        int dr = RedOf(color) - RedOf(palette[i]);
        int dg = GreenOf(color) - GreenOf(palette[i]);
        int db = BlueOf(color) - BlueOf(palette[i]);
        int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    if (cached)
        *cached = {color, std::uint8_t(best)};
    return std::uint8_t(best);
}

void Image::StoreConverted(int x, int y, TColor color)
{
    if (storage_ == Storage::Indexed) {
        std::uint8_t index = NearestIndex(color);
        IndexRow(y)[x] = index;
        Row(y)[x] = IndexColor(index);
    } else {
        const std::uint32_t value = codec_.Encode(color);
        ValueRow(y)[x] = value;
        Row(y)[x] = codec_.Decode(value);
    }
}

} // namespace painting
