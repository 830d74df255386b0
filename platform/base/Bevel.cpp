#include "Bevel.h"

#include <QPainter>
#include <QPalette>

void DrawBevel(QPainter& painter, QRect& r, TBevelCut cut, int width, const QPalette& palette)
{
    if (cut == TBevelCut::bvNone)
        return;
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor& topLeft = cut == TBevelCut::bvRaised ? light : dark;
    const QColor& bottomRight = cut == TBevelCut::bvRaised ? dark : light;
    // Filled one-pixel strips: far cheaper than pen lines, and drawn on every readout change.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}
