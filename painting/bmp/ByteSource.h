// Where a file's bytes come from: read piece by piece, so that a decoder holds only what
// it needs of them at a time; from memory, or from another source that asks between pieces
// whether to go on.
#pragma once

#include "StopRequest.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace painting::bmp {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to into.size() bytes; fewer only where the data ends. Throws PaintError
    // when the data cannot be read.
    virtual std::size_t Read(std::span<std::uint8_t> into) = 0;
    // How many bytes are left, where the source knows it.
    virtual std::optional<std::uint64_t> Remaining() const { return std::nullopt; }
    // A source whose bytes already lie in memory hands them out in place: up to `count`
    // bytes, consumed. Others hand out nothing.
    virtual bool CanBorrow() const { return false; }
    virtual std::span<const std::uint8_t> Borrow(std::size_t count)
    {
        (void)count;
        return {};
    }
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Read(std::span<std::uint8_t> into) override
    {
        const std::span<const std::uint8_t> taken = Borrow(into.size());
        if (!taken.empty())
            std::memcpy(into.data(), taken.data(), taken.size());
        return taken.size();
    }
    std::optional<std::uint64_t> Remaining() const override { return bytes_.size() - position_; }
    bool CanBorrow() const override { return true; }
    std::span<const std::uint8_t> Borrow(std::size_t count) override
    {
        const std::size_t n = std::min(count, bytes_.size() - position_);
        const std::span<const std::uint8_t> taken = bytes_.subspan(position_, n);
        position_ += n;
        return taken;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Another source's bytes, a chunk at a time, each after asking whether to go on: throws
// ReadAbandoned once `stop` says so.
class StoppableSource final : public ByteSource {
public:
    StoppableSource(ByteSource& source, StopRequest stop) : source_(source), stop_(std::move(stop)) {}

    std::size_t Read(std::span<std::uint8_t> into) override
    {
        StopIfAsked(stop_);
        return source_.Read(into);
    }
    std::optional<std::uint64_t> Remaining() const override { return source_.Remaining(); }
    bool CanBorrow() const override { return source_.CanBorrow(); }
    std::span<const std::uint8_t> Borrow(std::size_t count) override
    {
        StopIfAsked(stop_);
        return source_.Borrow(count);
    }

private:
    ByteSource& source_;
    StopRequest stop_;
};

// Up to `count` more of the source's bytes put after `into`'s, fewer where the data ends; a
// piece at a time, so that a length claimed by a short source is never allocated. Returns
// how many came.
inline std::size_t AppendUpTo(ByteSource& source, std::uint64_t count, std::vector<std::uint8_t>& into)
{
    const std::size_t start = into.size();
    std::array<std::uint8_t, 64 * 1024> piece;
    while (into.size() - start < count) {
        const std::size_t n = source.Read(
            {piece.data(), std::size_t(std::min<std::uint64_t>(count - (into.size() - start), piece.size()))});
        if (n == 0)
            break;
        into.insert(into.end(), piece.begin(), piece.begin() + std::ptrdiff_t(n));
    }
    return into.size() - start;
}

// Reads past up to `count` bytes, keeping none; returns how many there were.
inline std::uint64_t SkipUpTo(ByteSource& source, std::uint64_t count)
{
    std::array<std::uint8_t, 64 * 1024> scratch;
    std::uint64_t skipped = 0;
    while (skipped < count) {
        const std::size_t n =
            source.Read({scratch.data(), std::size_t(std::min<std::uint64_t>(count - skipped, scratch.size()))});
        if (n == 0)
            break;
        skipped += n;
    }
    return skipped;
}

} // namespace painting::bmp
