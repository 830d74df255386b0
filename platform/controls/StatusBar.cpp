#include "StatusBar.h"

#include "AccessibleNotice.h"
#include "Bevel.h"
#include "QtImage.h"
#include "Repaint.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The text starts this far inside its box.
constexpr int kTextIndent = 2;

} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent)
{
    // The system's status-bar font, not the form's.
    setFont(QApplication::font("QStatusBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    FollowFace();
}

bool TStatusBar::FillsOwnFace() const
{
    const QBrush& face = palette().brush(backgroundRole());
    return face.style() == Qt::SolidPattern && face.isOpaque();
}

void TStatusBar::FollowFace()
{
    setAttribute(Qt::WA_OpaquePaintEvent, FillsOwnFace());
}

void TStatusBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        FollowFace();
    // The next painter tells again what a painter starts with.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        painterMetrics_.reset();
    QWidget::changeEvent(event);
}

void TStatusBar::AddPanel(int width)
{
    panels_.push_back({width, QString(), -1});
    update();
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    Panel& panel = panels_.at(std::size_t(index));
    if (panel.text == text)
        return;
    // Only the stretch of the panel under the old or the new text changes: from where the two
    // first differ to where the longer ends, or where the characters they end with start if
    // those stand where they stood, with room for glyphs that reach past their advances.
    LayOutFor(font());
    if (panel.textWidth < 0)
        panel.textWidth = LineWidth(panel.text);
    const QStringView was(panel.text), now(text);
    const qsizetype shorter = std::min(was.size(), now.size());
    qsizetype same = 0;
    while (same < shorter && was[same] == now[same])
        ++same;
    qsizetype tail = 0;
    while (tail < shorter - same && was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const int before = LineWidth(now.first(same));
    const int wasMiddle = LineWidth(was.sliced(same, was.size() - same - tail));
    const int nowMiddle = LineWidth(now.sliced(same, now.size() - same - tail));
    const int newWidth = before + nowMiddle + LineWidth(now.last(tail));
    const int end = wasMiddle == nowMiddle ? before + nowMiddle : std::max(panel.textWidth, newWidth);
    const int slack = lineHeight_;
    const QRect box = TextBox(index);
    panel.text = text;
    panel.textWidth = newWidth;
    QRect stretch =
        QRect(box.left() + kTextIndent + before - slack, box.top(), end - before + 2 * slack, box.height()) & box;
    // At a fractional ratio an edge inside a device pixel is blended by Qt 6.8 apart from a
    // whole repaint: the stretch's sides widen to where device pixels begin, or to the box's,
    // and its top and bottom are the box's.
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio) && !stretch.isEmpty()) {
        const int origin = mapTo(window(), QPoint(0, 0)).x();
        auto whole = [&](int x) {
            const qreal device = (origin + x) * ratio;
            return device == std::floor(device);
        };
        int left = stretch.left(), end = stretch.right() + 1;
        while (left > box.left() && !whole(left))
            --left;
        while (end <= box.right() && !whole(end))
            ++end;
        stretch.setLeft(left);
        stretch.setRight(end - 1);
    }
    MarkForRepaint(this, stretch);
    AccessibleChildNameChanged(this, index);
}

QRect TStatusBar::PanelRect(int index) const
{
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += panels_[std::size_t(i)].width;
    bool last = index == PanelCount() - 1;
    int right = last ? width() : left + panels_[std::size_t(index)].width;
    return QRect(left, 0, std::max(right - left, 0), height());
}

QRect TStatusBar::TextBox(int index) const
{
    // Inside the one-pixel lowered border, which stands 2 pixels below the bar's top and
    // 2 pixels short of the panel's right edge.
    return PanelRect(index).adjusted(1, 3, -3, -1);
}

void TStatusBar::LayOutFor(const QFont& font)
{
    if (font == laidOutFont_)
        return;
    characters_.clear();
    latin1_.fill(nullptr);
    for (Panel& panel : panels_)
        panel.textWidth = -1;
    fonts_.clear();
    cells_.clear();
    latin1Cells_.clear();
    laidOutFont_ = font;
    lineHeight_ = QFontMetrics(font).height();
}

const TStatusBar::Character& TStatusBar::CharacterOf(QChar c)
{
    const bool latin1 = c.unicode() < latin1_.size();
    if (latin1 && latin1_[c.unicode()])
        return *latin1_[c.unicode()];
    auto found = characters_.find(c.unicode());
    if (found != characters_.end())
        return found->second;
    // Laid out as a line of plain text on its own, its top-left at the origin.
    QTextLayout layout(QString(c), laidOutFont_);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    Character character{{}, QFontMetrics(laidOutFont_).horizontalAdvance(c)};
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        auto font = std::find(fonts_.begin(), fonts_.end(), raw);
        if (font == fonts_.end())
            font = fonts_.insert(fonts_.end(), raw);
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            character.glyphs.push_back({int(font - fonts_.begin()), indexes[i], positions[i]});
    }
    const Character& made = characters_.emplace(c.unicode(), std::move(character)).first->second;
    if (latin1)
        latin1_[c.unicode()] = &made;
    return made;
}

int TStatusBar::LineWidth(QStringView text)
{
    LayOutFor(font());
    int width = 0;
    for (QChar c : text)
        width += CharacterOf(c).advance;
    return width;
}

// The readout changes on every move of the pointer: its characters are laid out once each,
// side by side at their whole-pixel advances, and a line is drawn as one run of glyphs for
// each stretch of it in one font, instead of shaping the whole text again every time.
void TStatusBar::DrawLine(QPainter& painter, QPoint topLeft, const QString& text)
{
    LayOutFor(painter.font());
    line_.clear();
    int x = 0;
    for (QChar c : text) {
        const Character& character = CharacterOf(c);
        for (const Glyph& glyph : character.glyphs)
            line_.push_back({glyph.font, glyph.index, glyph.at + QPointF(x, 0)});
        x += character.advance;
    }
    DrawGlyphs(painter, topLeft, line_);
}

void TStatusBar::DrawGlyphs(QPainter& painter, QPointF position, const std::vector<Glyph>& glyphs)
{
    for (std::size_t begin = 0, end; begin < glyphs.size(); begin = end) {
        end = begin + 1;
        while (end < glyphs.size() && glyphs[end].font == glyphs[begin].font)
            ++end;
        QList<quint32> indexes(qsizetype(end - begin));
        QList<QPointF> positions(qsizetype(end - begin));
        for (std::size_t i = begin; i < end; ++i) {
            indexes[qsizetype(i - begin)] = glyphs[i].index;
            positions[qsizetype(i - begin)] = glyphs[i].at;
        }
        QGlyphRun run;
        run.setRawFont(fonts_[std::size_t(glyphs[begin].font)]);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(position, run);
    }
}

QPoint TStatusBar::TextTopLeft(QRect box, const QFontMetrics& metrics)
{
    const int baseline = box.top() + (box.height() + metrics.ascent() - metrics.descent()) / 2;
    return QPoint(box.left() + kTextIndent, baseline - metrics.ascent());
}

bool TStatusBar::PaintTextWithoutPainter(const QRegion& region)
{
    if (sharedPainter())
        return false;
    QPoint offset;
    QTransform m;
    QImage* target = RedirectedImage(redirected(&offset), offset, m);
    return target && DrawText(*target, m, region, target->paintEngine()->systemClip());
}

bool TStatusBar::DrawDirect(QImage& image, const QTransform& toDevice, const QRect& area)
{
    return DrawText(image, toDevice, QRegion(area), QRegion(DeviceEdges(toDevice, area)));
}

bool TStatusBar::DrawText(QImage& target, const QTransform& m, const QRegion& region, const QRegion& systemClip)
{
    if (!testAttribute(Qt::WA_OpaquePaintEvent) || !painterMetrics_ || m.m22() != m.m11())
        return false;
    // Whole device pixels per logical pixel: a logical rectangle covers whole device pixels, and
    // the panel's border, outside the text box, none of those inside it.
    const bool whole = m.m11() == std::floor(m.m11());
    const QRect bounds = region.boundingRect();
    int panel = 0;
    while (panel < PanelCount() && !TextBox(panel).contains(bounds))
        ++panel;
    if (panel == PanelCount())
        return false;
    // As a painter on the bar draws: with the pen the text is drawn with, and the font and
    // hints every painter on the bar starts with, as the last one had them.
    const QRgb face = palette().color(backgroundRole()).rgba();
    const CellContext context{m.m11(), m.m22(),         palette().color(QPalette::WindowText).rgba(),
                              face,    target.format(), painterHints_};
    if (!(context == cellContext_))
        return false;
    const QRect box = TextBox(panel);
    const QString& text = panels_[std::size_t(panel)].text;
    if (!PlaceLine(&target, m, context, painterFont_, box, TextTopLeft(box, *painterMetrics_), text))
        return false;
    for (const Placed& placed : placed_)
        if (!placed.cell->trusted)
            return false;
    if (!whole)
        return PaintFromBackdrop(panel, target, m, systemClip);
    // The face, as the painter fills it: each rectangle of the region, opaque. A move's one
    // rectangle within a clip of one takes no region arithmetic.
    if (region.rectCount() == 1 && systemClip.rectCount() <= 1) {
        QRect into = m.mapRect(region.boundingRect()) & target.rect();
        if (!systemClip.isEmpty())
            into &= systemClip.boundingRect();
        if (!into.isEmpty())
            FillQImage(target, into, face);
        const QRect text = into & placedWithin_;
        CopyPlacedCells(&text, text.isEmpty() ? 0 : 1);
        return true;
    }
    QRegion device;
    for (const QRect& r : region)
        device += m.mapRect(r);
    QRegion paintable = device & target.rect();
    if (!systemClip.isEmpty())
        paintable &= systemClip;
    for (const QRect& r : paintable)
        FillQImage(target, r, face);
    CopyPlacedCells(paintable & placedWithin_);
    return true;
}

void TStatusBar::paintEvent(QPaintEvent* event)
{
    if (PaintTextWithoutPainter(event->region()))
        return;
    QPainter painter(this);
    if (!painterMetrics_ || painter.font() != painterFont_ || painter.renderHints() != painterHints_) {
        painterFont_ = painter.font();
        painterHints_ = painter.renderHints();
        painterMetrics_.emplace(painter.fontMetrics());
    }
    // As Qt fills an automatic background: each rectangle of the region with the face.
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        const QBrush& face = palette().brush(backgroundRole());
        for (const QRect& r : event->region())
            painter.fillRect(r, face);
    }
    for (int i = 0; i < PanelCount(); ++i) {
        // The position readout repaints its own panel on every move; leave the others be.
        if (!event->rect().intersects(PanelRect(i)))
            continue;
        QRect r = PanelRect(i).adjusted(0, 2, -2, 0);
        DrawBevel(painter, r, TBevelCut::bvLowered, 1, palette());
        // The border leaves r as the text box.
        painter.setPen(palette().color(QPalette::WindowText));
        const QPoint topLeft = TextTopLeft(r, painter.fontMetrics());
        const QString& text = panels_[std::size_t(i)].text;
        if (!DrawLineFromCells(painter, r, topLeft, text)) {
            painter.setClipRect(r);
            DrawLine(painter, topLeft, text);
            painter.setClipping(false);
            TrustCells(painter, r, topLeft, text);
        }
        KeepBackdrop(painter, i);
    }
}
