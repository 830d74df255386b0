// The BMP format as the reader and the writer share it: header sizes, compression codes,
// the row stride and the pixel layout, and the chunk in which both move pixel data.
#pragma once

#include "Color.h"

#include <cstddef>
#include <cstdint>

namespace painting::bmp {

// The headers as Microsoft documents them (BITMAPFILEHEADER, BITMAPCOREHEADER, BITMAPINFOHEADER,
// BITMAPV4HEADER, BITMAPV5HEADER in wingdi.h), and IBM's OS/2 2.x BITMAPINFOHEADER2.
// Reference: https://learn.microsoft.com/en-us/windows/win32/gdi/bitmap-header-types and the
// page of each structure under https://learn.microsoft.com/en-us/windows/win32/api/wingdi/;
// OS/2: https://www.fileformat.info/format/os2bmp/egff.htm
inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sizes, 3-byte table entries
inline constexpr std::uint32_t kShortInfoSize = 16;     // OS/2 2.x may stop after the bit count
inline constexpr std::uint32_t kInfoSize = 40;          // Windows
inline constexpr std::uint32_t kOs2InfoSize = 64;       // OS/2 2.x: what follows offset 40 is no masks
inline constexpr std::uint32_t kMasksInHeaderSize = 52; // Windows headers from here on hold the masks
inline constexpr std::uint32_t kAlphaInHeaderSize = 56; // and from here on the alpha mask
inline constexpr std::uint32_t kV4InfoSize = 108;       // a colour space, end points and gamma
inline constexpr std::uint32_t kV5InfoSize = 124;       // a rendering intent and an ICC profile
inline constexpr std::uint32_t kLongestHeader = kV5InfoSize;
// Colour space types of the longer headers.
inline constexpr std::uint32_t kSystemColorSpace = 0x57696E20; // "Win ": the system's own
inline constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;  // "MBED"
inline constexpr std::uint32_t kLinkedProfile = 0x4C494E4B;    // "LINK"
// Red, green and blue masks after a 40-byte header.
inline constexpr std::uint32_t kMasksSize = 12;
inline constexpr std::size_t kMaxTableEntries = 256;

// The information header's compression field: BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG,
// BI_PNG and BI_ALPHABITFIELDS in Microsoft's numbering; OS/2 2.x gives 3 and 4 its own meanings.
// Reference: [MS-WMF] 2.1.1.7, Compression Enumeration,
// https://learn.microsoft.com/en-us/openspecs/windows_protocols/ms-wmf/4e588f70-bd92-4a6f-b77f-35d0feaf7a57
inline constexpr std::uint32_t kCompressionNone = 0;
inline constexpr std::uint32_t kCompressionRle8 = 1;
inline constexpr std::uint32_t kCompressionRle4 = 2;
inline constexpr std::uint32_t kCompressionBitFields = 3; // OS/2 2.x: fax Huffman at 1 bit per pixel
inline constexpr std::uint32_t kCompressionJpeg = 4;      // OS/2 2.x: RLE24 at 24 bits per pixel
inline constexpr std::uint32_t kCompressionPng = 5;
inline constexpr std::uint32_t kCompressionAlphaBitFields = 6;

// Pixel data is read and written a chunk at a time: large enough that a read or a write
// costs little per byte, small enough to stay in the cache. No read or write is larger.
inline constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// Every row is padded to a whole number of 32-bit words.
constexpr std::uint64_t RowStride(std::uint64_t width, std::uint64_t bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

// B,G,R,x in memory and 0x00BBGGRR are the same swap of the outer bytes either way; masks and
// shifts so that it vectorises.
constexpr std::uint32_t SwapRedBlue(std::uint32_t v)
{
    return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}
inline TColor FromBgrx(std::uint32_t v)
{
    return TColor(SwapRedBlue(v));
}
inline std::uint32_t ToBgrx(TColor c)
{
    return SwapRedBlue(std::uint32_t(c));
}

} // namespace painting::bmp
