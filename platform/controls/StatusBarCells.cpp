// The readout's glyphs as cells drawn once on an image of their own: placed side by side,
// checked against what Qt draws on the window, then copied instead of drawn again.
#include "StatusBar.h"

#include "QtImage.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Whether a value has at most 12 binary places: sums and products of such values and of
// glyph positions (6 places) are exact, so a glyph's device position is the same however
// its parts are added up.
bool Exact(qreal value)
{
    const qreal scaled = value * 4096;
    return std::abs(scaled) < (1 << 30) && std::floor(scaled) == scaled;
}

} // namespace

bool TStatusBar::PlaceLine(QPainter& painter, QRect box, QPoint topLeft, const QString& text)
{
    placedOn_ = nullptr;
    placed_.clear();
    QImage* target = PaintedImage(painter);
    if (!target)
        return false;
    const QTransform m = painter.deviceTransform();
    const CellContext context{m.m11(),
                              m.m22(),
                              painter.pen().color().rgba(),
                              palette().color(backgroundRole()).rgba(),
                              target->format(),
                              painter.renderHints()};
    if (m.type() > QTransform::TxScale || !Exact(m.dx()) || !Exact(m.dy()))
        return false;
    return PlaceLine(target, m, context, painter.font(), box, topLeft, text);
}

bool TStatusBar::PlaceLine(QImage* target, const QTransform& m, const CellContext& context, const QFont& font,
                           QRect box, QPoint topLeft, const QString& text)
{
    placedOn_ = nullptr;
    placed_.clear();
    if (cellsDisagree_ || !WritesAs0xAARRGGBB(target->format()))
        return false;
    if (context.scaleX <= 0 || context.scaleY <= 0 || !Exact(context.scaleX) || !Exact(context.scaleY)
        || qAlpha(context.face) != 255)
        return false;
    LayOutFor(font);
    if (!(context == cellContext_)) {
        cells_.clear();
        latin1Cells_.clear();
        cellContext_ = context;
    }
    // Pixels inside the box's clip however its edges are rounded.
    const QRectF device = m.mapRect(QRectF(box));
    const QRect inner(QPoint(int(std::ceil(device.left())) + 1, int(std::ceil(device.top())) + 1),
                      QPoint(int(std::floor(device.right())) - 2, int(std::floor(device.bottom())) - 2));
    // The transform only scales and moves: each start as QTransform::map gives it.
    const qreal startY = m.m22() * topLeft.y() + m.dy();
    const int wholeY = int(std::floor(startY));
    int x = 0;
    for (QChar c : text) {
        const qreal startX = m.m11() * (topLeft.x() + x) + m.dx();
        const QPoint whole(int(std::floor(startX)), wholeY);
        x += CharacterOf(c).advance;
        Cell& cell = CellOf(c, QPointF(startX - whole.x(), startY - wholeY));
        if (!cell.usable)
            return false;
        if (cell.ink.isEmpty())
            continue;
        const QPoint at = whole - cell.origin;
        const QRect ink = cell.ink.translated(at);
        if (ink.left() < inner.left() || ink.right() > inner.right() || ink.top() < inner.top()
            || ink.bottom() > inner.bottom())
            return false;
        // A pixel apart at least: each pixel shows one glyph, whatever the order of drawing.
        for (const Placed& other : placed_)
            if (other.ink.left() - 1 <= ink.right() && ink.left() <= other.ink.right() + 1
                && other.ink.top() - 1 <= ink.bottom() && ink.top() <= other.ink.bottom() + 1)
                return false;
        placed_.push_back({&cell, at, ink});
    }
    placedOn_ = target;
    placedWithin_ = inner;
    return true;
}

TStatusBar::Cell& TStatusBar::CellOf(QChar c, QPointF fraction)
{
    const quint32 offset = quint32(fraction.x() * 4096) << 16 | quint32(fraction.y() * 4096);
    // A line's characters share a few offsets: Latin-1 ones are found by table for each.
    std::array<Cell*, 256>* table = nullptr;
    if (c.unicode() < 256) {
        auto known = std::find_if(latin1Cells_.begin(), latin1Cells_.end(),
                                  [&](const auto& entry) { return entry.first == offset; });
        if (known == latin1Cells_.end())
            known = latin1Cells_.insert(latin1Cells_.end(), {offset, {}});
        table = &known->second;
        if (Cell* cell = (*table)[c.unicode()])
            return *cell;
    }
    Cell& cell = MakeCell(c, fraction, quint64(c.unicode()) << 32 | offset);
    if (table)
        (*table)[c.unicode()] = &cell;
    return cell;
}

TStatusBar::Cell& TStatusBar::MakeCell(QChar c, QPointF fraction, quint64 key)
{
    auto found = cells_.find(key);
    if (found != cells_.end())
        return found->second;
    Cell cell;
    const Character& character = CharacterOf(c);
    const int height = lineHeight_;
    const qreal sx = cellContext_.scaleX, sy = cellContext_.scaleY;
    cell.origin = QPoint(int(std::ceil(sx * height)) + 2, int(std::ceil(sy * height)) + 2);
    cell.image = QImage(int(std::ceil(sx * (character.advance + 2 * height))) + 4, int(std::ceil(sy * 3 * height)) + 4,
                        cellContext_.format);
    if (!cell.image.isNull()) {
        cell.image.fill(QColor::fromRgba(cellContext_.face));
        const QRgb face = cell.image.pixel(0, 0);
        {
            QPainter painter(&cell.image);
            painter.setRenderHints(cellContext_.hints);
            painter.setTransform(
                QTransform(sx, 0, 0, sy, cell.origin.x() + fraction.x(), cell.origin.y() + fraction.y()));
            painter.setPen(QColor::fromRgba(cellContext_.pen));
            DrawGlyphs(painter, QPointF(0, 0), character.glyphs);
        }
        int left = cell.image.width(), right = -1, top = cell.image.height(), bottom = -1;
        for (int y = 0; y < cell.image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(cell.image.constScanLine(y));
            for (int px = 0; px < cell.image.width(); ++px) {
                if (row[px] == face)
                    continue;
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        cell.ink = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
        cell.usable = cell.ink.isEmpty() || cell.image.rect().adjusted(2, 2, -2, -2).contains(cell.ink);
    }
    return cells_.emplace(key, std::move(cell)).first->second;
}

bool TStatusBar::DrawLineFromCells(QPainter& painter, QRect box, QPoint topLeft, const QString& text)
{
    if (!PlaceLine(painter, box, topLeft, text))
        return false;
    for (const Placed& placed : placed_)
        if (!placed.cell->trusted)
            return false;
    CopyPlacedCells(PaintableRegion(painter, *placedOn_, placedWithin_));
    return true;
}

void TStatusBar::CopyPlacedCells(const QRegion& paintable)
{
    CopyPlacedCells(paintable.begin(), paintable.rectCount());
}

void TStatusBar::CopyPlacedCells(const QRect* clips, qsizetype count)
{
    uchar* bits = placedOn_->bits();
    const qsizetype stride = placedOn_->bytesPerLine();
    for (const Placed& placed : placed_) {
        const QImage& image = placed.cell->image;
        const qsizetype cellStride = image.bytesPerLine();
        for (qsizetype i = 0; i < count; ++i) {
            const QRect part = clips[i] & placed.ink;
            if (part.isEmpty())
                continue;
            uchar* to = bits + part.top() * stride + part.left() * 4;
            const uchar* from =
                image.constBits() + (part.top() - placed.at.y()) * cellStride + (part.left() - placed.at.x()) * 4;
            for (int y = 0; y < part.height(); ++y)
                std::memcpy(to + y * stride, from + y * cellStride, std::size_t(part.width()) * 4);
        }
    }
}

void TStatusBar::TrustCells(QPainter& painter, QRect box, QPoint topLeft, const QString& text)
{
    if (!PlaceLine(painter, box, topLeft, text))
        return;
    // The inner box with a pixel around it is still inside the box's clip.
    const QRegion paintable = PaintableRegion(painter, *placedOn_, placedWithin_.adjusted(-1, -1, 1, 1));
    const qsizetype stride = placedOn_->bytesPerLine();
    for (const Placed& placed : placed_) {
        if (placed.cell->trusted)
            continue;
        // The ink and a pixel around it, all of it painted now.
        const QRect seen = placed.ink.adjusted(-1, -1, 1, 1);
        if (!(QRegion(seen) - paintable).isEmpty())
            continue;
        for (int y = seen.top(); y <= seen.bottom(); ++y) {
            if (std::memcmp(placedOn_->constBits() + y * stride + seen.left() * 4,
                            placed.cell->image.constScanLine(y - placed.at.y()) + (seen.left() - placed.at.x()) * 4,
                            std::size_t(seen.width()) * 4)
                != 0) {
                // Qt draws this device's glyphs otherwise than on an image of our own.
                cellsDisagree_ = true;
                return;
            }
        }
        placed.cell->trusted = true;
    }
}

TStatusBar::BackdropKey TStatusBar::BackdropKeyOf(int panel, const QTransform& m, const QImage& target) const
{
    return {cellContext_,  m.dx(),
            m.dy(),        m.mapRect(QRectF(PanelRect(panel))).toAlignedRect() & target.rect(),
            target.size(), palette().cacheKey()};
}

void TStatusBar::KeepBackdrop(QPainter& painter, int panel)
{
    // Only what the cells just placed cover is known to be the text.
    if (!placedOn_ || placedOn_ != PaintedImage(painter))
        return;
    for (const Placed& placed : placed_)
        if (!placed.cell->trusted)
            return;
    const QTransform m = painter.deviceTransform();
    if (m.m11() == std::floor(m.m11()) || m.m22() != m.m11() || m.type() > QTransform::TxScale || !Exact(m.dx())
        || !Exact(m.dy()))
        return;
    QImage& target = *placedOn_;
    if (backdrops_.size() < std::size_t(PanelCount()))
        backdrops_.resize(std::size_t(PanelCount()));
    Backdrop& backdrop = backdrops_[std::size_t(panel)];
    const BackdropKey key = BackdropKeyOf(panel, m, target);
    if (!(backdrop.key == key)) {
        backdrop.key = key;
        backdrop.pixels = QImage(key.rect.size(), target.format());
        backdrop.known = QRegion();
    }
    if (backdrop.pixels.isNull() || key.rect.isEmpty())
        return;
    const QRegion painted = PaintableRegion(painter, target, key.rect);
    const qsizetype stride = target.bytesPerLine();
    const qsizetype keptStride = backdrop.pixels.bytesPerLine();
    uchar* kept = backdrop.pixels.bits();
    for (const QRect& r : painted)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(kept + (y - key.rect.top()) * keptStride + (r.left() - key.rect.left()) * 4,
                        target.constBits() + y * stride + r.left() * 4, std::size_t(r.width()) * 4);
    // Under each glyph's ink the painter filled the face, as a cell shows it around the ink.
    for (const Placed& placed : placed_)
        for (const QRect& r : painted& placed.ink)
            FillQImage(backdrop.pixels, r.translated(-key.rect.topLeft()), cellContext_.face);
    backdrop.known += painted;
}

bool TStatusBar::PaintFromBackdrop(int panel, QImage& target, const QTransform& m, const QRegion& systemClip)
{
    if (std::size_t(panel) >= backdrops_.size() || !Exact(m.dx()) || !Exact(m.dy()))
        return false;
    const Backdrop& backdrop = backdrops_[std::size_t(panel)];
    if (backdrop.pixels.isNull() || !(backdrop.key == BackdropKeyOf(panel, m, target)))
        return false;
    // What the painter may paint: the system's clip, all of it kept.
    const QRegion paintable = systemClip & target.rect();
    const QRect bounds = paintable.boundingRect();
    if (paintable.isEmpty() || !backdrop.key.rect.contains(bounds))
        return false;
    const bool allKept = backdrop.known.rectCount() == 1 && backdrop.known.boundingRect().contains(bounds);
    if (!allKept && !(paintable - backdrop.known).isEmpty())
        return false;
    const QRect& rect = backdrop.key.rect;
    const qsizetype stride = target.bytesPerLine();
    const qsizetype keptStride = backdrop.pixels.bytesPerLine();
    uchar* bits = target.bits();
    for (const QRect& r : paintable)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(bits + y * stride + r.left() * 4,
                        backdrop.pixels.constBits() + (y - rect.top()) * keptStride + (r.left() - rect.left()) * 4,
                        std::size_t(r.width()) * 4);
    CopyPlacedCells(paintable & placedWithin_);
    return true;
}
