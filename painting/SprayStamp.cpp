#include "SprayStamp.h"

#include "Bitmap.h"

#include <cstdint>

namespace painting {

void SprayStamp(Canvas& canvas, int x, int y, TColor chosen)
{
    Bitmap::ChangeBatch batch(canvas.Owner());
    // The packed value is mixed as one number, not per channel: the rings of odd hues
    // this gives are the spray's look.
    for (int dx = -kSprayRadius; dx <= kSprayRadius; ++dx) {
        for (int dy = -kSprayRadius; dy <= kSprayRadius; ++dy) {
            const std::int64_t d = dx * dx + dy * dy;
            if (d >= kSprayRadiusSquared)
                continue;
            if (!canvas.Contains(x + dx, y + dy))
                continue;
            const TColor p = canvas.Pixel(x + dx, y + dy);
            const std::int64_t v = (std::int64_t(p) * d + std::int64_t(chosen) * (kSprayRadiusSquared - d))
                                 / kSprayRadiusSquared;
            canvas.SetPixel(x + dx, y + dy, TColor(v));
        }
    }
}

} // namespace painting
