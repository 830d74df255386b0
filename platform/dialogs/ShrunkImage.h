// A picture as a Qt image no larger than a given side either way, each pixel of a shrunk one
// the average of the block of pixels it stands for.
#pragma once

#include "StopRequest.h"

#include "Image.h"

#include <QImage>

// A null image for an empty picture or one there is no memory for. Throws ReadAbandoned
// once `stop` says so.
QImage ShrunkImage(const painting::Image& image, int largestSide, const painting::StopRequest& stop = {});
