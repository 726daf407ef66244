// What the kernel measured a few threads of this process were held up by
// over the same stretch of time (kernel_holdups.h): the threads a call added
// (a stream's network thread, an encoder's), watched while what they do is
// timed. A test then judges what a thing took less what held up the threads
// doing it, not the machine's speed.
#pragma once

#include "kernel_holdups.h"
#include "others_held_up.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kernelholdups {

inline int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The threads in `after` that are not in `before` (both sorted, as
// threadIds() gives them) nor in `besides`.
inline std::vector<long> addedThreads(const std::vector<long> &before, const std::vector<long> &after,
                                      const std::vector<long> &besides = {}) {
    std::vector<long> out;
    for (long t : after)
        if (!std::binary_search(before.begin(), before.end(), t) &&
            std::find(besides.begin(), besides.end(), t) == besides.end())
            out.push_back(t);
    return out;
}

class ThreadsHeldUp {
public:
    explicit ThreadsHeldUp(const std::vector<long> &tids) {
        for (long t : tids) watches_.push_back(std::make_unique<KernelHoldUps>(t));
    }
    // Stops measuring; then heldMsWithin() answers.
    void stop() {
        for (auto &w : watches_) verdicts_.push_back(w->stop(std::chrono::milliseconds(1)));
        watches_.clear();
    }
    // How long they were held up between two times (CLOCK_MONOTONIC ns),
    // added up: each hold-up of any of them may have delayed the outcome.
    double heldMsWithin(int64_t from, int64_t to) const {
        double ms = 0;
        for (const Verdict &v : verdicts_) ms += v.heldMsWithin(from, to);
        return ms;
    }
    // The same for one of them, by its place in the list it was given.
    double heldMsWithin(int64_t from, int64_t to, size_t which) const {
        return which < verdicts_.size() ? verdicts_[which].heldMsWithin(from, to) : 0.0;
    }
    size_t size() const { return watches_.size() + verdicts_.size(); }

private:
    std::vector<std::unique_ptr<KernelHoldUps>> watches_;
    std::vector<Verdict> verdicts_;
};

// What the machine held up the threads of this process by, while it runs:
// the run-queue wait the kernel counts for each thread (its schedstat),
// read every millisecond, so that a thread that comes and goes (a CD
// track's reader) is seen too.
class ProcessHeldUp {
public:
    using Clock = std::chrono::steady_clock;
    ProcessHeldUp() {
        sampler = std::thread([this] {
            // named, so that a wait that allows for hold-ups can leave out
            // this one's: it is woken every millisecond, and on a busy
            // machine waits to run most of the time
            pthread_setname_np(pthread_self(), kSamplerName);
            self = long(syscall(SYS_gettid));
            std::vector<std::pair<long, unsigned long long>> last;
            while (!quit.load()) {
                const Clock::time_point now = Clock::now();
                std::vector<std::pair<long, unsigned long long>> seen;
                if (DIR *d = opendir("/proc/self/task")) {
                    while (dirent *e = readdir(d)) {
                        const long tid = std::strtol(e->d_name, nullptr, 10);
                        if (tid <= 0 || tid == self) continue;
                        const std::string path = "/proc/self/task/" + std::string(e->d_name) + "/schedstat";
                        unsigned long long onCpu = 0, waited = 0;
                        if (FILE *f = std::fopen(path.c_str(), "r")) {
                            if (std::fscanf(f, "%llu %llu", &onCpu, &waited) == 2) seen.push_back({tid, waited});
                            std::fclose(f);
                        }
                    }
                    closedir(d);
                }
                for (const auto &t : seen)
                    for (const auto &l : last)
                        if (l.first == t.first && t.second > l.second) {
                            waits.push_back({now, std::chrono::nanoseconds(t.second - l.second)});
                            total.fetch_add(int64_t(t.second - l.second));
                        }
                last = std::move(seen);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ProcessHeldUp() { stop(); }
    void stop() {
        quit.store(true);
        if (sampler.joinable()) sampler.join();
    }
    // How long its threads were held up so far, added up (while it runs).
    std::chrono::nanoseconds soFar() const { return std::chrono::nanoseconds(total.load()); }
    // The same, in what was measured between from and to (after stop).
    std::chrono::nanoseconds within(Clock::time_point from, Clock::time_point to) const {
        std::chrono::nanoseconds held{0};
        for (const auto &w : waits)
            if (w.first >= from && w.first - w.second <= to) held += w.second;
        return held;
    }

private:
    std::thread sampler;
    std::atomic<bool> quit{false};
    std::atomic<int64_t> total{0};
    long self = 0;
    std::vector<std::pair<Clock::time_point, std::chrono::nanoseconds>> waits;
};

// Waits until done() holds, looking every `every`, and gives up as a
// HeldUpLimit of `bound` does (others_held_up.h): a busy machine makes the
// wait longer, a thing that never happens still ends it. What done() said
// last.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound,
                      std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
    HeldUpLimit limit(bound);
    while (!done()) {
        if (limit.Passed()) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace kernelholdups
