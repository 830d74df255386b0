// Pictures read from disk as BMP files: opened without ever blocking, read as the decoder
// needs them. Saving is in BitmapSave.h.
#pragma once

#include "Bitmap.h"
#include "FileWork.h"
#include "Image.h"
#include "StopRequest.h"

#include <QString>

#include <chrono>

// How long a pipe or a device may send nothing before what it sent counts as all of it.
inline constexpr std::chrono::milliseconds kStreamIdleLimit{10'000};

// Replaces the picture with the file's. A file that cannot be read or decoded throws
// PaintError and leaves the picture as it was.
void LoadBitmapFile(painting::Bitmap& bitmap, const QString& fileName);
// The file's picture, embedded PNG and JPEG pictures included. A stream is read to its
// end, waiting for its writer up to `streamIdleLimit` at a time; only a regular file of
// length 0 is an empty picture. Throws PaintError, and ReadAbandoned once `stop` says so,
// which a stream's wait asks too. `work`, where given, is told how far the read has got.
painting::Image ReadBitmapFile(const QString& fileName, std::chrono::milliseconds streamIdleLimit = kStreamIdleLimit,
                               const painting::StopRequest& stop = {}, FileWork* work = nullptr);
