// The sync thread: calls the syncs that are not mix-time ones, in the order
// their events happened, and releases retired objects between them.
#include "callback_rules.h"
#include "internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vlt {

// ---- sync dispatcher ------------------------------------------------------------------------
// Events wait in a ring in the order they happened. When callbacks fall behind
// and the ring is full, an event waits on its sync instead (a count, and the
// sync linked once into a list): nothing is allocated on the mixing thread and
// no END or POS is lost, only the order between different syncs' events is
// then their first waiting event's. Repeated META events of one sync waiting
// there are delivered once.
namespace {
struct SyncEvent {
    std::shared_ptr<Sync> sync;
    DWORD data;
};
class SyncThread {
public:
    SyncThread() { ring_.resize(kRing); }
    ~SyncThread() {
        {
            std::lock_guard<std::mutex> g(m_);
            quit_ = true;
        }
        cv_.notify_all();
        if (th_.joinable()) th_.join();
        while (Sync *s = waitHead_) {
            waitHead_ = s->waitNext;
            s->waitNext = nullptr;
            s->waitCount = 0;
            std::shared_ptr<Sync> keep = std::move(s->waitKeep);
        }
    }
    // Started by the thread that sets a sync: starting a thread allocates,
    // which the mixing thread, the one that posts, must not.
    void start() {
        if (started_.load(std::memory_order_acquire)) return;  // every handle made asks
        std::lock_guard<std::mutex> g(m_);
        if (!th_.joinable()) th_ = std::thread([this] { run(); });
        started_.store(true, std::memory_order_release);
    }
    void post(const std::shared_ptr<Sync> &s, DWORD data) {
        {
            std::lock_guard<std::mutex> g(m_);
            if (!th_.joinable()) {
                th_ = std::thread([this] { run(); });
                started_.store(true, std::memory_order_release);
            }
            if (!waitHead_ && count_ < ring_.size()) {
                ring_[(head_ + count_) % ring_.size()] = SyncEvent{s, data};
                ++count_;
            } else {
                // while anything waits on its sync, later events join it
                // there, so none overtakes an older one of the same sync
                if (s->waitCount == 0) {
                    s->waitKeep = s;
                    if (waitTail_) waitTail_->waitNext = s.get();
                    else waitHead_ = s.get();
                    waitTail_ = s.get();
                }
                if (s->waitCount < UINT32_MAX && (s->type != BASS_SYNC_META || s->waitCount == 0)) ++s->waitCount;
                s->waitData = data;
            }
        }
        cv_.notify_one();
    }

private:
    static constexpr size_t kRing = 1024;
    static constexpr std::chrono::milliseconds kBusyPoll{20}, kRestPoll{320};

    static void deliver(const Sync &s, DWORD data) {
        // a one-time sync is marked removed as it fires: it is still called once
        if ((s.onetime || !s.removed.load()) && lookupObject(s.handle, Kind::Sync)) {
            InCallback in(CallbackKind::Sync);
            s.proc(s.handle, s.channel, data, s.user);
        }
    }

    void run() {
        std::unique_lock<std::mutex> lk(m_);
        // Real-time threads retire without waking anyone, so retired objects
        // are looked for on a timer: often while things are let go, seldom
        // at rest, where each wake-up would be most of what an idle show
        // costs.
        auto poll = kBusyPoll;
        for (;;) {
            if (poll > longestSleep_.load(std::memory_order_relaxed)) longestSleep_.store(poll, std::memory_order_relaxed);
            const bool woken =
                cv_.wait_for(lk, poll, [this] { return quit_ || count_ > 0 || waitHead_; });
            looks_.fetch_add(1, std::memory_order_relaxed);
            if (quit_) return;
            lk.unlock();
            const bool released = drainRetired();
            lk.lock();
            poll = woken || released ? kBusyPoll : std::min(poll * 2, kRestPoll);
            if (count_ > 0) {
                SyncEvent ev = std::move(ring_[head_]);
                ring_[head_] = SyncEvent{};
                head_ = (head_ + 1) % ring_.size();
                --count_;
                lk.unlock();
                deliver(*ev.sync, ev.data);
                ev.sync.reset();
                lk.lock();
            } else if (Sync *s = waitHead_) {
                waitHead_ = s->waitNext;
                if (!waitHead_) waitTail_ = nullptr;
                s->waitNext = nullptr;
                const uint32_t n = s->waitCount;
                const DWORD data = s->waitData;
                s->waitCount = 0;
                std::shared_ptr<Sync> keep = std::move(s->waitKeep);
                lk.unlock();
                for (uint32_t i = 0; i < n; ++i) deliver(*keep, data);
                keep.reset();
                lk.lock();
            }
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<SyncEvent> ring_;
    size_t head_ = 0, count_ = 0;
    Sync *waitHead_ = nullptr, *waitTail_ = nullptr;
    bool quit_ = false;
    std::atomic<bool> started_{false};
    std::thread th_;

public:
    // what syncThreadRest() reports
    std::atomic<uint64_t> looks_{0};
    std::atomic<std::chrono::milliseconds> longestSleep_{std::chrono::milliseconds(0)};
};
SyncThread &syncThread() {
    static SyncThread t;
    return t;
}
}  // namespace

void postSync(const std::shared_ptr<Sync> &sync, DWORD data) { syncThread().post(sync, data); }
void startSyncThread() { syncThread().start(); }
SyncThreadRest syncThreadRest() { return {syncThread().looks_.load(), syncThread().longestSleep_.load()}; }

}  // namespace vlt
