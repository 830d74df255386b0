// Where an encoded file goes, a chunk at a time (kChunkBytes, BmpFormat.h).
#pragma once

#include <cstdint>
#include <span>

namespace painting::bmp {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Told once, before the first write, how many bytes will come in all.
    virtual void Expect(std::uint64_t totalBytes) { (void)totalBytes; }
    // Throws PaintError when the bytes cannot be stored.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

} // namespace painting::bmp
