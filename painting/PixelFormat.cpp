#include "PixelFormat.h"

namespace painting {

Storage PixelFormat::StorageKind() const
{
    if (bitsPerPixel <= 8)
        return Storage::Indexed;
    if (bitsPerPixel == 16)
        return Storage::Masked;
    // A colour gives back its value only where the channels are exactly its bytes and the
    // value sets no other bit; a plain 32-bit picture's fourth byte is such a bit.
    // A declared alpha is each pixel's own until it is painted.
    if (bitsPerPixel == 32 && (spareBitsSet || (bitFields && (!Codec().Exact() || masks.alpha != 0))))
        return Storage::Masked;
    return Storage::Direct;
}

PixelFormat DisplayFormat()
{
    return PixelFormat{};
}

} // namespace painting
