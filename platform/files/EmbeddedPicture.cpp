#include "EmbeddedPicture.h"

#include "PaintError.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>

using painting::PaintError;

void DecodeEmbeddedPicture(painting::EmbeddedFormat format, std::span<const std::uint8_t> payload,
                           painting::Image& picture)
{
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format == painting::EmbeddedFormat::Png ? "png" : "jpeg");
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        throw PaintError(painting::kBitmapNotValid);
    // Colours as stored; alpha is not shown.
    image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    const int width = std::min(image.width(), picture.Width());
    const int height = std::min(image.height(), picture.Height());
    for (int y = 0; y < height; ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        painting::TColor* to = picture.Row(y);
        for (int x = 0; x < width; ++x)
            to[x] =
                painting::RGB(std::uint8_t(qRed(from[x])), std::uint8_t(qGreen(from[x])), std::uint8_t(qBlue(from[x])));
    }
}
