// Reading that can be abandoned part way: a question asked between chunks, the exception
// that ends the read when it says so, and a byte source that asks it.
#pragma once

#include "ByteSource.h"

#include <functional>
#include <stdexcept>

// True once the work is no longer wanted. Called from the thread that does the work.
using StopRequest = std::function<bool()>;

// Thrown where a read is abandoned; no message for the user.
class ReadAbandoned : public std::runtime_error {
public:
    ReadAbandoned() : std::runtime_error("read abandoned") {}
};

inline void StopIfAsked(const StopRequest& stop)
{
    if (stop && stop())
        throw ReadAbandoned();
}

// Another source's bytes, a chunk at a time, each after asking whether to go on.
class StoppableSource final : public painting::ByteSource {
public:
    StoppableSource(painting::ByteSource& source, StopRequest stop) : source_(source), stop_(std::move(stop)) {}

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
    painting::ByteSource& source_;
    StopRequest stop_;
};
