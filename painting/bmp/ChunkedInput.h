// Pixel data read a chunk at a time (kChunkBytes, BmpFormat.h) into one reused buffer, or
// taken in place from a source that holds it in memory; never more than a set number of
// bytes in all.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace painting::bmp {

class ChunkedInput {
public:
    // The widest pixel, so that a whole one always fits in the buffer.
    static constexpr std::size_t kLargestUnit = 8;

    ChunkedInput(ByteSource& source, std::uint64_t limit) : source_(source), left_(limit)
    {
        if (!source_.CanBorrow()) {
            capacity_ = std::size_t(std::clamp<std::uint64_t>(limit, kLargestUnit, kChunkBytes));
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
        }
    }

    // Up to `count` bytes, consumed: a whole number of `unit`s unless the data ends inside
    // one, and empty once it has ended.
    std::span<const std::uint8_t> Next(std::size_t count, std::size_t unit)
    {
        if (!buffer_) {
            std::size_t n = std::size_t(std::min<std::uint64_t>(count, left_));
            if (n >= unit)
                n -= n % unit;
            const std::span<const std::uint8_t> taken = source_.Borrow(n);
            left_ -= taken.size();
            return taken;
        }
        if (end_ - begin_ < unit)
            Refill();
        std::size_t n = std::min(count, end_ - begin_);
        if (n >= unit)
            n -= n % unit;
        const std::span<const std::uint8_t> taken(buffer_.get() + begin_, n);
        begin_ += n;
        return taken;
    }

    void Skip(std::uint64_t count)
    {
        while (count > 0) {
            const std::size_t n = Next(std::size_t(std::min<std::uint64_t>(count, kChunkBytes)), 1).size();
            if (n == 0)
                return;
            count -= n;
        }
    }

private:
    void Refill()
    {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        while (end_ < capacity_ && left_ > 0) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(capacity_ - end_, left_));
            const std::size_t got = source_.Read({buffer_.get() + end_, want});
            if (got == 0) {
                left_ = 0;
                break;
            }
            end_ += got;
            left_ -= got;
        }
    }

    ByteSource& source_;
    std::uint64_t left_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace painting::bmp
