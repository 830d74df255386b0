// The window the error box and the dialogs open over when none of the program's is active.
#pragma once

class QWidget;

void SetDefaultOwnerWindow(QWidget* window);
QWidget* DefaultOwnerWindow();
