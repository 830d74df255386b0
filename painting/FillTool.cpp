#include "FillTool.h"

namespace painting {

void FillAt(Canvas& canvas, int x, int y, TColor chosen)
{
    canvas.SetBrushColor(chosen);
    const TColor target = canvas.Pixel(x, y);
    canvas.FloodFill(x, y, target);
}

} // namespace painting
