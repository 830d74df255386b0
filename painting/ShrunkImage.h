// A picture made no larger than a given side either way, for a preview: each pixel of a
// shrunk one the average of the block of pixels it stands for.
#pragma once

#include "Image.h"
#include "StopRequest.h"

namespace painting {

// The picture itself where it is no larger; otherwise a 32-bit picture of blocks of the
// same size, as large as they need to be. Throws PaintError when there is no memory for
// it, and ReadAbandoned once `stop` says so.
Image ShrunkImage(Image image, int largestSide, const StopRequest& stop = {});

} // namespace painting
