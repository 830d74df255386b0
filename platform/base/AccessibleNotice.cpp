#include "AccessibleNotice.h"

#include <QAccessible>

void AccessibleCheckedChanged(QObject* object)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);
}

void AccessibleChildNameChanged(QObject* object, int index)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    QAccessibleInterface* child = iface ? iface->child(index) : nullptr;
    if (!child)
        return;
    QAccessibleEvent event(child, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void AccessibleDescriptionChanged(QObject* object)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(object, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}
