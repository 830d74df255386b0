// Pixels of a picture handed to Qt for drawing.
#pragma once

#include "Image.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

// Copies `area` of the image, which lies inside it, to `target` with its top-left at `at`
// (the top-left corner unless given). `target` is a 32-bit Qt image of a format that
// WritesAs0xAARRGGBB accepts, and the area fits in it there.
void CopyToQImage(const painting::Image& image, QRect area, QImage& target, QPoint at = QPoint(0, 0));
// Whether CopyToQImage can write an image of this format: one whose pixels are 0xAARRGGBB
// words, which it writes opaque.
bool WritesAs0xAARRGGBB(QImage::Format format);
// The image a painter writes its pixels to where they can be written straight into it as
// well: the raster engine's own image (a window's backing store), with no clip, opacity or
// composition of the painter's to honour. Null elsewhere (a pixmap, another engine).
QImage* PaintedImage(QPainter& painter);
// The part of `region` (in the painter's image, its device pixels) that the painter may paint:
// within the image and the system's clip of the paint event.
QRegion PaintableRegion(QPainter& painter, const QImage& image, const QRegion& region);
// A copy of `area` of the image as a 32-bit Qt image.
QImage ToQImage(const painting::Image& image, QRect area);
QImage ToQImage(const painting::Image& image);
