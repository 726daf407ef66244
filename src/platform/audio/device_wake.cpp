// Waking device threads that sleep while nothing of theirs can sound, and
// the steady clock they keep time by unless a test gives them another. The
// wake is a futex on a counter: the waker never blocks and pays for a
// system call only while a thread sleeps on it.
#include "device_clock.h"
#include "internal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace vlt {

namespace {
std::atomic<uint32_t> epoch{0};
std::atomic<int> sleepers{0};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the counter itself");

uint32_t *word() { return reinterpret_cast<uint32_t *>(&epoch); }

timespec toTimespec(std::chrono::nanoseconds d) {
    timespec ts{};
    ts.tv_sec = time_t(d.count() / 1000000000);
    ts.tv_nsec = long(d.count() % 1000000000);
    return ts;
}

// CLOCK_MONOTONIC, which steady_clock reads on Linux.
class SteadyDeviceClock final : public DeviceClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(time_point t) override {
        const timespec ts = toTimespec(t.time_since_epoch());
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    void sleepUntilWoken(uint32_t seen, time_point t) override {
        const auto left = t - now();
        if (left.count() <= 0) return;
        const timespec ts = toTimespec(left);
        sleepers.fetch_add(1);
        // returns at once when the counter moved since seen was read
        syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
        sleepers.fetch_sub(1);
    }
};

// never destroyed: the layer's detached reporter thread reads the clock and
// may outlive static destructors
SteadyDeviceClock &steadyClock = *new SteadyDeviceClock;
std::atomic<DeviceClock *> current{&steadyClock};
}  // namespace

DeviceClock &deviceClock() { return *current.load(std::memory_order_acquire); }

void setDeviceClock(DeviceClock *clock) { current.store(clock ? clock : &steadyClock, std::memory_order_release); }

void wakeDevices() {
    epoch.fetch_add(1);
    if (sleepers.load() > 0) syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    DeviceClock &c = deviceClock();
    if (&c != &steadyClock) c.woken();
}

uint32_t soundEpoch() { return epoch.load(); }

void waitForWake(uint32_t seen, std::chrono::nanoseconds timeout) {
    DeviceClock &c = deviceClock();
    c.sleepUntilWoken(seen, c.now() + std::chrono::duration_cast<DeviceClock::time_point::duration>(timeout));
}

}  // namespace vlt
