#include "OwnerWindow.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> defaultOwner;
}

void SetDefaultOwnerWindow(QWidget* window)
{
    defaultOwner = window;
}

QWidget* DefaultOwnerWindow()
{
    return defaultOwner;
}
