// Numbers from a file's bytes. Every field the codec reads goes through a ByteReader, which
// checks that its bytes are there: little-endian as BMP stores them, big-endian as PNG and
// JPEG do. Running short throws a PaintError with the message the reader was made with.
#pragma once

#include "PaintError.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace painting::bmp {

enum class ByteOrder { Little, Big };

// The loads the reader is built on, for rows of pixels whose length the chunked input has
// already made whole (BmpPixels.cpp): checked once a row piece, not once a pixel, so that
// the loops over them vectorise.
inline std::uint16_t LoadLE16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}
inline std::uint32_t LoadLE32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}
inline std::uint16_t LoadBE16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p)
{
    return std::uint32_t(LoadBE16(p)) << 16 | LoadBE16(p + 2);
}

class ByteReader {
public:
    ByteReader(std::span<const std::uint8_t> bytes, const char* shortMessage, ByteOrder order = ByteOrder::Little)
        : bytes_(bytes), shortMessage_(shortMessage), order_(order)
    {
    }

    std::size_t Remaining() const { return bytes_.size() - position_; }
    bool AtEnd() const { return position_ == bytes_.size(); }

    std::uint8_t U8()
    {
        Require(1);
        return bytes_[position_++];
    }
    std::uint16_t U16()
    {
        const std::uint8_t* p = Advance(2);
        return order_ == ByteOrder::Little ? LoadLE16(p) : LoadBE16(p);
    }
    std::uint32_t U32()
    {
        const std::uint8_t* p = Advance(4);
        return order_ == ByteOrder::Little ? LoadLE32(p) : LoadBE32(p);
    }
    std::int32_t I32() { return std::int32_t(U32()); }
    // The next `count` bytes as they are.
    std::span<const std::uint8_t> Bytes(std::size_t count)
    {
        Require(count);
        const std::span<const std::uint8_t> taken = bytes_.subspan(position_, count);
        position_ += count;
        return taken;
    }

    void Skip(std::uint64_t count)
    {
        Require(count);
        position_ += std::size_t(count);
    }

    // For data that may end early without being an error: these never throw.
    std::span<const std::uint8_t> TakeUpTo(std::uint64_t count)
    {
        std::size_t n = count < Remaining() ? std::size_t(count) : Remaining();
        std::span<const std::uint8_t> taken = bytes_.subspan(position_, n);
        position_ += n;
        return taken;
    }
    bool TryU8(std::uint8_t& value)
    {
        if (position_ >= bytes_.size())
            return false;
        value = bytes_[position_++];
        return true;
    }
    // What is left, not consumed.
    std::span<const std::uint8_t> Rest() const { return bytes_.subspan(position_); }

private:
    void Require(std::uint64_t count) const
    {
        if (count > Remaining())
            throw PaintError(shortMessage_);
    }
    const std::uint8_t* Advance(std::size_t count)
    {
        Require(count);
        const std::uint8_t* p = bytes_.data() + position_;
        position_ += count;
        return p;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    const char* shortMessage_;
    ByteOrder order_;
};

} // namespace painting::bmp
