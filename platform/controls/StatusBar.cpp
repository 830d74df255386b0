#include "StatusBar.h"

#include "AccessibleNotice.h"
#include "Bevel.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>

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
    panel.text = text;
    update(PanelRect(index));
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

// The readout changes on every move of the pointer: its characters are laid out once each
// and then only placed, instead of shaping the whole text again every time.
void TStatusBar::DrawLine(QPainter& painter, QPoint topLeft, const QString& text)
{
    const QFontMetrics metrics = painter.fontMetrics();
    for (QChar c : text) {
        auto glyph = glyphs_.find(c);
        if (glyph == glyphs_.end()) {
            QStaticText single{QString(c)};
            single.setTextFormat(Qt::PlainText);
            single.prepare(QTransform(), painter.font());
            glyph = glyphs_.insert(c, single);
        }
        painter.drawStaticText(topLeft, *glyph);
        topLeft.rx() += metrics.horizontalAdvance(c);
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
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics = painter.fontMetrics();
        const int baseline = r.top() + (r.height() + metrics.ascent() - metrics.descent()) / 2;
        painter.setClipRect(r);
        DrawLine(painter, QPoint(r.left() + 2, baseline - metrics.ascent()), panels_[std::size_t(i)].text);
        painter.setClipping(false);
    }
}
