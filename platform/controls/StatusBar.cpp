#include "StatusBar.h"

#include "AccessibleNotice.h"
#include "Bevel.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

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
}

void TStatusBar::AddPanel(int width)
{
    panels_.push_back({width, QString()});
    update();
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    Panel& panel = panels_.at(std::size_t(index));
    if (panel.text == text)
        return;
    // Only the stretch of the panel under the old or the new text changes: from where both
    // start to where the longer ends, with room for glyphs that reach past their advances.
    const int slack = fontMetrics().height();
    const int extent = std::max(LineWidth(panel.text), LineWidth(text));
    const QRect box = TextBox(index);
    panel.text = text;
    update(QRect(box.left() + kTextIndent - slack, box.top(), extent + 2 * slack, box.height()) & box);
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
    fonts_.clear();
    laidOutFont_ = font;
}

const TStatusBar::Character& TStatusBar::CharacterOf(QChar c)
{
    auto found = characters_.find(c);
    if (found != characters_.end())
        return *found;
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
    return *characters_.insert(c, std::move(character));
}

int TStatusBar::LineWidth(const QString& text)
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
    for (std::size_t begin = 0, end; begin < line_.size(); begin = end) {
        end = begin + 1;
        while (end < line_.size() && line_[end].font == line_[begin].font)
            ++end;
        QList<quint32> indexes(qsizetype(end - begin));
        QList<QPointF> positions(qsizetype(end - begin));
        for (std::size_t i = begin; i < end; ++i) {
            indexes[qsizetype(i - begin)] = line_[i].index;
            positions[qsizetype(i - begin)] = line_[i].at;
        }
        QGlyphRun run;
        run.setRawFont(fonts_[std::size_t(line_[begin].font)]);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(topLeft, run);
    }
}

void TStatusBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (int i = 0; i < PanelCount(); ++i) {
        // The position readout repaints its own panel on every move; leave the others be.
        if (!event->rect().intersects(PanelRect(i)))
            continue;
        QRect r = PanelRect(i).adjusted(0, 2, -2, 0);
        DrawBevel(painter, r, TBevelCut::bvLowered, 1, palette());
        // The border leaves r as the text box.
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics = painter.fontMetrics();
        const int baseline = r.top() + (r.height() + metrics.ascent() - metrics.descent()) / 2;
        painter.setClipRect(r);
        DrawLine(painter, QPoint(r.left() + kTextIndent, baseline - metrics.ascent()), panels_[std::size_t(i)].text);
        painter.setClipping(false);
    }
}
