// The pixel decoders of BMP files: rows of indices, masked values and true colour, bottom row
// first unless the picture is top-down, and rows of fax codes.
#pragma once

#include "ChunkedInput.h"
#include "ColorTable.h"
#include "Image.h"
#include "MaskCodec.h"

#include <cstdint>
#include <span>

namespace painting::bmp {

// A row cut short by the end of the data decodes as far as whole pixels go, and the rest of
// the picture stays as it was.
void ReadIndexed(ChunkedInput& in, Image& image, int bitCount, const ColorTable& colors);
// 16 and 32-bit values through masks. A masked picture keeps the values themselves; a
// direct bit-field one starts keeping them at the first value with a bit no channel reads.
void ReadMasked(ChunkedInput& in, Image& image, int bitCount, const MaskCodec& codec);
// 24, 32 and 64 bits a pixel.
void ReadTrueColor(ChunkedInput& in, Image& image, int bitCount);
// The uncompressed pixel data of every depth, bit fields with or without alpha included.
void ReadUncompressed(ChunkedInput& in, Image& image);
// Rows of fax codes, bottom row first; white is table entry 0 and black entry 1.
void ReadHuffman(std::span<const std::uint8_t> codes, const ColorTable& colors, Image& image);
void FillPicture(Image& image, TColor color);

} // namespace painting::bmp
