#include "PngDecoder.h"

#include "DecodeOutcome.h"
#include "Messages.h"
#include "PaintError.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace painting::bmp {

namespace {

// Rows decoded between two questions whether to go on; the reads ask too, every 8 KB.
constexpr int kRowsBetweenStops = 16;

struct PngInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    const StopRequest* stop = nullptr;
    bool stopped = false;
    bool outOfMemory = false;

    bool StopAsked()
    {
        if (*stop && (*stop)())
            stopped = true;
        return stopped;
    }
};

// libpng's callbacks. The error handler must not return: it jumps back to DecodeRows.
void ReadBytes(png_structp png, png_bytep into, std::size_t count)
{
    PngInput& input = *static_cast<PngInput*>(png_get_io_ptr(png));
    if (input.StopAsked())
        png_error(png, "stopped");
    if (count > input.bytes.size() - input.at)
        png_error(png, "the data ends early");
    std::memcpy(into, input.bytes.data() + input.at, count);
    input.at += count;
}

void Failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Warned(png_structp, png_const_charp) {}

png_voidp Allocate(png_structp png, png_alloc_size_t size)
{
    void* memory = size <= kPngAllocationBytes ? std::malloc(size) : nullptr;
    if (!memory)
        static_cast<PngInput*>(png_get_mem_ptr(png))->outOfMemory = true;
    return memory;
}

void Release(png_structp, png_voidp memory)
{
    std::free(memory);
}

// Everything libpng does happens here, between a setjmp and the longjmps of its errors,
// so nothing in it has a destructor.
Outcome DecodeRows(PngInput& input, Image& picture)
{
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &input, Failed, Warned, &input, Allocate, Release);
    if (!png)
        return Outcome::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Outcome::OutOfMemory;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return input.stopped ? Outcome::Stopped : input.outOfMemory ? Outcome::OutOfMemory : Outcome::NotValid;
    }
    png_set_read_fn(png, &input, ReadBytes);
    // The header may claim no more than the BMP has room for.
    png_set_user_limits(png, png_uint_32(picture.Width()), png_uint_32(picture.Height()));
    png_set_chunk_malloc_max(png, kPngChunkBytes);
    png_set_chunk_cache_max(png, 16);
    // Texts, profiles, suggested palettes, transparency and the rest change nothing that
    // is shown: they are skipped unread, whatever length they claim.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kTransparency[] = {'t', 'R', 'N', 'S', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTransparency, 1);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int color = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
    if (width > png_uint_32(picture.Width()) || height > png_uint_32(picture.Height()))
        png_error(png, "larger than its bitmap");
    // Every kind becomes red, green, blue and a zero byte: the raster's own pixels.
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Rounded to the nearest 8-bit value, as Qt's reader did.
    if (depth == 16)
        png_set_scale_16(png);
    if (color & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(png);
    if (!(color & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * sizeof(TColor))
        png_error(png, "unexpected row format");

    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if (y % kRowsBetweenStops == 0 && input.StopAsked())
                png_error(png, "stopped");
            // Each pass writes only its own pixels of the row.
            png_read_row(png, reinterpret_cast<png_bytep>(picture.Row(int(y))), nullptr);
        }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::Decoded;
}

} // namespace

void DecodePng(std::span<const std::uint8_t> png, Image& picture, const StopRequest& stop)
{
    if (picture.StorageKind() != Storage::Direct)
        throw PaintError(kBitmapNotValid);
    PngInput input;
    input.bytes = png;
    input.stop = &stop;
    ThrowUnlessDecoded(DecodeRows(input, picture));
}

} // namespace painting::bmp
