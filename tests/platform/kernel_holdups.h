// What the machine held one thread up by, as the kernel measured it, and
// how many hold-ups past a given length that makes. A tried sound device
// makes one dropout per hold-up of its thread past the cushion it keeps;
// any dropout more is the layer's.
//
// A hold-up is the time the thread was ready to run and did not: after its
// sleep ended (the expiry it gave its timer, or the moment something woke
// it, whichever came first) or after it was preempted, until the kernel put
// it on a processor again. The kernel's own trace gives that, from the
// thread's timer starts, its wake-ups and its switches: a virtual machine's
// host that stalls a processor shows there as a late timer or a late
// switch, while a thread that sleeps too long by its own choice has asked
// for the later expiry and is held up by nothing. Where the trace cannot be
// opened (it needs root), the run-queue wait the thread's schedstat counts
// stands in for it, without what a late timer holds a thread up by. Steal
// time, where the machine reports it, is added either way.
//
// Threads: a KernelHoldUps is made, read and destroyed on one thread; it
// runs a sampler of its own that touches only /proc.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kernelholdups {

// One stretch of being held up: it ended at `at` (ns of CLOCK_MONOTONIC)
// and lasted `ns`.
struct HoldUp {
    int64_t at;
    int64_t ns;
};

// What a run of a thread made, judged against its cushion.
struct Verdict {
    int pastCushion = 0;    // separate stretches as long as the cushion in which the thread was held up that long
    double longestMs = 0;   // the most it was held up in any such stretch
    std::string measured;   // how: the kernel's trace, or the run-queue wait only
    std::vector<HoldUp> holdUps;  // in time order
    // how long the thread was held up between two times (CLOCK_MONOTONIC ns)
    double heldMsWithin(int64_t from, int64_t to) const;
};

// The run-queue wait of the calling thread so far, in ns (0 where the
// kernel does not count it).
int64_t runQueueWaitNs();

// Counts the hold-ups past `cushionNs`: each stretch of that length (plus
// `slackNs` for the sampling) in which they add up to it counts once, and
// the next is looked for after it. A hold-up longer than the stretch counts
// whole, at its end.
Verdict judge(std::vector<HoldUp> holdUps, int64_t cushionNs, int64_t slackNs);

// The hold-ups of thread `tid` in a text of the kernel's trace (trace_clock
// mono) holding its sched_switch, sched_waking and hrtimer_start events.
// False when the trace lost events: it then proves nothing.
bool holdUpsInTrace(const std::string &trace, long tid, std::vector<HoldUp> &out);

class KernelHoldUps {
public:
    explicit KernelHoldUps(long tid);
    ~KernelHoldUps();
    KernelHoldUps(const KernelHoldUps &) = delete;
    KernelHoldUps &operator=(const KernelHoldUps &) = delete;
    // Stops measuring, and judges what it measured.
    Verdict stop(std::chrono::duration<double, std::milli> cushion);

private:
    struct Sample {
        int64_t at;
        int64_t heldNs;  // run-queue wait (without the trace) plus steal, so far
    };
    long tid_;
    std::string instance_;  // the trace instance made for this run, or empty
    std::atomic<bool> quit_{false};
    std::vector<Sample> samples_;
    std::thread sampler_;
    bool stopped_ = false;
    Verdict verdict_;

    void halt();
    int64_t heldNs(bool withRunQueue) const;
};

}  // namespace kernelholdups
