#include "Panel.h"

#include "Align.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

namespace {

void DrawBevel(QPainter& painter, QRect& r, TBevelCut cut, int width, const QPalette& palette)
{
    if (cut == TBevelCut::bvNone)
        return;
    const QColor topLeft = cut == TBevelCut::bvRaised ? palette.color(QPalette::Light) : palette.color(QPalette::Dark);
    const QColor bottomRight = cut == TBevelCut::bvRaised ? palette.color(QPalette::Dark) : palette.color(QPalette::Light);
    for (int i = 0; i < width; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
}

int Inset(TBevelCut cut, int width)
{
    return cut == TBevelCut::bvNone ? 0 : width;
}

} // namespace

TPanel::TPanel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

QRect TPanel::ClientRect() const
{
    int inset = Inset(BevelOuter, BevelWidth) + Inset(BevelInner, BevelWidth);
    return rect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect();
    DrawBevel(painter, r, BevelOuter, BevelWidth, palette());
    DrawBevel(painter, r, BevelInner, BevelWidth, palette());
}

bool TPanel::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        AlignChildren(this, ClientRect());
    return QWidget::event(event);
}

void TPanel::resizeEvent(QResizeEvent*)
{
    AlignChildren(this, ClientRect());
}
