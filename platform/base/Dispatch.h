// Where every failure of a handler ends up: the error box, over the window the user works in,
// after the control that held the pointer has let it go. Controls run their handlers here.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Runs a handler; anything it raises is stopped here and shown, and the program goes on.
void Dispatch(const std::function<void()>& handler);
void ShowException(const QString& message);
// The message as the error box shows it, after the full-stop rule.
QString MessageForDisplay(const QString& message);

// The control that holds the pointer for a left drag, told when the error box takes it.
void SetCaptureControl(std::function<void()> cancel);
void ReleaseCapture();

// The error box's caption, and the window it and the dialogs open over when none is active.
void SetErrorBoxCaption(const QString& caption);
void SetDefaultOwnerWindow(QWidget* window);
QWidget* DefaultOwnerWindow();
