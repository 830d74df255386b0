// Little-endian reading from a byte buffer. Every read checks that its bytes are there;
// running short throws a PaintError with the message the reader was made with.
#pragma once

#include "PaintError.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace painting {

class ByteReader {
public:
    ByteReader(std::span<const std::uint8_t> bytes, const char* shortMessage)
        : bytes_(bytes), shortMessage_(shortMessage)
    {
    }

    std::size_t Remaining() const { return bytes_.size() - position_; }

    std::uint8_t U8()
    {
        Require(1);
        return bytes_[position_++];
    }
    std::uint16_t U16()
    {
        Require(2);
        const std::uint8_t* p = bytes_.data() + position_;
        position_ += 2;
        return std::uint16_t(p[0] | p[1] << 8);
    }
    std::uint32_t U32()
    {
        Require(4);
        const std::uint8_t* p = bytes_.data() + position_;
        position_ += 4;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::int32_t I32() { return std::int32_t(U32()); }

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

private:
    void Require(std::uint64_t count) const
    {
        if (count > Remaining())
            throw PaintError(shortMessage_);
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    const char* shortMessage_;
};

} // namespace painting
