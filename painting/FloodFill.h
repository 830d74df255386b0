// Surface flood fill over 4-connected pixels, as a span fill with an explicit work list.
#pragma once

#include "Color.h"
#include "Image.h"
#include "Rect.h"

namespace painting {

// Paints every pixel of colour `target` 4-connected to (x, y) with `fill` (as the image
// can store it) and returns the rectangle it changed. Nothing happens when (x, y) is
// outside, is not `target`, or when `fill` would store as `target` itself.
Rect FloodFillSurface(Image& image, int x, int y, TColor target, TColor fill);

} // namespace painting
