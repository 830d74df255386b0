#include "StatusBar.h"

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
        // Drawn at a baseline rather than laid out in a box: the readout changes on every move.
        const QFontMetrics metrics = painter.fontMetrics();
        const int baseline = r.top() + (r.height() + metrics.ascent() - metrics.descent()) / 2;
        painter.setClipRect(r);
        painter.drawText(QPoint(r.left() + 2, baseline), panels_[std::size_t(i)].text);
        painter.setClipping(false);
    }
}
