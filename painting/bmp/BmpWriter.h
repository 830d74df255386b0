// Writing BMP files in the picture's own depth, colour table and masks, in chunks.
#pragma once

#include "ByteSink.h"
#include "Image.h"

#include <cstdint>
#include <vector>

namespace painting::bmp {

// An empty picture writes nothing; a picture still holding its file's bytes (a kind this
// writer does not write) writes those bytes back; anything else gets a 40-byte header in
// the picture's own format. No write to the sink is larger than kChunkBytes (BmpFormat.h)
// but the held bytes and the profile, which go out in one.
void EncodeBmp(const Image& image, ByteSink& sink);
std::vector<std::uint8_t> EncodeBmp(const Image& image);

} // namespace painting::bmp
