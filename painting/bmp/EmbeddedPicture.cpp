#include "EmbeddedPicture.h"

#include "JpegDecoder.h"
#include "PngDecoder.h"

namespace painting::bmp {

void DecodeEmbeddedPicture(EmbeddedFormat format, std::span<const std::uint8_t> payload, Image& picture,
                           const StopRequest& stop)
{
    if (format == EmbeddedFormat::Png)
        DecodePng(payload, picture, stop);
    else
        DecodeJpeg(payload, picture, stop);
}

EmbeddedDecoder EmbeddedPictureDecoder(StopRequest stop)
{
    return [stop = std::move(stop)](EmbeddedFormat format, std::span<const std::uint8_t> payload, Image& picture) {
        DecodeEmbeddedPicture(format, payload, picture, stop);
    };
}

} // namespace painting::bmp
