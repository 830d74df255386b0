// One small picture, 3 by 2, stored in every header, depth and compression the reader
// takes, with what each file must decode to. The tests read these and the fuzzer
// starts from them.
#pragma once

#include "BmpBuilder.h"

#include <array>
#include <string>
#include <vector>

namespace bmptest {

using Rows = std::vector<std::vector<painting::TColor>>; // top row first

struct SampleFile {
    std::string name;
    Bytes bytes;
    Rows rows;
    int bitsPerPixel = 0; // as decoded: kinds the writer does not write become 32-bit pictures
    bool bitFields = false;
    painting::ChannelMasks masks;
    std::vector<painting::TColor> palette; // as decoded: none for a held file
    std::uint32_t importantColors = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    bool held = false; // a kind the writer does not write: the file's bytes, at 32 bits
    // The picture keeps the file's bytes to write them back: a held kind, or any kind in
    // a header of a form the writer does not write.
    bool savedAsRead = false;
};

inline std::vector<painting::TColor> Palette1()
{
    return {painting::RGB(10, 20, 30), painting::RGB(200, 100, 50)};
}
// A 1-bit fax-coded file in an OS/2 2.x header, white and black from Palette1.
inline Bytes FaxFile(int width, int height, const Bytes& codes)
{
    BmpBuilder b;
    b.headerSize = kOs2Header;
    b.width = width;
    b.height = height;
    b.bitCount = 1;
    b.compression = kHuffman;
    b.palette = Palette1();
    b.pixels = codes;
    return b.Build();
}

inline std::vector<painting::TColor> Palette4()
{
    std::vector<painting::TColor> p;
    for (int i = 0; i < 16; ++i)
        p.push_back(painting::RGB(std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i)));
    return p;
}
inline std::vector<painting::TColor> Palette8()
{
    std::vector<painting::TColor> p;
    for (int i = 0; i < 256; ++i)
        p.push_back(painting::RGB(std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)));
    return p;
}

inline std::vector<painting::TColor> Palette2()
{
    return {painting::RGB(250, 0, 0), painting::RGB(0, 250, 0), painting::RGB(0, 0, 250), painting::RGB(9, 8, 7)};
}

inline constexpr painting::ChannelMasks kMasks565{0xF800, 0x07E0, 0x001F};

// Which headers can say a compression: OS/2 2.x headers give 3 and 4 meanings of their own.
enum class Headers { Any, Windows, Os2 };

struct DepthSample {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::vector<painting::TColor> palette;
    std::optional<painting::ChannelMasks> masks;
    Bytes pixels; // bottom row first, as stored
    Rows rows;
    bool held = false;
    Headers headers = Headers::Any;
    std::optional<std::uint32_t> alphaMask = std::nullopt;
};

// Rows of 64-bit pixels, bottom row first: red, green, blue and alpha, 8192 = 1.0.
inline Bytes Rows64(std::initializer_list<std::vector<std::array<std::int16_t, 4>>> rows)
{
    Bytes out;
    LittleEndian le{out};
    for (const auto& row : rows) {
        for (const auto& [r, g, b, a] : row)
            le.U16(std::uint16_t(b)).U16(std::uint16_t(g)).U16(std::uint16_t(r)).U16(std::uint16_t(a));
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

inline std::vector<DepthSample> DepthSamples()
{
    using painting::RGB;
    const auto p1 = Palette1();
    const auto p4 = Palette4();
    const auto p8 = Palette8();
    const painting::TColor red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    const painting::TColor white = painting::clWhite, black = painting::clBlack;
    // 24 and 32 bits: values written as 0xRRGGBB; the top byte of 32 bits is no colour.
    const Rows direct = {{red, green, blue}, {RGB(1, 2, 3), white, black}};

    RleCodes rle8;
    rle8.Run(2, 1).Run(1, 200).EndOfLine().Literal({255, 0, 128}).EndOfLine().EndOfPicture();
    RleCodes rle4{true, {}};
    rle4.Run(3, 0x39).EndOfLine().Literal({15, 0, 7}).EndOfLine().EndOfPicture();
    RleCodes rle24;
    rle24.Literal24({red, green, blue}).EndOfLine().Run24(2, white).Run24(1, RGB(1, 2, 3)).EndOfLine().EndOfPicture();
    const auto p2 = Palette2();
    // White 1, black 2; fill bits; white 0, black 1, white 2.
    const Bytes fax = FaxBits({kFaxEndOfLine, "000111", "11", "0000", kFaxEndOfLine, "00110101", "010", "0111"});
    const painting::TColor grey136 = RGB(136, 136, 136);

    return {
        {"1bit", 1, kRgb, p1, {}, PackRows(1, {{0, 1, 1}, {1, 0, 1}}), {{p1[1], p1[0], p1[1]}, {p1[0], p1[1], p1[1]}}},
        {"4bit",
         4,
         kRgb,
         p4,
         {},
         PackRows(4, {{3, 9, 12}, {15, 0, 7}}),
         {{p4[15], p4[0], p4[7]}, {p4[3], p4[9], p4[12]}}},
        {"8bit",
         8,
         kRgb,
         p8,
         {},
         PackRows(8, {{1, 77, 200}, {255, 0, 128}}),
         {{p8[255], p8[0], p8[128]}, {p8[1], p8[77], p8[200]}}},
        {"16bit",
         16,
         kRgb,
         {},
         {},
         PackRows(16, {{0x7FFF, 0x0000, 0x4210}, {0x7C00, 0x03E0, 0x001F}}),
         {{red, green, blue}, {white, black, RGB(132, 132, 132)}}},
        {"24bit",
         24,
         kRgb,
         {},
         {},
         PackRows(24, {{0x010203, 0xFFFFFF, 0x000000}, {0xFF0000, 0x00FF00, 0x0000FF}}),
         direct},
        {"32bit",
         32,
         kRgb,
         {},
         {},
         PackRows(32, {{0xAB010203, 0xABFFFFFF, 0xAB000000}, {0xABFF0000, 0xAB00FF00, 0xAB0000FF}}),
         direct},
        {"8bit_Rle8", 8, kRle8, p8, {}, rle8.bytes, {{p8[255], p8[0], p8[128]}, {p8[1], p8[1], p8[200]}}},
        {"4bit_Rle4", 4, kRle4, p4, {}, rle4.bytes, {{p4[15], p4[0], p4[7]}, {p4[3], p4[9], p4[3]}}},
        {"16bit_BitFields565",
         16,
         kBitFields,
         {},
         kMasks565,
         PackRows(16, {{0xFFFF, 0x0000, 0x8410}, {0xF800, 0x07E0, 0x001F}}),
         {{red, green, blue}, {white, black, RGB(132, 130, 132)}}},
        {"32bit_BitFields888",
         32,
         kBitFields,
         {},
         painting::kMasks888,
         PackRows(32, {{0xAB010203, 0xABFFFFFF, 0xAB000000}, {0xABFF0000, 0xAB00FF00, 0xAB0000FF}}),
         direct},
        {"2bit",
         2,
         kRgb,
         p2,
         {},
         PackRows(2, {{0, 1, 2}, {3, 2, 1}}),
         {{p2[3], p2[2], p2[1]}, {p2[0], p2[1], p2[2]}},
         true},
        // 0.5 in linear light is 188 in sRGB, 0.2158 is 128; the curve is straight below 0.0031.
        {"64bit",
         64,
         kRgb,
         {},
         {},
         Rows64({{{8192, 0, 0, 8192}, {4096, 4096, 4096, 0}, {1768, -100, 9000, 4096}},
                 {{20, 8192, 0, 8192}, {0, 0, 0, 8192}, {8192, 8192, 8192, -1}}}),
         {{RGB(8, 255, 0), black, white}, {red, RGB(188, 188, 188), RGB(128, 0, 255)}},
         true},
        {"24bit_Rle24",
         24,
         kRle24,
         {},
         {},
         rle24.bytes,
         {{white, white, RGB(1, 2, 3)}, {red, green, blue}},
         true,
         Headers::Os2},
        {"1bit_Huffman", 1, kHuffman, p1, {}, fax, {{p1[1], p1[0], p1[0]}, {p1[0], p1[1], p1[1]}}, true, Headers::Os2},
        {"32bit_AlphaBitFields",
         32,
         kAlphaBitFields,
         {},
         painting::kMasks888,
         PackRows(32, {{0xAB010203, 0x00FFFFFF, 0xFF000000}, {0x80FF0000, 0xAB00FF00, 0xAB0000FF}}),
         direct,
         true,
         Headers::Windows,
         0xFF000000},
        {"16bit_AlphaBitFields4444",
         16,
         kAlphaBitFields,
         {},
         painting::ChannelMasks{0x0F00, 0x00F0, 0x000F},
         PackRows(16, {{0xAF00, 0xA0F0, 0xA00F}, {0x5FFF, 0x5000, 0x5888}}),
         {{white, black, grey136}, {red, green, blue}},
         true,
         Headers::Windows,
         0xF000},
    };
}

struct HeaderKind {
    const char* name;
    std::uint32_t size;
    bool hasCompression; // the core and shortest OS/2 headers end before the field
    bool os2;
};

inline std::vector<HeaderKind> HeaderKinds()
{
    return {{"Core12", kCoreHeader, false, false}, {"Os2Short16", kOs2ShortHeader, false, true},
            {"Info40", kInfoHeader, true, false},  {"V2_52", kV2Header, true, false},
            {"V3_56", kV3Header, true, false},     {"Os2_64", kOs2Header, true, true},
            {"V4_108", kV4Header, true, false},    {"V5_124", kV5Header, true, false}};
}

inline bool CanHold(const HeaderKind& header, const DepthSample& depth)
{
    if (depth.compression == kRgb)
        return true;
    if (!header.hasCompression)
        return false;
    return depth.headers == Headers::Any || (depth.headers == Headers::Os2) == header.os2;
}

inline SampleFile MakeSample(const HeaderKind& header, const DepthSample& depth)
{
    const bool hasInfoFields = header.size >= kInfoHeader;
    BmpBuilder b;
    b.headerSize = header.size;
    b.width = 3;
    b.height = 2;
    b.bitCount = depth.bitCount;
    b.compression = depth.compression;
    b.palette = depth.palette;
    b.masks = depth.masks;
    b.alphaMask = depth.alphaMask;
    b.pixels = depth.pixels;
    if (hasInfoFields) {
        b.xPelsPerMeter = 2835;
        b.yPelsPerMeter = 2834;
        b.colorsImportant = 2;
    }

    SampleFile s;
    s.name = std::string(header.name) + "_" + depth.name;
    s.bytes = b.Build();
    s.rows = depth.rows;
    s.held = depth.held || depth.compression == kRle8 || depth.compression == kRle4;
    s.savedAsRead = s.held || header.size != kInfoHeader;
    s.bitsPerPixel = s.held ? 32 : depth.bitCount;
    s.bitFields = !s.held && depth.compression == kBitFields;
    // A plain 32-bit picture whose pixels set their fourth byte keeps their values, as
    // the low three bytes of 8-8-8.
    if (!s.held)
        s.masks = depth.masks          ? *depth.masks
                : depth.bitCount == 16 ? painting::kMasks555
                : depth.bitCount == 32 ? painting::kMasks888
                                       : painting::ChannelMasks{};
    if (!s.held && depth.bitCount <= 8)
        s.palette = depth.palette;
    if (hasInfoFields) {
        s.importantColors = 2;
        s.xPelsPerMeter = 2835;
        s.yPelsPerMeter = 2834;
    }
    return s;
}

inline std::vector<SampleFile> SampleFiles()
{
    std::vector<SampleFile> files;
    for (const HeaderKind& header : HeaderKinds())
        for (const DepthSample& depth : DepthSamples())
            if (CanHold(header, depth))
                files.push_back(MakeSample(header, depth));
    return files;
}

} // namespace bmptest
