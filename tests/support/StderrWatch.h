// Watches what the process writes to its standard error while it lives:
// every byte still reaches the terminal, and the lines that carry one of the
// given marks are kept for the test to look at. The toolkit writes its
// critical messages and warnings there, and nowhere else.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Present only in a sanitized build.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

class StderrWatch
{
public:
    explicit StderrWatch(std::vector<std::string> marks) : marks(std::move(marks))
    {
        int ends[2];
        if (pipe(ends) != 0) return;
        std::fflush(stderr);
        terminal = dup(STDERR_FILENO);
        if (terminal < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
            close(ends[0]);
            close(ends[1]);
            return;
        }
        close(ends[1]);
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        reading = ends[0];
        // A sanitizer's report goes straight to the terminal: the process
        // dies right after it, before the pipe could pass it on.
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(terminal)));
        reader = std::thread([this] { Run(); });
    }

    ~StderrWatch() { Stop(); }

    // Gives standard error back to the terminal, after the last line written
    // before has been read.
    void Stop()
    {
        if (!reader.joinable()) return;
        std::fflush(stderr);
        dup2(terminal, STDERR_FILENO);
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(STDERR_FILENO)));
        stopping = true;
        reader.join();
        close(reading);
        close(terminal);
    }

    bool Watching() const { return reader.joinable(); }

    // The marked lines written so far.
    std::vector<std::string> Lines()
    {
        std::fflush(stderr);
        // what was written before this call has been read once the pipe
        // is empty; a short wait for the reader to take it
        for (int i = 0; i < 50 && Watching(); ++i) {
            pollfd p{reading, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(mutex);
        return kept;
    }

private:
    void Run()
    {
        char buffer[4096];
        for (;;) {
            pollfd p{reading, POLLIN, 0};
            poll(&p, 1, 50);
            const ssize_t got = read(reading, buffer, sizeof buffer);
            if (got > 0) {
                Take(buffer, size_t(got));
                continue;
            }
            // Everything written before the stop has been read once the pipe
            // runs dry after it.
            if (stopping) break;
        }
        if (!line.empty()) Keep();
    }

    void Take(const char* data, size_t size)
    {
        for (size_t written = 0; written < size;) {
            const ssize_t n = write(terminal, data + written, size - written);
            if (n <= 0) break;
            written += size_t(n);
        }
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') Keep();
            else line += data[i];
        }
    }

    void Keep()
    {
        for (const std::string& mark : marks)
            if (line.find(mark) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex);
                kept.push_back(line);
                break;
            }
        line.clear();
    }

    const std::vector<std::string> marks;
    int terminal = -1;
    int reading = -1;
    std::atomic<bool> stopping{false};
    std::thread reader;
    std::mutex mutex;
    std::string line;
    std::vector<std::string> kept;
};
