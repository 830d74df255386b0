// A file's reading or writing as the window that waits for it sees it: how far it has got,
// whether it waits for a stream, and the user's wish to cancel it.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

struct FileWork {
    // Set by the window; the work ends at its next chunk, or its next wait for a stream.
    std::atomic<bool> cancelled{false};
    // Bytes read or written so far, and of how many; 0 where that is not known.
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    // A stream that has sent nothing, or taken nothing, for a while.
    std::atomic<bool> waiting{false};
    // A save in place has begun to change the old file: from here on it is finished, since
    // stopping would leave the file part old and part new.
    std::atomic<bool> committed{false};

    bool StopAsked() const { return cancelled.load() && !committed.load(); }
};

enum class FileTask { Reading, Writing };

// Runs a read or write and returns once it has ended, rethrowing what it threw.
using FileWorkWaiter = void (*)(FileTask task, const QString& fileName, FileWork& work,
                                const std::function<void()>& job);

// The application puts its progress window here; until then the work runs on the caller's thread.
void SetFileWorkWaiter(FileWorkWaiter waiter);
void RunFileWork(FileTask task, const QString& fileName, FileWork& work, const std::function<void()>& job);
