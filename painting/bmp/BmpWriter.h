// Writing BMP files in the picture's own depth, colour table and masks, in chunks.
#pragma once

#include "Image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace painting {

inline constexpr const char* kStreamWriteError = "Stream write error";

// Where an encoded file goes. Write throws PaintError when the bytes cannot be stored.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Told once, before the first write, how many bytes will come in all.
    virtual void Expect(std::uint64_t totalBytes) { (void)totalBytes; }
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

// The encoder's buffer: no write is larger, so a huge picture is never copied whole.
inline constexpr std::size_t kBmpChunkBytes = std::size_t(1) << 20;

// An empty picture writes nothing; a picture still holding its file's bytes (a kind this
// writer does not write) writes those bytes back; anything else gets a 40-byte header in
// the picture's own format.
void EncodeBmp(const Image& image, ByteSink& sink);
std::vector<std::uint8_t> EncodeBmp(const Image& image);

} // namespace painting
