// What a reader of files did, for tests of readers that must not stall or
// read a whole file: the bytes the calling thread read, and a call that a
// FIFO with no writer could keep waiting forever, run so that such a wait
// fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace filereads {

// Bytes the calling thread has read so far, through any read call, as the
// kernel counts them; -1 where it does not tell.
inline long long BytesReadByThisThread()
{
    FILE* f = std::fopen("/proc/thread-self/io", "r");
    if (!f) return -1;
    long long bytes = -1;
    char name[32];
    long long value = 0;
    while (std::fscanf(f, "%31s %lld", name, &value) == 2)
        if (std::string(name) == "rchar:") bytes = value;
    std::fclose(f);
    return bytes;
}

// Runs call() on a thread of its own and gives whether it returned within
// limit; one that did not is let go by opening each FIFO of fifos for
// writing, again and again (a reader waiting in open() or read() then goes
// on), until it returns.
inline bool ReturnsWithoutAWriter(const std::function<void()>& call, const std::vector<std::string>& fifos,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread worker([&call, state] {
        call();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    const bool returned = state->changed.wait_for(lock, limit, [&] { return state->done; });
    // the call may open a FIFO again after it was let go
    while (!state->changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return state->done; }))
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    lock.unlock();
    worker.join();
    return returned;
}

}  // namespace filereads
