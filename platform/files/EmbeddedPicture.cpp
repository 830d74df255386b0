#include "EmbeddedPicture.h"

#include "EmbeddedHeader.h"
#include "PaintError.h"
#include "RasterMemory.h"

#include <QIODevice>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

using painting::PaintError;

namespace {

// The payload as a device whose reads fail once the work is no longer wanted, so that a
// reader stops at its next chunk. Not a QBuffer: Qt's JPEG reader reads those directly.
class StoppableDevice final : public QIODevice {
public:
    StoppableDevice(std::span<const std::uint8_t> bytes, const StopRequest& stop) : bytes_(bytes), stop_(stop)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(bytes_.size()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (stop_ && stop_())
            return -1;
        constexpr qint64 kChunk = qint64(64) << 10;
        const qint64 at = pos();
        const qint64 n = std::min({maxSize, kChunk, size() - at});
        if (n <= 0)
            return 0;
        std::memcpy(data, bytes_.data() + at, std::size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::span<const std::uint8_t> bytes_;
    const StopRequest& stop_;
};

// Qt's readers refuse by default any image above 128 MB; the program's own cap is in
// pixels, and a 16-bit PNG is read at 8 bytes a pixel. The limit is Qt's, for every reader.
void AllowThePixelCap()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(int((painting::Image::kMaxPixels * 8) >> 20)); });
}

// What decoding needs at most: the image Qt reads into, and for a JPEG of several scans
// the coefficients of every block it keeps until the last one.
std::uint64_t DecodingBytes(painting::EmbeddedFormat format, const painting::EmbeddedHeader& header)
{
    const std::uint64_t pixels = std::uint64_t(header.width) * std::uint64_t(header.height);
    if (format == painting::EmbeddedFormat::Png)
        return pixels * (header.bitDepth == 16 ? 8 : 4);
    return pixels * (4 + (header.scans > 1 ? 2 * std::uint64_t(header.components) : 0));
}

// A read that failed because memory ran out: an allocation on the way said so, or the
// memory the decoding needs cannot be had now.
bool ShortOfMemory(int error, std::uint64_t needed)
{
    if (error == ENOMEM)
        return true;
    return !painting::MakeRaster<std::uint8_t>(std::size_t(needed));
}

// Qt's image into the picture, in our own code: a conversion by Qt would need memory, and
// for a large image threads, of its own. Colours as stored; alpha is not shown.
void CopyColours(const QImage& image, painting::Image& picture, const StopRequest& stop)
{
    const int width = std::min(image.width(), picture.Width());
    const int height = std::min(image.height(), picture.Height());
    const QImage::Format format = image.format();
    const QList<QRgb> table = image.colorTable();
    auto colour = [](QRgb c) {
        return painting::RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
    };
    for (int y = 0; y < height; ++y) {
        if (y % 256 == 0)
            StopIfAsked(stop);
        const uchar* from = image.constScanLine(y);
        painting::TColor* to = picture.Row(y);
        switch (format) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            for (int x = 0; x < width; ++x)
                to[x] = colour(reinterpret_cast<const QRgb*>(from)[x]);
            break;
        case QImage::Format_Grayscale8:
            for (int x = 0; x < width; ++x)
                to[x] = painting::RGB(from[x], from[x], from[x]);
            break;
        case QImage::Format_Indexed8:
            for (int x = 0; x < width; ++x)
                to[x] = from[x] < table.size() ? colour(table[from[x]]) : painting::clBlack;
            break;
        default:
            // Rarer formats a pixel at a time; pixel() converts without allocating.
            for (int x = 0; x < width; ++x)
                to[x] = colour(image.pixel(x, y));
            break;
        }
    }
}

} // namespace

void DecodeEmbeddedPicture(painting::EmbeddedFormat format, std::span<const std::uint8_t> payload,
                           painting::Image& picture, const StopRequest& stop)
{
    // The BMP reader has checked this header; it tells what the decoding needs.
    const std::optional<painting::EmbeddedHeader> header = painting::ReadEmbeddedHeader(format, payload);
    if (!header || !painting::FitsItsBitmap(*header, picture.Width(), picture.Height()))
        throw PaintError(painting::kBitmapNotValid);
    AllowThePixelCap();
    StoppableDevice device(payload, stop);
    // Only the reader the compression names: no other image plugin may be reached this way.
    QImageReader reader(&device, format == painting::EmbeddedFormat::Png ? "png" : "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    errno = 0;
    const QImage image = reader.read();
    const int error = errno;
    StopIfAsked(stop);
    if (image.isNull()) {
        if (ShortOfMemory(error, DecodingBytes(format, *header)))
            throw PaintError(painting::kOutOfResources);
        throw PaintError(painting::kBitmapNotValid);
    }
    CopyColours(image, picture, stop);
}

painting::EmbeddedDecoder EmbeddedPictureDecoder(StopRequest stop)
{
    return
        [stop = std::move(stop)](painting::EmbeddedFormat format, std::span<const std::uint8_t> payload,
                                 painting::Image& picture) { DecodeEmbeddedPicture(format, payload, picture, stop); };
}
