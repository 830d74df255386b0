// One small picture, 3 by 2, stored in every header, depth and compression the reader
// takes, with what each file must decode to. The tests read these and the fuzzer
// starts from them.
#pragma once

#include "BmpBuilder.h"

#include <string>
#include <vector>

namespace bmptest {

using Rows = std::vector<std::vector<painting::TColor>>; // top row first

struct SampleFile {
    std::string name;
    Bytes bytes;
    Rows rows;
    int bitsPerPixel = 0; // as decoded: run-length files become 32-bit pictures
    bool bitFields = false;
    painting::ChannelMasks masks;
    std::vector<painting::TColor> palette; // as decoded: none for a run-length file
    std::uint32_t importantColors = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    bool runLength = false;
};

inline std::vector<painting::TColor> Palette1()
{
    return {painting::RGB(10, 20, 30), painting::RGB(200, 100, 50)};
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

inline constexpr painting::ChannelMasks kMasks565{0xF800, 0x07E0, 0x001F};

struct DepthSample {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::vector<painting::TColor> palette;
    std::optional<painting::ChannelMasks> masks;
    Bytes pixels; // bottom row first, as stored
    Rows rows;
};

inline std::vector<DepthSample> DepthSamples()
{
    using painting::RGB;
    const auto p1 = Palette1();
    const auto p4 = Palette4();
    const auto p8 = Palette8();
    const painting::TColor red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    const painting::TColor white = painting::clWhite, black = painting::clBlack;
    // 24 and 32 bits: values written as 0xRRGGBB; the top byte of 32 bits is ignored.
    const Rows direct = {{red, green, blue}, {RGB(1, 2, 3), white, black}};

    RleCodes rle8;
    rle8.Run(2, 1).Run(1, 200).EndOfLine().Literal({255, 0, 128}).EndOfLine().EndOfPicture();
    RleCodes rle4{true, {}};
    rle4.Run(3, 0x39).EndOfLine().Literal({15, 0, 7}).EndOfLine().EndOfPicture();

    return {
        {"1bit", 1, kRgb, p1, {}, PackRows(1, {{0, 1, 1}, {1, 0, 1}}), {{p1[1], p1[0], p1[1]}, {p1[0], p1[1], p1[1]}}},
        {"4bit", 4, kRgb, p4, {}, PackRows(4, {{3, 9, 12}, {15, 0, 7}}), {{p4[15], p4[0], p4[7]}, {p4[3], p4[9], p4[12]}}},
        {"8bit", 8, kRgb, p8, {}, PackRows(8, {{1, 77, 200}, {255, 0, 128}}), {{p8[255], p8[0], p8[128]}, {p8[1], p8[77], p8[200]}}},
        {"16bit", 16, kRgb, {}, {}, PackRows(16, {{0x7FFF, 0x0000, 0x4210}, {0x7C00, 0x03E0, 0x001F}}),
         {{red, green, blue}, {white, black, RGB(132, 132, 132)}}},
        {"24bit", 24, kRgb, {}, {}, PackRows(24, {{0x010203, 0xFFFFFF, 0x000000}, {0xFF0000, 0x00FF00, 0x0000FF}}), direct},
        {"32bit", 32, kRgb, {}, {}, PackRows(32, {{0xAB010203, 0xABFFFFFF, 0xAB000000}, {0xABFF0000, 0xAB00FF00, 0xAB0000FF}}),
         direct},
        {"8bit_Rle8", 8, kRle8, p8, {}, rle8.bytes, {{p8[255], p8[0], p8[128]}, {p8[1], p8[1], p8[200]}}},
        {"4bit_Rle4", 4, kRle4, p4, {}, rle4.bytes, {{p4[15], p4[0], p4[7]}, {p4[3], p4[9], p4[3]}}},
        {"16bit_BitFields565", 16, kBitFields, {}, kMasks565, PackRows(16, {{0xFFFF, 0x0000, 0x8410}, {0xF800, 0x07E0, 0x001F}}),
         {{red, green, blue}, {white, black, RGB(132, 130, 132)}}},
        {"32bit_BitFields888", 32, kBitFields, {}, painting::kMasks888,
         PackRows(32, {{0xAB010203, 0xABFFFFFF, 0xAB000000}, {0xABFF0000, 0xAB00FF00, 0xAB0000FF}}), direct},
    };
}

struct HeaderKind {
    const char* name;
    std::uint32_t size;
    bool hasCompression; // the core and shortest OS/2 headers end before the field
};

inline std::vector<HeaderKind> HeaderKinds()
{
    return {{"Core12", kCoreHeader, false}, {"Os2Short16", kOs2ShortHeader, false}, {"Info40", kInfoHeader, true},
            {"V2_52", kV2Header, true},     {"V3_56", kV3Header, true},           {"Os2_64", kOs2Header, true},
            {"V4_108", kV4Header, true},    {"V5_124", kV5Header, true}};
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
    s.runLength = depth.compression == kRle8 || depth.compression == kRle4;
    s.bitsPerPixel = s.runLength ? 32 : depth.bitCount;
    s.bitFields = depth.compression == kBitFields;
    s.masks = depth.masks ? *depth.masks : depth.bitCount == 16 ? painting::kMasks555 : painting::ChannelMasks{};
    if (!s.runLength && depth.bitCount <= 8)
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
            if (header.hasCompression || depth.compression == kRgb)
                files.push_back(MakeSample(header, depth));
    return files;
}

} // namespace bmptest
