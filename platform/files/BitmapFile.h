// Pictures on disk as BMP files: opened without ever blocking, read as the decoder needs
// them, and saved so that a failure never destroys the file that was there.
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

// How the new file of a safe replace is made: unnamed until it is whole, or under a hidden
// name of its own, which is what a file system without unnamed files gets.
enum class NewFileRoute { Unnamed, Named };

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
