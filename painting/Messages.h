// The messages the error box shows for the faults the program finds itself, word for word
// as the user reads them. Each is thrown in a PaintError where the fault is found; the
// file layer adds the file's name and the system's reason to the last two.
#pragma once

namespace painting {

// Memory for a picture, a decoder or a save in place could not be had.
inline constexpr const char* kOutOfResources = "Out of system resources";
// A file that is no BMP, or one whose headers or embedded picture cannot be believed.
inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
// A file or stream that ends inside its headers, or a stream that sends nothing.
inline constexpr const char* kStreamReadError = "Stream read error";
// A write that failed: a full disk, a size limit, a reader that went away or stalled.
inline constexpr const char* kStreamWriteError = "Stream write error";
// "<message> "<full path>". <the system's text for the error>"
inline constexpr const char* kCannotOpenFile = "Cannot open file";
inline constexpr const char* kCannotCreateFile = "Cannot create file";

} // namespace painting
