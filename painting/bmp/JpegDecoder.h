// JPEG pictures held in BMP files, decoded with libjpeg-turbo straight into the picture's
// raster under a memory bound and a work budget of our own.
#pragma once

#include "Image.h"
#include "StopRequest.h"

#include <cstdint>
#include <span>

namespace painting::bmp {

// What libjpeg may allocate for one picture, most of it the coefficients that a picture
// of several scans keeps until its last scan: those of a 4096 x 4096 colour picture
// without subsampling fit.
inline constexpr long kJpegMemoryBytes = long(112) << 20;

// The work the scans of one picture may cost, in blocks of 8 x 8 samples decoded, where a
// Huffman-coded block counts 1 and an arithmetic-coded one kArithmeticBlockCost: a Huffman
// decoder passes over a block the file has no data for almost for free, but an arithmetic
// decoder spends the same on it whether or not the file has data. The budget is
// kJpegPassesPerBlock for each block of the frame, and kJpegFreeWork besides for small
// pictures of many scans. libjpeg's own progressions make 4 to 6 passes over each block;
// a picture built to make hundreds stops once it has spent its budget, which with at most
// the blocks kJpegMemoryBytes holds takes about a second.
inline constexpr std::uint64_t kArithmeticBlockCost = 16;
inline constexpr std::uint64_t kJpegPassesPerBlock = 6 * kArithmeticBlockCost;
inline constexpr std::uint64_t kJpegFreeWork = std::uint64_t(1) << 25;

// Draws the JPEG into `picture`, a 32-bit picture at least as large, from its top-left
// corner, as libjpeg's accurate decoding gives it: grey, colour, and CMYK as Adobe stores
// it (inverted). Its frame is checked against `picture` before anything is decoded.
// Throws PaintError: "Bitmap image is not valid" for a payload that is no JPEG, one larger
// than `picture` or over its work budget; "Out of system resources" where memory runs out
// or the decoding would need more than kJpegMemoryBytes; ReadAbandoned once `stop` says so.
void DecodeJpeg(std::span<const std::uint8_t> jpeg, Image& picture, const StopRequest& stop = {});

} // namespace painting::bmp
