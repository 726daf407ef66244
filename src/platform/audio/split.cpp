// Split streams: one source decoded once into a bounded ring that several
// readers, each on its own device clock, take from (see SplitGroup).
#include "drift.h"
#include "internal.h"
#include "reader.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace vlt {

class SplitStream;

// The shared buffer of one source's split streams: the source is decoded
// once; every reader keeps its own read position. Each reader plays on its
// own device clock, so the one that last had to decode more (the leader)
// reads at ratio 1 and drives the source; every other reader resamples what
// it takes by 1 + eps to hold a small lag behind the writer (see drift.h).
// The buffer is bounded: a reader that lags further than its capacity (one
// that stopped pulling) skips ahead.
//
// Locks (graph lock, then m, then channel locks; see graphMutex()):
// - m guards membership: the reader list and dead. Only structural calls take
//   it, with the graph lock held, and change membership with the source's
//   channel lock held as well, so readers see it stable under that lock.
// - Everything else (ring, positions, leader, the readers' cursors) is guarded
//   by the source's channel lock. A reader decodes with it held, so the
//   source's mix-time syncs run inside a read; the calls they may make on this
//   group (a new split of the source, freeing a split or the source) take it
//   again on the same thread, and m, never held across a callback, is free.
class SplitGroup {
public:
    std::mutex m;
    // Kept while any reader may still lock it; the source drops its own
    // reference to the group when it is freed or its last split goes.
    std::shared_ptr<Channel> source;
    std::atomic<bool> dead{false};
    int chans = 2;
    int rate = 44100;
    std::vector<float> ring, scratch;
    int64_t cap = 0;     // how far a reader may lag
    int64_t frames = 0;  // ring size: the lag plus the interpolator's history
    int64_t writeAbs = 0;
    // frames from here to writeAbs are silence (those before the start too)
    int64_t loudUntil = 0;
    std::vector<SplitStream *> readers;
    SplitStream *leader = nullptr;
    WindowMax leaderBlock;

    // Decodes up to want more frames into the ring; what the source gave.
    long decode(long want);
    // Copies ring frames [from, from + count) to out; zeros before the start.
    void copyOut(int64_t from, long count, float *out) const {
        if (from < 0) {
            // before the source's start
            const long z = long(std::min<int64_t>(count, -from));
            std::fill(out, out + size_t(z) * chans, 0.0f);
            out += size_t(z) * chans;
            count -= z;
            from = 0;
        }
        while (count > 0) {
            const int64_t at = from % frames;
            const long k = long(std::min<int64_t>(count, frames - at));
            std::memcpy(out, &ring[size_t(at) * chans], sizeof(float) * size_t(k) * chans);
            out += size_t(k) * chans;
            from += k;
            count -= k;
        }
    }
    // Whether ring frames [from, to) are all silence.
    bool silent(int64_t from, int64_t to) const { return to <= 0 || std::max<int64_t>(from, 0) >= loudUntil; }
};

// Takes a group's membership lock. It is only taken with the graph lock
// held, so it is never contended; inside a pull (a mix-time sync, holding
// channel locks that come after it in the order) it is therefore only tried,
// as GraphLock does, and a wait on it never enters the order there.
class GroupLock {
public:
    explicit GroupLock(SplitGroup &g) : m_(g.m) {
        if (heldCount() > 0) {
            owned_ = m_.try_lock();
            assert(owned_ && "split-group lock taken without the graph lock");
        } else {
            m_.lock();
            owned_ = true;
        }
    }
    ~GroupLock() {
        if (owned_) m_.unlock();
    }
    GroupLock(const GroupLock &) = delete;
    GroupLock &operator=(const GroupLock &) = delete;

private:
    std::mutex &m_;
    bool owned_ = false;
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
    bool silentTree() override { return idleFlags() || group->source->silentTree(); }
    DWORD activeState() override {
        if (ended.load()) return BASS_ACTIVE_STOPPED;
        return Channel::activeState();
    }

    double target() const { return driftTarget(block.get(), std::max(group->leaderBlock.get(), block.get())); }

    long produce(float *out, long frames) override {
        SplitGroup &g = *group;
        ChannelLock sl(g.source.get());
        if (g.dead.load()) {
            ended.store(true);
            return 0;
        }
        long done = 0;
        while (done < frames) {
            long n = std::min(kMaxBlock, frames - done);
            long got = readBlock(out + size_t(done) * g.chans, n);
            done += got;
            // a sync of the source may have freed this reader or the source
            if (got < n || freed.load() || g.dead.load()) break;
        }
        pos.store(pos.load() + done);
        return done;
    }

    bool ringState(RingStats &s) override {
        ChannelLock sl(group->source.get());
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

    // Graph lock held. The last reader to go leaves its source free to be
    // read directly, added to a mixer or split afresh.
    void release() override {
        SplitGroup &g = *group;
        GroupLock mk(g);
        ChannelLock sl(g.source.get());
        auto &v = g.readers;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (g.leader == this) g.leader = nullptr;
        if (v.empty() && g.source->splits == group) {
            g.source->split.store(false);
            // not the last reference: this reader still holds the group
            g.source->splits.reset();
        }
    }

private:
    // One block of at most kMaxBlock frames; the source's channel lock held.
    long readBlock(float *o, long n) {
        SplitGroup &g = *group;
        if (freed.load()) return 0;  // out of the group: it must not lead again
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
        double p;
        if (silenceShortcuts() && g.silent(lo, end)) {
            // every tap reads silence: so does the result
            std::fill(o, o + size_t(count) * g.chans, 0.0f);
            p = interpolatedEnd(frac, ratio, count);
        } else {
            g.copyOut(lo, long(end - lo), window.data());
            p = interpolate(window.data(), g.chans, frac, ratio, o, count);
            countWork(count);
        }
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
        const long last = lastSoundFrame(scratch.data(), r, chans);
        // silence over slots that hold silence already need not be written
        if (last >= 0 || writeAbs - frames < loudUntil) {
            for (long i = 0; i < r;) {
                const int64_t at = (writeAbs + i) % frames;
                const long k = long(std::min<int64_t>(r - i, frames - at));
                std::memcpy(&ring[size_t(at) * chans], &scratch[size_t(i) * chans], sizeof(float) * size_t(k) * chans);
                i += k;
            }
        }
        if (last >= 0) loudUntil = writeAbs + last + 1;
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

// Graph lock held: the source is being freed; its splits end with it and
// leave their mixers.
void endSplits(const std::shared_ptr<Channel> &ch) {
    std::shared_ptr<SplitGroup> g = ch->splits;
    {
        GroupLock mk(*g);
        ChannelLock sl(ch.get());
        g->dead.store(true);
    }
    // the splits end with their source and leave their mixers, one at a
    // time (no copy of the list: this may run inside a mix-time sync)
    for (;;) {
        std::shared_ptr<Channel> rd;
        {
            GroupLock mk(*g);
            ChannelLock sl(ch.get());
            if (g->readers.empty()) break;
            SplitStream *last = g->readers.back();
            rd = lookupChannel(last->handle);
            if (!rd || rd->freed.load()) {
                g->readers.pop_back();  // already on its way out
                if (g->leader == last) g->leader = nullptr;
                continue;
            }
        }
        destroyChannel(rd);  // its release() takes it off the list
        dispose(std::move(rd));
    }
    ch->split.store(false);
    ch->splits.reset();
    dispose(std::move(g));  // its ring is not freed on a real-time thread
}

}  // namespace vlt

using namespace vlt;

extern "C" {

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
        g->source = src;
        g->chans = src->chans;
        // half a second: the bound on how far readers may drift apart
        g->cap = std::max<int64_t>(8192, src->rate / 2);
        g->frames = g->cap + 2 * kHalfTaps;
        g->rate = src->rate;
        g->ring.assign(size_t(g->frames) * g->chans, 0.0f);
        g->scratch.assign(size_t(kMaxBlock) * g->chans, 0.0f);
        src->splits = g;
        src->split.store(true);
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
        GroupLock mk(g);
        // held by this thread already when called from a sync of the source
        ChannelLock sl(src.get());
        // its first read puts it at its target lag behind the writer
        sp->readAbs = g.writeAbs;
        g.readers.push_back(sp.get());
    }
    setError(BASS_OK);
    return sp->handle;
}

}  // extern "C"
