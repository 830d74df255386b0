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

// Draws the PNG into `picture`, a 32-bit picture at least as large, from its top-left
// corner: colours as stored, 16-bit samples rounded to 8 bits, alpha and transparency not
// shown. Only the header, the palette and the image data are read; every other chunk is
// passed over unread. Rows go straight into the picture, interlaced passes combined there,
// so nothing larger than a few rows is allocated. Throws PaintError: "Bitmap image is not
// valid" for a payload that is no PNG or one larger than `picture`, "Out of system
// resources" where memory runs out; ReadAbandoned once `stop` says so.
void DecodePng(std::span<const std::uint8_t> png, Image& picture, const StopRequest& stop = {});

} // namespace painting::bmp
