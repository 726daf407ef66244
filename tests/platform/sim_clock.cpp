// The simulated device clock (sim_clock.h): a discrete-event clock shared by
// the device threads and the thread that drives a test.
#include "sim_clock.h"

#include "internal.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace simclock {

using Wall = std::chrono::steady_clock;

// How often a clock that waits for the threads apart looks whether they have caught up.
constexpr auto kSettlePoll = std::chrono::microseconds(200);
// How often a thread that sleeps while its driver is apart goes on.
constexpr auto kApartPace = std::chrono::milliseconds(1);

// Simulated time starts at wall now. lastChange_ marks the last activity, from which hangLimit_ is
// measured in wall time.
SimClock::SimClock(std::chrono::seconds hangLimit) : now_(Wall::now()), lastChange_(Wall::now()), hangLimit_(hangLimit) {}

SimClock::time_point SimClock::now() {
    std::lock_guard<std::mutex> g(m_);
    return now_;
}

void SimClock::sleepUntil(time_point t) { wait(t, false, 0); }

void SimClock::sleepUntilWoken(uint32_t seen, time_point t) { wait(t, true, seen); }

// Releases each wakeable sleeper whose seen epoch differs from vlt::soundEpoch(). Other sleepers
// leave only at their wake time.
void SimClock::woken() {
    std::lock_guard<std::mutex> g(m_);
    const uint32_t epoch = vlt::soundEpoch();
    bool any = false;
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        if ((*it)->wakeable && (*it)->seen != epoch) {
            (*it)->released = true;
            it = sleepers_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any) {
        changed();
        cv_.notify_all();
    }
}

// When the driver has armed a rest, the first device thread to get here stops. It frees the
// sleeping driver and waits in wall time until actAtNextRest clears restHeld_. Unarmed calls, or
// calls from the driver, return at once.
void SimClock::restDecided() {
    std::unique_lock<std::mutex> g(m_);
    if (!restArmed_ || std::this_thread::get_id() == driver_) return;
    restArmed_ = false;
    restHeld_ = true;
    // the driver goes on at once, at this moment, and acts
    for (auto it = sleepers_.begin(); it != sleepers_.end(); ++it)
        if ((*it)->driver) {
            (*it)->released = true;
            sleepers_.erase(it);
            break;
        }
    changed();
    cv_.notify_all();
    // After hangLimit_ of wall time it gives up and counts stuck_. From then on, wait lets time
    // jump straight ahead.
    const bool back = cv_.wait_for(g, hangLimit_, [this] { return !restHeld_; });
    if (!back) {
        ++stuck_;
        restHeld_ = false;
        std::fprintf(stderr, "a device thread waited %lld s of wall time for its test at its rest\n",
                     static_cast<long long>(hangLimit_.count()));
    }
}

// Sleeps in simulated steps until a device thread holds at the rest. act then runs while that
// thread stands still. If it is not reached within limit, the rest is disarmed and false is
// returned.
bool SimClock::actAtNextRest(const std::function<void()> &act, duration limit) {
    {
        std::lock_guard<std::mutex> g(m_);
        restArmed_ = true;
    }
    const bool reached = waitFor(
        [this] {
            std::lock_guard<std::mutex> g(m_);
            return restHeld_;
        },
        limit);
    if (!reached) {
        std::lock_guard<std::mutex> g(m_);
        restArmed_ = false;
        return false;
    }
    act();
    std::lock_guard<std::mutex> g(m_);
    restHeld_ = false;
    changed();
    cv_.notify_all();
    return true;
}

// The count of participants decides when every thread is asleep and time may jump.
void SimClock::threadStarts() {
    std::lock_guard<std::mutex> g(m_);
    ++participants_;
    changed();
}

void SimClock::threadEnds() {
    std::lock_guard<std::mutex> g(m_);
    --participants_;
    changed();
    cv_.notify_all();
}

void SimClock::join() {
    std::lock_guard<std::mutex> g(m_);
    ++participants_;
    driver_ = std::this_thread::get_id();
    changed();
}

void SimClock::leave() {
    std::lock_guard<std::mutex> g(m_);
    --participants_;
    changed();
    cv_.notify_all();
}

// While f runs, the driver does not count and sleeps pass no simulated time, so a thread joined in
// f can end.
void SimClock::apart(const std::function<void()> &f) {
    {
        std::lock_guard<std::mutex> g(m_);
        --participants_;
        driverApart_ = true;
        changed();
        cv_.notify_all();
    }
    f();
    std::lock_guard<std::mutex> g(m_);
    ++participants_;
    driverApart_ = false;
    changed();
    cv_.notify_all();
}

// Both limit and step are simulated time; each sleepFor lets other threads run before done is
// asked again.
bool SimClock::waitFor(const std::function<bool()> &done, duration limit, duration step) {
    const time_point until = now() + limit;
    while (!done()) {
        if (now() >= until) return false;
        sleepFor(step);
    }
    return true;
}

// The first non-driver sleep to a time at or after `at` lasts `by` longer; each hold-up is used
// once.
void SimClock::holdUp(time_point at, duration by) {
    std::lock_guard<std::mutex> g(m_);
    holdUps_.push_back({at, by});
}

int SimClock::heldUp() {
    std::lock_guard<std::mutex> g(m_);
    return heldUp_;
}

int SimClock::stuck() {
    std::lock_guard<std::mutex> g(m_);
    return stuck_;
}

// With m_ held: the clock jumps to the earliest sleeper's wake and lets it run.
void SimClock::releaseEarliest(std::unique_lock<std::mutex> &) {
    auto it = std::min_element(sleepers_.begin(), sleepers_.end(), [](const Sleeper *a, const Sleeper *b) {
        return a->wake != b->wake ? a->wake < b->wake : a->order < b->order;
    });
    Sleeper *s = *it;
    sleepers_.erase(it);
    now_ = std::max(now_, s->wake);
    s->released = true;
    changed();
    cv_.notify_all();
}

void SimClock::wait(time_point t, bool wakeable, uint32_t seen) {
    std::unique_lock<std::mutex> g(m_);
    // An epoch that already moved returns at once, so a wake-up just before sleeping is not lost.
    if (wakeable && vlt::soundEpoch() != seen) return;
    if (std::this_thread::get_id() != driver_) {
        for (auto h = holdUps_.begin(); h != holdUps_.end(); ++h)
            if (t >= h->at) {
                t += h->by;
                holdUps_.erase(h);
                ++heldUp_;
                break;
            }
    }
    if (t <= now_) return;
    if (stuck_ > 0) {
        // it gave up once: the test is failing, and runs out
        now_ = t;
        changed();
        return;
    }
    if (driverApart_) {
        // no time passes while the driver closes a device
        cv_.wait_for(g, kApartPace);
        return;
    }
    // me lives in this frame, so every exit below leaves it out of sleepers_.
    Sleeper me{t, wakeable, seen, false, order_++, std::this_thread::get_id() == driver_};
    sleepers_.push_back(&me);
    changed();
    cv_.notify_all();
    while (!me.released) {
        if (stuck_ > 0) {
            sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &me));
            now_ = std::max(now_, me.wake);
            changed();
            break;
        }
        if (driverApart_) {
            sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &me));
            changed();
            cv_.wait_for(g, kApartPace);
            break;
        }
        // With every participant asleep, nothing else can happen in simulated time, so the
        // earliest wake is released. First, the settle check is given time in wall time.
        const bool allAsleep = int(sleepers_.size()) >= participants_;
        if (allAsleep) {
            if (settled_) {
                // asked without the clock's lock: it may take locks of its own
                g.unlock();
                const bool settled = settled_();
                g.lock();
                if (me.released) break;
                if (int(sleepers_.size()) < participants_) continue;  // a thread was let go or joined meanwhile
                if (!settled) {
                    if (Wall::now() < lastChange_ + hangLimit_) {
                        cv_.wait_for(g, kSettlePoll);
                        continue;
                    }
                    ++stuck_;
                    std::fprintf(stderr, "the simulated clock waited %lld s of wall time for the threads apart to settle\n",
                                 static_cast<long long>(hangLimit_.count()));
                }
            }
            releaseEarliest(g);
            continue;
        }
        // Otherwise it waits for a change. After hangLimit_ of wall time with none, it counts as
        // stuck and forces the earliest sleeper on.
        const auto giveUp = lastChange_ + hangLimit_;
        if (cv_.wait_until(g, giveUp) == std::cv_status::timeout && !me.released && Wall::now() >= lastChange_ + hangLimit_) {
            ++stuck_;
            std::fprintf(stderr, "the simulated clock stood still for %lld s of wall time: %zu of %d threads asleep on it\n",
                         static_cast<long long>(hangLimit_.count()), sleepers_.size(), participants_);
            releaseEarliest(g);
        }
    }
}

// Clocks live until the process ends, so the pointer given to setDeviceClock stays valid after
// this object goes.
InPlace::InPlace(std::function<bool()> settled) {
    // never destroyed, not even at exit: see the class
    static std::mutex m;
    static auto *clocks = new std::vector<std::unique_ptr<SimClock>>;
    {
        std::lock_guard<std::mutex> g(m);
        clocks->push_back(std::make_unique<SimClock>());
        clock_ = clocks->back().get();
    }
    // The settle check is set before the clock is installed and the driver joins.
    if (settled) clock_->settleFirst(std::move(settled));
    vlt::setDeviceClock(clock_);
    clock_->join();
}

// The driver leaves before the clock is uninstalled; the clock itself stays allocated.
InPlace::~InPlace() {
    clock_->leave();
    vlt::setDeviceClock(nullptr);
}

}  // namespace simclock
