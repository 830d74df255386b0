// How a decode through a C library ended: its errors jump out of the library and cannot
// throw through it, so the decode returns one of these and its caller throws.
#pragma once

#include "Messages.h"
#include "PaintError.h"
#include "StopRequest.h"

namespace painting::bmp {

enum class Outcome { Decoded, NotValid, OutOfMemory, Stopped };

// Returns for a whole picture; otherwise throws what the outcome stands for.
inline void ThrowUnlessDecoded(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Decoded:
        return;
    case Outcome::Stopped:
        throw ReadAbandoned();
    case Outcome::OutOfMemory:
        throw PaintError(kOutOfResources);
    case Outcome::NotValid:
        break;
    }
    throw PaintError(kBitmapNotValid);
}

} // namespace painting::bmp
