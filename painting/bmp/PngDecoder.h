// PNG pictures held in BMP files, decoded with libpng straight into the picture's raster
// under limits of our own.
#pragma once

#include "Image.h"
#include "StopRequest.h"

#include <cstdint>
#include <span>

namespace painting::bmp {

// No chunk of a PNG allocates more than this: the picture needs only its palette.
inline constexpr std::size_t kPngChunkBytes = std::size_t(64) << 10;

// Nor does libpng allocate more than this at once. Its largest allocations are the two
// rows it keeps while it decodes, at up to 8 bytes a pixel as it expands them: rows of up
// to 4 Mi pixels of 16-bit colour, or 8 Mi of 8-bit, fit. A wider picture, which the BMP
// may claim from a few bytes (2^28 pixels in one row), would have libpng allocate and
// clear gigabytes before the first byte of its image data is read.
inline constexpr std::size_t kPngAllocationBytes = std::size_t(32) << 20;

// Draws the PNG into `picture`, a 32-bit picture at least as large, from its top-left
// corner: colours as stored, 16-bit samples rounded to 8 bits, alpha and transparency not
// shown. Only the header, the palette and the image data are read; every other chunk is
// passed over unread. Rows go straight into the picture, interlaced passes combined there,
// so nothing larger than a few rows is allocated. Throws PaintError: "Bitmap image is not
// valid" for a payload that is no PNG or one larger than `picture`, "Out of system
// resources" where memory runs out or a row would need more than kPngAllocationBytes;
// ReadAbandoned once `stop` says so.
void DecodePng(std::span<const std::uint8_t> png, Image& picture, const StopRequest& stop = {});

} // namespace painting::bmp
