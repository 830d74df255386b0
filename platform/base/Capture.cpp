#include "Capture.h"

#include <QWidget>

#include <utility>

namespace {
std::function<void()> cancelCapture;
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
