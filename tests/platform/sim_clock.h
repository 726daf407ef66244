// A simulated device clock for tests: time stands still while any thread
// that takes part runs, and moves only when all of them sleep on it. Then
// it jumps to the earliest wake and lets that one sleeper run (ties in the
// order they went to sleep), so what the device thread does between two
// sleeps takes no time at all, however slow the machine. The threads that
// take part: every output device thread (from the moment it is started) and
// the thread that drives the test while it has joined. A thread that waits
// for anything else (a lock, a thread join) while it takes part stops the
// clock; past a hang limit of wall time the clock gives up waiting for it,
// moves on, and counts that as stuck. From then on it waits for no thread:
// every sleep returns at once, the clock set to its wake, so a test whose
// thread hung or ran away without sleeping runs out at once and fails,
// instead of waiting the hang limit again at each sleep. Threads that keep no part (the file
// readers) may be given their share: before it moves, the clock waits, in
// wall time, until a predicate says they have caught up (past the hang
// limit it gives up on that too, and counts it as stuck).
#pragma once

#include "device_clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace simclock {

class SimClock final : public vlt::DeviceClock {
public:
    using duration = time_point::duration;
    explicit SimClock(std::chrono::seconds hangLimit = std::chrono::seconds(30));

    time_point now() override;
    void sleepUntil(time_point t) override;
    void sleepUntilWoken(uint32_t seen, time_point t) override;
    void woken() override;
    void restDecided() override;
    void threadStarts() override;
    void threadEnds() override;

    // The clock moves only while settled() holds (none: always). Called with
    // no lock of the clock's held, by a thread that sleeps on it; set it
    // before any thread takes part.
    void settleFirst(std::function<bool()> settled) { settled_ = std::move(settled); }

    // The calling thread takes part from now on / no longer.
    void join();
    void leave();
    // Runs f with the calling thread apart, for a call that waits for a
    // device thread (closing a device joins its thread). No time passes
    // meanwhile: a thread that sleeps goes on at once at the same time,
    // paced by the wall clock (a millisecond), so however long f is held up
    // the device threads neither run ahead nor write more.
    void apart(const std::function<void()> &f);
    void sleepFor(duration d) { sleepUntil(now() + d); }
    // Sleeps in steps of `step` until done() holds (true) or `limit` of
    // simulated time has passed (false).
    bool waitFor(const std::function<bool()> &done, duration limit, duration step = std::chrono::milliseconds(1));
    // Runs act on the driver's thread the moment a device thread next
    // decides to rest (DeviceClock::restDecided), while that thread waits
    // there and no time passes: a call made as the thread goes to sleep.
    // False, and act not run, when none did within limit of simulated time.
    bool actAtNextRest(const std::function<void()> &act, duration limit);

    // The first wake a thread other than the driver asks for at or after
    // `at` comes `by` later: the machine held it up.
    void holdUp(time_point at, duration by);
    // Hold-ups that have taken place.
    int heldUp();
    // Times the clock gave up waiting for a thread that takes part.
    int stuck();

private:
    struct Sleeper {
        time_point wake;
        bool wakeable = false;  // sleepUntilWoken: released by woken()
        uint32_t seen = 0;
        bool released = false;
        uint64_t order = 0;
        bool driver = false;
    };
    struct HoldUp {
        time_point at;
        duration by;
    };
    void wait(time_point t, bool wakeable, uint32_t seen);
    void releaseEarliest(std::unique_lock<std::mutex> &g);
    void changed() { lastChange_ = std::chrono::steady_clock::now(); }

    std::mutex m_;
    std::condition_variable cv_;
    time_point now_;
    std::chrono::steady_clock::time_point lastChange_;
    std::function<bool()> settled_;
    std::chrono::seconds hangLimit_;
    int participants_ = 0;
    std::vector<Sleeper *> sleepers_;
    uint64_t order_ = 0;
    std::thread::id driver_{};
    std::deque<HoldUp> holdUps_;
    int heldUp_ = 0;
    int stuck_ = 0;
    bool driverApart_ = false;
    // actAtNextRest: armed until a device thread decides to rest, which then
    // holds there while the driver acts
    bool restArmed_ = false, restHeld_ = false;
};

// A simulated clock in place of the device clock while it lives, taken part
// in by the thread that made it, which drives it. The clock itself is kept
// for the process and never destroyed, not even by the static destructors
// at exit: a thread of the layer may still be about to call the clock it
// read before the steady clock was put back.
class InPlace {
public:
    // settled: as for SimClock::settleFirst (none: the clock never waits for
    // threads apart).
    explicit InPlace(std::function<bool()> settled = {});
    ~InPlace();
    InPlace(const InPlace &) = delete;
    InPlace &operator=(const InPlace &) = delete;
    SimClock &operator*() { return *clock_; }
    SimClock *operator->() { return clock_; }

private:
    SimClock *clock_;
};

// The nanoseconds of a time point of the device clock.
inline int64_t ns(vlt::DeviceClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace simclock
