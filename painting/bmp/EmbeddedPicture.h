// PNG and JPEG pictures embedded in BMP files: the decoder that DecodeBmp is given, which
// hands each payload to the decoder its compression names.
#pragma once

#include "BmpReader.h"
#include "StopRequest.h"

#include <cstdint>
#include <span>

namespace painting::bmp {

// Draws the payload into `picture` from its top-left corner, its colours as stored and
// its alpha not shown (PngDecoder.h, JpegDecoder.h). Throws PaintError: "Bitmap image is
// not valid" for a payload that is no picture of its format or is over its limits, "Out
// of system resources" where the memory to decode it cannot be had; and ReadAbandoned
// once `stop` says so.
void DecodeEmbeddedPicture(EmbeddedFormat format, std::span<const std::uint8_t> payload, Image& picture,
                           const StopRequest& stop = {});

// The decoder for DecodeBmp, asking `stop` as it goes.
EmbeddedDecoder EmbeddedPictureDecoder(StopRequest stop = {});

} // namespace painting::bmp
