#include "FileWork.h"

namespace {
FileWorkWaiter waiter = nullptr;
}

void SetFileWorkWaiter(FileWorkWaiter w)
{
    waiter = w;
}

void RunFileWork(FileTask task, const QString& fileName, FileWork& work, const std::function<void()>& job)
{
    if (waiter)
        waiter(task, fileName, work, job);
    else
        job();
}
