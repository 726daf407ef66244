// What the kernel measured a few threads of this process were held up by
// over the same stretch of time (kernel_holdups.h): the threads a call added
// (a stream's network thread, an encoder's), watched while what they do is
// timed. A test then judges what a thing took less what held up the threads
// doing it, not the machine's speed.
#pragma once

#include "kernel_holdups.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

}  // namespace kernelholdups
