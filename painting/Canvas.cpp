#include "Canvas.h"

#include "FloodFill.h"

#include <algorithm>

namespace painting {

void Canvas::FloodFill(int x, int y, TColor color)
{
    if (brushStyle_ == BrushStyle::Clear)
        return;
    Rect changed = FloodFillSurface(image_, x, y, color, brushColor_);
    if (!changed.IsEmpty())
        NotifyChanged(changed);
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2)
{
    Image& image = image_;
    Rect area = Rect{x1, y1, x2, y2}.Intersected({0, 0, image.Width(), image.Height()});
    if (area.IsEmpty())
        return;
    for (int y = area.top; y < area.bottom; ++y) {
        bool edgeRow = y == y1 || y == y2 - 1;
        if (edgeRow) {
            image.FillRow(y, area.left, area.right, penColor_);
            continue;
        }
        // Interior between the left and right edges of the outline, clipped to the picture.
        int innerLeft = std::max(x1 + 1, area.left);
        int innerRight = std::min(x2 - 1, area.right);
        if (x1 >= area.left)
            image.SetPixel(x1, y, penColor_);
        if (x2 - 1 < area.right && x2 - 1 != x1)
            image.SetPixel(x2 - 1, y, penColor_);
        if (brushStyle_ == BrushStyle::Solid && innerLeft < innerRight)
            image.FillRow(y, innerLeft, innerRight, brushColor_);
    }
    NotifyChanged(area);
}

} // namespace painting
