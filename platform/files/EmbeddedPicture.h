// PNG and JPEG files held inside BMP files, drawn through Qt's image readers.
#pragma once

#include "BmpReader.h"

#include <cstdint>
#include <span>

// Draws the payload into `picture` as BmpReader.h's EmbeddedDecoder does; throws PaintError.
void DecodeEmbeddedPicture(painting::EmbeddedFormat format, std::span<const std::uint8_t> payload,
                           painting::Image& picture);
