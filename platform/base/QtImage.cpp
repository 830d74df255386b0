#include "QtImage.h"

#include "BmpReader.h"
#include "PaintError.h"

#include <QFile>

#include <span>

namespace {

// 0x00BBGGRR to 0xFFRRGGBB: swap red and blue, make it opaque. Qt's own code leaves the
// wide vector registers in use, and plain SSE code after it runs several times slower on
// current processors: an AVX2 build of this loop, where the processor has it, avoids that.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void ConvertRow(const std::uint32_t* __restrict source, std::uint32_t* __restrict target, int width)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t c = source[x];
        target[x] = 0xFF000000u | (c & 0x00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
    }
}

} // namespace

void CopyToQImage(const painting::Image& image, QRect area, QImage& target, QPoint at)
{
    const qsizetype stride = target.bytesPerLine();
    uchar* bits = target.bits() + at.y() * stride + at.x() * qsizetype(sizeof(std::uint32_t));
    for (int y = 0; y < area.height(); ++y)
        ConvertRow(reinterpret_cast<const std::uint32_t*>(image.Row(area.top() + y) + area.left()),
                   reinterpret_cast<std::uint32_t*>(bits + y * stride), area.width());
}

bool WritesAs0xAARRGGBB(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

QImage ToQImage(const painting::Image& image, QRect area)
{
    area &= QRect(0, 0, image.Width(), image.Height());
    QImage result(area.size(), QImage::Format_RGB32);
    // Without the memory Qt gives a null image, which has no pixels to write.
    if (!result.isNull())
        CopyToQImage(image, area, result);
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
