// Pictures on disk as BMP files.
#pragma once

#include "Bitmap.h"

#include <QString>

// Replaces the picture with the file's. A file that cannot be read or decoded throws
// PaintError and leaves the picture as it was.
void LoadBitmapFile(painting::Bitmap& bitmap, const QString& fileName);

// Writes a new file beside the old one and puts it in place only once all of it is
// written and synced; on any failure the old file stays whole. Throws PaintError.
void SaveBitmapFile(const painting::Bitmap& bitmap, const QString& fileName);
