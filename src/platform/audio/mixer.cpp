// Mixer streams and split streams.
//
// A mixer pulls its sources block by block (at most kMaxBlock frames) with
// its own lock held; everything a source needs for mixing (resampler,
// buffers, channel matrix) is allocated when it is added, so the steady state
// allocates nothing. Volume and pan of a source are applied here, by the
// mixer that pulls it, with a short ramp on every change.
#include "device.h"
#include "drift.h"
#include "internal.h"
#include "reader.h"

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

struct Source {
    std::shared_ptr<Channel> ch;
    DWORD flags = 0;
    int inChans = 2;
    // resampling
    soxr_t rs = nullptr;
    int rsFrom = 0;
    std::vector<float> in, zeros;
    long inCap = 0, inOff = 0, inCount = 0;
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

void buildMatrix(Source &s, int in, int out, bool downmix) {
    s.matrix.assign(size_t(in) * out, 0.0f);
    auto m = [&](int o, int i) -> float & { return s.matrix[size_t(o) * in + i]; };
    if (in == 1) {
        for (int o = 0; o < out; ++o) m(o, 0) = 1.0f;
    } else if (out == 1) {
        for (int i = 0; i < in; ++i) m(0, i) = 1.0f / float(in);
    } else if (in <= out) {
        for (int i = 0; i < in; ++i) m(i, i) = 1.0f;
    } else if (!downmix) {
        for (int o = 0; o < out; ++o) m(o, o) = 1.0f;
    } else if (out == 2 && in >= 6) {
        // front, centre, (LFE left out), rear, further pairs folded in
        const float k = 0.7071f;
        m(0, 0) = 1.0f;
        m(1, 1) = 1.0f;
        m(0, 2) = m(1, 2) = k;
        for (int i = 4; i + 1 < in; i += 2) {
            m(0, i) = k;
            m(1, i + 1) = k;
        }
    } else {
        for (int i = 0; i < in; ++i) m(i % out, i) = 1.0f;
    }
}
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
                mix(s, o, got, n);
            }
            // tidy sources taken out from inside a sync callback; their
            // resamplers and channels are released by a normal thread
            bool tidy = false;
            for (auto &s : sources)
                if (s->removed) {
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
        buildMatrix(*s, ch->chans, chans, (f & BASS_MIXER_DOWNMIX) != 0);
        int from = int(std::lround(ch->attrNow(ch->freq)));
        if (from != rate) makeResampler(*s, from, true);
        return s;
    }

private:
    // prime: run it in (on the thread that adds the source; a FREQ change
    // on the mixing thread makes one as it is)
    void makeResampler(Source &s, int from, bool prime) {
        if (s.rs) soxr_delete(s.rs);
        if (s.ch->isSplit() || s.ch->isPush()) {
            // a live source (another output's split, an input): the filter's
            // delay would be heard, so the low-delay recipe; the mixer reads
            // ahead of file and tempo sources, which hides the delay
            s.rs = makeLowDelayResampler(double(from), double(rate), unsigned(s.inChans));
        } else {
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            soxr_runtime_spec_t rt = soxr_runtime_spec(1);
            soxr_error_t err = nullptr;
            s.rs = soxr_create(double(from), double(rate), unsigned(s.inChans), &err, &io, &q, &rt);
            if (err) s.rs = nullptr;
        }
        s.rsFrom = from;
        s.inCap = long(std::ceil(double(kMaxBlock) * from / rate)) + 16;
        s.in.assign(size_t(s.inCap) * s.inChans, 0.0f);
        s.zeros.assign(size_t(s.inCap) * s.inChans, 0.0f);
        s.inOff = s.inCount = 0;
        s.draining = false;
        s.idle = false;
        s.endOut = -1;
        const int64_t g = std::gcd(int64_t(from), int64_t(rate));
        s.inStep = int64_t(from) / g;
        s.outStep = int64_t(rate) / g;
        s.rawIn = s.rawOut = 0;
        // about a second of zeros in full blocks grows every buffer libsoxr
        // keeps; their outputs are dropped as they come
        if (s.rs && prime) feedZeros(s, (int64_t(from) + s.inStep - 1) / s.inStep * s.inStep);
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
            count -= int64_t(idone);
            s.rawIn += int64_t(idone);
            s.rawOut += int64_t(odone);
            if (idone == 0 && odone == 0) break;
        }
        s.rawOut -= s.rawIn / s.inStep * s.outStep;  // what is still inside comes out as negative indices
        s.rawIn = 0;
    }

    // Keeps the outputs soxr just wrote at frame got of s.tmp that belong to
    // the input (index 0 on, before the end while draining); the number kept.
    long keep(Source &s, long got, size_t odone) {
        const int64_t first = s.rawOut;
        s.rawOut += int64_t(odone);
        int64_t lo = std::min<int64_t>(int64_t(odone), std::max<int64_t>(0, -first));
        int64_t hi = int64_t(odone);
        if (s.endOut >= 0) hi = std::clamp<int64_t>(s.endOut - first, lo, hi);
        const long kept = long(hi - lo);
        const size_t ch = size_t(s.inChans);
        if (lo > 0 && kept > 0)
            std::memmove(s.tmp.data() + size_t(got) * ch, s.tmp.data() + size_t(got + lo) * ch, size_t(kept) * ch * sizeof(float));
        return kept;
    }

    // n frames of the source at the mixer's rate into s.tmp; fewer when the
    // source ended, stalled or was halted.
    long fetch(Source &s, long n) {
        Channel &c = *s.ch;
        int from = int(std::lround(c.attrNow(c.freq)));
        if (!s.rs && from == rate) return c.pull(s.tmp.data(), n);
        if (!s.rs || from != s.rsFrom) makeResampler(s, from, false);  // a changed FREQ attribute
        if (!s.rs) return 0;
        const int ch = s.inChans;
        long got = 0;
        while (got < n) {
            if (s.inCount == 0 && !s.draining) {
                long want = long(std::ceil(double(n - got) * s.rsFrom / rate)) + 2;
                want = std::max(1L, std::min(want, s.inCap));
                long r = c.pull(s.in.data(), want);
                if (r <= 0 && s.idle) return got;
                s.idle = false;
                s.inOff = 0;
                s.inCount = std::max(0L, r);
                if (r < want) s.draining = true;  // flush the filter's tail after the last frame
            }
            size_t idone = 0, odone = 0;
            if (s.inCount > 0) {
                soxr_process(s.rs, s.in.data() + size_t(s.inOff) * ch, size_t(s.inCount), &idone,
                             s.tmp.data() + size_t(got) * ch, size_t(n - got), &odone);
                s.inOff += long(idone);
                s.inCount -= long(idone);
                s.rawIn += int64_t(idone);
                got += keep(s, got, odone);
                if (idone == 0 && odone == 0) break;
            } else {
                // the input ended: zeros bring out the filter's tail up to
                // the output that matches the last input frame
                if (s.endOut < 0) s.endOut = (s.rawIn * s.outStep + s.inStep - 1) / s.inStep;
                if (s.rawOut < s.endOut) {
                    soxr_process(s.rs, s.zeros.data(), size_t(s.inCap), &idone, s.tmp.data() + size_t(got) * ch,
                                 size_t(n - got), &odone);
                    s.rawIn += int64_t(idone);
                    got += keep(s, got, odone);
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
        const long ramp = std::min(got, kRamp);
        for (long i = 0; i < got; ++i) {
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
        if (got > 0)
            for (int k = 0; k < out && k < 64; ++k) s.last[size_t(k)] = g[k];
        if (s.flags & BASS_MIXER_BUFFER) {
            c.mixLevel.add(m, got, out);
            c.mixLevel.addSilence(n - got);
        }
    }
};

// ---- split streams ---------------------------------------------------------------
class SplitStream;

// The shared buffer of one source's split streams: the source is decoded
// once; every reader keeps its own read position. Each reader plays on its
// own device clock, so the one that last had to decode more (the leader)
// reads at ratio 1 and drives the source; every other reader resamples what
// it takes by 1 + eps to hold a small lag behind the writer (see drift.h).
// The buffer is bounded: a reader that lags further than its capacity (one
// that stopped pulling) skips ahead.
class SplitGroup {
public:
    std::mutex m;
    Channel *source = nullptr;
    bool dead = false;
    int chans = 2;
    int rate = 44100;
    std::vector<float> ring, scratch;
    int64_t cap = 0;     // how far a reader may lag
    int64_t frames = 0;  // ring size: the lag plus the interpolator's history
    int64_t writeAbs = 0;
    std::vector<SplitStream *> readers;
    SplitStream *leader = nullptr;
    WindowMax leaderBlock;

    // Decodes up to want more frames into the ring; what the source gave.
    long decode(long want);
    // Copies ring frames [from, from + count) to out; zeros before the start.
    void copyOut(int64_t from, long count, float *out) const {
        for (long i = 0; i < count; ++i) {
            const int64_t a = from + i;
            float *o = out + size_t(i) * chans;
            if (a < 0) std::fill(o, o + chans, 0.0f);  // before the source's start
            else std::memcpy(o, &ring[size_t(a % frames) * chans], sizeof(float) * chans);
        }
    }
};

class SplitStream : public Channel {
public:
    std::shared_ptr<SplitGroup> group;
    int64_t readAbs = 0;
    double frac = 0;  // fractional part of the read position
    bool overrun = false;
    bool started = false;
    bool wasLeader = false;
    DriftControl ctl;
    WindowMax block;
    std::vector<float> window;
    int64_t dropped = 0, takeovers = 0;
    double lastTarget = 0, lastRatio = 1;

    bool isSplit() const override { return true; }
    bool seekLocked(int64_t) override { return false; }
    DWORD activeState() override {
        if (ended.load()) return BASS_ACTIVE_STOPPED;
        return Channel::activeState();
    }

    double target() const { return driftTarget(block.get(), std::max(group->leaderBlock.get(), block.get())); }

    long produce(float *out, long frames) override {
        SplitGroup &g = *group;
        std::lock_guard<std::mutex> lk(g.m);
        if (g.dead) {
            ended.store(true);
            return 0;
        }
        long done = 0;
        while (done < frames) {
            long n = std::min(kMaxBlock, frames - done);
            long got = readBlock(out + size_t(done) * g.chans, n);
            done += got;
            if (got < n) break;
        }
        pos.store(pos.load() + done);
        return done;
    }

    bool ringState(RingStats &s) override {
        std::lock_guard<std::mutex> lk(group->m);
        s.fill = double(group->writeAbs - readAbs) - frac;
        s.smoothedFill = ctl.smooth;
        s.target = lastTarget;
        s.ratio = lastRatio;
        s.dropped = dropped;
        s.silence = 0;
        s.takeovers = takeovers;
        s.leader = group->leader == this;
        return true;
    }

    void release() override {
        std::lock_guard<std::mutex> lk(group->m);
        auto &v = group->readers;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (group->leader == this) group->leader = nullptr;
    }

private:
    // One block of at most kMaxBlock frames; group lock held.
    long readBlock(float *o, long n) {
        SplitGroup &g = *group;
        const int64_t window1s = g.rate;
        if (!g.leader) g.leader = this;
        block.add(n, n, window1s);
        if (g.leader == this) g.leaderBlock.add(n, n, window1s);
        const double tgt = target();
        if (overrun) {
            // it stopped pulling for longer than the ring holds: start again
            // at the target lag behind the writer
            const int64_t to = std::max<int64_t>(0, g.writeAbs - int64_t(std::lround(tgt)));
            dropped += std::max<int64_t>(0, to - readAbs);
            readAbs = std::max(readAbs, to);
            frac = 0;
            ctl.reset();
            overrun = false;
        }
        bool lead = g.leader == this;
        if (!lead && !started && double(g.writeAbs - readAbs) < tgt / 2) {
            // a follower this close to the writer would soon run dry: it
            // starts at its target lag, before the source's start (silence)
            // when the source has not made that much yet
            readAbs = g.writeAbs - int64_t(std::lround(tgt));
        }
        started = true;
        if (wasLeader && !lead) ctl.reset();  // another reader took over
        wasLeader = lead;
        const double fill = double(g.writeAbs - readAbs) - frac;
        double eps = lead ? 0.0 : ctl.update(fill, tgt, driftBand(block.get(), std::max(g.leaderBlock.get(), block.get())), n, double(g.rate));
        lastTarget = tgt;
        auto need = [&](double ratio, long count) -> int64_t {
            // end (exclusive) of the input frames count outputs use
            if (count <= 0) return readAbs;
            if (ratio == 1.0 && frac == 0.0) return readAbs + count;
            return readAbs + int64_t(std::floor(frac + double(count - 1) * ratio)) + kHalfTaps + 1;
        };
        int64_t hi = need(1.0 + eps, n);
        if (hi > g.writeAbs) {
            if (!lead) {
                // the leader fell behind this reader's clock (or stopped):
                // this reader drives the source from now on
                g.leader = this;
                ++takeovers;
                ctl.reset();
                lead = wasLeader = true;
                eps = 0;
                hi = need(1.0, n);
            }
            if (hi > g.writeAbs) g.decode(long(hi - g.writeAbs));
        }
        const double ratio = 1.0 + eps;
        lastRatio = ratio;
        long count = n;
        if (hi > g.writeAbs) {
            // the source gave less (ended or stalled): what the ring covers
            while (count > 0 && need(ratio, count) > g.writeAbs) --count;
        }
        if (count <= 0) return 0;
        if (ratio == 1.0 && frac == 0.0) {
            g.copyOut(readAbs, count, o);
            readAbs += count;
            return count;
        }
        const int64_t lo = readAbs - (kHalfTaps - 1);
        const int64_t end = need(ratio, count);
        g.copyOut(lo, long(end - lo), window.data());
        const double p = interpolate(window.data(), g.chans, frac, ratio, o, count);
        const double whole = std::floor(p);
        readAbs += int64_t(whole);
        frac = p - whole;
        return count;
    }
};

long SplitGroup::decode(long want) {
    long total = 0;
    while (total < want) {
        long n = long(std::min<int64_t>(want - total, int64_t(scratch.size() / size_t(chans))));
        long r = source->pull(scratch.data(), n);
        if (r <= 0) break;
        for (long i = 0; i < r; ++i)
            std::memcpy(&ring[size_t((writeAbs + i) % frames) * chans], &scratch[size_t(i) * chans], sizeof(float) * chans);
        writeAbs += r;
        total += r;
        for (SplitStream *rd : readers)
            if (writeAbs - rd->readAbs > cap) {
                rd->readAbs = writeAbs - cap;
                rd->overrun = true;
            }
        if (r < n) break;
    }
    return total;
}

// ---- structure -------------------------------------------------------------------------
void removeFromMixer(Channel *src) {
    Channel *p = src->parent.load();
    if (!p || !p->isMixer()) return;
    auto *mx = static_cast<Mixer *>(p);
    std::shared_ptr<Source> gone;
    {
        ChannelLock lk(mx);
        for (auto &s : mx->sources)
            if (s->ch.get() == src && !s->removed) {
                s->removed = true;
                break;
            }
        src->parent.store(nullptr);
        src->haltGen.fetch_add(1);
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
        std::vector<std::shared_ptr<Source>> detached;
        {
            ChannelLock lk(mx);
            detached.swap(mx->sources);
        }
        // the sources stay valid, free of any mixer
        for (auto &s : detached) {
            if (s->ch->parent.load() == mx) s->ch->parent.store(nullptr);
            dispose(std::move(s));  // freed from a sync callback: not on the mixing thread
        }
    }
    if (ch->splits) {
        std::vector<SplitStream *> readers;
        {
            std::lock_guard<std::mutex> lk(ch->splits->m);
            ch->splits->dead = true;
            readers = ch->splits->readers;
        }
        // the splits end with their source and leave their mixers
        for (SplitStream *rd : readers) {
            auto keep = lookupChannel(rd->handle);
            if (keep) destroyChannel(keep);
        }
        ch->splits.reset();
    }
    ch->release();
    if (!onRealtimeThread()) detachFromDevice(ch.get());
    {
        ChannelLock lk(ch.get());
        for (auto &s : ch->syncs) {
            s->removed.store(true);
            unregisterObject(s->handle);
        }
        for (auto &e : ch->fx) unregisterObject(e->handle);
    }
    unregisterObject(ch->handle);
}

}  // namespace vlt

using namespace vlt;

extern "C" {

HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags) {
    if (freq < 100 || freq > 1000000 || chans < 1 || chans > 32) return fail(BASS_ERROR_FORMAT, HSTREAM(0));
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

HSTREAM BASS_Split_StreamCreate(DWORD channel, DWORD flags, const int *chanmap) {
    if (chanmap) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    auto src = lookupChannel(channel);
    if (!src) return fail(BASS_ERROR_HANDLE, HSTREAM(0));
    if (!(src->flags & BASS_STREAM_DECODE)) return fail(BASS_ERROR_DECODE, HSTREAM(0));
    startReadAhead(*src);
    GraphLock gl;
    if (!gl.locked()) return FALSE;
    if (src->freed.load()) return fail(BASS_ERROR_HANDLE, HSTREAM(0));
    if (src->parent.load()) return fail(BASS_ERROR_ALREADY, HSTREAM(0));
    if (!src->splits) {
        auto g = std::make_shared<SplitGroup>();
        g->source = src.get();
        g->chans = src->chans;
        // half a second: the bound on how far readers may drift apart
        g->cap = std::max<int64_t>(8192, src->rate / 2);
        g->frames = g->cap + 2 * kHalfTaps;
        g->rate = src->rate;
        g->ring.assign(size_t(g->frames) * g->chans, 0.0f);
        g->scratch.assign(size_t(kMaxBlock) * g->chans, 0.0f);
        src->splits = g;
    }
    auto sp = std::make_shared<SplitStream>();
    sp->group = src->splits;
    sp->rate = src->rate;
    sp->chans = src->chans;
    sp->isFloat = src->isFloat;
    sp->flags = flags | (src->isFloat ? BASS_SAMPLE_FLOAT : 0);
    sp->ctype = BASS_CTYPE_STREAM_SPLIT;
    initChannelAttrs(*sp);
    if (!registerObject(sp)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    prepareInterpolator();
    // the window an interpolated block spans, with room for the largest ratio
    sp->window.assign(size_t(double(kMaxBlock) * (1.0 + 2 * DriftControl::kMaxEps) + 2 * kHalfTaps + 8) * sp->chans, 0.0f);
    {
        SplitGroup &g = *sp->group;
        std::lock_guard<std::mutex> lk(g.m);
        // its first read puts it at its target lag behind the writer
        sp->readAbs = g.writeAbs;
        g.readers.push_back(sp.get());
    }
    setError(BASS_OK);
    return sp->handle;
}

}  // extern "C"
