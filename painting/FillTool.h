// The fill tool: floods the region of like-coloured pixels around a point.
#pragma once

#include "Canvas.h"
#include "Color.h"

namespace painting {

void FillAt(Canvas& canvas, int x, int y, TColor chosen);

} // namespace painting
