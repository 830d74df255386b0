#include "PixelFormat.h"

namespace painting {

Storage PixelFormat::StorageKind() const
{
    if (bitsPerPixel <= 8)
        return Storage::Indexed;
    if (bitsPerPixel == 16)
        return Storage::Masked;
    if (bitFields && bitsPerPixel == 32 && !Codec().Lossless())
        return Storage::Masked;
    return Storage::Direct;
}

PixelFormat DisplayFormat()
{
    return PixelFormat{};
}

} // namespace painting
