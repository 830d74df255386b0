// Work that can be abandoned part way (a read, a preview): a question asked between pieces
// of it, and the exception that ends the work when it says so.
#pragma once

#include <functional>
#include <stdexcept>

namespace painting {

// True once the work is no longer wanted. Called from the thread that does the work.
using StopRequest = std::function<bool()>;

// Thrown where the work is abandoned; no message for the user.
class ReadAbandoned : public std::runtime_error {
public:
    ReadAbandoned() : std::runtime_error("read abandoned") {}
};

inline void StopIfAsked(const StopRequest& stop)
{
    if (stop && stop())
        throw ReadAbandoned();
}

} // namespace painting
