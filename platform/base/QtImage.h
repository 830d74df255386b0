// Pixels of a picture handed to Qt for drawing.
#pragma once

#include "Image.h"

#include <QImage>
#include <QRect>

// Copies `area` of the image, which lies inside it, to the top-left of `target`, a 32-bit
// Qt image at least that large.
void CopyToQImage(const painting::Image& image, QRect area, QImage& target);
// A copy of `area` of the image as a 32-bit Qt image.
QImage ToQImage(const painting::Image& image, QRect area);
QImage ToQImage(const painting::Image& image);
