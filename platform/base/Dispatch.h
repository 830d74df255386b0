// Runs the handlers of controls: a failure stops the handler and is shown in the error box,
// and the program goes on with the next event.
#pragma once

#include <functional>

// Runs a handler; anything it raises is stopped here and shown, and the program goes on.
void Dispatch(const std::function<void()>& handler);
