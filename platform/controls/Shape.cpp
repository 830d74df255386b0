#include "Shape.h"

#include <QPainter>

TShape::TShape(QWidget* parent) : QWidget(parent)
{
    // Never in the way of the control beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (PenModeNot)
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(PenColor, 1, PenDotted ? Qt::DotLine : Qt::SolidLine));
    painter.setBrush(BrushClear ? Qt::NoBrush : QBrush(Qt::white));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
