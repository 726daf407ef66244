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
// Locks (graph lock, then m, then channel locks, then ringMtx; see
// graphMutex()):
// - m guards membership: the reader list and dead. Only structural calls take
//   it, with the graph lock held, and change membership with the source's
//   channel lock held as well, so a decoding reader sees it stable under that
//   lock.
// - The source's channel lock is held by whoever decodes (a reader whose
//   frames are not in the ring yet), so the source's mix-time syncs run inside
//   a read; the calls they may make on this group (a new split of the source,
//   freeing a split or the source) take it again on the same thread, and m,
//   never held across a callback, is free. It also guards scratch.
// - ringMtx guards what readers share with each other: the ring, writeAbs,
//   loudUntil, leader, leaderBlock and every reader's cursor. It is a leaf:
//   taken last, never held while pulling the source nor across a callback, and
//   only for bookkeeping and copies. A reader whose frames are in the ring
//   takes only it, so a device thread never waits for another one's decode of
//   the source; the decoding reader takes it to append what it pulled.
class SplitGroup {
public:
    std::mutex m;
    std::mutex ringMtx;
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
    // The source's channel lock held, ringMtx not.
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
    // Where this reader reads and how it follows the writer; under the
    // group's ringMtx (the decoding reader moves a lagging reader's cursor).
    struct Cursor {
        int64_t readAbs = 0;
        double frac = 0;  // fractional part of the read position
        bool overrun = false;
        bool started = false;
        bool wasLeader = false;
        DriftControl ctl;
        WindowMax block;
        int64_t dropped = 0, takeovers = 0;
        double lastTarget = 0, lastRatio = 1;
    } cur;
    std::vector<float> window;  // the reader's own (its channel lock)

    bool isSplit() const override { return true; }
    bool seekLocked(int64_t) override { return false; }
    bool silentTree() override { return idleFlags() || group->source->silentTree(); }
    DWORD activeState() override {
        if (ended.load()) return BASS_ACTIVE_STOPPED;
        return Channel::activeState();
    }

    double target() const { return driftTarget(cur.block.get(), std::max(group->leaderBlock.get(), cur.block.get())); }

    long produce(float *out, long frames) override {
        SplitGroup &g = *group;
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
        std::lock_guard<std::mutex> rl(group->ringMtx);
        s.fill = double(group->writeAbs - cur.readAbs) - cur.frac;
        s.smoothedFill = cur.ctl.smooth;
        s.target = cur.lastTarget;
        s.ratio = cur.lastRatio;
        s.dropped = cur.dropped;
        s.silence = 0;
        s.takeovers = cur.takeovers;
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
        {
            std::lock_guard<std::mutex> rl(g.ringMtx);
            if (g.leader == this) g.leader = nullptr;
        }
        if (v.empty() && g.source->splits == group) {
            g.source->split.store(false);
            // not the last reference: this reader still holds the group
            g.source->splits.reset();
        }
    }

private:
    // What a read takes from the ring once its cursor has moved; done after
    // ringMtx is let go, on this reader's own buffers.
    enum class Fill { Done, Silence, Interpolate };
    struct Plan {
        double eps = 0;
        bool lead = false;
        int64_t hi = 0;  // end (exclusive) of the input frames the read needs
    };

    // End (exclusive) of the input frames count outputs at ratio use.
    int64_t need(double ratio, long count) const {
        if (count <= 0) return cur.readAbs;
        if (ratio == 1.0 && cur.frac == 0.0) return cur.readAbs + count;
        return cur.readAbs + int64_t(std::floor(cur.frac + double(count - 1) * ratio)) + kHalfTaps + 1;
    }

    // One block of at most kMaxBlock frames. Served from the ring under
    // ringMtx alone when the ring holds it; otherwise under the source's
    // channel lock, decoding what is missing.
    long readBlock(float *o, long n) {
        SplitGroup &g = *group;
        Fill fill = Fill::Done;
        double frac0 = 0, ratio = 1;
        long count = 0;
        {
            std::lock_guard<std::mutex> rl(g.ringMtx);
            if (freed.load()) return 0;  // out of the group: it must not lead again
            // the plan is tried on copies: a read that must decode plans
            // again with the source locked, from the state it found
            const Cursor saved = cur;
            SplitStream *const savedLeader = g.leader;
            const WindowMax savedLeaderBlock = g.leaderBlock;
            const Plan pl = plan(n);
            if (pl.hi <= g.writeAbs) {
                count = take(pl, n, o, fill, frac0, ratio);
            } else {
                cur = saved;
                g.leader = savedLeader;
                g.leaderBlock = savedLeaderBlock;
                count = -1;
            }
        }
        if (count < 0) count = readDecoding(o, n, fill, frac0, ratio);
        finish(o, count, fill, frac0, ratio);
        return count;
    }

    // The read of a block whose frames are not all in the ring: it holds
    // the source while it plans, decodes and takes, ringMtx only around
    // the bookkeeping.
    long readDecoding(float *o, long n, Fill &fill, double &frac0, double &ratio) {
        SplitGroup &g = *group;
        ChannelLock sl(g.source.get());
        if (g.dead.load()) {
            ended.store(true);
            return 0;
        }
        Plan pl;
        long missing = 0;
        {
            std::lock_guard<std::mutex> rl(g.ringMtx);
            if (freed.load()) return 0;
            pl = plan(n);
            // another reader may have decoded it while this one waited
            if (pl.hi <= g.writeAbs) return take(pl, n, o, fill, frac0, ratio);
            missing = long(pl.hi - g.writeAbs);
        }
        // the source's syncs run in here, without ringMtx
        g.decode(missing);
        std::lock_guard<std::mutex> rl(g.ringMtx);
        return take(pl, n, o, fill, frac0, ratio);
    }

    // ringMtx held. Moves the cursor to where this block reads from, at
    // which ratio; takes the source over when the ring lacks the frames.
    Plan plan(long n) {
        SplitGroup &g = *group;
        Plan pl;
        const int64_t window1s = g.rate;
        if (!g.leader) g.leader = this;
        cur.block.add(n, n, window1s);
        if (g.leader == this) g.leaderBlock.add(n, n, window1s);
        const double tgt = target();
        if (cur.overrun) {
            // it stopped pulling for longer than the ring holds: start again
            // at the target lag behind the writer
            const int64_t to = std::max<int64_t>(0, g.writeAbs - int64_t(std::lround(tgt)));
            cur.dropped += std::max<int64_t>(0, to - cur.readAbs);
            cur.readAbs = std::max(cur.readAbs, to);
            cur.frac = 0;
            cur.ctl.reset();
            cur.overrun = false;
        }
        pl.lead = g.leader == this;
        if (!pl.lead && !cur.started && double(g.writeAbs - cur.readAbs) < tgt / 2) {
            // a follower this close to the writer would soon run dry: it
            // starts at its target lag, before the source's start (silence)
            // when the source has not made that much yet
            cur.readAbs = g.writeAbs - int64_t(std::lround(tgt));
        }
        cur.started = true;
        if (cur.wasLeader && !pl.lead) cur.ctl.reset();  // another reader took over
        cur.wasLeader = pl.lead;
        const double fill = double(g.writeAbs - cur.readAbs) - cur.frac;
        const double band = driftBand(cur.block.get(), std::max(g.leaderBlock.get(), cur.block.get()));
        pl.eps = pl.lead ? 0.0 : cur.ctl.update(fill, tgt, band, n, double(g.rate));
        cur.lastTarget = tgt;
        pl.hi = need(1.0 + pl.eps, n);
        if (pl.hi > g.writeAbs && !pl.lead) {
            // the leader fell behind this reader's clock (or stopped):
            // this reader drives the source from now on
            g.leader = this;
            ++cur.takeovers;
            cur.ctl.reset();
            pl.lead = cur.wasLeader = true;
            pl.eps = 0;
            pl.hi = need(1.0, n);
        }
        return pl;
    }

    // ringMtx held, after plan (and the decode it called for). Copies what
    // the block reads from the ring and moves the cursor past it; the
    // interpolation (or the silence) is left to finish. The frame count.
    long take(const Plan &pl, long n, float *o, Fill &fill, double &frac0, double &ratio) {
        SplitGroup &g = *group;
        ratio = 1.0 + pl.eps;
        cur.lastRatio = ratio;
        long count = n;
        if (pl.hi > g.writeAbs) {
            // the source gave less (ended or stalled): what the ring covers
            while (count > 0 && need(ratio, count) > g.writeAbs) --count;
        }
        if (count <= 0) return 0;
        if (ratio == 1.0 && cur.frac == 0.0) {
            g.copyOut(cur.readAbs, count, o);
            cur.readAbs += count;
            fill = Fill::Done;
            return count;
        }
        const int64_t lo = cur.readAbs - (kHalfTaps - 1);
        const int64_t end = need(ratio, count);
        if (silenceShortcuts() && g.silent(lo, end)) {
            // every tap reads silence: so does the result
            fill = Fill::Silence;
        } else {
            g.copyOut(lo, long(end - lo), window.data());
            fill = Fill::Interpolate;
        }
        frac0 = cur.frac;
        // where interpolate ends, by the same steps
        const double p = interpolatedEnd(cur.frac, ratio, count);
        const double whole = std::floor(p);
        cur.readAbs += int64_t(whole);
        cur.frac = p - whole;
        return count;
    }

    // Makes the block's output from what take copied, without ringMtx.
    void finish(float *o, long count, Fill fill, double frac0, double ratio) {
        if (count <= 0 || fill == Fill::Done) return;
        if (fill == Fill::Silence) {
            std::fill(o, o + size_t(count) * group->chans, 0.0f);
            return;
        }
        const double p = interpolate(window.data(), group->chans, frac0, ratio, o, count);
        (void)p;
        assert(p == interpolatedEnd(frac0, ratio, count));
        countWork(count);
    }
};

long SplitGroup::decode(long want) {
    long total = 0;
    while (total < want) {
        long n = long(std::min<int64_t>(want - total, int64_t(scratch.size() / size_t(chans))));
        long r = source->pull(scratch.data(), n);
        if (r <= 0) break;
        const long last = lastSoundFrame(scratch.data(), r, chans);
        {
            std::lock_guard<std::mutex> rl(ringMtx);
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
            for (SplitStream *rd : readers)
                if (writeAbs - rd->cur.readAbs > cap) {
                    rd->cur.readAbs = writeAbs - cap;
                    rd->cur.overrun = true;
                }
        }
        total += r;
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
                std::lock_guard<std::mutex> rl(g->ringMtx);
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
        g.readers.push_back(sp.get());
        std::lock_guard<std::mutex> rl(g.ringMtx);
        // its first read puts it at its target lag behind the writer
        sp->cur.readAbs = g.writeAbs;
    }
    setError(BASS_OK);
    return sp->handle;
}

}  // extern "C"
