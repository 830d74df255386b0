// Drawing on a bitmap: pixel read and write, surface flood fill and rectangle,
// with the brush and pen colours that stay with the bitmap between operations.
#pragma once

#include "Color.h"

namespace painting {

class Bitmap;

enum class BrushStyle { Solid, Clear };

class Canvas {
public:
    explicit Canvas(Bitmap& bitmap) : bitmap_(bitmap) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Bitmap& Owner() const { return bitmap_; }
    bool Contains(int x, int y) const;

    // clInvalid for a point outside the picture.
    TColor Pixel(int x, int y) const;
    // A point outside the picture is left alone.
    void SetPixel(int x, int y, TColor colour);

    // Surface fill: paints with the brush every pixel of `colour` 4-connected to (x, y);
    // nothing when (x, y) is outside or of another colour.
    void FloodFill(int x, int y, TColor colour);
    // Outline x1..x2-1, y1..y2-1 in the pen, interior in the brush.
    void Rectangle(int x1, int y1, int x2, int y2);

    TColor BrushColor() const { return brushColor_; }
    // Setting a colour makes a clear brush solid again.
    void SetBrushColor(TColor colour)
    {
        brushColor_ = colour;
        brushStyle_ = BrushStyle::Solid;
    }
    BrushStyle GetBrushStyle() const { return brushStyle_; }
    void SetBrushStyle(BrushStyle style) { brushStyle_ = style; }
    TColor PenColor() const { return penColor_; }
    void SetPenColor(TColor colour) { penColor_ = colour; }

private:
    Bitmap& bitmap_;
    TColor brushColor_ = clWhite;
    BrushStyle brushStyle_ = BrushStyle::Solid;
    TColor penColor_ = clBlack;
};

} // namespace painting
