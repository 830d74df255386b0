// File work held in the real progress window, for tests that look at the window before the
// work starts and after it ends.
#pragma once

#include "FileWork.h"
#include "ProgressWindow.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// The real progress window over work that is held twice: before it starts, until Start(),
// and once it has ended, until Release(), so that the window is seen before the work and
// with what the work left in its FileWork. A hold ends by itself after 20 seconds, so that
// a failed check cannot leave the window waiting for ever.
class HeldFileWork {
public:
    HeldFileWork()
    {
        held = this;
        SetFileWorkWaiter(&Wait);
    }
    ~HeldFileWork()
    {
        Release();
        SetFileWorkWaiter(&WaitForFileWork);
        held = nullptr;
    }
    void Start() { started_ = true; }
    void Release() { released_ = true; }
    // Whether the work was asked to cancel, as the window last left it.
    bool CancelAsked() const { return cancelAsked_; }

private:
    static void Wait(FileTask task, const QString& fileName, FileWork& work, const std::function<void()>& job)
    {
        HeldFileWork* self = held;
        WaitForFileWork(task, fileName, work, [&] {
            Until(self->started_);
            job();
            Until(self->released_);
            self->cancelAsked_ = work.cancelled.load();
        });
    }
    static void Until(const std::atomic<bool>& flag)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!flag && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    static inline HeldFileWork* held = nullptr;
    std::atomic<bool> started_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> cancelAsked_{false};
};
