// Pixels of a picture handed to Qt for drawing.
#pragma once

#include "Image.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QTransform>

// Copies `area` of the image, which lies inside it, to `target` with its top-left at `at`
// (the top-left corner unless given). `target` is a 32-bit Qt image of a format that
// WritesAs0xAARRGGBB accepts, and the area fits in it there.
void CopyToQImage(const painting::Image& image, QRect area, QImage& target, QPoint at = QPoint(0, 0));
// Fills `area` of `target`, which lies inside it, with `color`. `target` is of a format that
// WritesAs0xAARRGGBB accepts.
void FillQImage(QImage& target, QRect area, QRgb color);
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
// The same for a paint event painted with no painter, straight into the image.
QRegion PaintableRegion(const QImage& image, const QRegion& region);
// Where a widget's paint event can paint with no painter: the image its paint device is
// redirected to (QWidget::redirected gives the device and `offset`), when it is a raster
// image of a format WritesAs0xAARRGGBB accepts with no painter active on it; null elsewhere.
// `toDevice` is then the transform a painter on the widget would have: from its logical
// pixels to the image's device pixels, the offset first, then the image's ratio.
QImage* RedirectedImage(QPaintDevice* device, QPoint offset, QTransform& toDevice);
// The device pixels a painter fills for a logical rectangle: those between its edges mapped
// and rounded, so that neighbouring rectangles tile at any ratio.
QRect DeviceEdges(const QTransform& toDevice, const QRect& logical);
// A copy of `area` of the image as a 32-bit Qt image.
QImage ToQImage(const painting::Image& image, QRect area);
QImage ToQImage(const painting::Image& image);
