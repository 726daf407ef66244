// Handles, errors, configuration, the generic channel machinery (pull with
// position syncs, seeks, attributes and slides) and the channel functions
// that apply to every kind of stream.
#include "callback_rules.h"
#include "device.h"
#include "internal.h"
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace vlt {

// ---- errors -----------------------------------------------------------------
namespace {
thread_local int tlsError = 0;
}
void setError(int code) { tlsError = code; }

// ---- handle table -------------------------------------------------------------
// A handle is slot index (low 20 bits) and the slot's generation (high 12
// bits, never 0). Freed slots are reused first in, first out, and a slot
// whose generation would wrap is retired instead of reused: a freed handle
// never names anything again (a retired slot costs its few bytes for every
// 4095 objects made). Only when every index has been handed out and all free
// ones are retired, after some 2^32 objects, do retired slots come back.
namespace {
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenMask = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kRetired = 0;  // generation of a slot no longer handed out
constexpr uint32_t kNone = 0;     // end of the free list (slot 0 is never used)
struct Slot {
    std::shared_ptr<Object> obj;
    uint32_t gen = 1;
    uint32_t nextFree = kNone;
};
struct Table {
    std::mutex mtx;
    std::vector<Slot> slots{Slot{}};  // slot 0 is never used
    // The free list runs through the slots themselves, so freeing (also
    // inside a mix-time sync callback) never allocates.
    uint32_t freeHead = kNone, freeTail = kNone;
    uint32_t indexLimit = kIndexMask;  // highest index handed out
    uint64_t retired = 0;
};
Table &table() {
    static Table *t = new Table;  // outlives every static destructor
    return *t;
}

// Every index is in use or retired: the retired slots start again at
// generation 1. Their old handles were freed at least 4095 frees of that slot
// and about 2^32 creations ago.
void reviveRetired(Table &t) {
    for (uint32_t i = 1; i < t.slots.size(); ++i) {
        Slot &s = t.slots[i];
        if (s.gen != kRetired) continue;
        s.gen = 1;
        s.nextFree = kNone;
        if (t.freeTail != kNone) t.slots[t.freeTail].nextFree = i;
        else t.freeHead = i;
        t.freeTail = i;
    }
    t.retired = 0;
}
}  // namespace

void limitHandleIndexesForTest(uint32_t extra) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.mtx);
    const uint64_t limit = extra == 0 ? kIndexMask : uint64_t(t.slots.size()) - 1 + extra;
    t.indexLimit = uint32_t(std::min<uint64_t>(limit, kIndexMask));
}

DWORD registerObject(const std::shared_ptr<Object> &obj) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.mtx);
    if (t.freeHead == kNone && t.slots.size() > t.indexLimit && t.retired > 0) reviveRetired(t);
    uint32_t idx;
    if (t.freeHead != kNone) {
        idx = t.freeHead;
        t.freeHead = t.slots[idx].nextFree;
        if (t.freeHead == kNone) t.freeTail = kNone;
        t.slots[idx].nextFree = kNone;
    } else {
        if (t.slots.size() > t.indexLimit) return 0;
        idx = uint32_t(t.slots.size());
        t.slots.emplace_back();
    }
    Slot &s = t.slots[idx];
    s.obj = obj;
    if (!onRealtimeThread()) startSyncThread();  // it also releases retired objects
    obj->handle = (s.gen << kIndexBits) | idx;
    return obj->handle;
}

std::shared_ptr<Object> lookupObject(DWORD handle, Kind kind) {
    if (handle == 0) return nullptr;
    Table &t = table();
    std::lock_guard<std::mutex> g(t.mtx);
    uint32_t idx = handle & kIndexMask;
    if (idx == 0 || idx >= t.slots.size()) return nullptr;
    Slot &s = t.slots[idx];
    if (!s.obj || s.gen != (handle >> kIndexBits) || s.obj->kind != kind) return nullptr;
    return s.obj;
}

void unregisterObject(DWORD handle) {
    std::shared_ptr<Object> keep;  // destroyed outside the table lock
    {
        Table &t = table();
        std::lock_guard<std::mutex> g(t.mtx);
        uint32_t idx = handle & kIndexMask;
        if (idx == 0 || idx >= t.slots.size()) return;
        Slot &s = t.slots[idx];
        if (!s.obj || s.gen != (handle >> kIndexBits)) return;
        keep = std::move(s.obj);
        s.gen = (s.gen + 1) & kGenMask;
        if (s.gen == kRetired) {
            ++t.retired;
        } else {
            if (t.freeTail != kNone) t.slots[t.freeTail].nextFree = idx;
            else t.freeHead = idx;
            t.freeTail = idx;
        }
    }
    dispose(std::move(keep));  // the last reference when nothing pulls the object
}

std::shared_ptr<Channel> lookupChannel(DWORD handle) {
    return std::static_pointer_cast<Channel>(lookupObject(handle, Kind::Channel));
}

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

void drainRetired() {
    if (onRealtimeThread() || gravesUsed.load(std::memory_order_acquire) == 0) return;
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

// ---- levels ------------------------------------------------------------------------------
DWORD levelWord(float peakL, float peakR) {
    auto conv = [](float p) -> DWORD {
        double v = std::floor(double(p) * 32768.0 + 0.5);
        if (v < 0) v = 0;
        if (v > 32768) v = 32768;
        return DWORD(v);
    };
    return conv(peakL) | (conv(peakR) << 16);
}

void LevelRing::add(const float *d, long frames, int ch) {
    for (long i = 0; i < frames; ++i) {
        float l = std::fabs(d[i * ch]);
        float r = ch > 1 ? std::fabs(d[i * ch + 1]) : l;
        if (l > accL) accL = l;
        if (r > accR) accR = r;
        if (++accFrames == kChunk) {
            uint64_t w = written.load(std::memory_order_relaxed);
            entries[w % kEntries].store(levelWord(accL, accR), std::memory_order_relaxed);
            written.store(w + 1, std::memory_order_release);
            accL = accR = 0;
            accFrames = 0;
        }
    }
}

void LevelRing::addSilence(long frames) {
    while (frames > 0) {
        long n = std::min<long>(frames, kChunk - accFrames);
        accFrames += int(n);
        frames -= n;
        if (accFrames == kChunk) {
            uint64_t w = written.load(std::memory_order_relaxed);
            entries[w % kEntries].store(levelWord(accL, accR), std::memory_order_relaxed);
            written.store(w + 1, std::memory_order_release);
            accL = accR = 0;
            accFrames = 0;
        }
    }
}

DWORD LevelRing::read() const {
    uint64_t w = written.load(std::memory_order_acquire);
    long want = long(std::ceil(0.02 * rate.load() / kChunk));
    if (want < 1) want = 1;
    if (want > kEntries - 8) want = kEntries - 8;
    DWORD l = 0, r = 0;
    for (long i = 0; i < want && uint64_t(i) < w; ++i) {
        DWORD e = entries[(w - 1 - i) % kEntries].load(std::memory_order_relaxed);
        l = std::max(l, e & 0xffff);
        r = std::max(r, e >> 16);
    }
    return l | (r << 16);
}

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

    static void deliver(const Sync &s, DWORD data) {
        // a one-time sync is marked removed as it fires: it is still called once
        if ((s.onetime || !s.removed.load()) && lookupObject(s.handle, Kind::Sync)) {
            InCallback in(CallbackKind::Sync);
            s.proc(s.handle, s.channel, data, s.user);
        }
    }

    void run() {
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            // real-time threads retire without waking anyone: polled here
            cv_.wait_for(lk, std::chrono::milliseconds(20), [this] { return quit_ || count_ > 0 || waitHead_; });
            if (quit_) return;
            lk.unlock();
            drainRetired();
            lk.lock();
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
};
SyncThread &syncThread() {
    static SyncThread t;
    return t;
}
}  // namespace

void postSync(const std::shared_ptr<Sync> &sync, DWORD data) { syncThread().post(sync, data); }
void startSyncThread() { syncThread().start(); }

// ---- channel machinery -------------------------------------------------------------------------
// A real-time thread that frees a channel another thread is pulling does not
// wait for its lock; the handles of its syncs and effects go here instead,
// when a normal thread releases it.
Channel::~Channel() {
    if (handlesReleased) return;
    for (auto &s : syncs) {
        s->removed.store(true);
        unregisterObject(s->handle);
    }
    for (auto &e : fx) unregisterObject(e->handle);
}

DWORD Channel::activeState() {
    if (ended.load()) return BASS_ACTIVE_STOPPED;
    if (stopped.load()) return BASS_ACTIVE_STOPPED;
    if (paused.load()) return BASS_ACTIVE_PAUSED;
    return BASS_ACTIVE_PLAYING;
}

void Channel::applyFx(float *data, long frames) {
    if (fxCount.load(std::memory_order_relaxed) == 0 || frames <= 0) return;
    for (auto &e : fx) e->process(data, frames, chans);
}

bool Channel::doSeek(int64_t frame) {
    int64_t len = lengthFrames();
    if (frame < 0 || (len >= 0 && frame > len)) return false;
    if (!seekLocked(frame)) return false;
    pos.store(frame);
    ended.store(len >= 0 && frame >= len);
    endFired = ended.load();
    return true;
}

void Channel::applyPendingSeek() {
    int64_t p = pendingSeek.exchange(-1);
    if (p >= 0) doSeek(p);
}

bool Channel::requestSeek(int64_t frame) {
    Channel *c = this;
    // A tempo stream's source is positioned through the tempo stream, so the
    // stretched output restarts at the new place.
    while (Channel *p = c->parent.load()) {
        if (!p->isTempo()) break;
        c = p;
    }
    int64_t len = c->lengthFrames();
    if (frame < 0 || (len >= 0 && frame > len)) return fail(BASS_ERROR_POSITION, false);
    if (heldByThisThread(c)) {
        c->pendingSeek.store(-1);
        return c->doSeek(frame) ? true : fail(BASS_ERROR_POSITION, false);
    }
    // a file is read at the new place here, before the puller moves there at
    // its next block: neither the seek nor the read happens under its lock
    if (!onRealtimeThread() && !prepareSeek(*c, frame)) return fail(BASS_ERROR_POSITION, false);
    if (c->attached()) {
        c->pendingSeek.store(frame);
        return true;
    }
    ChannelLock lk(c);
    c->pendingSeek.store(-1);
    return c->doSeek(frame) ? true : fail(BASS_ERROR_POSITION, false);
}

void Channel::fireEnd() {
    Channel *owners[8];
    int n = syncOwners(owners, 8);
    for (int i = 0; i < n; ++i) {
        Channel *o = owners[i];
        ChannelLock lk(o);
        for (size_t k = 0; k < o->syncs.size(); ++k) {
            std::shared_ptr<Sync> s = o->syncs[k];
            if (s->type != BASS_SYNC_END || s->removed.load()) continue;
            if (s->mixtime) {
                InCallback in(CallbackKind::MixTimeSync);
                s->proc(s->handle, s->channel, 0, s->user);
            } else {
                postSync(s, 0);
            }
            if (s->onetime) s->removed.store(true);
        }
    }
}

// Calls the position syncs at frame; true when at least one exists there.
bool Channel::fireSyncsAt(Channel *const *owners, int n, int64_t frame) {
    bool any = false;
    for (int i = 0; i < n; ++i) {
        Channel *o = owners[i];
        ChannelLock lk(o);
        for (size_t k = 0; k < o->syncs.size(); ++k) {
            std::shared_ptr<Sync> s = o->syncs[k];  // the callback may remove it
            if (s->type != BASS_SYNC_POS || s->removed.load() || s->frame != frame) continue;
            any = true;
            if (s->onetime) s->removed.store(true);
            if (s->mixtime) {
                InCallback in(CallbackKind::MixTimeSync);
                s->proc(s->handle, s->channel, 0, s->user);
            } else {
                postSync(s, 0);
            }
        }
    }
    return any;
}

long Channel::pull(float *out, long frames, bool fireSyncs) {
    ChannelLock lk(this);
    applyPendingSeek();
    if (paused.load() || stopped.load() || freed.load()) return 0;
    const unsigned halt = haltGen.load();
    Channel *owners[8];
    int nOwners = fireSyncs ? syncOwners(owners, 8) : 0;
    long done = 0;
    while (done < frames) {
        long want = frames - done;
        // the nearest position sync inside this step
        int64_t cur = pos.load();
        int64_t target = -1;
        for (int i = 0; i < nOwners; ++i) {
            Channel *o = owners[i];
            ChannelLock ol(o);
            for (auto &s : o->syncs) {
                if (s->type != BASS_SYNC_POS || s->removed.load()) continue;
                if (s->frame > cur && (target < 0 || s->frame < target)) target = s->frame;
            }
        }
        if (target >= 0) {
            long until = framesUntil(target);
            if (until < 1) until = 1;
            if (until <= want)
                want = until;
            else
                target = -1;
        }
        long got = produce(out + size_t(done) * chans, want);
        if (got < 0) got = 0;
        applyFx(out + size_t(done) * chans, got);
        done += got;
        if (target >= 0 && got == want) {
            snapTo(target);
            fireSyncsAt(owners, nOwners, target);
            // a callback may have repositioned, stopped, paused or removed us
            applyPendingSeek();
            if (haltGen.load() != halt || paused.load() || stopped.load()) break;
            if (ended.load() && !endFired) {
                endFired = true;
                if (fireSyncs) fireEnd();
                break;
            }
            continue;
        }
        if (ended.load() && !endFired) {
            endFired = true;
            if (fireSyncs) fireEnd();
        }
        if (got < want) break;
    }
    if (!taps.empty() && done > 0) feedTaps(*this, out, done);
    return done;
}

void floatTo16(const float *in, int16_t *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        float v = in[i] * 32768.0f;
        v = v >= 0 ? v + 0.5f : v - 0.5f;
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        out[i] = int16_t(v);
    }
}

}  // namespace vlt

using namespace vlt;

// ---- configuration and devices ----------------------------------------------------------------
namespace {
std::mutex cfgMtx;
DWORD cfgFloatDsp = 0, cfgPauseNoPlay = 1, cfgNetPlaylist = 0, cfgDevDefault = 0, cfgDevNonstop = 0;
DWORD cfgDevPeriod = 128, cfgDevPeriods = 2;
}  // namespace

extern "C" {

int BASS_ErrorGetCode(void) { return tlsError; }

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    std::lock_guard<std::mutex> g(cfgMtx);
    switch (option) {
        case BASS_CONFIG_FLOATDSP: cfgFloatDsp = value; break;
        case BASS_CONFIG_PAUSE_NOPLAY: cfgPauseNoPlay = value; break;
        case BASS_CONFIG_NET_PLAYLIST: cfgNetPlaylist = value; break;
        case BASS_CONFIG_DEV_DEFAULT: cfgDevDefault = value; break;
        case BASS_CONFIG_DEV_NONSTOP: cfgDevNonstop = value; break;
        case BASS_CONFIG_DEV_PERIOD:
            if (value < 16 || value > 4096) return fail(BASS_ERROR_ILLPARAM, FALSE);
            cfgDevPeriod = value;
            break;
        case BASS_CONFIG_DEV_PERIODS:
            if (value < 2 || value > 16) return fail(BASS_ERROR_ILLPARAM, FALSE);
            cfgDevPeriods = value;
            break;
        default: return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return ok();
}

DWORD BASS_GetConfig(DWORD option) {
    std::lock_guard<std::mutex> g(cfgMtx);
    setError(BASS_OK);
    switch (option) {
        case BASS_CONFIG_FLOATDSP: return cfgFloatDsp;
        case BASS_CONFIG_PAUSE_NOPLAY: return cfgPauseNoPlay;
        case BASS_CONFIG_NET_PLAYLIST: return cfgNetPlaylist;
        case BASS_CONFIG_DEV_DEFAULT: return cfgDevDefault;
        case BASS_CONFIG_DEV_NONSTOP: return cfgDevNonstop;
        case BASS_CONFIG_DEV_PERIOD: return cfgDevPeriod;
        case BASS_CONFIG_DEV_PERIODS: return cfgDevPeriods;
        default: return fail(BASS_ERROR_ILLTYPE, DWORD(-1));
    }
}

// Devices: device_alsa.cpp.

DWORD BASS_FX_GetVersion(void) {
    setError(BASS_OK);
    return 0x01000000;
}

// ---- channel functions common to every stream ------------------------------------------------------
BOOL BASS_ChannelSetDevice(DWORD handle, DWORD device) {
    VLT_NOT_ON_REALTIME_THREAD();
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (device == 0 && (ch->flags & BASS_STREAM_DECODE)) {
        ch->device.store(device);
        return ok();
    }
    return moveStreamToDevice(ch, device) ? ok() : FALSE;
}

DWORD BASS_ChannelGetDevice(DWORD handle) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, DWORD(-1));
    setError(BASS_OK);
    return ch->device.load();
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (!info) return fail(BASS_ERROR_ILLPARAM, FALSE);
    info->freq = DWORD(ch->rate);
    info->chans = DWORD(ch->chans);
    info->flags = ch->flags;
    info->ctype = ch->ctype;
    info->origres = ch->isFloat ? 32 : 16;
    info->plugin = ch->plugin;
    info->sample = 0;
    info->filename = ch->filename.empty() ? nullptr : ch->filename.c_str();
    return ok();
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    drainRetired();
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (restart && !ch->requestSeek(0)) return FALSE;
    ch->paused.store(false);
    ch->stopped.store(false);
    return ok();
}

// Pausing or stopping a stream that a mixer pulls halts it at the next block,
// or at once when called from one of its sync callbacks: no sample after that
// point leaves the mixer.
BOOL BASS_ChannelPause(DWORD handle) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    Channel *c = ch.get();
    while (Channel *p = c->parent.load()) {
        if (!p->isTempo()) break;
        c = p;
    }
    if (c->ended.load()) return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (c->paused.exchange(true)) return fail(BASS_ERROR_ALREADY, FALSE);
    c->haltGen.fetch_add(1);
    return ok();
}

BOOL BASS_ChannelStop(DWORD handle) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (ch->ctype == BASS_CTYPE_RECORD) {
        // a stopped recording is finished: its callback never runs again
        GraphLock g;
        if (!g.locked()) return FALSE;
        destroyChannel(ch);
        return ok();
    }
    Channel *c = ch.get();
    while (Channel *p = c->parent.load()) {
        if (!p->isTempo()) break;
        c = p;
    }
    c->stopped.store(true);
    c->paused.store(false);
    c->haltGen.fetch_add(1);
    return ok();
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, DWORD(BASS_ACTIVE_STOPPED));
    setError(BASS_OK);
    if (ch->pendingSeek.load() >= 0) {
        int64_t len = ch->lengthFrames();
        if (len < 0 || ch->pendingSeek.load() < len)
            return ch->paused.load() ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
    }
    return ch->activeState();
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, QWORD(-1));
    if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    int64_t len = ch->lengthFrames();
    if (len < 0) return fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    setError(BASS_OK);
    return QWORD(len) * QWORD(ch->bytesPerFrame());
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, QWORD(-1));
    if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    setError(BASS_OK);
    // inside a tempo stream, the source is where the stretched output is
    Channel *c = ch.get();
    while (Channel *p = c->parent.load()) {
        if (!p->isTempo()) break;
        c = p;
    }
    return QWORD(c->currentPosition()) * QWORD(ch->bytesPerFrame());
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (ch->isMixer() || ch->isSplit() || ch->isPush()) return fail(BASS_ERROR_NOTAVAIL, FALSE);
    int64_t frame = int64_t(pos / QWORD(ch->bytesPerFrame()));
    if (!ch->requestSeek(frame)) return FALSE;
    return ok();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, -1.0);
    setError(BASS_OK);
    return double(pos) / double(ch->bytesPerFrame()) / double(ch->rate);
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double secs) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, QWORD(-1));
    if (!(secs >= 0)) return fail(BASS_ERROR_ILLPARAM, QWORD(-1));
    setError(BASS_OK);
    // whole frames; the small epsilon keeps 0.1 s at 44100 Hz at 4410 frames
    QWORD frames = QWORD(std::floor(secs * ch->rate + 1e-6));
    return frames * QWORD(ch->bytesPerFrame());
}

DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, DWORD(-1));
    if (ch->attached()) return fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
    bool asFloat = ch->isFloat || (length & BASS_DATA_FLOAT);
    length &= ~DWORD(BASS_DATA_FLOAT);
    if (!buffer) return fail(BASS_ERROR_ILLPARAM, DWORD(-1));
    const long bpf = ch->chans * (asFloat ? 4 : 2);
    long frames = long(length / DWORD(bpf));
    if (frames > 0 && ch->ended.load() && ch->pendingSeek.load() < 0)
        return fail(BASS_ERROR_ENDED, DWORD(-1));
    long got = 0;
    if (asFloat) {
        got = ch->pull(static_cast<float *>(buffer), frames);
    } else {
        float tmp[2048];
        long step = std::max<long>(1, 2048 / ch->chans);
        auto *out = static_cast<int16_t *>(buffer);
        while (got < frames) {
            long want = std::min(step, frames - got);
            long n = ch->pull(tmp, want);
            floatTo16(tmp, out + size_t(got) * ch->chans, size_t(n) * ch->chans);
            got += n;
            if (n < want) break;
        }
    }
    setError(BASS_OK);
    return DWORD(got * bpf);
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, DWORD(-1));
    if (ch->attached()) return fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
    if (ch->ended.load() && ch->pendingSeek.load() < 0) return fail(BASS_ERROR_ENDED, DWORD(-1));
    // 20 ms of the stream at its own rate
    long frames = long(std::lround(ch->rate * 0.02));
    std::vector<float> buf(size_t(frames) * ch->chans);
    long got = ch->pull(buf.data(), frames);
    float l = 0, r = 0;
    for (long i = 0; i < got; ++i) {
        float a = std::fabs(buf[size_t(i) * ch->chans]);
        float b = ch->chans > 1 ? std::fabs(buf[size_t(i) * ch->chans + 1]) : a;
        l = std::max(l, a);
        r = std::max(r, b);
    }
    if (!ch->isFloat) {
        // the 16-bit value as delivered
        l = std::min(32768.0f, std::floor(l * 32768.0f + 0.5f)) / 32768.0f;
        r = std::min(32768.0f, std::floor(r * 32768.0f + 0.5f)) / 32768.0f;
    }
    setError(BASS_OK);
    return levelWord(l, r);
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard<std::mutex> g(ch->attrMtx);
    Attr *a = nullptr;
    switch (attrib) {
        case BASS_ATTRIB_VOL: a = &ch->vol; value = std::max(0.0f, value); break;
        case BASS_ATTRIB_PAN: a = &ch->pan; value = std::max(-1.0f, std::min(1.0f, value)); break;
        case BASS_ATTRIB_FREQ:
            a = &ch->freq;
            if (value == 0) value = float(ch->rate);
            if (value < 100 || value > 1000000) return fail(BASS_ERROR_ILLPARAM, FALSE);
            break;
        case BASS_ATTRIB_TEMPO:
            if (!ch->isTempo()) return fail(BASS_ERROR_ILLTYPE, FALSE);
            a = &ch->tempo;
            value = std::max(-95.0f, std::min(5000.0f, value));
            break;
        default: return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    a->sliding = false;  // a set ends a running slide
    a->value = value;
    return ok();
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float *value) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (!value) return fail(BASS_ERROR_ILLPARAM, FALSE);
    if (attrib == BASS_ATTRIB_BITRATE) {
        *value = ch->bitrate();
        return ok();
    }
    std::lock_guard<std::mutex> g(ch->attrMtx);
    auto now = Clock::now();
    switch (attrib) {
        case BASS_ATTRIB_VOL: *value = ch->vol.now(now); break;
        case BASS_ATTRIB_PAN: *value = ch->pan.now(now); break;
        case BASS_ATTRIB_FREQ: *value = ch->freq.now(now); break;
        case BASS_ATTRIB_TEMPO:
            if (!ch->isTempo()) return fail(BASS_ERROR_ILLTYPE, FALSE);
            *value = ch->tempo.now(now);
            break;
        default: return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return ok();
}

// Slides run in wall-clock time: the value is computed from the clock when
// it is read, so a slide ends on time even when nothing pulls the stream.
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (time == 0) return BASS_ChannelSetAttribute(handle, attrib, value);
    std::lock_guard<std::mutex> g(ch->attrMtx);
    Attr *a = nullptr;
    switch (attrib) {
        case BASS_ATTRIB_VOL: a = &ch->vol; value = std::max(0.0f, value); break;
        case BASS_ATTRIB_PAN: a = &ch->pan; value = std::max(-1.0f, std::min(1.0f, value)); break;
        case BASS_ATTRIB_FREQ: a = &ch->freq; break;
        case BASS_ATTRIB_TEMPO:
            if (!ch->isTempo()) return fail(BASS_ERROR_ILLTYPE, FALSE);
            a = &ch->tempo;
            break;
        default: return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    auto now = Clock::now();
    a->from = a->now(now);
    a->to = value;
    a->start = now;
    a->durMs = double(time);
    a->sliding = true;
    return ok();
}

BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard<std::mutex> g(ch->attrMtx);
    auto now = Clock::now();
    setError(BASS_OK);
    auto sl = [&](Attr &a) {
        a.now(now);
        return a.sliding;
    };
    switch (attrib) {
        case 0: return sl(ch->vol) || sl(ch->pan) || sl(ch->freq) || sl(ch->tempo);
        case BASS_ATTRIB_VOL: return sl(ch->vol);
        case BASS_ATTRIB_PAN: return sl(ch->pan);
        case BASS_ATTRIB_FREQ: return sl(ch->freq);
        case BASS_ATTRIB_TEMPO: return sl(ch->tempo);
        default: return FALSE;
    }
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, HSYNC(0));
    if (!proc) return fail(BASS_ERROR_ILLPARAM, HSYNC(0));
    DWORD base = type & 0x00ffffff;
    if (base != BASS_SYNC_POS && base != BASS_SYNC_END && base != BASS_SYNC_META)
        return fail(BASS_ERROR_ILLTYPE, HSYNC(0));
    auto s = std::make_shared<Sync>();
    s->channel = handle;
    s->type = base;
    s->proc = proc;
    s->user = user;
    s->mixtime = (type & BASS_SYNC_MIXTIME) != 0;
    s->onetime = (type & BASS_SYNC_ONETIME) != 0;
    if (base == BASS_SYNC_POS) s->frame = int64_t(param / QWORD(ch->bytesPerFrame()));
    if (!s->mixtime) startSyncThread();
    if (!registerObject(s)) return fail(BASS_ERROR_MEM, HSYNC(0));
    {
        bool inside = heldByThisThread(ch.get());
        ChannelLock lk(ch.get());
        auto &v = ch->syncs;
        if (!inside)
            v.erase(std::remove_if(v.begin(), v.end(), [](const std::shared_ptr<Sync> &x) { return x->removed.load(); }),
                    v.end());
        v.push_back(s);
    }
    setError(BASS_OK);
    return s->handle;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    auto obj = std::static_pointer_cast<Sync>(lookupObject(sync, Kind::Sync));
    if (!obj || obj->channel != handle) return fail(BASS_ERROR_HANDLE, FALSE);
    obj->removed.store(true);
    {
        // inside one of its callbacks the pull loop walks the list: the entry
        // stays, marked removed, until a later call from outside tidies up
        bool inside = heldByThisThread(ch.get());
        ChannelLock lk(ch.get());
        if (!inside) {
            auto &v = ch->syncs;
            v.erase(std::remove_if(v.begin(), v.end(), [](const std::shared_ptr<Sync> &x) { return x->removed.load(); }),
                    v.end());
        }
    }
    unregisterObject(sync);
    return ok();
}

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, HFX(0));
    auto e = createEffect(type, ch->rate, ch->chans);
    if (!e) return fail(BASS_ERROR_ILLTYPE, HFX(0));
    e->type = type;
    e->priority = priority;
    e->channel = handle;
    if (!registerObject(e)) return fail(BASS_ERROR_MEM, HFX(0));
    {
        ChannelLock lk(ch.get());
        auto &v = ch->fx;
        auto at = std::find_if(v.begin(), v.end(), [&](const std::shared_ptr<Effect> &x) { return x->priority < priority; });
        v.insert(at, e);
        ch->fxCount.store(int(v.size()));
    }
    setError(BASS_OK);
    return e->handle;
}

BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    auto e = std::static_pointer_cast<Effect>(lookupObject(fx, Kind::Fx));
    if (!e || e->channel != handle) return fail(BASS_ERROR_HANDLE, FALSE);
    {
        ChannelLock lk(ch.get());
        auto &v = ch->fx;
        v.erase(std::remove(v.begin(), v.end(), e), v.end());
        ch->fxCount.store(int(v.size()));
    }
    unregisterObject(fx);
    return ok();
}

BOOL BASS_FXSetParameters(HFX handle, const void *params) {
    auto e = std::static_pointer_cast<Effect>(lookupObject(handle, Kind::Fx));
    if (!e) return fail(BASS_ERROR_HANDLE, FALSE);
    if (!params || !e->setParams(params)) return fail(BASS_ERROR_ILLPARAM, FALSE);
    return ok();
}

BOOL BASS_FXGetParameters(HFX handle, void *params) {
    auto e = std::static_pointer_cast<Effect>(lookupObject(handle, Kind::Fx));
    if (!e) return fail(BASS_ERROR_HANDLE, FALSE);
    if (!params || !e->getParams(params)) return fail(BASS_ERROR_ILLPARAM, FALSE);
    return ok();
}

BOOL BASS_StreamFree(HSTREAM handle) {
    drainRetired();
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    {
        GraphLock g;
        if (!g.locked()) return FALSE;
        destroyChannel(ch);
    }
    dispose(std::move(ch));
    return ok();
}

}  // extern "C"
