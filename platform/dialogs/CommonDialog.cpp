#include "CommonDialog.h"

#include "CompositorModal.h"
#include "Dispatch.h"
#include "FramePlacement.h"
#include "OwnerWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <memory>

namespace {

// A popup, or a window already hidden, is not the one the user works in.
QWidget* ActiveWindow()
{
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() && active->windowType() != Qt::Popup ? active : nullptr;
}

} // namespace

QWidget* TCommonDialog::OwnerWindow() const
{
    if (QWidget* active = ActiveWindow())
        return active;
    if (auto* owner = qobject_cast<QWidget*>(parent()))
        return owner->window();
    return DefaultOwnerWindow();
}

int ExecuteDialog(QDialog& dialog)
{
    QWidget* anchor = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QPointer<QWidget> previous = ActiveWindow() ? ActiveWindow() : anchor;
    if (!dialog.testAttribute(Qt::WA_Resized))
        dialog.adjustSize();
    // The size it will have when shown, which its layout may still grow to its minimum then: a
    // compositor places it by the size of its first frame.
    dialog.ensurePolished();
    if (QLayout* layout = dialog.layout())
        layout->activate();
    dialog.resize(dialog.size().expandedTo(dialog.minimumSize()));

    std::unique_ptr<FramePlacement> placement;
    if (QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        placement = std::make_unique<FramePlacement>(dialog, anchor, [free](QSize outer) {
            const int x = free.left() + (free.width() - outer.width()) / 2;
            const int y = free.top() + (free.height() - outer.height()) / 3;
            // A dialog taller or wider than the monitor keeps its caption on it.
            return QPoint(std::max(x, free.left()), std::max(y, free.top()));
        });
    }

    dialog.setWindowModality(Qt::ApplicationModal);
    TellCompositorModal(dialog);
    const int result = dialog.exec();
    if (previous && previous->isVisible())
        previous->activateWindow();
    return result;
}
