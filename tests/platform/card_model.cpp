#include "card_model.h"

#include "device_clock.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

namespace cardmodel {
namespace {

using TimePoint = vlt::DeviceClock::time_point;
TimePoint now() { return vlt::deviceClock().now(); }

int64_t ns(TimePoint t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }

// The ring of the biggest buffer a test opens: made before a try, never on
// the thread that writes.
constexpr long kRingFrames = 1 << 16;

// What the card takes before it is flooded: calls and frames given, free at
// first (opening, the first fill) and then for each frame of time (at 48 kHz)
// that passed. A device thread that keeps time makes a few calls and gives
// a few blocks for each period it plays; one that runs without sleeping
// reaches the free part within a fraction of a second of wall time.
constexpr int64_t kFreeCalls = 1 << 16, kCallsPerFrame = 1;
constexpr int64_t kFreeFrames = int64_t(1) << 22, kFramesPerFrame = 64;

struct State {
    Card card;
    long rate = 0, buffer = 0, threshold = 1;
    int chans = 0;
    bool floats = false;  // samples it can read back: float
    bool running = false;
    bool xrun = false;  // stopped where the DMA pointer reached what it was given
    bool everRan = false;
    TimePoint t0{}, firstRun{};
    int64_t appl = 0;     // frames given, net of what was taken back, since prepare
    int64_t fetched = 0;  // where the DMA really is: what it fetched since it started
    std::vector<float> ring;  // the card's buffer, first two channels, by frame mod buffer
    std::vector<int64_t> ringGiven;  // when the write that filled each frame of it was called (ns)
    long burst = 0;                  // frames of each hiccup
    std::vector<double> burstAtMs;   // when they come
    size_t bursts = 0;               // of them, those that took place
};

// Never held while libasound is called: it calls back into these for the
// PCMs under a plugin, with its own locks held. Nor while the device clock
// sleeps.
std::mutex m;
std::map<std::string, Card> &names() {
    static auto *n = new std::map<std::string, Card>;
    return *n;
}
std::map<std::string, Hiccups> &hiccupsOf() {
    static auto *h = new std::map<std::string, Hiccups>;
    return *h;
}
std::map<const snd_pcm_t *, State> &pcms() {
    static auto *p = new std::map<const snd_pcm_t *, State>;
    return *p;
}
Counts counted;
Heard played;  // room for far more than a try is made before it
TimePoint since{};  // model(): the flood budget counts from here
int64_t calls = 0, givenFrames = 0;

thread_local const Card *opening = nullptr;  // the card whose PCM this thread configures

template <class F>
F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

State *find(const snd_pcm_t *pcm) {
    auto it = pcms().find(pcm);
    return it == pcms().end() ? nullptr : &it->second;
}

struct Params {
    long rate = 0, buffer = 0, threshold = 1;
    int chans = 0;
    bool floats = false;
};
Params learnParams(snd_pcm_t *pcm) {
    Params p;
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_current(pcm, hw) == 0) {
        unsigned r = 0, c = 0;
        snd_pcm_uframes_t b = 0;
        snd_pcm_format_t f = SND_PCM_FORMAT_UNKNOWN;
        snd_pcm_hw_params_get_rate(hw, &r, nullptr);
        snd_pcm_hw_params_get_buffer_size(hw, &b);
        snd_pcm_hw_params_get_channels(hw, &c);
        snd_pcm_hw_params_get_format(hw, &f);
        p.rate = long(r);
        p.buffer = long(b);
        p.chans = int(c);
        p.floats = f == SND_PCM_FORMAT_FLOAT_LE;
    }
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t t = 1;
    if (snd_pcm_sw_params_current(pcm, sw) == 0) snd_pcm_sw_params_get_start_threshold(sw, &t);
    p.threshold = std::max(1L, long(t));
    return p;
}

// With m held: the model of pcm, its parameters learnt first where they
// are not known yet; null for a PCM that is not modelled.
State *modelOf(snd_pcm_t *pcm, std::unique_lock<std::mutex> &g) {
    State *s = find(pcm);
    if (!s || s->rate != 0) return s;
    g.unlock();
    const Params p = learnParams(pcm);
    g.lock();
    s = find(pcm);
    if (s) {
        s->rate = p.rate;
        s->buffer = std::min(p.buffer, kRingFrames);
        s->threshold = p.threshold;
        s->chans = p.chans;
        s->floats = p.floats && p.chans >= 1;
    }
    return s;
}

// Frames the DAC has played since the PCM started.
int64_t dac(const State &s, TimePoint t) {
    if (!s.running) return 0;
    return int64_t(std::chrono::duration<double>(t - s.t0).count() * double(s.rate));
}

// How far the DMA pointer runs ahead of the DAC: as the card tells it, or as
// far as it really fetched (the frames it does not tell about included).
int64_t leadOf(const State &s, TimePoint t, bool told) {
    const bool leads = t - s.firstRun >= std::chrono::duration<double, std::milli>(s.card.leadAfterMs);
    return leads ? s.card.lead + (told ? 0 : s.card.untold) : 0;
}

// When the DAC plays frame f of the run.
TimePoint dacTime(const State &s, int64_t f) {
    return s.t0 + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(double(f) / double(s.rate)));
}

// The DMA fetches up to frame `to` from the ring as it stands.
void fetchTo(State &s, int64_t to) {
    if (s.buffer <= 0) return;
    for (; s.fetched < to; ++s.fetched) {
        if (played.at.size() >= played.at.capacity()) {
            s.fetched = to;
            break;
        }
        const size_t slot = size_t(s.fetched % s.buffer) * 2;
        played.samples.push_back(s.ring[slot]);
        played.samples.push_back(s.ring[slot + 1]);
        played.at.push_back(ns(dacTime(s, s.fetched)));
        played.given.push_back(s.ringGiven[size_t(s.fetched % s.buffer)]);
    }
}

// What the card fetched and had not played at t is not heard: it stops.
void unplayedAt(TimePoint t) {
    while (!played.at.empty() && played.at.back() >= ns(t)) {
        played.at.pop_back();
        played.given.pop_back();
        played.samples.resize(played.samples.size() - 2);
    }
}

// Moves the card on to t, as the kernel does at each pointer update (the
// DMA fetching on past what it tells): a running PCM whose DMA pointer (the
// one it tells) reached the application pointer goes to XRUN and stops
// there. False while it is in XRUN.
bool update(State &s, TimePoint t) {
    if (s.xrun) return false;
    if (!s.running) return true;
    if (dac(s, t) + leadOf(s, t, true) < s.appl) {
        fetchTo(s, dac(s, t) + leadOf(s, t, false));
        // a hiccup: the DMA fetches on past what it tells, as far as it was given
        for (; s.bursts < s.burstAtMs.size() && t - s.firstRun >= std::chrono::duration<double, std::milli>(s.burstAtMs[s.bursts]);
             ++s.bursts)
            fetchTo(s, std::min(s.appl, dac(s, t) + leadOf(s, t, false) + s.burst));
        return true;
    }
    // it stopped when the DMA pointer reached the end, which may be before
    // this call noticed
    const auto dry = std::min(t, dacTime(s, s.appl - leadOf(s, t, true)));
    fetchTo(s, dac(s, dry) + leadOf(s, dry, false));
    unplayedAt(dry);
    s.running = false;
    s.xrun = true;
    ++counted.xruns;
    if (counted.stoppedAt.size() < counted.stoppedAt.capacity()) counted.stoppedAt.push_back(ns(dry));
    return false;
}

// Where the DMA pointer is (after update); 0 while the PCM has not started.
int64_t dma(const State &s, TimePoint t, bool told = true) {
    if (!s.running) return 0;
    return std::min(s.appl, dac(s, t) + leadOf(s, t, told));
}

// What snd_pcm_avail answers (after update).
snd_pcm_sframes_t availOf(State &s, TimePoint t) {
    if (!update(s, t)) return -EPIPE;
    return snd_pcm_sframes_t(s.buffer - (s.appl - dma(s, t)));
}

// With m held: counts a call that gives frames; false once the card is
// flooded (from then on, for good).
bool spend(int64_t frames) {
    if (counted.flooded) return false;
    ++calls;
    givenFrames += frames;
    const int64_t elapsed = std::max<int64_t>(0, int64_t(std::chrono::duration<double>(now() - since).count() * 48000.0));
    if (calls > kFreeCalls + kCallsPerFrame * elapsed || givenFrames > kFreeFrames + kFramesPerFrame * elapsed)
        counted.flooded = true;
    return !counted.flooded;
}

// What a flooded card answers, a millisecond of the device clock later:
// called with no lock held.
int gone() {
    vlt::deviceClock().sleepUntil(now() + std::chrono::milliseconds(1));
    return -ENODEV;
}

void reset(State &s, TimePoint t) {
    if (s.running) {
        update(s, t);
        unplayedAt(t);
    }
    s.running = false;
    s.xrun = false;
    s.appl = 0;
    s.fetched = 0;
}

}  // namespace

void model(const std::string &pcmName, const Card &card, const Hiccups &hiccups) {
    std::lock_guard<std::mutex> g(m);
    names()[pcmName] = card;
    hiccupsOf()[pcmName] = hiccups;
    counted = Counts{};
    counted.stoppedAt.reserve(1 << 16);
    played = Heard{};
    played.samples.reserve(size_t(2) << 20);
    played.at.reserve(size_t(1) << 20);
    played.given.reserve(size_t(1) << 20);
    since = now();
    calls = givenFrames = 0;
}

void forget(const std::string &pcmName) {
    std::lock_guard<std::mutex> g(m);
    names().erase(pcmName);
    hiccupsOf().erase(pcmName);
}

Counts counts() {
    std::lock_guard<std::mutex> g(m);
    return counted;
}

Heard heard() {
    std::lock_guard<std::mutex> g(m);
    return played;
}

}  // namespace cardmodel

using namespace cardmodel;

extern "C" {

int snd_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode) {
    static auto next = real<int (*)(snd_pcm_t **, const char *, snd_pcm_stream_t, int)>("snd_pcm_open");
    const int r = next(pcm, name, stream, mode);
    std::lock_guard<std::mutex> g(m);
    auto it = names().find(name ? name : "");
    opening = nullptr;
    if (r == 0 && stream == SND_PCM_STREAM_PLAYBACK && it != names().end()) {
        State &s = pcms()[*pcm];
        s = State{};
        s.card = it->second;
        const auto h = hiccupsOf().find(it->first);
        if (h != hiccupsOf().end()) {
            s.burst = h->second.frames;
            s.burstAtMs = h->second.atMs;
        }
        s.ring.assign(size_t(kRingFrames) * 2, 0.0f);
        s.ringGiven.assign(size_t(kRingFrames), 0);
        opening = &s.card;
    }
    return r;
}

int snd_pcm_close(snd_pcm_t *pcm) {
    static auto next = real<int (*)(snd_pcm_t *)>("snd_pcm_close");
    {
        std::lock_guard<std::mutex> g(m);
        if (State *s = find(pcm)) {
            if (opening == &s->card) opening = nullptr;
            pcms().erase(pcm);
        }
    }
    return next(pcm);
}

int snd_pcm_hw_params_is_batch(const snd_pcm_hw_params_t *params) {
    static auto next = real<int (*)(const snd_pcm_hw_params_t *)>("snd_pcm_hw_params_is_batch");
    {
        std::lock_guard<std::mutex> g(m);
        if (opening && opening->batch) return 1;
    }
    return next(params);
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *pcm, const void *buf, snd_pcm_uframes_t size) {
    static auto next = real<snd_pcm_sframes_t (*)(snd_pcm_t *, const void *, snd_pcm_uframes_t)>("snd_pcm_writei");
    TimePoint called{};
    {
        // a card takes no more than its buffer holds: the writer waits for room
        std::unique_lock<std::mutex> g(m);
        State *s = modelOf(pcm, g);
        if (s && !spend(int64_t(size))) {
            g.unlock();
            return gone();
        }
        called = now();
        if (s && s->running && s->card.fetch > 0) {
            // the block is on its way while the DMA fetches on
            const double slice = double(s->card.fetch) / double(s->rate);
            g.unlock();
            vlt::deviceClock().sleepUntil(called + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(slice)));
            g.lock();
            s = find(pcm);
        }
        if (s && !update(*s, now())) return -EPIPE;
        while (s && s->running) {
            const auto t = now();
            if (!update(*s, t)) return -EPIPE;
            const int64_t room = s->buffer - (s->appl - dma(*s, t, false));
            if (room >= int64_t(std::min<snd_pcm_uframes_t>(size, snd_pcm_uframes_t(s->buffer)))) break;
            const double wait = double(int64_t(size) - room) / double(s->rate);
            g.unlock();
            vlt::deviceClock().sleepUntil(t + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(wait)));
            // a clock that stood still (a test closing the device) made no
            // room: the writer is told to try again, and may give up
            if (now() == t) return -EAGAIN;
            g.lock();
            s = find(pcm);
        }
    }
    const snd_pcm_sframes_t r = next(pcm, buf, size);
    std::lock_guard<std::mutex> g(m);
    State *s = find(pcm);
    if (s && r > 0) {
        // into the ring where the application pointer is
        for (int64_t i = 0; i < int64_t(r); ++i) {
            s->ringGiven[size_t((s->appl + i) % s->buffer)] = ns(called);
            float *slot = &s->ring[size_t((s->appl + i) % s->buffer) * 2];
            const float *f = s->floats ? static_cast<const float *>(buf) + size_t(i) * size_t(s->chans) : nullptr;
            slot[0] = f ? f[0] : 0.0f;
            slot[1] = f && s->chans > 1 ? f[1] : 0.0f;
        }
        s->appl += r;
        if (!s->running && s->appl >= s->threshold) {
            s->running = true;
            s->t0 = now();
            s->fetched = 0;
            if (!s->everRan) s->firstRun = s->t0;
            s->everRan = true;
        }
    }
    return r;
}

snd_pcm_sframes_t snd_pcm_rewindable(snd_pcm_t *pcm) {
    static auto next = real<snd_pcm_sframes_t (*)(snd_pcm_t *)>("snd_pcm_rewindable");
    {
        std::unique_lock<std::mutex> g(m);
        if (State *s = find(pcm)) {
            if (!spend(0)) {
                g.unlock();
                return gone();
            }
            const auto t = now();
            if (!update(*s, t)) return -EPIPE;
            return snd_pcm_sframes_t(s->appl - dma(*s, t));
        }
    }
    return next(pcm);
}

snd_pcm_sframes_t snd_pcm_rewind(snd_pcm_t *pcm, snd_pcm_uframes_t frames) {
    static auto next = real<snd_pcm_sframes_t (*)(snd_pcm_t *, snd_pcm_uframes_t)>("snd_pcm_rewind");
    int64_t k = int64_t(frames);
    bool modelled = false;
    {
        // the card gives back only what its DMA pointer has not fetched
        std::unique_lock<std::mutex> g(m);
        if (State *s = find(pcm)) {
            if (!spend(0)) {
                g.unlock();
                return gone();
            }
            const auto t = now();
            if (!update(*s, t)) return -EPIPE;
            modelled = true;
            // (past a hiccup it has fetched further than its pointer says)
            k = std::min<int64_t>(k, s->appl - std::max(dma(*s, t, false), s->fetched));
        }
    }
    if (!modelled) return next(pcm, frames);
    const snd_pcm_sframes_t r = k > 0 ? next(pcm, snd_pcm_uframes_t(k)) : 0;
    std::lock_guard<std::mutex> g(m);
    if (State *s = find(pcm))
        if (r > 0) s->appl -= r;
    return r;
}

snd_pcm_sframes_t snd_pcm_forward(snd_pcm_t *pcm, snd_pcm_uframes_t frames) {
    static auto next = real<snd_pcm_sframes_t (*)(snd_pcm_t *, snd_pcm_uframes_t)>("snd_pcm_forward");
    {
        std::unique_lock<std::mutex> g(m);
        if (State *s = find(pcm)) {
            if (!spend(int64_t(frames))) {
                g.unlock();
                return gone();
            }
            if (!update(*s, now())) return -EPIPE;
            if (!s->running) ++counted.forwardsPrepared;
        }
    }
    const snd_pcm_sframes_t r = next(pcm, frames);
    std::lock_guard<std::mutex> g(m);
    if (State *s = find(pcm))
        if (r > 0) s->appl += r;
    return r;
}

int snd_pcm_delay(snd_pcm_t *pcm, snd_pcm_sframes_t *delayp) {
    static auto next = real<int (*)(snd_pcm_t *, snd_pcm_sframes_t *)>("snd_pcm_delay");
    {
        std::unique_lock<std::mutex> g(m);
        if (State *s = find(pcm)) {
            if (!spend(0)) {
                g.unlock();
                return gone();
            }
            const auto t = now();
            if (!update(*s, t)) return -EPIPE;
            *delayp = snd_pcm_sframes_t(s->appl - dac(*s, t));
            return 0;
        }
    }
    return next(pcm, delayp);
}

snd_pcm_sframes_t snd_pcm_avail(snd_pcm_t *pcm) {
    static auto next = real<snd_pcm_sframes_t (*)(snd_pcm_t *)>("snd_pcm_avail");
    {
        std::unique_lock<std::mutex> g(m);
        if (State *s = modelOf(pcm, g)) {
            if (!spend(0)) {
                g.unlock();
                return gone();
            }
            return availOf(*s, now());
        }
    }
    return next(pcm);
}

snd_pcm_sframes_t snd_pcm_avail_update(snd_pcm_t *pcm) {
    static auto next = real<snd_pcm_sframes_t (*)(snd_pcm_t *)>("snd_pcm_avail_update");
    {
        std::unique_lock<std::mutex> g(m);
        if (State *s = modelOf(pcm, g)) {
            if (!spend(0)) {
                g.unlock();
                return gone();
            }
            return availOf(*s, now());
        }
    }
    return next(pcm);
}

int snd_pcm_avail_delay(snd_pcm_t *pcm, snd_pcm_sframes_t *availp, snd_pcm_sframes_t *delayp) {
    static auto next = real<int (*)(snd_pcm_t *, snd_pcm_sframes_t *, snd_pcm_sframes_t *)>("snd_pcm_avail_delay");
    {
        std::unique_lock<std::mutex> g(m);
        if (State *s = modelOf(pcm, g)) {
            if (!spend(0)) {
                g.unlock();
                return gone();
            }
            const auto t = now();
            const snd_pcm_sframes_t a = availOf(*s, t);
            if (a < 0) return int(a);
            *availp = a;
            *delayp = snd_pcm_sframes_t(s->appl - dac(*s, t));
            return 0;
        }
    }
    return next(pcm, availp, delayp);
}

int snd_pcm_drop(snd_pcm_t *pcm) {
    static auto next = real<int (*)(snd_pcm_t *)>("snd_pcm_drop");
    {
        std::lock_guard<std::mutex> g(m);
        if (State *s = find(pcm)) reset(*s, now());
    }
    return next(pcm);
}

int snd_pcm_prepare(snd_pcm_t *pcm) {
    static auto next = real<int (*)(snd_pcm_t *)>("snd_pcm_prepare");
    {
        std::lock_guard<std::mutex> g(m);
        if (State *s = find(pcm)) {
            reset(*s, now());
            s->rate = 0;  // the parameters may have changed (the short buffer after the trial)
        }
    }
    return next(pcm);
}

// libasound's own recover prepares the PCM inside the library, past the
// calls above: an XRUN of the model is recovered here.
int snd_pcm_recover(snd_pcm_t *pcm, int err, int silent) {
    static auto next = real<int (*)(snd_pcm_t *, int, int)>("snd_pcm_recover");
    {
        std::lock_guard<std::mutex> g(m);
        const State *s = find(pcm);
        if (!s || !s->xrun || err != -EPIPE) return next(pcm, err, silent);
    }
    return snd_pcm_prepare(pcm);
}

}  // extern "C"
