// Pictures on disk as BMP files: opened without ever blocking, read as the decoder needs
// them, and saved so that a failure never destroys the file that was there.
#pragma once

#include "Bitmap.h"
#include "BmpReader.h"
#include "EmbeddedPicture.h"

#include <QString>

#include <chrono>

// Replaces the picture with the file's. A file that cannot be read or decoded throws
// PaintError and leaves the picture as it was.
void LoadBitmapFile(painting::Bitmap& bitmap, const QString& fileName);
// The file's picture, embedded PNG and JPEG pictures included. Throws PaintError.
inline constexpr std::chrono::milliseconds kStreamIdleLimit{10'000};
painting::Image ReadBitmapFile(const QString& fileName, std::chrono::milliseconds streamIdleLimit = kStreamIdleLimit);

// Writes a new file beside an existing one and puts it in place only once all of it is
// written and flushed, so that on any failure the old file stays whole. Where that would
// change what the file is (its links, owner, group or extended attributes) or the folder
// takes no new file, the file is written in place as a plain save would. Throws PaintError.
enum class NewFileRoute { Unnamed, Named };
void SaveBitmapFile(const painting::Bitmap& bitmap, const QString& fileName, NewFileRoute route = NewFileRoute::Unnamed);
