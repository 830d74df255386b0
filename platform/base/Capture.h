// The mouse capture of a left drag, which the error box takes from the control that holds it.
#pragma once

#include <functional>

// The control that holds the pointer for a left drag, told when the error box takes it.
void SetCaptureControl(std::function<void()> cancel);
void ReleaseCapture();
