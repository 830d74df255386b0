// PNG and JPEG files of every kind, written with libpng and libjpeg, for the payloads a
// BMP file embeds.
#pragma once

#include "BmpBuilder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace bmptest {

// Samples that reach every value of their depth and differ from their neighbours.
inline unsigned Sample(int x, int y, int channel, unsigned mask)
{
    const unsigned v = unsigned(x * 37 + y * 101 + channel * 53) ^ unsigned((x * y + channel) * 2654435761u >> 7);
    return v & mask;
}

struct PngKind {
    const char* name;
    int color;
    int depth;
    bool interlaced = false;
    bool transparency = false;
};

inline int Channels(int color)
{
    switch (color) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

inline void AppendBytes(png_structp png, png_bytep data, std::size_t size)
{
    auto& out = *static_cast<Bytes*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + size);
}

// Each sample as `sample` gives it; the rows are made one at a time, as they are written,
// so that a large picture costs only its file.
inline Bytes WritePng(const PngKind& kind, int width, int height,
                      unsigned (*sample)(int x, int y, int channel, unsigned mask) = Sample)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "libpng could not write %s\n", kind.name);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    // Past libpng's own default of a million pixels a side too.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.color,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const unsigned mask = (1u << kind.depth) - 1;
    if (kind.color == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(std::size_t(1) << kind.depth);
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = {png_byte(i * 71 + 13), png_byte(255 - i * 29), png_byte(i * 157)};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (kind.transparency) {
            const png_byte alpha[] = {0, 128, 255, 7};
            png_set_tRNS(png, info, alpha, std::min(4, int(palette.size())), nullptr);
        }
    } else if (kind.transparency) {
        png_color_16 key{};
        key.gray = png_uint_16(sample(0, 0, 0, mask));
        key.red = key.gray;
        key.green = png_uint_16(sample(0, 0, 1, mask));
        key.blue = png_uint_16(sample(0, 0, 2, mask));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // Texts and a gamma that a reader must not let change the pixels.
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("drawn for the decoder's test");
    png_set_text(png, info, &text, 1);
    png_set_gAMA(png, info, 1.0 / 1.8);
    png_write_info(png, info);
    const int channels = Channels(kind.color);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    // Every pass of an interlaced picture is given whole rows and takes its own pixels.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), png_byte(0));
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const unsigned v = sample(x, y, c, mask);
                    const std::size_t at = std::size_t(x) * std::size_t(channels) + std::size_t(c);
                    if (kind.depth == 16) {
                        row[2 * at] = png_byte(v >> 8);
                        row[2 * at + 1] = png_byte(v);
                    } else if (kind.depth == 8) {
                        row[at] = png_byte(v);
                    } else {
                        const std::size_t bit = at * std::size_t(kind.depth);
                        row[bit / 8] |= png_byte(v << (8 - kind.depth - bit % 8));
                    }
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct JpegKind {
    const char* name;
    J_COLOR_SPACE input;  // what the samples are
    J_COLOR_SPACE stored; // what the file holds
    int hSampling = 1;    // of the first channel
    int vSampling = 1;
    bool progressive = false;
    bool arithmetic = false;
};

inline Bytes WriteJpeg(const JpegKind& kind, int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.in_color_space = kind.input;
    cinfo.input_components = kind.input == JCS_GRAYSCALE ? 1 : kind.input == JCS_CMYK ? 4 : 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, kind.stored);
    jpeg_set_quality(&cinfo, 85, TRUE);
    cinfo.comp_info[0].h_samp_factor = kind.hSampling;
    cinfo.comp_info[0].v_samp_factor = kind.vSampling;
    cinfo.arith_code = kind.arithmetic;
    if (kind.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < cinfo.input_components; ++c)
                row[std::size_t(x * cinfo.input_components + c)] = JSAMPLE((x * 9 + y * 5 + c * 60) % 256);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

} // namespace bmptest
