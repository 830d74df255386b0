#include "PixelFormat.h"

namespace painting {

Storage PixelFormat::StorageKind() const
{
    if (bitsPerPixel <= 8)
        return Storage::Indexed;
    if (bitsPerPixel == 16)
        return Storage::Masked;
    // A colour gives back its value only where the channels are exactly its bytes and the
    // value sets no other bit.
    if (bitFields && bitsPerPixel == 32 && (spareBitsSet || !Codec().Exact()))
        return Storage::Masked;
    return Storage::Direct;
}

PixelFormat DisplayFormat()
{
    return PixelFormat{};
}

} // namespace painting
