// The error box: a failure's message, over the window the user works in, after the control
// that held the pointer has let it go.
#pragma once

#include <QString>

void ShowException(const QString& message);
// The message as the error box shows it, after the full-stop rule.
QString MessageForDisplay(const QString& message);

// The error box's caption, the application's title.
void SetErrorBoxCaption(const QString& caption);
