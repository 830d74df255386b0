// Drawing on a picture's image: pixel read and write, surface flood fill and rectangle, with
// the brush and pen colours that stay with the picture between operations. Every change is
// reported to the owner as the rectangle it covers.
#pragma once

#include "Color.h"
#include "Image.h"
#include "Rect.h"

#include <functional>
#include <utility>

namespace painting {

enum class BrushStyle { Solid, Clear };

class Canvas {
public:
    using ChangeListener = std::function<void(const Rect& changed)>;

    Canvas(Image& image, ChangeListener changed) : image_(image), changed_(std::move(changed)) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The pixels drawn on, for operations that work on them directly and then report.
    Image& Content() const { return image_; }
    void NotifyChanged(const Rect& changed) const { changed_(changed); }

    bool Contains(int x, int y) const { return image_.Contains(x, y); }

    // clInvalid for a point outside the picture.
    TColor Pixel(int x, int y) const { return image_.Contains(x, y) ? image_.Pixel(x, y) : clInvalid; }
    // A point outside the picture is left alone.
    void SetPixel(int x, int y, TColor color)
    {
        if (!image_.Contains(x, y))
            return;
        image_.SetPixel(x, y, color);
        NotifyChanged({x, y, x + 1, y + 1});
    }

    // Surface fill: paints with the brush every pixel of `colour` 4-connected to (x, y);
    // nothing when (x, y) is outside or of another colour.
    void FloodFill(int x, int y, TColor color);
    // Outline x1..x2-1, y1..y2-1 in the pen, interior in the brush.
    void Rectangle(int x1, int y1, int x2, int y2);

    TColor BrushColor() const { return brushColor_; }
    // Setting a colour makes a clear brush solid again.
    void SetBrushColor(TColor color)
    {
        brushColor_ = color;
        brushStyle_ = BrushStyle::Solid;
    }
    BrushStyle GetBrushStyle() const { return brushStyle_; }
    void SetBrushStyle(BrushStyle style) { brushStyle_ = style; }
    TColor PenColor() const { return penColor_; }
    void SetPenColor(TColor color) { penColor_ = color; }

private:
    Image& image_;
    ChangeListener changed_;
    TColor brushColor_ = clWhite;
    BrushStyle brushStyle_ = BrushStyle::Solid;
    TColor penColor_ = clBlack;
};

} // namespace painting
