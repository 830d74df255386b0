#include "QtImage.h"

#include <QPaintEngine>
#include <QTransform>

#include <algorithm>
#include <span>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// 0x00BBGGRR to 0xFFRRGGBB: swap red and blue, make it opaque.
void ConvertRowPlain(const std::uint32_t* __restrict source, std::uint32_t* __restrict target, int width)
{
    for (int x = 0; x < width; ++x)
        target[x] = 0xFF000000u | __builtin_bswap32(source[x]) >> 8;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels at a time, their bytes reordered by one shuffle. Qt's own code leaves the wide
// vector registers in use, and plain SSE code after it runs several times slower on current
// processors: AVX2 code, where the processor has it, avoids that.
__attribute__((target("avx2"))) inline void Convert8(const std::uint32_t* source, std::uint32_t* target)
{
    // Bytes R, G, B, 0 of each pixel to B, G, R, and 0xFF from the or.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0, -1, 6, 5, 4,
                                           -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target),
                        _mm256_or_si256(_mm256_shuffle_epi8(pixels, order), _mm256_set1_epi32(int(0xFF000000u))));
}

__attribute__((target("avx2"))) void ConvertRowAvx2(const std::uint32_t* __restrict source,
                                                    std::uint32_t* __restrict target, int width)
{
    if (width < 8) {
        ConvertRowPlain(source, target, width);
        return;
    }
    int x = 0;
    for (; x + 8 <= width; x += 8)
        Convert8(source + x, target + x);
    // The last pixels as the last eight of the row, some of them converted again.
    if (x < width)
        Convert8(source + width - 8, target + width - 8);
}

// Sixteen pixels at a time where the processor has 512-bit byte shuffles, and the last few as
// a masked sixteen: half the steps of the AVX2 loop for a stroke's rows of about a hundred.
__attribute__((target("avx512f,avx512bw"))) void ConvertRowAvx512(const std::uint32_t* __restrict source,
                                                                  std::uint32_t* __restrict target, int width)
{
    // The bytes 2, 1, 0, -1, 6, 5, 4, -1, ... of each lane; set4 rather than a broadcast, which
    // GCC 12 warns of for its undefined upper lanes.
    const __m512i order = _mm512_set4_epi32(int(0xFF0C0D0Eu), int(0xFF08090Au), int(0xFF040506u), int(0xFF000102u));
    const __m512i opaque = _mm512_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512i pixels = _mm512_loadu_si512(source + x);
        _mm512_storeu_si512(target + x, _mm512_or_si512(_mm512_shuffle_epi8(pixels, order), opaque));
    }
    if (x < width) {
        const __mmask16 rest = __mmask16((1u << (width - x)) - 1);
        const __m512i pixels = _mm512_maskz_loadu_epi32(rest, source + x);
        _mm512_mask_storeu_epi32(target + x, rest, _mm512_or_si512(_mm512_shuffle_epi8(pixels, order), opaque));
    }
}
#endif

void ConvertRow(const std::uint32_t* __restrict source, std::uint32_t* __restrict target, int width)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (avx512) {
        ConvertRowAvx512(source, target, width);
        return;
    }
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        ConvertRowAvx2(source, target, width);
        return;
    }
#endif
    ConvertRowPlain(source, target, width);
}

} // namespace

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void FillRowAvx2(std::uint32_t* row, int width, std::uint32_t color)
{
    const __m256i eight = _mm256_set1_epi32(int(color));
    int x = 0;
    for (; x + 8 <= width; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), eight);
    for (; x < width; ++x)
        row[x] = color;
}
#endif

void FillRow(std::uint32_t* row, int width, std::uint32_t color)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        FillRowAvx2(row, width, color);
        return;
    }
#endif
    std::fill_n(row, width, color);
}

} // namespace

void FillQImage(QImage& target, QRect area, QRgb color)
{
    const qsizetype stride = target.bytesPerLine();
    uchar* bits = target.bits() + area.top() * stride + area.left() * qsizetype(sizeof(std::uint32_t));
    for (int y = 0; y < area.height(); ++y)
        FillRow(reinterpret_cast<std::uint32_t*>(bits + y * stride), area.width(), color);
}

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

QImage* PaintedImage(QPainter& painter)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    // Writing to a shared image would first give it pixels of its own, apart from the
    // painter's.
    return image->isDetached() ? image : nullptr;
}

namespace {

QRegion WithinClip(const QPaintEngine* engine, const QImage& image, const QRegion& region)
{
    QRegion paintable = region & image.rect();
    const QRegion systemClip = engine->systemClip();
    if (!systemClip.isEmpty())
        paintable &= systemClip;
    return paintable;
}

} // namespace

QRegion PaintableRegion(QPainter& painter, const QImage& image, const QRegion& region)
{
    return WithinClip(painter.paintEngine(), image, region);
}

QRegion PaintableRegion(const QImage& image, const QRegion& region)
{
    return WithinClip(image.paintEngine(), image, region);
}

QImage* RedirectedImage(QPaintDevice* device, QPoint offset, QTransform& toDevice)
{
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QPaintEngine* engine = image->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || engine->isActive() || !image->isDetached()
        || !WritesAs0xAARRGGBB(image->format()))
        return nullptr;
    // A painter scales by the device's ratio, never below 1, after the redirection's offset.
    const qreal ratio = std::max<qreal>(1, image->devicePixelRatio());
    toDevice = QTransform::fromTranslate(-offset.x(), -offset.y()) * QTransform::fromScale(ratio, ratio);
    return image;
}

QRect DeviceEdges(const QTransform& toDevice, const QRect& logical)
{
    const QPointF topLeft = toDevice.map(QPointF(logical.topLeft()));
    const QPointF bottomRight = toDevice.map(QPointF(logical.topLeft() + QPoint(logical.width(), logical.height())));
    return QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
                 QPoint(qRound(bottomRight.x()) - 1, qRound(bottomRight.y()) - 1));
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
