#include "QtImage.h"

#include "BmpReader.h"
#include "PaintError.h"

#include <QFile>

#include <span>

QImage ToQImage(const painting::Image& image, QRect area)
{
    area &= QRect(0, 0, image.Width(), image.Height());
    QImage result(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        const painting::TColor* source = image.Row(area.top() + y) + area.left();
        auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            painting::TColor c = source[x];
            target[x] = 0xFF000000u | std::uint32_t(painting::RedOf(c)) << 16
                      | std::uint32_t(painting::GreenOf(c)) << 8 | painting::BlueOf(c);
        }
    }
    return result;
}

QImage ToQImage(const painting::Image& image)
{
    return ToQImage(image, QRect(0, 0, image.Width(), image.Height()));
}

QImage LoadGlyph(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw painting::PaintError("Resource " + resource.toStdString() + " not found");
    const QByteArray bytes = file.readAll();
    auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    return ToQImage(painting::DecodeBmp(data));
}
