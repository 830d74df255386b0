#include "Dispatch.h"

#include "PaintError.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <new>
#include <utility>

namespace {

QString errorBoxCaption;
QPointer<QWidget> defaultOwner;
std::function<void()> cancelCapture;

} // namespace

void Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::bad_alloc&) {
        ShowException(QString::fromLatin1(painting::kOutOfResources));
    } catch (const std::exception& error) {
        ShowException(QString::fromStdString(error.what()));
    }
}

QString MessageForDisplay(const QString& message)
{
    QByteArray bytes = message.toLocal8Bit();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.')
        return message + QLatin1Char('.');
    return message;
}

void SetCaptureControl(std::function<void()> cancel)
{
    cancelCapture = std::move(cancel);
}

void ReleaseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (auto cancel = std::exchange(cancelCapture, nullptr))
        cancel();
}

void ShowException(const QString& message)
{
    ReleaseCapture();
    QWidget* owner = QApplication::activeWindow();
    if (!owner)
        owner = defaultOwner;
    QMessageBox box(QMessageBox::Critical, errorBoxCaption, MessageForDisplay(message), QMessageBox::Ok, owner);
    box.exec();
}

void SetErrorBoxCaption(const QString& caption)
{
    errorBoxCaption = caption;
}

void SetDefaultOwnerWindow(QWidget* window)
{
    defaultOwner = window;
}

QWidget* DefaultOwnerWindow()
{
    return defaultOwner;
}
