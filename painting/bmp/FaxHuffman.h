// The one-dimensional modified Huffman code of fax machines, as 1-bit BMP files may use
// it: every row follows an end-of-line code and is runs of white and black in turn,
// starting with white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace painting::bmp {

class FaxRowDecoder {
public:
    explicit FaxRowDecoder(std::span<const std::uint8_t> codes) : codes_(codes) {}

    // Writes the next row's pixels, 0 for white and 1 for black, as far as its codes go.
    // False when the data ends or a code is not one: that row is then left unfinished and
    // no row follows.
    bool NextRow(std::uint8_t* pixels, int width);

private:
    std::uint32_t Peek(int count) const;
    int BitAt(std::size_t bit) const { return codes_[bit >> 3] >> (7 - (bit & 7)) & 1; }
    std::size_t BitsLeft() const { return codes_.size() * 8 - bit_; }
    bool SkipEndOfLine();

    std::span<const std::uint8_t> codes_;
    std::size_t bit_ = 0; // most significant bit of each byte first
};

} // namespace painting::bmp
