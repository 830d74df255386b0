#include "Panel.h"

#include "Align.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

namespace {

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
    if (RealignsChildren(event))
        AlignChildren(this, ClientRect());
    return QWidget::event(event);
}
