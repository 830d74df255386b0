// Reading BMP files: Windows and OS/2 headers; 1 to 64 bits per pixel; bit fields with
// and without alpha; run-length, fax and embedded PNG or JPEG pixel data.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "EmbeddedHeader.h"
#include "Image.h"

#include <cstdint>
#include <functional>
#include <span>

namespace painting::bmp {

// Draws a PNG or JPEG file held in a BMP file into `picture`, a 32-bit picture of the
// size the BMP's header gives, from its top-left corner. It is called only for a payload
// whose own header names a picture that fits (EmbeddedHeader.h). Throws PaintError when
// the payload is no picture of that format.
using EmbeddedDecoder =
    std::function<void(EmbeddedFormat format, std::span<const std::uint8_t> payload, Image& picture)>;

// No bytes give an empty picture. Uncompressed and bit-field files of 1, 4, 8, 16, 24 and
// 32 bits keep their depth, table, masks and row order in the format; every other kind
// becomes a 32-bit picture that holds the file's bytes for saving them back unchanged.
// The headers are read and checked before any pixel data, and no more pixel data is read
// than the picture needs. Embedded PNG and JPEG files need `embedded`; without it they
// are not valid. Throws PaintError.
Image DecodeBmp(ByteSource& source, const EmbeddedDecoder& embedded = {});
Image DecodeBmp(std::span<const std::uint8_t> bytes, const EmbeddedDecoder& embedded = {});

} // namespace painting::bmp
