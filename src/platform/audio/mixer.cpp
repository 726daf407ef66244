// Mixer streams (split streams are in split.cpp).
//
// A mixer pulls its sources block by block (at most kMaxBlock frames) with
// its own lock held; everything a source needs for mixing (resampler,
// buffers, channel matrix) is allocated when it is added, so the steady state
// allocates nothing. Volume and pan of a source are applied here, by the
// mixer that pulls it, with a short ramp on every change.
#include "channel_layout.h"
#include "device.h"
#include "drift.h"
#include "internal.h"
#include "reader.h"
#include "resampler_pool.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vlt {

namespace {
constexpr long kRamp = 64;  // frames over which gain changes are ramped
// zeros after a source's end that clear the resampler's filter history
constexpr long kFlushPad = 2048;
// Input frames a file or tempo source is read ahead of what a block needs:
// libsoxr holds its output back in steps of its own, and a block fed only
// what it needs takes several pulls of a few frames and twice as many calls
// to finish. Three milliseconds ahead, it takes about one of each.
constexpr long kFileFeedAhead = 128;

struct Source {
    std::shared_ptr<Channel> ch;
    DWORD flags = 0;
    int inChans = 2;
    // resampling
    soxr_t rs = nullptr;
    int rsFrom = 0;
    std::vector<float> in, zeros;
    long inCap = 0, inOff = 0, inCount = 0;
    long feedAhead = 2;  // input frames taken beyond what the block's outputs need
    bool draining = false, idle = false;
    // The resampler never starts afresh on the mixing thread (libsoxr
    // allocates when it does, and grows its buffers over the first half
    // second): it is run in on zeros when made, and after a source's end it
    // is flushed with zeros. Both in whole periods of the two rates
    // (inStep inputs make exactly outStep outputs), so output index 0 stays
    // aligned with input 0 after such a point; outputs before it (negative
    // indices) and after the end of the input are dropped.
    int64_t inStep = 1, outStep = 1;
    int64_t rawIn = 0, rawOut = 0;  // inputs fed and outputs made since the point
    int64_t endOut = -1;            // while draining: outputs the input stands for
    // Under a chain that cannot sound, zeros pass the resampler by once its
    // history holds nothing but zeros (see skipSilence): zero frames at the
    // end of what was pulled, how many clear the history, outputs handed out
    // since the resampler was last left (always less than a period), and
    // the first output index not handed out yet (outputs before it that the
    // resampler still makes are dropped).
    int64_t zeroRun = 0, clearIn = kFlushPad, passedOut = 0, keepFrom = 0;
    // the wake-up count (soundEpoch) at which nothing under it could sound:
    // only a call that wakes the devices can change that
    uint32_t silentAt = 0;
    bool silentKnown = false;
    // A FREQ that moves away from the rate the resampler above was made for
    // (or from the mixer's rate, when the source needs none) is played by a
    // second, variable-rate stage on the resampler's output: our windowed
    // sinc, read at ratio FREQ / that rate. Until the first such change the
    // stage only keeps the last frames as its history, so the output stays
    // bit for bit that of the fixed path, and starting to interpolate (at
    // fraction 0, a plain copy) is seamless; when FREQ is back at that rate,
    // the position settles onto a whole frame and the fixed path takes over
    // again. Nothing is made or freed on the mixing thread when FREQ changes
    // or slides.
    std::vector<float> win;  // input of the stage; frame kHalfTaps - 1 + frac is the position
    long winCap = 0, have = 0;
    // The history is copied into the window only when the stage starts:
    // until then it is the last frames the fixed path wrote to tmp, from
    // frame histFrom on (histPending), which stay there until the next fetch.
    long histFrom = 0;
    bool histPending = false;
    double frac = 0;
    bool varying = false;  // interpolating (the window holds lookahead)
    long endAt = -1;       // window frame where the input ended (zeros after it)
    int64_t skip = 0;      // input frames to pass over (ratios above the window's span)
    // one block at the mixer's rate in the source's channels, and mapped
    std::vector<float> tmp, mapped;
    std::vector<float> matrix;  // out x in
    std::vector<float> last;    // gains of the previous block
    bool first = true;
    bool removed = false;

    ~Source() {
        if (rs) soxr_delete(rs);
    }
};

}  // namespace

class Mixer : public Channel {
public:
    // shared so the mixing thread can retire one without allocating
    std::vector<std::shared_ptr<Source>> sources;

    bool isMixer() const override { return true; }
    DWORD activeState() override {
        if (stopped.load()) return BASS_ACTIVE_STOPPED;
        if (paused.load()) return BASS_ACTIVE_PAUSED;
        if (!(flags & BASS_MIXER_NONSTOP)) {
            ChannelLock lk(this);
            if (sources.empty()) return BASS_ACTIVE_STALLED;
        }
        return BASS_ACTIVE_PLAYING;
    }
    bool seekLocked(int64_t) override { return false; }

    bool silentTree() override {
        if (idleFlags()) return true;
        if (fxCount.load(std::memory_order_relaxed) > 0) return false;  // a tail may ring on
        std::unique_lock<std::recursive_mutex> lk(mtx, std::try_to_lock);
        if (!lk.owns_lock()) return false;
        for (auto &s : sources)
            if (!s->removed && !s->ch->silentTree()) return false;
        return true;
    }

    long produce(float *out, long frames) override {
        if (!(flags & BASS_MIXER_NONSTOP) && sources.empty()) return 0;
        long done = 0;
        while (done < frames) {
            long n = std::min(kMaxBlock, frames - done);
            float *o = out + size_t(done) * chans;
            std::fill(o, o + size_t(n) * chans, 0.0f);
            for (size_t k = 0; k < sources.size(); ++k) {
                Source &s = *sources[k];
                if (s.removed) continue;
                long got = fetch(s, n);
                if (!passSilence(s, got, n)) mix(s, o, got, n);
                if (!s.removed) s.ch->mixHeld.store(heldFrames(s), std::memory_order_relaxed);
            }
            // tidy sources taken out from inside a sync callback; their
            // resamplers and channels are released by a normal thread
            bool tidy = false;
            for (auto &s : sources)
                if (s->removed || s->ch->freed.load()) {
                    // freed by another thread's sync that could not wait for this mixer
                    if (!s->removed && s->ch->parent.load() == this) s->ch->parent.store(nullptr);
                    retire(std::move(s));
                    tidy = true;
                }
            if (tidy)
                sources.erase(std::remove(sources.begin(), sources.end(), nullptr), sources.end());
            done += n;
        }
        pos.store(pos.load() + frames);
        return frames;
    }

    std::shared_ptr<Source> makeSource(const std::shared_ptr<Channel> &ch, DWORD f) {
        auto s = std::make_shared<Source>();
        s->ch = ch;
        s->flags = f;
        s->inChans = ch->chans;
        s->tmp.assign(size_t(kMaxBlock) * ch->chans, 0.0f);
        s->mapped.assign(size_t(kMaxBlock) * chans, 0.0f);
        s->last.assign(size_t(chans), 0.0f);
        s->matrix = channelMatrix(ch->chans, chans, (f & BASS_MIXER_DOWNMIX) != 0);
        int from = int(std::lround(ch->attrNow(ch->freq)));
        if (from != rate) makeResampler(*s, from);
        s->winCap = 2 * kMaxBlock + kTaps + 8;
        s->win.assign(size_t(s->winCap) * ch->chans, 0.0f);
        resetVarying(*s);
        return s;
    }

private:
    // What the source gave that is not mixed yet, in the mixer's frames:
    // the input the resampler has taken or still has to take, up to the end
    // of the input once it ended or halted; nothing when all of it is zeros.
    static long heldFrames(Source &s) {
        long held = 0;
        if (s.rs && !s.idle) {
            if (s.endOut >= 0)
                held = long(std::max<int64_t>(0, s.endOut - s.rawOut));
            else if (s.zeroRun < s.inCount + s.clearIn)
                held = long(std::max<int64_t>(
                    0, ((s.rawIn + s.inCount) * s.outStep + s.inStep - 1) / s.inStep - s.rawOut));
        }
        if (s.varying) held += std::max(0L, s.have - long(kHalfTaps - 1));
        // and what the source itself has still to give of what it read
        if (const long inside = s.ch->heldInside())
            held += s.rs ? long(double(inside) * double(s.outStep) / double(s.inStep)) + 1 : inside;
        return held;
    }

    // Taken ready-made from the pool where it can be: making and running in a
    // high-quality resampler here would hold up the call that adds the source.
    void makeResampler(Source &s, int from) {
        ResamplerSpec spec;
        spec.from = from;
        spec.to = rate;
        spec.chans = s.inChans;
        // a live source (another output's split, an input): the filter's
        // delay would be heard, so the low-delay recipe; the mixer reads
        // ahead of file and tempo sources, which hides the delay
        spec.lowDelay = s.ch->isSplit() || s.ch->isPush();
        s.inCap = long(std::ceil(double(kMaxBlock) * from / rate)) + 16;
        spec.inBlock = s.inCap;
        // a live source is not read ahead: its ring's fill is its latency
        s.feedAhead = spec.lowDelay ? 2 : kFileFeedAhead;
        // the mapped block is what feedZeros drains into
        spec.outCap = std::max(1L, long(s.mapped.size() / size_t(s.inChans)));
        const PrimedResampler p = takePrimedResampler(spec);
        s.rs = p.rs;
        s.rsFrom = from;
        s.in.assign(size_t(s.inCap) * s.inChans, 0.0f);
        s.zeros.assign(size_t(s.inCap) * s.inChans, 0.0f);
        s.inOff = s.inCount = 0;
        s.draining = false;
        s.idle = false;
        s.endOut = -1;
        const int64_t g = std::gcd(int64_t(from), int64_t(rate));
        s.inStep = int64_t(from) / g;
        s.outStep = int64_t(rate) / g;
        s.rawIn = 0;
        s.rawOut = p.rawOut;
        s.zeroRun = s.passedOut = s.keepFrom = 0;
        // room for the zeros passed over to go back in front of a full block
        if (s.inStep <= s.inCap) s.in.resize(size_t(s.inCap + s.inStep) * s.inChans, 0.0f);
        // its filter's reach, both sides of the delay, in input frames
        const double reach = 2.0 * soxr_delay(s.rs) * double(from) / double(rate);
        s.clearIn = std::max<int64_t>(kFlushPad, int64_t(std::ceil(reach)) + 64);
    }

    // Notes how many zero frames end what has been pulled, frames at data
    // being the newest.
    static void trackZeros(Source &s, const float *data, long frames) {
        const long last = lastSoundFrame(data, frames, s.inChans);
        s.zeroRun = last < 0 ? s.zeroRun + frames : frames - 1 - last;
    }

    // Resampler and input both hold nothing but zeros (the pending input
    // and clearIn frames before it), every output it made is handed out,
    // and nothing under the source can sound.
    bool mayPassOver(Source &s) {
        return s.zeroRun >= s.inCount + s.clearIn && !s.draining && s.endOut < 0 && s.inStep <= s.inCap &&
               s.rawOut >= std::max<int64_t>(0, s.keepFrom) && silenceShortcuts() && silentUnder(s);
    }
    static bool silentUnder(Source &s) {
        const uint32_t now = soundEpoch();
        if (s.silentKnown && s.silentAt == now) return true;
        s.silentKnown = s.ch->silentTree();
        s.silentAt = now;
        return s.silentKnown;
    }

    // Inputs that passedOut outputs stand for.
    static int64_t passedIn(const Source &s, int64_t outs) { return (outs * s.inStep + s.outStep - 1) / s.outStep; }

    // Hands out zeros for zero input without running the resampler: inStep
    // more zeros into a history of zeros leave it as it was, but for the
    // outStep zeros they stand for, so each whole period is only counted;
    // a part of one is put back in front of the input when it is left (see
    // leaveSilence). Pulls as the long way does when the pending input is
    // used up. Adds what it handed out to got; Go on when it moved on, Stop
    // when the source gave nothing while idle (as the long way returns), Ask
    // when the long way takes it from here.
    enum class Skip { Go, Stop, Ask };
    Skip skipSilence(Source &s, float *dst, long &got, long n) {
        const int ch = s.inChans;
        const int64_t in0 = passedIn(s, s.passedOut);
        const int64_t can = (in0 + s.inCount) * s.outStep / s.inStep - s.passedOut;
        const long k = long(std::min<int64_t>(can, n - got));
        if (k > 0) {
            const long used = long(passedIn(s, s.passedOut + k) - in0);
            s.inOff += used;
            s.inCount -= used;
            s.passedOut += k;
            std::fill(dst + size_t(got) * ch, dst + size_t(got + k) * ch, 0.0f);
            got += k;
            const int64_t periods = s.passedOut / s.outStep;
            s.passedOut -= periods * s.outStep;
            s.rawIn += periods * s.inStep;
            s.rawOut += periods * s.outStep;
            if (got == n) return Skip::Go;
        }
        // too little pending for the next output: more, behind what is left
        if (s.inOff > 0) {
            std::memmove(s.in.data(), s.in.data() + size_t(s.inOff) * ch, size_t(s.inCount) * ch * sizeof(float));
            s.inOff = 0;
        }
        long want = long(std::ceil(double(n - got) * s.rsFrom / rate)) + 2;
        want = std::max(1L, std::min(want, s.inCap - s.inCount));
        const long r = s.ch->pull(s.in.data() + size_t(s.inCount) * ch, want);
        if (r <= 0 && s.idle) return Skip::Stop;
        s.idle = false;
        if (r > 0) {
            trackZeros(s, s.in.data() + size_t(s.inCount) * ch, r);
            s.inCount += r;
        }
        if (r == want) return Skip::Go;
        s.draining = true;  // flush the filter's tail after the last frame
        return Skip::Ask;
    }

    // Back to the long way: the zeros taken since the last whole period go
    // into the resampler after all, ahead of the pending input, and what it
    // makes of them that was handed out already is dropped.
    void leaveSilence(Source &s) {
        if (s.passedOut == 0) return;
        const int ch = s.inChans;
        const long back = long(passedIn(s, s.passedOut));
        if (s.inOff < back) {
            std::memmove(s.in.data() + size_t(back) * ch, s.in.data() + size_t(s.inOff) * ch,
                         size_t(s.inCount) * ch * sizeof(float));
            s.inOff = back;
        }
        s.inOff -= back;
        s.inCount += back;
        std::fill(s.in.data() + size_t(s.inOff) * ch, s.in.data() + size_t(s.inOff + back) * ch, 0.0f);
        s.keepFrom = s.rawOut + s.passedOut;
        s.passedOut = 0;
    }

    // Feeds count zeros and drops what comes out; then makes the point after
    // them the new origin. count is a whole number of input periods.
    void feedZeros(Source &s, int64_t count) {
        // the mapped block is free while a source is fetched
        const long cap = std::max(1L, long(s.mapped.size() / size_t(s.inChans)));
        while (count > 0) {
            size_t idone = 0, odone = 0;
            soxr_process(s.rs, s.zeros.data(), size_t(std::min<int64_t>(count, s.inCap)), &idone, s.mapped.data(),
                         size_t(cap), &odone);
            countWork(long(idone));
            count -= int64_t(idone);
            s.rawIn += int64_t(idone);
            s.rawOut += int64_t(odone);
            if (idone == 0 && odone == 0) break;
        }
        const int64_t shift = s.rawIn / s.inStep * s.outStep;
        s.rawOut -= shift;  // what is still inside comes out as negative indices
        s.keepFrom -= shift;
        s.rawIn = 0;
    }

    // Keeps the outputs soxr just wrote at frame got of dst that belong to
    // the input (index 0 on, before the end while draining); the number kept.
    long keep(Source &s, float *dst, long got, size_t odone) {
        const int64_t first = s.rawOut;
        s.rawOut += int64_t(odone);
        int64_t lo = std::min<int64_t>(int64_t(odone), std::max<int64_t>(0, std::max<int64_t>(s.keepFrom, 0) - first));
        int64_t hi = int64_t(odone);
        if (s.endOut >= 0) hi = std::clamp<int64_t>(s.endOut - first, lo, hi);
        const long kept = long(hi - lo);
        const size_t ch = size_t(s.inChans);
        if (lo > 0 && kept > 0)
            std::memmove(dst + size_t(got) * ch, dst + size_t(got + lo) * ch, size_t(kept) * ch * sizeof(float));
        return kept;
    }

    // ---- the variable-rate stage ----
    void resetVarying(Source &s) {
        std::fill(s.win.begin(), s.win.begin() + size_t(kHalfTaps - 1) * s.inChans, 0.0f);
        s.histPending = false;
        s.have = kHalfTaps - 1;  // silence before the start
        s.frac = 0;
        s.varying = false;
        s.endAt = -1;
        s.skip = 0;
    }

    // Puts the history the fixed path left in tmp into the window.
    void takeHistory(Source &s) {
        if (!s.histPending) return;
        const size_t ch = size_t(s.inChans);
        std::memcpy(s.win.data(), s.tmp.data() + size_t(s.histFrom) * ch, size_t(kHalfTaps - 1) * ch * sizeof(float));
        s.histPending = false;
    }

    // The fixed path into dst (within tmp); its last frames are the history
    // the interpolator starts from.
    long fetchFixedKeeping(Source &s, float *dst, long n) {
        const long h = kHalfTaps - 1;
        if (n < h) takeHistory(s);  // the new frames alone are too few: the history is shifted on below
        const long got = fetchFixed(s, dst, n);
        if (got < n) {
            resetVarying(s);  // ended or halted: a restart starts afresh
            return got;
        }
        const size_t ch = size_t(s.inChans);
        if (got >= h) {
            s.histFrom = long((dst - s.tmp.data()) / std::ptrdiff_t(ch)) + got - h;
            s.histPending = true;
        } else {
            std::memmove(s.win.data(), s.win.data() + size_t(got) * ch, size_t(h - got) * ch * sizeof(float));
            std::memcpy(s.win.data() + size_t(h - got) * ch, dst, size_t(got) * ch * sizeof(float));
        }
        return got;
    }

    // Drops count frames from the front of the window.
    void dropFront(Source &s, int64_t count) {
        const size_t ch = size_t(s.inChans);
        const long d = long(std::min<int64_t>(count, s.have));
        std::memmove(s.win.data(), s.win.data() + size_t(d) * ch, size_t(s.have - d) * ch * sizeof(float));
        s.have -= d;
        if (s.endAt >= 0) s.endAt -= d;
        s.skip += count - d;
    }

    // When FREQ is back at the fixed path's rate between two frames, the
    // position drifts onto the next frame at most this much faster (a pitch
    // change of under two cents for a few milliseconds), and from there the
    // fixed path takes over again.
    static constexpr double kSettle = 0.001;

    // n frames at ratio r (input frames per output frame) into s.tmp.
    long fetchVarying(Source &s, double r, long n) {
        const int ch = s.inChans;
        const long h = kHalfTaps - 1;
        long done = 0;
        while (done < n) {
            const bool back = r == 1.0 && s.endAt < 0 && s.skip == 0;
            if (back && s.frac == 0.0) {
                // on a whole frame: what the window holds ahead goes out as it
                // is, then the fixed path again
                const long ahead = std::min(s.have - h, n - done);
                std::memcpy(s.tmp.data() + size_t(done) * ch, s.win.data() + size_t(h) * ch,
                            size_t(ahead) * ch * sizeof(float));
                dropFront(s, ahead);
                done += ahead;
                if (s.have > h) break;  // the block is full
                s.varying = false;
                return done + fetchFixedKeeping(s, s.tmp.data() + size_t(done) * ch, n - done);
            }
            double ratio = r;
            long limit = n - done;
            long settle = 0;
            if (back) {
                settle = long(std::ceil((1.0 - s.frac) / kSettle));
                limit = std::min(limit, settle);
                ratio = 1.0 + (1.0 - s.frac) / double(settle);  // lands on a whole frame after settle outputs
            }
            // output k reads window frames floor(frac + k ratio) .. that + kTaps - 1
            // (one more for rounding between this count and the interpolator's sum)
            auto covered = [&](long k) { return long(std::floor(s.frac + double(k) * ratio)) + kTaps + 1 <= s.have; };
            long m = 0;
            if (covered(0)) {
                m = std::min(limit, long((double(s.have - kTaps - 1) - s.frac) / ratio) + 1);
                while (m > 0 && !covered(m - 1)) --m;
                while (m < limit && covered(m)) ++m;
            }
            if (s.endAt >= 0) {
                // only positions up to the input's last frame
                const double room = (double(s.endAt - 1 - h) - s.frac) / ratio;
                m = room < 0 ? 0 : std::min(m, long(std::floor(room)) + 1);
            }
            if (m > 0) {
                const double p = interpolate(s.win.data(), ch, s.frac, ratio, s.tmp.data() + size_t(done) * ch, m);
                countWork(m);
                const double whole = m == settle ? std::round(p) : std::floor(p);
                s.frac = m == settle ? 0.0 : p - whole;
                dropFront(s, int64_t(whole));
                done += m;
                continue;
            }
            if (s.endAt >= 0) {
                resetVarying(s);  // its last frames are out: a restart starts afresh
                break;
            }
            // as much input as the rest of the block needs, within the window
            const long room = s.winCap - s.have;
            if (room <= 0) break;  // cannot happen: a full window covers an output
            const int64_t need = int64_t(std::floor(s.frac + double(n - done - 1) * ratio)) + kTaps + 1 - s.have + s.skip;
            const long want = long(std::clamp<int64_t>(need, 1, room));
            const long got = fetchFixed(s, s.win.data() + size_t(s.have) * ch, want);
            s.have += got;
            if (s.skip > 0) {
                // the window was passed over entirely: what came is dropped
                const int64_t k = std::min<int64_t>(s.skip, s.have);
                s.skip -= k;
                dropFront(s, k);
            }
            if (got < want) {
                // ended, stalled or halted: zeros after it cover its last frames' taps
                s.endAt = s.have;
                std::fill(s.win.begin() + size_t(s.have) * ch, s.win.end(), 0.0f);
                s.have = s.winCap;
            }
        }
        return done;
    }

    // n frames of the source at the mixer's rate into s.tmp; fewer when the
    // source ended, stalled or was halted.
    long fetch(Source &s, long n) {
        Channel &c = *s.ch;
        const double base = s.rs ? double(s.rsFrom) : double(rate);
        // a slide is not checked as a set is: held within the range a set allows
        const double f = double(c.attrNow(c.freq));
        const double r = (f >= 100.0 ? std::min(f, 1e6) : 100.0) / base;
        if (!s.varying && r == 1.0) return fetchFixedKeeping(s, s.tmp.data(), n);
        takeHistory(s);
        s.varying = true;
        return fetchVarying(s, r, n);
    }

    // n frames of the source at the mixer's rate for the FREQ the source was
    // added with (or its own rate, when no resampler could be made) into dst.
    long fetchFixed(Source &s, float *dst, long n) {
        Channel &c = *s.ch;
        if (!s.rs) return c.pull(dst, n);
        const int ch = s.inChans;
        long got = 0;
        while (got < n) {
            if (s.zeroRun >= s.inCount + s.clearIn && mayPassOver(s)) {
                const Skip k = skipSilence(s, dst, got, n);
                if (k == Skip::Stop) return got;
                if (k == Skip::Go) continue;
            }
            leaveSilence(s);
            if (s.inCount == 0 && !s.draining) {
                long want = long(std::ceil(double(n - got) * s.rsFrom / rate)) + s.feedAhead;
                want = std::max(1L, std::min(want, s.inCap));
                long r = c.pull(s.in.data(), want);
                if (r <= 0 && s.idle) return got;
                s.idle = false;
                s.inOff = 0;
                s.inCount = std::max(0L, r);
                if (r > 0) trackZeros(s, s.in.data(), r);
                if (r < want) s.draining = true;  // flush the filter's tail after the last frame
            }
            size_t idone = 0, odone = 0;
            if (s.inCount > 0) {
                soxr_process(s.rs, s.in.data() + size_t(s.inOff) * ch, size_t(s.inCount), &idone,
                             dst + size_t(got) * ch, size_t(n - got), &odone);
                countWork(long(idone));
                s.inOff += long(idone);
                s.inCount -= long(idone);
                s.rawIn += int64_t(idone);
                got += keep(s, dst, got, odone);
                if (idone == 0 && odone == 0) break;
            } else {
                // the input ended: zeros bring out the filter's tail up to
                // the output that matches the last input frame
                if (s.endOut < 0) s.endOut = (s.rawIn * s.outStep + s.inStep - 1) / s.inStep;
                if (s.rawOut < s.endOut) {
                    soxr_process(s.rs, s.zeros.data(), size_t(s.inCap), &idone, dst + size_t(got) * ch,
                                 size_t(n - got), &odone);
                    countWork(long(idone));
                    s.rawIn += int64_t(idone);
                    got += keep(s, dst, got, odone);
                    if (idone == 0 && odone == 0) break;
                    continue;
                }
                // then enough zeros to clear its history, up to a whole
                // period: a restart plays as from a new resampler
                const int64_t pad = (s.rawIn + kFlushPad + s.inStep - 1) / s.inStep * s.inStep - s.rawIn;
                feedZeros(s, pad);
                s.endOut = -1;
                s.draining = false;
                s.idle = true;
                break;
            }
        }
        return got;
    }

    // A block of zeros adds nothing and meters as silence: only the gains
    // move on as mixing it would move them. False when it must be mixed.
    bool passSilence(Source &s, long got, long n) {
        if (!silenceShortcuts() || lastSoundFrame(s.tmp.data(), got, s.inChans) >= 0) return false;
        Channel &c = *s.ch;
        const int out = std::min(chans, 64);
        float g[64];
        if (s.first || got > 0) {
            const float v = c.attrNow(c.vol);
            const float p = c.attrNow(c.pan);
            for (int k = 0; k < out; ++k) {
                float pg = 1.0f;
                if (chans >= 2 && k == 0) pg = std::min(1.0f, 1.0f - p);
                if (chans >= 2 && k == 1) pg = std::min(1.0f, 1.0f + p);
                g[k] = v * pg;
                if (!std::isfinite(g[k]) || !std::isfinite(s.last[size_t(k)])) return false;  // zeros times them are not zero
            }
        }
        if (s.first) {
            for (int k = 0; k < out; ++k) s.last[size_t(k)] = (s.flags & BASS_MIXER_NORAMPIN) ? g[k] : 0.0f;
            s.first = false;
        }
        if (got > 0)
            for (int k = 0; k < out; ++k) s.last[size_t(k)] = g[k];
        if (s.flags & BASS_MIXER_BUFFER) c.mixLevel.addSilence(n);
        return true;
    }

    void mix(Source &s, float *o, long got, long n) {
        Channel &c = *s.ch;
        const int in = s.inChans, out = chans;
        const float v = c.attrNow(c.vol);
        const float p = c.attrNow(c.pan);
        float g[64];
        for (int k = 0; k < out && k < 64; ++k) {
            float pg = 1.0f;
            if (out >= 2 && k == 0) pg = std::min(1.0f, 1.0f - p);
            if (out >= 2 && k == 1) pg = std::min(1.0f, 1.0f + p);
            g[k] = v * pg;
        }
        if (s.first) {
            for (int k = 0; k < out && k < 64; ++k) s.last[size_t(k)] = (s.flags & BASS_MIXER_NORAMPIN) ? g[k] : 0.0f;
            s.first = false;
        }
        const float *src = s.tmp.data();
        float *m = s.mapped.data();
        const bool metered = (s.flags & BASS_MIXER_BUFFER) != 0;
        bool ramping = false;
        for (int k = 0; k < out && k < 64; ++k) ramping = ramping || s.last[size_t(k)] != g[k];
        const long ramp = ramping ? std::min(got, kRamp) : 0;
        // the common case, a stereo source on its own two channels at a
        // steady gain: the matrix row sums below reduce to the sample itself
        const bool straight = in == 2 && out == 2 && s.matrix[0] == 1.0f && s.matrix[1] == 0.0f &&
                              s.matrix[2] == 0.0f && s.matrix[3] == 1.0f;
        if (straight) {
            // two frames a step, so the compiler adds four samples at once
            float *__restrict od = o;
            const float *__restrict sd = src;
            const float g0 = g[0], g1 = g[1];
            long i = ramp;
            for (; i + 2 <= got; i += 2) {
                od[2 * i] += sd[2 * i] * g0;
                od[2 * i + 1] += sd[2 * i + 1] * g1;
                od[2 * i + 2] += sd[2 * i + 2] * g0;
                od[2 * i + 3] += sd[2 * i + 3] * g1;
            }
            for (; i < got; ++i) {
                od[2 * i] += sd[2 * i] * g0;
                od[2 * i + 1] += sd[2 * i + 1] * g1;
            }
            if (metered)
                for (long i = ramp; i < got; ++i) {
                    m[2 * i] = src[2 * i] * g[0];
                    m[2 * i + 1] = src[2 * i + 1] * g[1];
                }
        }
        for (long i = 0; i < (straight ? ramp : got); ++i) {
            const float *f = src + size_t(i) * in;
            for (int k = 0; k < out && k < 64; ++k) {
                const float *row = &s.matrix[size_t(k) * in];
                float acc = 0;
                for (int j = 0; j < in; ++j) acc += row[j] * f[j];
                float w = g[k];
                if (i < ramp && s.last[size_t(k)] != g[k])
                    w = s.last[size_t(k)] + (g[k] - s.last[size_t(k)]) * (float(i + 1) / float(ramp));
                float val = acc * w;
                m[size_t(i) * out + k] = val;
                o[size_t(i) * out + k] += val;
            }
        }
        countWork(got);
        if (got > 0)
            for (int k = 0; k < out && k < 64; ++k) s.last[size_t(k)] = g[k];
        if (s.flags & BASS_MIXER_BUFFER) {
            c.mixLevel.add(m, got, out);
            c.mixLevel.addSilence(n - got);
        }
    }
};

// ---- structure -------------------------------------------------------------------------
// A real-time thread (inside a mix-time sync) does not wait for the lock of
// a channel that another thread is pulling: that thread may be waiting for a
// lock this one holds (two outputs reading splits of one source). Only a
// channel being freed is let go this way; what is left undone is finished by
// its mixer at the end of the block and by the channel's release.
bool mustNotWait(Channel *ch) { return onRealtimeThread() && !heldByThisThread(ch); }

void removeFromMixer(Channel *src) {
    Channel *p = src->parent.load();
    if (!p || !p->isMixer()) return;
    auto *mx = static_cast<Mixer *>(p);
    std::shared_ptr<Source> gone;
    if (src->freed.load() && mustNotWait(mx)) {
        // its mixer drops it at the end of a block: see Mixer::produce
        if (!mx->mtx.try_lock()) return;
        for (auto &s : mx->sources)
            if (s->ch.get() == src) s->removed = true;
        src->parent.store(nullptr);
        src->haltGen.fetch_add(1);
        mx->mtx.unlock();
        return;
    }
    {
        ChannelLock lk(mx);
        for (auto &s : mx->sources)
            if (s->ch.get() == src && !s->removed) {
                s->removed = true;
                break;
            }
        src->parent.store(nullptr);
        src->haltGen.fetch_add(1);
        src->mixHeld.store(0);
        // outside a mixing step the slot goes now; inside one (a sync
        // callback) the mixer drops it at the end of the block
        if (heldCount() == 1) {
            auto &v = mx->sources;
            for (auto it = v.begin(); it != v.end(); ++it)
                if ((*it)->ch.get() == src) {
                    gone = std::move(*it);
                    v.erase(it);
                    break;
                }
        }
    }
    dispose(std::move(gone));
}

void destroyChannel(const std::shared_ptr<Channel> &ch) {
    if (ch->freed.exchange(true)) return;
    ch->haltGen.fetch_add(1);
    Channel *p = ch->parent.load();
    if (p && p->isMixer()) removeFromMixer(ch.get());
    if (ch->isMixer()) {
        auto *mx = static_cast<Mixer *>(ch.get());
        // the sources stay valid, free of any mixer
        if (onRealtimeThread()) {
            // freed from a mix-time sync: the slots are retired and the list
            // keeps its buffer, so nothing is freed on this thread
            ChannelLock lk(mx);
            for (auto &s : mx->sources) {
                if (s->ch->parent.load() == mx) s->ch->parent.store(nullptr);
                retire(std::move(s));
            }
            mx->sources.clear();
        } else {
            std::vector<std::shared_ptr<Source>> detached;
            {
                ChannelLock lk(mx);
                detached.swap(mx->sources);
            }
            for (auto &s : detached) {
                if (s->ch->parent.load() == mx) s->ch->parent.store(nullptr);
                s.reset();  // outside the mixer's lock: a source may close its file
            }
        }
    }
    if (ch->splits) endSplits(ch);
    ch->release();
    if (!onRealtimeThread()) detachFromDevice(ch.get());
    auto releaseHandles = [&] {
        for (auto &s : ch->syncs) {
            s->removed.store(true);
            unregisterObject(s->handle);
        }
        for (auto &e : ch->fx) unregisterObject(e->handle);
        ch->handlesReleased = true;
    };
    if (!mustNotWait(ch.get())) {
        ChannelLock lk(ch.get());
        releaseHandles();
    } else if (ch->mtx.try_lock()) {
        releaseHandles();
        ch->mtx.unlock();
    }  // else the channel's destructor releases them
    unregisterObject(ch->handle);
}

}  // namespace vlt

using namespace vlt;

extern "C" {

HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags) {
    if (!formatSupported(freq, chans)) return fail(BASS_ERROR_FORMAT, HSTREAM(0));
    auto m = std::make_shared<Mixer>();
    m->rate = int(freq);
    m->chans = int(chans);
    m->flags = flags;
    m->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    m->ctype = BASS_CTYPE_STREAM_MIXER;
    initChannelAttrs(*m);
    if (!(flags & BASS_STREAM_DECODE) && !bindNewStream(m)) return HSTREAM(0);
    if (!registerObject(m)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    setError(BASS_OK);
    return m->handle;
}

BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags) {
    auto mo = lookupChannel(handle);
    if (!mo || !mo->isMixer()) return fail(BASS_ERROR_HANDLE, FALSE);
    auto src = lookupChannel(channel);
    if (!src) return fail(BASS_ERROR_HANDLE, FALSE);
    if (src == mo) return fail(BASS_ERROR_ILLPARAM, FALSE);
    if (!(src->flags & BASS_STREAM_DECODE)) return fail(BASS_ERROR_DECODE, FALSE);
    startReadAhead(*src);  // a file's first chunks are read here, not under the graph lock
    GraphLock gl;
    if (!gl.locked()) return FALSE;
    if (src->freed.load() || mo->freed.load()) return fail(BASS_ERROR_HANDLE, FALSE);
    if (src->parent.load() || src->splits) return fail(BASS_ERROR_ALREADY, FALSE);
    auto *mx = static_cast<Mixer *>(mo.get());
    auto s = mx->makeSource(src, flags);
    src->mixLevel.reset();
    src->mixLevel.rate.store(mx->rate);
    src->mixFlags.store(flags);
    {
        ChannelLock lk(mx);
        // joining a mixer resumes a paused or stopped stream where it is
        src->paused.store(false);
        src->stopped.store(false);
        src->parent.store(mx);
        mx->sources.push_back(std::move(s));
    }
    wakeDevices();
    return ok();
}

BOOL BASS_Mixer_ChannelRemove(DWORD handle) {
    auto src = lookupChannel(handle);
    if (!src) return fail(BASS_ERROR_HANDLE, FALSE);
    Channel *p = src->parent.load();
    if (!p || !p->isMixer()) return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (heldByThisThread(p)) {
        // from a sync callback inside the mixing step
        removeFromMixer(src.get());
        return ok();
    }
    GraphLock gl;
    if (!gl.locked()) return FALSE;
    p = src->parent.load();
    if (!p || !p->isMixer()) return fail(BASS_ERROR_NOTAVAIL, FALSE);
    removeFromMixer(src.get());
    return ok();
}

DWORD VLT_Mixer_ChannelHeld(DWORD handle) {
    auto src = lookupChannel(handle);
    if (!src) return fail(BASS_ERROR_HANDLE, DWORD(0));
    Channel *p = src->parent.load();
    setError(BASS_OK);
    return p && p->isMixer() ? DWORD(std::max(0L, src->mixHeld.load(std::memory_order_relaxed))) : 0;
}

HSTREAM BASS_Mixer_ChannelGetMixer(DWORD handle) {
    auto src = lookupChannel(handle);
    if (!src) return fail(BASS_ERROR_HANDLE, HSTREAM(0));
    Channel *p = src->parent.load();
    if (!p || !p->isMixer()) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    setError(BASS_OK);
    return p->handle;
}

DWORD BASS_Mixer_ChannelGetLevel(DWORD handle) {
    auto src = lookupChannel(handle);
    if (!src) return fail(BASS_ERROR_HANDLE, DWORD(-1));
    Channel *p = src->parent.load();
    if (!p || !p->isMixer() || !(src->mixFlags.load() & BASS_MIXER_BUFFER)) return fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
    setError(BASS_OK);
    return src->mixLevel.read();
}

}  // extern "C"
