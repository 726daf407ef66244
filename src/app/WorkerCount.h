// The number of running detached workers of one kind, so that the program's
// exit can wait a bounded time for them. Header-only and toolkit-free: the
// libraries that the sanitizer trees build use it too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Each kind keeps one for the whole run and never frees it, so that a worker
// still running after the exit's wait finds it:
//     static WorkerCount* workers = new WorkerCount;
class WorkerCount
{
public:
    void Started()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
    }

    void Finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        changed.notify_all();
    }

    // True when none is left within timeoutMs.
    bool WaitForNone(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return running == 0; });
    }

    int Running()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return running;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};
