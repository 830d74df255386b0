// The picture: an image with its canvas, resized by width and height, told to a listener
// whenever its pixels or size change.
#pragma once

#include "Canvas.h"
#include "Image.h"
#include "Rect.h"

#include <functional>

namespace painting {

class Bitmap {
public:
    using ChangeListener = std::function<void(const Rect& changed)>;

    Bitmap() : image_(0, 0, DisplayFormat()), canvas_(image_, [this](const Rect& changed) { NotifyChanged(changed); })
    {
    }
    // A white picture in the program's own format.
    Bitmap(int width, int height);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsEmpty() const { return image_.IsEmpty(); }

    // Setting a dimension keeps old pixels at their coordinates and fills new ones with
    // the brush colour; 0 empties the picture but the other dimension is remembered.
    void SetWidth(int width);
    void SetHeight(int height);

    // The canvas to draw with. Taking it drops the file's extras, which drawing makes stale:
    // the held bytes of a file of a kind the writer does not write, and the important-colour
    // count.
    painting::Canvas& DrawingCanvas()
    {
        image_.Format().ForgetFileExtras();
        return canvas_;
    }
    const painting::Canvas& DrawingCanvas() const { return canvas_; }

    const Image& Content() const { return image_; }
    // The pixels to write as they are, the file's extras kept; drawing goes through the canvas.
    Image& Content() { return image_; }
    // Takes a loaded image in place of the pixels; the canvas state stays.
    void Assign(Image&& image);

    void SetChangeListener(ChangeListener listener) { listener_ = std::move(listener); }
    void NotifyChanged(const Rect& changed);

private:
    void Resize(int width, int height);

    int width_ = 0;
    int height_ = 0;
    Image image_;
    painting::Canvas canvas_;
    ChangeListener listener_;
};

} // namespace painting
