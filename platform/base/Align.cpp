#include "Align.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kAlignProperty = "quilloAlign";
}

void SetAlign(QWidget* control, TAlign align)
{
    control->setProperty(kAlignProperty, int(align));
    if (control->parentWidget())
        control->parentWidget()->updateGeometry();
}

TAlign AlignOf(const QWidget* control)
{
    return TAlign(control->property(kAlignProperty).toInt());
}

void RealignParent(QWidget* control)
{
    if (QWidget* parent = control->parentWidget()) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(parent, &request);
    }
}

bool RealignsChildren(const QEvent* event)
{
    return event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest;
}

void AlignChildren(QWidget* parent, QRect client)
{
    const TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};
    for (TAlign align : order) {
        for (QObject* object : parent->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || AlignOf(child) != align)
                continue;
            QRect r = child->geometry();
            switch (align) {
            case TAlign::alTop:
                r = QRect(client.left(), client.top(), client.width(), r.height());
                client.setTop(r.bottom() + 1);
                break;
            case TAlign::alBottom:
                r = QRect(client.left(), client.bottom() + 1 - r.height(), client.width(), r.height());
                client.setBottom(r.top() - 1);
                break;
            case TAlign::alLeft:
                r = QRect(client.left(), client.top(), r.width(), client.height());
                client.setLeft(r.right() + 1);
                break;
            case TAlign::alRight:
                r = QRect(client.right() + 1 - r.width(), client.top(), r.width(), client.height());
                client.setRight(r.left() - 1);
                break;
            case TAlign::alClient:
                r = client;
                break;
            case TAlign::alNone:
                break;
            }
            child->setGeometry(r);
        }
    }
}
