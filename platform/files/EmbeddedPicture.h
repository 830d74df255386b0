// PNG and JPEG pictures embedded in BMP files, drawn with Qt's own PNG and JPEG readers
// and nothing else, a read that can be abandoned between chunks.
#pragma once

#include "StopRequest.h"

#include "BmpReader.h"

#include <cstdint>
#include <span>

// Draws the payload into `picture` from its top-left corner, its colours as stored and
// its alpha not shown. Throws PaintError: "Bitmap image is not valid" for a payload that
// is no picture of its format, "Out of system resources" where the memory to decode it
// cannot be had; and ReadAbandoned once `stop` says so.
void DecodeEmbeddedPicture(painting::EmbeddedFormat format, std::span<const std::uint8_t> payload,
                           painting::Image& picture, const StopRequest& stop = {});

// The decoder for DecodeBmp, asking `stop` as it goes.
painting::EmbeddedDecoder EmbeddedPictureDecoder(StopRequest stop);
