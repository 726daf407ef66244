// What a thread holds and may do: the channel locks it holds, the graph lock
// (only tried inside a pull), and the retired objects that real-time threads
// hand to normal ones instead of destroying them.
#include "callback_rules.h"
#include "internal.h"

#include <atomic>
#include <mutex>

namespace vlt {

std::mutex &graphMutex() {
    static std::mutex *m = new std::mutex;
    return *m;
}

// ---- held locks ---------------------------------------------------------------------
namespace {
struct Held {
    const Channel *items[64];
    int n = 0;
};
thread_local Held tlsHeld;
}  // namespace

bool heldByThisThread(const Channel *ch) {
    for (int i = 0; i < tlsHeld.n; ++i)
        if (tlsHeld.items[i] == ch) return true;
    return false;
}

ChannelLock::ChannelLock(Channel *ch) : ch_(ch) {
    ch_->mtx.lock();
    if (tlsHeld.n < 64) tlsHeld.items[tlsHeld.n] = ch_;
    ++tlsHeld.n;
}
ChannelLock::~ChannelLock() {
    --tlsHeld.n;
    ch_->mtx.unlock();
}

int heldCount() { return tlsHeld.n; }

// ---- retired objects -------------------------------------------------------------------
// A fixed set of slots, each claimed with one compare-and-swap: retiring
// neither allocates nor waits, and any number of threads may retire and
// drain at once. The slots are never freed, so what is still retired at exit
// stays reachable rather than being destroyed after the rest of the layer.
namespace {
struct Grave {
    std::atomic<int> state{0};  // 0 empty, 1 being filled or emptied, 2 holds an object
    std::shared_ptr<void> obj;
};
constexpr size_t kGraves = 4096;
Grave *const graves = new Grave[kGraves];
std::atomic<long> gravesUsed{0};
thread_local bool tlsRealtime = false;
}  // namespace

void markRealtimeThread() { tlsRealtime = true; }
bool onRealtimeThread() { return tlsRealtime || tlsHeld.n > 0; }
bool onDeviceThread() { return tlsRealtime; }

void retire(std::shared_ptr<void> obj) {
    if (!obj) return;
    for (size_t i = 0; i < kGraves; ++i) {
        Grave &g = graves[i];
        int empty = 0;
        if (g.state.load(std::memory_order_relaxed) != 0 ||
            !g.state.compare_exchange_strong(empty, 1, std::memory_order_acquire))
            continue;
        g.obj = std::move(obj);
        g.state.store(2, std::memory_order_release);
        gravesUsed.fetch_add(1, std::memory_order_release);
        return;
    }
    // every slot taken (nothing drained for thousands of releases): released
    // here, a glitch rather than a leak
}

void dispose(std::shared_ptr<void> obj) {
    if (obj && onRealtimeThread()) retire(std::move(obj));
}

bool drainRetired() {
    if (onRealtimeThread() || gravesUsed.load(std::memory_order_acquire) == 0) return false;
    for (size_t i = 0; i < kGraves; ++i) {
        Grave &g = graves[i];
        int full = 2;
        if (g.state.load(std::memory_order_relaxed) != 2 ||
            !g.state.compare_exchange_strong(full, 1, std::memory_order_acquire))
            continue;
        std::shared_ptr<void> obj = std::move(g.obj);
        g.state.store(0, std::memory_order_release);
        gravesUsed.fetch_sub(1, std::memory_order_relaxed);
        obj.reset();
    }
    return true;
}

GraphLock::GraphLock() {
    if (tlsHeld.n > 0)
        locked_ = graphMutex().try_lock();
    else {
        graphMutex().lock();
        locked_ = true;
    }
    if (locked_) graphLockTaken();
    if (!locked_) setError(BASS_ERROR_BUSY);
}
GraphLock::~GraphLock() {
    if (!locked_) return;
    graphMutex().unlock();
    graphLockReleased();
}

}  // namespace vlt
