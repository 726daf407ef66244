// Errors, configuration, level meters, the generic channel machinery (pull
// with position syncs, seeks, attributes and slides) and the channel
// functions that apply to every kind of stream. The handle table, the
// threads' roles and the sync thread have files of their own.
#include "callback_rules.h"
#include "device.h"
#include "internal.h"
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace vlt {

// ---- errors -----------------------------------------------------------------
namespace {
thread_local int tlsError = 0;
}
void setError(int code) { tlsError = code; }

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

void peakSides(const float *frame, int chans, float &left, float &right) {
    for (int c = 0; c < chans; ++c) {
        const float a = std::fabs(frame[c]);
        float &side = c % 2 ? right : left;
        if (a > side) side = a;
    }
    if (chans == 1 && left > right) right = left;
}

void LevelRing::add(const float *d, long frames, int ch) {
    for (long i = 0; i < frames; ++i) {
        peakSides(d + size_t(i) * size_t(ch), ch, accL, accR);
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
    const bool wasEnded = ended.load();
    ended.store(len >= 0 && frame >= len);
    if (wasEnded && !ended.load()) wakeDevices();
    // A seek is an arrival: the syncs where it lands, and the end when it
    // lands on the length, are due at the next pull.
    endFired = false;
    syncedAt = -1;
    return true;
}

void Channel::applyPendingSeek() {
    if (pendingSeek.load(std::memory_order_relaxed) < 0) return;  // the common case, without a locked exchange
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

namespace {
constexpr int kMaxStandingSyncs = 8;
}

long Channel::pull(float *out, long frames, bool fireSyncs) {
    ChannelLock lk(this);
    applyPendingSeek();
    if (paused.load() || stopped.load() || freed.load()) return 0;
    const unsigned halt = haltGen.load();
    Channel *owners[8];
    int nOwners = fireSyncs ? syncOwners(owners, 8) : 0;
    // The owners besides this one (a tempo stream's source) are locked once
    // for the whole pull, in pull order, rather than at every step; their
    // syncs are looked at only while they have position syncs at all.
    std::optional<ChannelLock> ownerLocks[8];
    bool anyPosSyncs = false;
    for (int i = 0; i < nOwners; ++i) {
        if (owners[i] != this) ownerLocks[i].emplace(owners[i]);
        anyPosSyncs = anyPosSyncs || owners[i]->posSyncs.load(std::memory_order_relaxed) > 0;
    }
    long done = 0;
    // Syncs fired where nothing was delivered: callbacks that keep sending
    // the channel to sync positions (one another's, or a loop whose start is
    // its end) let the step go on after a few rounds instead of forever.
    int standing = 0;
    while (done < frames) {
        long want = frames - done;
        // the nearest position sync inside this step, the one where the
        // channel stands included unless it has fired there already
        int64_t cur = pos.load();
        const bool arrived = cur != syncedAt && standing < kMaxStandingSyncs;
        int64_t target = -1;
        for (int i = 0; anyPosSyncs && i < nOwners; ++i) {
            for (auto &s : owners[i]->syncs) {
                if (s->type != BASS_SYNC_POS || s->removed.load()) continue;
                if ((s->frame > cur || (arrived && s->frame == cur)) && (target < 0 || s->frame < target))
                    target = s->frame;
            }
        }
        if (target >= 0) {
            long until = target == cur ? 0 : std::max(1L, framesUntil(target));
            if (until <= want)
                want = until;
            else
                target = -1;
        }
        long got = 0;
        if (want > 0) {
            // a library that throws in a channel (none can within the limits
            // checked when it was made) ends that channel, not the process
            if (guardLibrary(BASS_ERROR_UNKNOWN, [&] { got = produce(out + size_t(done) * chans, want); }) != BASS_OK) {
                got = 0;
                ended.store(true);
            }
            if (got < 0) got = 0;
            applyFx(out + size_t(done) * chans, got);
            done += got;
        }
        // (a tempo stream's output can get to a sync before its count does)
        if (target >= 0 && (got == want || pos.load() == target)) {
            standing = got > 0 ? 0 : standing + 1;
            snapTo(target);
            fireSyncsAt(owners, nOwners, target);
            // a callback may have repositioned, stopped, paused or removed us
            applyPendingSeek();
            // back where they fired: not due again until the channel moves
            if (pos.load() == target) syncedAt = target;
            if (haltGen.load() != halt || paused.load() || stopped.load()) break;
            bool ownerHalted = false;
            for (int i = 0; i < nOwners; ++i)
                if (owners[i] != this && (owners[i]->paused.load() || owners[i]->stopped.load())) ownerHalted = true;
            if (ownerHalted) {
                haltedAt(target);
                break;
            }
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
        if (got < want && !(stoppedAtSync() && pos.load() != cur)) break;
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
std::atomic<bool> devNonstop{false};  // read by device threads without the lock
}  // namespace

namespace vlt {
bool deviceKeepsRunning() { return devNonstop.load(std::memory_order_relaxed); }
}  // namespace vlt

extern "C" {

int BASS_ErrorGetCode(void) { return tlsError; }

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    std::lock_guard<std::mutex> g(cfgMtx);
    switch (option) {
        case BASS_CONFIG_FLOATDSP: cfgFloatDsp = value; break;
        case BASS_CONFIG_PAUSE_NOPLAY: cfgPauseNoPlay = value; break;
        case BASS_CONFIG_NET_PLAYLIST: cfgNetPlaylist = value; break;
        case BASS_CONFIG_DEV_DEFAULT: cfgDevDefault = value; break;
        case BASS_CONFIG_DEV_NONSTOP:
            cfgDevNonstop = value;
            devNonstop.store(value != 0);
            break;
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
    wakeDevices();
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
    if (frames > 0 && ch->ended.load() && ch->pendingSeek.load() < 0) {
        // nothing more comes; a seek onto the length leaves its syncs and
        // the end to fire here
        float none[2048];
        ch->pull(none, std::max<long>(1, std::min<long>(frames, 2048 / ch->chans)));
        return fail(BASS_ERROR_ENDED, DWORD(-1));
    }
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
    for (long i = 0; i < got; ++i) peakSides(buf.data() + size_t(i) * size_t(ch->chans), ch->chans, l, r);
    if (!ch->isFloat) {
        // the 16-bit value as delivered
        l = std::min(32768.0f, std::floor(l * 32768.0f + 0.5f)) / 32768.0f;
        r = std::min(32768.0f, std::floor(r * 32768.0f + 0.5f)) / 32768.0f;
    }
    setError(BASS_OK);
    return levelWord(l, r);
}

// The tempo a stream takes, in percent: at -100 % or below its clock would
// stop or run back.
static float boundedTempo(float value) { return std::max(-95.0f, std::min(5000.0f, value)); }

// A value that is no finite number is refused before anything changes: the
// clamps below would turn a NaN into a range's end (a tempo of +5000 %).
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    if (!std::isfinite(value)) return fail(BASS_ERROR_ILLPARAM, FALSE);
    if (attrib == BASS_ATTRIB_TEMPO && value != 0 && ch->isTempo() && !prepareTempo(*ch)) return FALSE;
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
            value = boundedTempo(value);
            break;
        default: return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    a->sliding = false;  // a set ends a running slide
    a->value = value;
    a->publish();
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
    if (!std::isfinite(value)) return fail(BASS_ERROR_ILLPARAM, FALSE);
    if (time == 0) return BASS_ChannelSetAttribute(handle, attrib, value);
    if (attrib == BASS_ATTRIB_TEMPO && ch->isTempo() && !prepareTempo(*ch)) return FALSE;
    std::lock_guard<std::mutex> g(ch->attrMtx);
    Attr *a = nullptr;
    switch (attrib) {
        case BASS_ATTRIB_VOL: a = &ch->vol; value = std::max(0.0f, value); break;
        case BASS_ATTRIB_PAN: a = &ch->pan; value = std::max(-1.0f, std::min(1.0f, value)); break;
        case BASS_ATTRIB_FREQ: a = &ch->freq; break;
        case BASS_ATTRIB_TEMPO:
            if (!ch->isTempo()) return fail(BASS_ERROR_ILLTYPE, FALSE);
            a = &ch->tempo;
            value = boundedTempo(value);
            break;
        default: return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    auto now = Clock::now();
    a->from = a->now(now);
    a->to = value;
    a->start = now;
    a->durMs = double(time);
    a->sliding = true;
    a->publish();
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
        ch->countPosSyncs();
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
            ch->countPosSyncs();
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

BOOL BASS_FXSetPriority(HFX handle, int priority) {
    auto e = std::static_pointer_cast<Effect>(lookupObject(handle, Kind::Fx));
    if (!e) return fail(BASS_ERROR_HANDLE, FALSE);
    auto ch = lookupChannel(e->channel);
    if (!ch) return fail(BASS_ERROR_HANDLE, FALSE);
    {
        // taken out and put in again as BASS_ChannelSetFX places a new one,
        // under the lock the pull holds, so no block runs a half-sorted chain
        ChannelLock lk(ch.get());
        auto &v = ch->fx;
        auto was = std::find(v.begin(), v.end(), e);
        if (was == v.end()) return fail(BASS_ERROR_HANDLE, FALSE);
        v.erase(was);
        e->priority = priority;
        auto at = std::find_if(v.begin(), v.end(), [&](const std::shared_ptr<Effect> &x) { return x->priority < priority; });
        v.insert(at, e);
    }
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
