// Pictures saved to disk as BMP files, so that a failure never destroys the file that was there.
#pragma once

#include "Bitmap.h"
#include "BitmapFile.h"
#include "FileWork.h"
#include "NewFileRoute.h"

#include <QString>

#include <chrono>

// A file that a plain write could not open is refused with the system's reason, and so
// is a file of the kernel's own file systems (proc, sysfs and the like). Otherwise a new
// file, with the old one's owner, mode and extended attributes, is written and flushed
// beside the old one and put in place only once it is whole, so that on any failure the
// old file stays whole. Where that would change what the file is (its links, an owner or
// attributes it cannot be given) or the folder takes no new file, the file is written in
// place, its new length reserved before a byte of it changes. A stream is written as its
// reader takes it, waiting up to `streamIdleLimit` at a time. Throws PaintError. `work`,
// where given, is told how far the write has got, and a cancel it carries ends the save as
// a failure would, with ReadAbandoned, until the old file has begun to change.
void SaveBitmapFile(const painting::Bitmap& bitmap, const QString& fileName, NewFileRoute route = NewFileRoute::Unnamed,
                    std::chrono::milliseconds streamIdleLimit = kStreamIdleLimit, FileWork* work = nullptr);
