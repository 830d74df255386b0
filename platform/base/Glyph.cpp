#include "Glyph.h"

#include "BmpReader.h"
#include "PaintError.h"
#include "QtImage.h"

#include <QFile>

#include <span>

QImage LoadGlyph(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw painting::PaintError("Resource " + resource.toStdString() + " not found");
    const QByteArray bytes = file.readAll();
    auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    return ToQImage(painting::bmp::DecodeBmp(data));
}

QRgb GlyphKey(const QImage& glyph)
{
    return glyph.pixel(0, glyph.height() - 1) & 0xFFFFFF;
}

QPixmap TransparentGlyph(const QImage& glyph)
{
    if (glyph.isNull())
        return QPixmap();
    QImage result = glyph.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = GlyphKey(glyph);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    return QPixmap::fromImage(result);
}
