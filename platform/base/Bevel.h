// The one-pixel raised and lowered edges of panels and status panels.
#pragma once

#include <QRect>

class QPainter;
class QPalette;

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// Draws `width` rings of the bevel just inside `r` and shrinks `r` to what is left inside.
void DrawBevel(QPainter& painter, QRect& r, TBevelCut cut, int width, const QPalette& palette);
