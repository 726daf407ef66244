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
// time, where the machine reports it, is added either way, of the processor
// the thread was on.
//
// What it sets up in the kernel (a trace instance, and tracefs mounted where
// it was not) is undone when it stops, and by a watcher process if this
// process dies first: a test killed by a timeout leaves no trace running.
//
// Threads: a KernelHoldUps is made, read and destroyed on one thread; it
// runs a sampler of its own that touches only /proc (and the count it is
// given).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

// A stretch of time, in ns of CLOCK_MONOTONIC: when a hold-up past the
// cushion began and ended, or when a mishap of a try may have come.
struct Span {
    int64_t from;
    int64_t to;
};

// What a run of a thread made, judged against its cushion.
struct Verdict {
    int pastCushion = 0;    // separate stretches as long as the cushion in which the thread was held up that long
    std::vector<Span> past; // those stretches, from the first hold-up in each to the last
    std::vector<Span> rose; // when the watched count rose, once for each step (see KernelHoldUps)
    Span watched{0, 0};     // from when the measure began until it stopped
    double longestMs = 0;   // the most it was held up in any such stretch
    std::string measured;   // how: the kernel's trace, or the run-queue wait only
    std::vector<HoldUp> holdUps;  // in time order
    // how long the thread was held up between two times (CLOCK_MONOTONIC ns)
    double heldMsWithin(int64_t from, int64_t to) const;
};

// The run-queue wait of the calling thread so far, in ns (0 where the
// kernel does not count it).
int64_t runQueueWaitNs();

// The ids of this process's threads now: those a call adds are the ones
// that appear between two readings.
std::vector<long> threadIds();

// Counts the hold-ups past `cushionNs`: each stretch of that length (plus
// `slackNs` for the sampling) in which they add up to it counts once, and
// the next is looked for after it. A hold-up longer than the stretch counts
// whole, at its end.
Verdict judge(std::vector<HoldUp> holdUps, int64_t cushionNs, int64_t slackNs);

// How many of `mishaps` no hold-up past the cushion explains. A hold-up
// explains only a mishap that overlaps it in time, give or take `slackNs`,
// and at most `each` of them (0: any number of them): one hold-up makes one
// dropout and one stop of the card, but breaks whatever sounded while it
// lasted. A mishap anywhere else in the run stays unexplained, however long
// the thread was held up there. Those left are added to `which`, where given.
int unexplained(const std::vector<Span> &past, std::vector<Span> mishaps, int64_t slackNs, int each,
                std::vector<Span> *which = nullptr);

// The hold-ups of thread `tid` in a text of the kernel's trace (trace_clock
// mono) holding its sched_switch, sched_waking and hrtimer_start events.
// False when the trace lost events: it then proves nothing.
bool holdUpsInTrace(const std::string &trace, long tid, std::vector<HoldUp> &out);

class KernelHoldUps {
public:
    // `count`, where given, is read along with the measure, and the verdict
    // says when it rose (each dropout a device counts, say); it must be
    // safe to call from another thread. A thread that is not started yet
    // (tid 0) is watched among the threads of this process, and named by
    // follow() once it runs: only what it met is judged.
    explicit KernelHoldUps(long tid, std::function<uint64_t()> count = {});
    void follow(long tid);
    ~KernelHoldUps();
    KernelHoldUps(const KernelHoldUps &) = delete;
    KernelHoldUps &operator=(const KernelHoldUps &) = delete;
    // Stops measuring, and judges what it measured.
    Verdict stop(std::chrono::duration<double, std::milli> cushion);
    // The trace instance made for it (empty: none), and the process that
    // undoes it if this one dies with it in place (0: none).
    const std::string &instance() const { return instance_; }
    int watcherPid() const { return watcherPid_; }

private:
    struct Sample {
        int64_t at;
        int64_t heldNs;   // run-queue wait so far (without the trace)
        int cpu;          // the processor the thread was last on
        int64_t stealNs;  // that processor's steal so far
        uint64_t count;
    };
    std::atomic<long> tid_;
    std::function<uint64_t()> count_;
    std::string instance_;  // the trace instance made for this run, or empty
    bool mounted_ = false;  // tracefs was mounted for it
    int watcher_ = -1;      // the end of the pipe that keeps its watcher waiting
    int watcherPid_ = 0;
    std::atomic<bool> quit_{false};
    std::vector<Sample> samples_;
    std::thread sampler_;
    bool stopped_ = false;
    Verdict verdict_;

    void halt();
    bool sample(bool withRunQueue, Sample &s) const;
};

}  // namespace kernelholdups
