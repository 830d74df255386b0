// What the window-free picture tests share: a record of change notifications, every pixel
// of a picture in one list, and readable printing of rectangles in failure messages.
#pragma once

#include "Bitmap.h"
#include "Color.h"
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

// Every pixel of the picture, row by row from the top.
inline std::vector<painting::TColor> Pixels(const painting::Bitmap& bitmap)
{
    std::vector<painting::TColor> out;
    const painting::Image& image = bitmap.Content();
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            out.push_back(image.Pixel(x, y));
    return out;
}
