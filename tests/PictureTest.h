// What the window-free picture tests share: a record of change notifications, and
// readable printing of rectangles in failure messages.
#pragma once

#include "Bitmap.h"
#include "Rect.h"

#include <ostream>
#include <vector>

namespace painting {
inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
} // namespace painting

// Every rectangle the bitmap reports as changed, in order.
struct ChangeLog {
    explicit ChangeLog(painting::Bitmap& bitmap)
    {
        bitmap.SetChangeListener([this](const painting::Rect& r) { rects.push_back(r); });
    }
    std::vector<painting::Rect> rects;
};
