// Waking device threads that sleep while nothing of theirs can sound. A
// futex on a counter: the waker never blocks and pays for a system call only
// while a thread sleeps on it.
#include "internal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace vlt {

namespace {
std::atomic<uint32_t> epoch{0};
std::atomic<int> sleepers{0};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the counter itself");

uint32_t *word() { return reinterpret_cast<uint32_t *>(&epoch); }
}  // namespace

void wakeDevices() {
    epoch.fetch_add(1);
    if (sleepers.load() > 0) syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

uint32_t soundEpoch() { return epoch.load(); }

void waitForWake(uint32_t seen, std::chrono::nanoseconds timeout) {
    if (timeout.count() <= 0) return;
    timespec ts{};
    ts.tv_sec = time_t(timeout.count() / 1000000000);
    ts.tv_nsec = long(timeout.count() % 1000000000);
    sleepers.fetch_add(1);
    // returns at once when the counter moved since seen was read
    syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
    sleepers.fetch_sub(1);
}

}  // namespace vlt
