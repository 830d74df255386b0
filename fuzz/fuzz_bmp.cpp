// Any bytes either fail to decode with a PaintError or give a picture that saves and
// loads back to the same pixels and format; pictures that hold their file's bytes are
// checked both as held bytes and written out again at 32 bits. Embedded PNG and JPEG
// pictures go to the program's own decoders, libpng and libjpeg under its limits.
#include "BmpReader.h"
#include "BmpWriter.h"
#include "EmbeddedPicture.h"
#include "PaintError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

using namespace painting;
using namespace painting::bmp;

namespace {

// Decoding a picture of hundreds of millions of pixels from a few bytes is right but
// takes long, and the fuzzer would spend its time there; the size cap has its tests.
constexpr std::int64_t kMaxFuzzPixels = std::int64_t(1) << 18;

std::int64_t ClaimedPixels(const std::uint8_t* data, std::size_t size)
{
    auto u16 = [&](std::size_t at) { return std::int64_t(data[at] | data[at + 1] << 8); };
    auto i32 = [&](std::size_t at) {
        return std::int64_t(std::int32_t(std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16));
    };
    if (size < 26)
        return 0;
    if (i32(14) == 12)
        return u16(18) * u16(20);
    return std::llabs(i32(18)) * std::llabs(i32(22));
}

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "round trip changed the %s\n", what);
    std::abort();
}

void ExpectSame(const Image& a, const Image& b)
{
    if (a.IsEmpty()) {
        if (!b.IsEmpty())
            Mismatch("emptiness");
        return;
    }
    if (a.Width() != b.Width() || a.Height() != b.Height())
        Mismatch("size");
    const PixelFormat& fa = a.Format();
    const PixelFormat& fb = b.Format();
    if (fa.bitsPerPixel != fb.bitsPerPixel || fa.bitFields != fb.bitFields || !(fa.masks == fb.masks))
        Mismatch("depth or masks");
    if (fa.palette != fb.palette)
        Mismatch("colour table");
    // A picture that keeps its pixels' values gives them all back, so the copy keeps them too.
    if (a.StorageKind() != b.StorageKind())
        Mismatch("storage");
    if (fa.topDown != fb.topDown || fa.xPelsPerMeter != fb.xPelsPerMeter || fa.yPelsPerMeter != fb.yPelsPerMeter
        || fa.importantColors != fb.importantColors)
        Mismatch("header fields");
    const std::size_t rowBytes = std::size_t(a.Width()) * sizeof(TColor);
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.Row(y), b.Row(y), rowBytes) != 0)
            Mismatch("pixels");
        if (a.StorageKind() == Storage::Indexed
            && std::memcmp(a.IndexRow(y), b.IndexRow(y), std::size_t(a.Width())) != 0)
            Mismatch("indices");
        if (a.StorageKind() == Storage::Masked
            && std::memcmp(a.ValueRow(y), b.ValueRow(y), std::size_t(a.Width()) * sizeof(std::uint32_t)) != 0)
            Mismatch("masked values");
    }
}

void ExpectRoundTrip(const Image& image)
{
    const std::vector<std::uint8_t> saved = EncodeBmp(image);
    Image again;
    try {
        again = DecodeBmp(saved, EmbeddedPictureDecoder());
    } catch (const PaintError& e) {
        std::fprintf(stderr, "our own file was refused: %s\n", e.what());
        std::abort();
    }
    ExpectSame(image, again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ClaimedPixels(data, size) > kMaxFuzzPixels)
        return 0;
    Image image;
    try {
        image = DecodeBmp({data, size}, EmbeddedPictureDecoder());
    } catch (const PaintError&) {
        return 0;
    }
    ExpectRoundTrip(image);
    if (image.Format().heldFileBytes) {
        // As after drawing: the 32-bit writer instead of the held bytes.
        image.Format().ForgetFileExtras();
        ExpectRoundTrip(image);
    }
    return 0;
}
