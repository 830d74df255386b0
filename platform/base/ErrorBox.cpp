#include "ErrorBox.h"

#include "Capture.h"
#include "CompositorModal.h"
#include "OwnerWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {
QString errorBoxCaption;
}

QString MessageForDisplay(const QString& message)
{
    QByteArray bytes = message.toLocal8Bit();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.')
        return message + QLatin1Char('.');
    return message;
}

void ShowException(const QString& message)
{
    ReleaseCapture();
    QWidget* owner = QApplication::activeWindow();
    if (!owner)
        owner = DefaultOwnerWindow();
    QMessageBox box(QMessageBox::Critical, errorBoxCaption, MessageForDisplay(message), QMessageBox::Ok, owner);
    TellCompositorModal(box);
    box.exec();
}

void SetErrorBoxCaption(const QString& caption)
{
    errorBoxCaption = caption;
}
