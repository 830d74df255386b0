#include "Bitmap.h"

#include <algorithm>
#include <cstring>

namespace painting {

Bitmap::Bitmap(int width, int height) : Bitmap()
{
    Image white(width, height, DisplayFormat());
    for (int y = 0; y < white.Height(); ++y)
        white.FillRow(y, 0, white.Width(), clWhite);
    Assign(std::move(white));
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

void Bitmap::SetWidth(int width)
{
    if (width != width_)
        Resize(width, height_);
}

void Bitmap::SetHeight(int height)
{
    if (height != height_)
        Resize(width_, height);
}

void Bitmap::Resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    PixelFormat format = image_.Format();
    format.ForgetFileExtras();
    Image resized(width, height, std::move(format));
    if (!resized.IsEmpty()) {
        TColor fill = canvas_.BrushColor();
        int keepWidth = std::min(width, image_.Width());
        int keepHeight = image_.IsEmpty() ? 0 : std::min(height, image_.Height());
        const Storage storage = resized.StorageKind();
        for (int y = 0; y < height; ++y) {
            int from = y < keepHeight ? keepWidth : 0;
            if (from > 0) {
                std::memcpy(resized.Row(y), image_.Row(y), std::size_t(from) * sizeof(TColor));
                if (storage == Storage::Indexed)
                    std::memcpy(resized.IndexRow(y), image_.IndexRow(y), std::size_t(from));
                else if (storage == Storage::Masked)
                    std::memcpy(resized.ValueRow(y), image_.ValueRow(y), std::size_t(from) * sizeof(std::uint32_t));
            }
            if (from < width)
                resized.FillRow(y, from, width, fill);
        }
    }
    image_ = std::move(resized);
    width_ = width;
    height_ = height;
    NotifyChanged({0, 0, width_, height_});
}

void Bitmap::Assign(Image&& image)
{
    image_ = std::move(image);
    width_ = image_.Width();
    height_ = image_.Height();
    NotifyChanged({0, 0, width_, height_});
}

void Bitmap::NotifyChanged(const Rect& changed)
{
    if (listener_)
        listener_(changed);
}

} // namespace painting
