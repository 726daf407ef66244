// Tempo streams: SoundTouch time-stretching around a decoding stream.
// Positions, lengths and syncs are in the source's frames: the output is
// mapped back to the source position it has reached, so an end or loop point
// fires when the stretched output gets there, with nothing of the tail lost.
//
// A tempo stream that only ever plays at tempo 0 costs what its source
// costs: the stretcher and its buffers (several hundred KB, and
// milliseconds to warm up) are made the first time a tempo other than 0 is
// set, on the thread that sets it, and handed to the stream under its lock.
#include "callback_rules.h"
#include "internal.h"

#include <soundtouch/SoundTouch.h>

static_assert(vlt::kStretcherMostChans <= SOUNDTOUCH_MAX_CHANNELS, "the channels the stretcher is said to take");

#include <algorithm>
#include <cmath>

namespace vlt {
namespace {

void warmStretcher(soundtouch::SoundTouch &st, std::vector<float> &zeros, int chans);

class TempoStream : public Channel {
public:
    std::shared_ptr<Channel> source;
    // Null until a tempo other than 0 is first set (prepareTempo); the
    // buffers below are empty until then as well. Changed under mtx only.
    std::unique_ptr<soundtouch::SoundTouch> st;
    std::atomic<bool> prepared{false};  // st is there
    double srcPos = 0;  // source frame the output has reached
    float curTempo = 0;
    bool srcDone = false, flushed = false;
    // The stretcher is fed no further than the next position sync (see
    // feedLimit); there it is padded and its last output given from tail,
    // and a few milliseconds more kept in splice.
    // atLimit: that is out, so the output has reached the sync, however far
    // its count says it is from there (reachedSync: in this produce).
    // drainHalted: a sync's callback halted the source; what the stretcher
    // holds comes out the same way, and then nothing more (drained).
    bool atLimit = false, reachedSync = false, drainHalted = false, drained = false;
    long limitLeft = -1;  // frames of tail still to give; -1 while not padded
    static constexpr long kTail = 16384;
    std::vector<float> tail;
    long tailAt = 0;
    // The stretcher's output just after its last before a sync (of the
    // padding: the track mirrored there), a fade long. Whatever the stream
    // plays next, the loop's start a sync's callback seeked to or the track
    // on from the sync, fades in over it: where the two meet the sound goes
    // on, with no hole and no step. spliceLen 0: none.
    std::vector<float> splice;
    long spliceLen = 0, spliceAt = 0;
    long spliceFrames() const { return std::min<long>(kMaxBlock / 2, std::max<long>(16, rate / 200)); }
    // A fresh stretcher's first output, faded in over the splice and given
    // before anything else (see leadIn).
    std::vector<float> lead;
    long leadLeft = 0, leadAt = 0;
    bool stoppedAtSync() override { return reachedSync; }
    // Output the input given to the stretcher since it was cleared stands
    // for (at the tempo of each piece), and the output taken from it.
    double expectedOut = 0;
    long takenOut = 0;
    void clearStretcher() {
        st->clear();
        padStep = 0;
        expectedOut = 0;
        takenOut = 0;
    }
    std::vector<float> inBuf;

    // At tempo 0 the source is handed on as it is (Pass), otherwise it runs
    // through the stretcher (Stretch). Going back to 0, the stretcher's
    // output is crossfaded into the source from the frame the output has
    // reached (FadeToPass), read from the history of what the stretcher was
    // fed, which then runs out (Drain) before the source is read directly
    // again: no gap, no jump, and the source's own samples once more.
    enum class Mode { Pass, Stretch, FadeToPass, Drain };
    Mode mode = Mode::Pass;
    std::vector<float> hist;  // ring of the last source frames read, kHistory of them
    int64_t histEnd = 0;      // source frame after the newest in hist (the source's position)
    long histCount = 0;       // valid frames in hist
    int64_t feedCur = 0;      // next source frame for the stretcher
    int64_t passCur = 0;      // next source frame of the direct path
    long fadeLen = 0, fadeDone = 0;
    std::vector<float> fadeBuf;

    static constexpr long kHistory = 32768;

    bool isTempo() const override { return true; }
    int64_t lengthFrames() override { return source->lengthFrames(); }
    float bitrate() override { return source->bitrate(); }
    FileSource *fileSource() override { return source->fileSource(); }

    int syncOwners(Channel **out, int max) override {
        out[0] = this;
        return 1 + (max > 1 ? source->syncOwners(out + 1, max - 1) : 0);
    }

    // The tempo that plays: 0 until the stretcher is there.
    float tempoNow() { return st ? attrNow(tempo) : 0.0f; }
    double ratio() { return 1.0 + double(tempoNow()) / 100.0; }

    long framesUntil(int64_t target) override {
        double r = ratio();
        return long(std::ceil((double(target) - srcPos) / r - 1e-9));
    }
    void snapTo(int64_t target) override {
        srcPos = double(target);
        pos.store(target);
    }
    // What the stretcher holds comes before the sync (it is fed no further):
    // it is heard to its end.
    void haltedAt(int64_t target) override {
        srcPos = double(target);
        pos.store(target);
        if (mode != Mode::Stretch || !st) return;
        drainHalted = true;
        drained = false;
    }
    long heldInside() override { return drainHalted && !drained ? long(st->numSamples()) + 1 : 0; }

    void resetAt(int64_t frame) {
        if (st) clearStretcher();
        // only the jump a sync's callback makes where the output has got to
        // joins on to what was heard before it
        if (!inMixTimeSync()) spliceLen = 0;
        leadLeft = 0;
        atLimit = drainHalted = drained = false;
        limitLeft = -1;
        srcPos = double(frame);
        histEnd = feedCur = passCur = frame;
        histCount = 0;
        srcDone = flushed = false;
        mode = tempoNow() == 0.0f ? Mode::Pass : Mode::Stretch;
    }

    bool seekLocked(int64_t frame) override {
        {
            ChannelLock lk(source.get());
            source->pendingSeek.store(-1);
            if (!source->doSeek(frame)) return false;
        }
        resetAt(frame);
        return true;
    }

    // Up to n frames of the source from cursor: from the history while the
    // cursor is behind the source, else from the source itself (kept in the
    // history when record is set). fromSource tells which it was.
    long readSource(int64_t &cursor, float *dst, long n, bool record, bool &fromSource) {
        const long H = kHistory;
        if (cursor < histEnd) {
            fromSource = false;
            const int64_t oldest = histEnd - histCount;
            if (cursor < oldest) cursor = oldest;  // fell out of the history: the nearest kept frame
            const long m = long(std::min<int64_t>(n, histEnd - cursor));
            for (long i = 0; i < m; ++i) {
                const size_t at = size_t((cursor + i) % H) * size_t(chans);
                std::copy(&hist[at], &hist[at] + chans, dst + size_t(i) * chans);
            }
            cursor += m;
            return m;
        }
        fromSource = true;
        const long got = source->pull(dst, n, false);
        if (got <= 0) return got;
        if (record) {
            for (long i = 0; i < got; ++i) {
                const size_t at = size_t((histEnd + i) % H) * size_t(chans);
                std::copy(dst + size_t(i) * chans, dst + size_t(i + 1) * chans, &hist[at]);
            }
            histCount = long(std::min<int64_t>(H, int64_t(histCount) + got));
        } else {
            histCount = 0;
        }
        histEnd += got;
        cursor += got;
        return got;
    }

    // The nearest position sync ahead of the output (of this stream or its
    // source), or -1. The stretcher is fed no further than that: its output
    // runs ahead of or behind the source position it stands for by tens of
    // milliseconds, and what it took beyond the sync would be heard before
    // the sync's callback halts or moves the source there.
    int64_t feedLimit() {
        int64_t at = -1;
        const int64_t cur = pos.load();
        for (Channel *c : {static_cast<Channel *>(this), source.get()}) {
            if (c->posSyncs.load(std::memory_order_relaxed) == 0 || !heldByThisThread(c)) continue;
            for (auto &s : c->syncs) {
                if (s->type != BASS_SYNC_POS || s->removed.load()) continue;
                if ((s->frame > cur || (s->frame == cur && cur != syncedAt)) && (at < 0 || s->frame < at)) at = s->frame;
            }
        }
        return at;
    }

    // Input after the last the stretcher was fed, until it has given out
    // what that input stands for (expected frames). SoundTouch's own flush
    // pads with silence, which its last windows fade the track into: tens
    // of milliseconds of hole before a loop point at slow tempos. The frames
    // fed before, mirrored (back and forth over the history), go on sounding
    // like the track, so its last windows join sound to sound as they do
    // inside it. (The flush also allocates, and this runs on the mixing
    // thread.)
    void padStretcher(long expected) {
        constexpr long kPad = 128;
        const long pad = std::min<long>(kPad, long(inBuf.size() / size_t(chans)));
        const int64_t newest = std::min(feedCur, histEnd) - 1;
        const int64_t oldest = std::max(histEnd - histCount, newest - kHistory + 1);
        const int64_t span = newest - oldest + 1;
        for (int i = 0; i < 200 && long(st->numSamples()) < expected; ++i) {
            for (long k = 0; k < pad; ++k, ++padStep) {
                float *dst = inBuf.data() + size_t(k) * size_t(chans);
                if (span <= 0) {
                    std::fill(dst, dst + chans, 0.0f);
                    continue;
                }
                const int64_t turn = padStep % (2 * span);
                const int64_t frame = turn < span ? newest - turn : oldest + (turn - span);
                const float *src = &hist[size_t(frame % kHistory) * size_t(chans)];
                std::copy(src, src + chans, dst);
            }
            st->putSamples(inBuf.data(), unsigned(pad));
        }
    }
    int64_t padStep = 0;  // mirrored frames given since the last input
    long expectedLeft() const { return std::max(0L, long(expectedOut + 0.5) - takenOut); }
    // Padded at a sync or a halt: what the input before it stands for, taken
    // out of the stretcher into tail and given out from there, and what
    // follows it into splice.
    long takeTail() {
        const long expected = std::min(expectedLeft(), kTail);
        padStretcher(expected + spliceFrames());
        const long n = long(st->receiveSamples(tail.data(), unsigned(expected)));
        takenOut += n;
        spliceLen = long(st->receiveSamples(splice.data(), unsigned(spliceFrames())));
        spliceAt = 0;
        tailAt = 0;
        return n;
    }
    // Fades frames of out in over the splice, from where the fade stands.
    void fadeInOverSplice(float *out, long frames) {
        const long n = std::min(frames, spliceLen - spliceAt);
        for (long i = 0; i < n; ++i) {
            const float g = float(spliceAt + i + 1) / float(spliceLen + 1);
            const float *from = splice.data() + size_t(spliceAt + i) * size_t(chans);
            for (int c = 0; c < chans; ++c) {
                const size_t k = size_t(i) * size_t(chans) + size_t(c);
                out[k] = out[k] * g + from[c] * (1.0f - g);
            }
        }
        spliceAt += n;
        if (spliceAt >= spliceLen) spliceLen = 0;
    }
    // The first produce of a fresh stretcher after a splice was kept: its
    // first two fades' worth of output, of which the fade starts where it is
    // most like the splice (at most a fade on: two tones of opposite phase
    // would cancel out in the middle of the fade), made the lead. Returns
    // the frames left out.
    long leadIn() {
        const long fade = spliceLen;
        const long got = stretch(lead.data(), 2 * fade);
        long skip = 0;
        double bestScore = -2;
        const size_t w = size_t(std::min(fade, got)) * size_t(chans);
        double splicePower = 0;
        for (size_t k = 0; k < w; ++k) splicePower += double(splice[k]) * splice[k];
        for (long at = 0; at + fade <= got && at <= fade; ++at) {
            const float *b = lead.data() + size_t(at) * size_t(chans);
            double dot = 0, power = 0;
            for (size_t k = 0; k < w; ++k) {
                dot += double(splice[k]) * b[k];
                power += double(b[k]) * b[k];
            }
            const double score = dot / std::sqrt(power * splicePower + 1e-20);
            if (score > bestScore) bestScore = score, skip = at;
        }
        leadAt = skip;
        leadLeft = got - skip;
        fadeInOverSplice(lead.data() + size_t(skip) * size_t(chans), leadLeft);
        spliceLen = 0;
        return skip;
    }

    // Stretched output, up to want frames.
    long stretch(float *out, long want) {
        long done = 0;
        const int64_t limit = drainHalted ? -1 : feedLimit();
        while (done < want) {
            if (leadLeft > 0) {
                const long n = std::min(want - done, leadLeft);
                std::copy(lead.begin() + leadAt * chans, lead.begin() + (leadAt + n) * chans,
                          out + size_t(done) * chans);
                leadAt += n;
                leadLeft -= n;
                done += n;
                continue;
            }
            if (limitLeft == 0) {
                // what the input before the sync or the halt stands for is out
                if (drainHalted)
                    drained = true;
                else
                    atLimit = true;
                break;
            }
            if (limitLeft > 0) {
                const long n = std::min(want - done, limitLeft);
                std::copy(tail.begin() + tailAt * chans, tail.begin() + (tailAt + n) * chans,
                          out + size_t(done) * chans);
                tailAt += n;
                done += n;
                limitLeft -= n;
                continue;
            }
            unsigned avail = st->numSamples();
            if (avail > 0) {
                const long got = long(st->receiveSamples(out + size_t(done) * chans, unsigned(want - done)));
                done += got;
                takenOut += got;
                continue;
            }
            if (drainHalted || (limit >= 0 && feedCur == limit && feedCur >= histEnd)) {
                // fed up to the sync, or halted there: the rest, padded
                limitLeft = takeTail();
                continue;
            }
            if (srcDone) {
                if (!flushed) {
                    padStretcher(expectedLeft());
                    flushed = true;
                    continue;
                }
                // whatever the stretcher did not give back up to the end
                std::fill(out + size_t(done) * chans, out + size_t(want) * chans, 0.0f);
                done = want;
                break;
            }
            long ask = std::min<long>(kMaxBlock, long(inBuf.size() / size_t(chans)));
            if (limit > feedCur && feedCur >= histEnd) ask = long(std::min<int64_t>(ask, limit - feedCur));
            bool fromSource = false;
            long n = readSource(feedCur, inBuf.data(), ask, true, fromSource);
            if (n > 0) {
                st->putSamples(inBuf.data(), unsigned(n));
                padStep = 0;
                expectedOut += double(n) * st->getInputOutputSampleRatio();
            }
            if (fromSource && n < ask) {
                if (source->ended.load() || source->freed.load())
                    srcDone = true;
                else if (n <= 0)
                    break;  // the source stalls
            }
        }
        return done;
    }

    // Source frames for the direct path, up to want; kept in the history
    // while the stretcher still reads behind it.
    long direct(float *out, long want, bool record) {
        long done = 0;
        while (done < want) {
            bool fromSource = false;
            const long ask = want - done;
            const long n = readSource(passCur, out + size_t(done) * chans, ask, record, fromSource);
            if (n > 0) done += n;
            if (fromSource && n < ask) {
                if (source->ended.load() || source->freed.load()) srcDone = true;
                break;
            }
            if (n <= 0) break;
        }
        return done;
    }

    long produce(float *out, long frames) override {
        reachedSync = false;
        const float t = tempoNow();
        const double r = 1.0 + double(t) / 100.0;
        if (t != 0.0f && mode != Mode::Stretch) {
            // from the source, or from where the direct path has reached
            clearStretcher();
            flushed = false;
            feedCur = passCur;
            srcPos = double(passCur);
            mode = Mode::Stretch;
        } else if (t == 0.0f && mode == Mode::Stretch) {
            const int64_t at = int64_t(std::llround(srcPos));
            if (at >= histEnd - histCount && at <= histEnd) {
                passCur = at;
                fadeLen = std::min<long>(kMaxBlock, std::max<long>(16, rate / 200));
                fadeDone = 0;
                mode = Mode::FadeToPass;
            }
        }
        if (mode == Mode::Stretch || mode == Mode::FadeToPass) {
            // 0 while fading out stands for the stretcher at unchanged speed
            const float target = t == 0.0f ? -100.0f : t;
            if (target != curTempo || st->getInputOutputSampleRatio() == 0) {
                st->setTempo(t == 0.0f ? 1.0 : r);
                curTempo = target;
            }
        } else {
            curTempo = 0.0f;
        }

        const int64_t len = source->lengthFrames();
        long want = frames;
        if (len >= 0) {
            double left = (double(len) - srcPos) / r;
            long maxOut = left <= 0 ? 0 : long(std::ceil(left - 1e-9));
            want = std::min<long>(want, maxOut);
        }
        long done = 0;
        // a splice kept when the tail before a sync was taken, now that the
        // tail is out
        const bool joining = spliceLen > 0 && limitLeft < 0;
        if (mode == Mode::Stretch) {
            if (joining) srcPos += double(leadIn()) * r;
            done = stretch(out, want);
            // what is drained after a halt stands for no position further on
            if (!drainHalted) srcPos += double(done) * r;
            if (atLimit) {
                // the output has got to the sync, maybe before its count
                // did; the stretcher starts afresh there, without the padding
                atLimit = false;
                reachedSync = true;
                srcPos = std::max(srcPos, double(feedCur));
                clearStretcher();
                limitLeft = -1;
            }
        } else {
            while (done < want) {
                float *o = out + size_t(done) * chans;
                if (mode == Mode::FadeToPass) {
                    const long n = std::min(want - done, fadeLen - fadeDone);
                    const long s = stretch(fadeBuf.data(), n);
                    const long d = direct(o, n, true);
                    const long m = std::min(s, d);
                    for (long i = 0; i < m; ++i) {
                        const float g = float(fadeDone + i + 1) / float(fadeLen);
                        for (int c = 0; c < chans; ++c) {
                            const size_t k = size_t(i) * chans + size_t(c);
                            o[k] = fadeBuf[k] * (1.0f - g) + o[k] * g;
                        }
                    }
                    done += d;
                    fadeDone += m;
                    if (fadeDone >= fadeLen) {
                        clearStretcher();
                        flushed = false;
                        mode = passCur < histEnd ? Mode::Drain : Mode::Pass;
                    }
                    if (d < n) break;
                } else {
                    const long n = direct(o, want - done, false);
                    done += n;
                    if (mode == Mode::Drain && passCur >= histEnd) mode = Mode::Pass;
                    if (n <= 0 || (mode == Mode::Pass && srcDone)) break;
                }
            }
            srcPos = double(passCur);
        }
        if (joining && spliceLen > 0) fadeInOverSplice(out, done);
        if (len >= 0 && srcPos >= double(len) - 1e-6) {
            srcPos = double(len);
            ended.store(true);
        }
        pos.store(int64_t(std::floor(srcPos + 1e-9)));
        return done;
    }

    void release() override {
        if (flags & BASS_FX_FREESOURCE)
            destroyChannel(source);
        else if (source->parent.load() == this)
            source->parent.store(nullptr);
    }
};

// SoundTouch grows its sample buffers over the first blocks it stretches,
// further for slower tempos (more output per input): grown here, on the
// creating thread, for the tempos players use, and cleared again, so the
// mixing thread finds them large enough. clear() keeps the buffers.
void warmStretcher(soundtouch::SoundTouch &st, std::vector<float> &zeros, int chans) {
    const long frames = long(zeros.size() / size_t(chans));
    std::vector<float> out(size_t(frames) * 4 * size_t(chans));
    for (double r : {0.5, 0.75, 1.0, 1.5, 2.0}) {
        st.setTempo(r);
        for (int i = 0; i < 24; ++i) {
            st.putSamples(zeros.data(), unsigned(frames));
            while (st.receiveSamples(out.data(), unsigned(frames * 4)) > 0) {
            }
        }
        st.flush();
        while (st.receiveSamples(out.data(), unsigned(frames * 4)) > 0) {
        }
        st.clear();
    }
}

}  // namespace

bool prepareTempo(Channel &ch) {
    auto &t = static_cast<TempoStream &>(ch);
    if (t.prepared.load(std::memory_order_acquire)) return true;
    // the mixing step must not allocate, nor wait for the warm-up
    if (onRealtimeThread()) return fail(BASS_ERROR_BUSY, false);
    const int chans = t.chans;
    if (!stretcherTakes(chans)) return fail(BASS_ERROR_FORMAT, false);
    std::unique_ptr<soundtouch::SoundTouch> st;
    std::vector<float> inBuf, fadeBuf, hist, tail, splice, lead;
    const int made = guardLibrary(BASS_ERROR_FORMAT, [&] {
        st = std::make_unique<soundtouch::SoundTouch>();
        st->setSampleRate(unsigned(stretcherRate(t.rate)));
        st->setChannels(unsigned(chans));
        inBuf.assign(size_t(kMaxBlock) * chans, 0.0f);
        fadeBuf.assign(size_t(kMaxBlock) * chans, 0.0f);
        hist.assign(size_t(TempoStream::kHistory) * chans, 0.0f);
        tail.assign(size_t(TempoStream::kTail) * chans, 0.0f);
        splice.assign(size_t(kMaxBlock) * chans, 0.0f);
        lead.assign(size_t(kMaxBlock) * chans, 0.0f);
        warmStretcher(*st, inBuf, chans);
        st->setTempo(1.0);
    });
    if (made != BASS_OK) return fail(made, false);
    ChannelLock lk(&t);
    // another thread may have been quicker: its stretcher stays
    if (!t.st) {
        t.inBuf.swap(inBuf);
        t.fadeBuf.swap(fadeBuf);
        t.hist.swap(hist);
        t.tail.swap(tail);
        t.splice.swap(splice);
        t.lead.swap(lead);
        t.st = std::move(st);
        t.prepared.store(true, std::memory_order_release);
    }
    return true;
}

}  // namespace vlt

using namespace vlt;

extern "C" {

HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags) {
    auto src = lookupChannel(chan);
    if (!src) return fail(BASS_ERROR_HANDLE, HSTREAM(0));
    if (!(src->flags & BASS_STREAM_DECODE)) return fail(BASS_ERROR_DECODE, HSTREAM(0));
    GraphLock gl;
    if (!gl.locked()) return HSTREAM(0);
    if (src->freed.load()) return fail(BASS_ERROR_HANDLE, HSTREAM(0));
    if (src->parent.load() || src->splits) return fail(BASS_ERROR_ALREADY, HSTREAM(0));
    auto t = std::make_shared<TempoStream>();
    t->source = src;
    t->rate = src->rate;
    t->chans = src->chans;
    t->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    t->flags = flags;
    t->ctype = BASS_CTYPE_STREAM_TEMPO;
    t->filename = src->filename;
    t->plugin = src->plugin;
    initChannelAttrs(*t);
    t->tempo.value = 0;
    {
        ChannelLock lk(src.get());
        int64_t p = src->currentPosition();
        src->applyPendingSeek();
        t->resetAt(p);
        t->pos.store(p);
        t->ended.store(src->ended.load());
    }
    if (!registerObject(t)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    src->parent.store(t.get());
    setError(BASS_OK);
    return t->handle;
}

float BASS_FX_TempoGetRateRatio(DWORD chan) {
    auto ch = lookupChannel(chan);
    if (!ch) return fail(BASS_ERROR_HANDLE, 0.0f);
    if (!ch->isTempo()) return fail(BASS_ERROR_ILLTYPE, 0.0f);
    setError(BASS_OK);
    return float(1.0 + double(ch->attrNow(ch->tempo)) / 100.0);
}

}  // extern "C"
