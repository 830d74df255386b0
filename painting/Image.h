// The raster of a picture: its size, its pixels as colour values and the format it keeps.
#pragma once

#include "Color.h"
#include "PixelFormat.h"
#include "RasterMemory.h"

#include <cstddef>
#include <cstdint>

namespace painting {

class Image {
public:
    // Beyond this many pixels a raster is refused before anything is allocated.
    static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

    Image() = default;
    // All pixels zero (entry 0 of a colour table). Throws PaintError when the raster
    // is over the cap or cannot be allocated. A zero dimension gives an empty image.
    Image(int width, int height, PixelFormat format);

    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return width_ == 0 || height_ == 0; }
    bool Contains(int x, int y) const { return unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_); }

    const PixelFormat& Format() const { return format_; }
    PixelFormat& Format() { return format_; }
    Storage StorageKind() const { return storage_; }

    TColor* Row(int y) { return pixels_.get() + std::size_t(y) * std::size_t(width_); }
    const TColor* Row(int y) const { return pixels_.get() + std::size_t(y) * std::size_t(width_); }
    // Colour-table indices; only an indexed image has them.
    std::uint8_t* IndexRow(int y) { return indices_.get() + std::size_t(y) * std::size_t(width_); }
    const std::uint8_t* IndexRow(int y) const { return indices_.get() + std::size_t(y) * std::size_t(width_); }
    // Pixel values as their masks store them; only a masked image has them, and each
    // pixel's colour is what its value decodes to.
    std::uint32_t* ValueRow(int y) { return values_.get() + std::size_t(y) * std::size_t(width_); }
    const std::uint32_t* ValueRow(int y) const { return values_.get() + std::size_t(y) * std::size_t(width_); }

    // The caller keeps (x, y) inside.
    TColor Pixel(int x, int y) const { return Row(y)[x]; }
    void SetPixel(int x, int y, TColor color)
    {
        if (storage_ == Storage::Direct)
            Row(y)[x] = color;
        else
            StoreConverted(x, y, color);
    }
    // Paints pixels x1 .. x2-1 of row y; the caller keeps the span inside.
    void FillRow(int y, int x1, int x2, TColor color);
    // A direct 32-bit image (bit fields or plain) starts keeping each pixel's value: the
    // values of the pixels so far are their colours' encodings. Throws PaintError without
    // the memory.
    void KeepValues();

    // The colour a pixel holds after SetPixel(colour): what the format can store.
    TColor Representable(TColor color) const;
    // The table entry nearest to the colour; an indexed image only.
    std::uint8_t NearestIndex(TColor color) const;
    // The colour an index stands for, by TableColour's rule.
    TColor IndexColor(std::uint8_t index) const { return TableColor(format_.palette, index); }

private:
    void StoreConverted(int x, int y, TColor color);

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_;
    Storage storage_ = Storage::Direct;
    RasterPtr<TColor> pixels_;
    RasterPtr<std::uint8_t> indices_;
    RasterPtr<std::uint32_t> values_;
    MaskCodec codec_;
    // Spraying asks for the nearest table entry thousands of times per stamp.
    struct NearestCacheEntry {
        TColor color = clInvalid;
        std::uint8_t index = 0;
    };
    // The cache is indexed by the top bits of a multiplicative hash.
    static constexpr int kNearestCacheBits = 10;
    static constexpr std::size_t kNearestCacheSize = std::size_t(1) << kNearestCacheBits;
    mutable std::unique_ptr<NearestCacheEntry[]> nearestCache_;
};

} // namespace painting
