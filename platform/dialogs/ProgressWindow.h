// The window the user waits in while a file is read or written on a thread of its own: it
// shows once the work has taken a while, says what is read or written and how far it has
// got, and offers Cancel.
#pragma once

#include "FileWork.h"

#include <QString>

#include <chrono>
#include <functional>

// How long the work runs before its window shows.
inline constexpr std::chrono::milliseconds kProgressDelay{500};

// Runs `job` on a thread of its own and returns once it has ended, rethrowing what it
// threw. Meanwhile this thread goes on repainting; until the window shows it takes no
// input, and then the window is modal like every dialog and placed like them. Cancel sets
// `work.cancelled`; the window stays until the job has ended, and says when a save has
// gone too far to be cancelled. A window asked to close meanwhile closes only after the
// job has ended and no dialog is left open; a read is cancelled for it, a write finished.
void WaitForFileWork(FileTask task, const QString& fileName, FileWork& work, const std::function<void()>& job);
