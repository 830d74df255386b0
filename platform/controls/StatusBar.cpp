#include "StatusBar.h"

#include "AccessibleNotice.h"
#include "Bevel.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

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
    laidOutFont_ = font;
}

const TStatusBar::Character& TStatusBar::CharacterOf(QChar c)
{
    const QFont& font = laidOutFont_;
    auto found = characters_.find(c);
    if (found == characters_.end()) {
        // Laid out as a line of plain text on its own, its top-left at the origin.
        QTextLayout layout(QString(c), font);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        found = characters_.insert(c, {layout.glyphRuns(), QFontMetrics(font).horizontalAdvance(c)});
    }
    return *found;
}

// The readout changes on every move of the pointer: its characters are laid out once each,
// side by side at their whole-pixel advances, and a line is drawn as one run of glyphs for
// each font it uses, instead of shaping the whole text again every time.
int TStatusBar::LineWidth(const QString& text)
{
    LayOutFor(font());
    int width = 0;
    for (QChar c : text)
        width += CharacterOf(c).advance;
    return width;
}

void TStatusBar::DrawLine(QPainter& painter, QPoint topLeft, const QString& text)
{
    LayOutFor(painter.font());
    QGlyphRun run;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    auto draw = [&] {
        if (indexes.isEmpty())
            return;
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(topLeft, run);
        indexes.clear();
        positions.clear();
    };
    int x = 0;
    for (QChar c : text) {
        const Character& character = CharacterOf(c);
        for (const QGlyphRun& glyphs : character.runs) {
            if (glyphs.rawFont() != run.rawFont()) {
                draw();
                run.setRawFont(glyphs.rawFont());
            }
            indexes += glyphs.glyphIndexes();
            for (QPointF at : glyphs.positions())
                positions.append(at + QPointF(x, 0));
        }
        x += character.advance;
    }
    draw();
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
