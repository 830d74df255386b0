// Reading BMP files: Windows and OS/2 headers, 1 to 32 bits per pixel, bit fields and
// run-length compression.
#pragma once

#include "Image.h"

#include <cstdint>
#include <span>

namespace painting {

inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* kStreamReadError = "Stream read error";

// Zero bytes give an empty picture. Uncompressed and bit-field files keep their depth,
// table, masks and row order in the format; run-length files become 32-bit pictures
// that hold the file's bytes for saving them back unchanged. Throws PaintError.
Image DecodeBmp(std::span<const std::uint8_t> bytes);

} // namespace painting
