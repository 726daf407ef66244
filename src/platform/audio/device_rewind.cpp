// The deep buffer of an output device: where the card is, how a block is
// put just ahead of it by taking back the silence queued there, and the
// device thread's loop in that mode. Kept apart from device_alsa.cpp, which
// mixes, runs the short buffer and holds the device table and its calls.
#include "out_device.h"

#include <algorithm>
#include <chrono>

namespace vlt {

// The frame of the timeline up to which the card has fetched what it
// was given (its DMA pointer): nothing before it can be taken back.
int64_t OutDevice::fetchedTo() {
    const snd_pcm_sframes_t can = snd_pcm_rewindable(pcm.pcm);
    return can < 0 ? wr_ : wr_ - int64_t(can);
}

// Where the card is, for planning (a block goes a period past it): what
// it played, or further on where it has fetched ahead of that. Where the
// DMA pointer runs ahead of the DAC (a card with a FIFO or a queue of its
// own that the driver counts as delay, as on a PCIe or HDMI card with deep
// prefetch, or a plugin in front of a card) and may move while a block is
// on its way, a block is planned a period clear of it, or the card's own
// extra delay where that is more. BATCH PCMs, USB audio's among them, never
// come here: they keep the short buffer. The pointer and the delay are
// read in one pointer update, so the two agree. fetched is set to the DMA
// pointer.
int64_t OutDevice::cardFront(int64_t &fetched) {
    const int64_t played = clock_.played(wr_);
    fetched = played;
    if (clock_.selfPaced()) return played;
    fetched = fetchedTo();
    snd_pcm_sframes_t avail = 0, delay = 0;
    long guard = pcm.period;
    if (snd_pcm_avail_delay(pcm.pcm, &avail, &delay) == 0)
        guard = std::max(guard, long(delay - (pcm.buffer - avail)));
    return std::max(played, fetched + guard - pcm.period);
}

int64_t OutDevice::cardFront() {
    int64_t fetched = 0;
    return cardFront(fetched);
}

// Gives back the silence past to, as far as the card can still take it
// back; false when it kept some of it. It leaves a safeguard of frames
// in front of the DMA pointer: a PCM whose pointer reaches what it was
// given stops (XRUN), and the pointer moves on while the next block is on
// its way.
bool OutDevice::takeBackTo(int64_t to) {
    if (wr_ <= to) return true;
    // a self-paced PCM keeps no DMA pointer: it gives back what it holds
    const int64_t from = clock_.selfPaced() ? to : std::max(to, fetchedTo() + safeguard());
    if (wr_ > from) {
        const snd_pcm_sframes_t got = snd_pcm_rewind(pcm.pcm, snd_pcm_uframes_t(wr_ - from));
        if (got > 0) wr_ -= int64_t(got);
    }
    return wr_ <= to;
}

// One dropout, however many ways it shows (a block late, a rewind that fell
// short, the PCM stopped at an underrun), until the card is fed in time
// again; none where nothing was sounding.
void OutDevice::dropout(bool audible) {
    if (audible && !behind_) health->xruns.fetch_add(1, std::memory_order_relaxed);
    behind_ = true;
    fed_ = false;
}

// Puts a block at at_ in place of the silence queued there: the silence
// is taken back, the block written, and the silence behind it stepped
// over again (a PCM keeps what it was given; forward gives it back).
// Where the card kept some of it, the block goes at the earliest frame
// still open, and the silence kept is a dropout if sound was going on
// or starts here. A PCM that stopped on the way starts again from this
// block: nothing is stepped over into it.
bool OutDevice::putAt(const char *data, long frames, bool audible) {
    const int64_t was = wr_;
    if (!takeBackTo(at_)) {
        dropout(audible || lastAudible_);
        // where the card stopped giving back is as far as it had really
        // fetched: that far past the pointer it tells
        if (!clock_.selfPaced()) beyond_ = std::max(beyond_, long(wr_ - fetchedTo()));
        at_ = wr_;
        rewindFellShort();
    }
    const int64_t queued = was - wr_;  // what it really gave back
    const int64_t before = wr_;
    const uint64_t restarts = restarts_;
    if (!put(data, frames)) return false;
    fed_ = true;
    at_ = wr_;
    if (restarts != restarts_ || snd_pcm_state(pcm.pcm) == SND_PCM_STATE_PREPARED) {
        // a PCM that starts (again) from this block starts with the silence
        // kept past the mixed frames: a card that fetches ahead (a FIFO)
        // would otherwise reach the end of a block or two at once, at its
        // first start as after a stop
        return !rewinding_ || putSilence(restartCushion_);
    }
    const int64_t behind = queued - (wr_ - before);
    if (rewinding_ && behind > 0 && wr_ == before + frames) {
        const snd_pcm_sframes_t f = snd_pcm_forward(pcm.pcm, snd_pcm_uframes_t(behind));
        if (f > 0) wr_ += int64_t(f);
    }
    return true;
}

// Gives up rewinding once the card's rewinds keep falling short. Nothing
// is queued past the mixed frames from then on, so the silence it kept
// this time is the last dropout; the reporter says why. The mixed frames
// are kept ahead by as much more as the card was found to fetch past the
// pointer it tells: a block put nearer would go where it has fetched.
void OutDevice::rewindFellShort() {
    const auto now = deviceClock().now();
    shortAt_[shorts_ % kShortRewinds] = now;
    ++shorts_;
    if (!rewinding_ || shorts_ < kShortRewinds || now - shortAt_[shorts_ % kShortRewinds] > kShortWindow) return;
    rewinding_ = false;
    health->shortBuffer.store(true, std::memory_order_release);
}

bool OutDevice::putSilence(int64_t frames) {
    const long cap = long(zero_.size() / size_t(long(pcm.chans) * formatBytes(pcm.format)));
    while (frames > 0) {
        const long k = long(std::min<int64_t>(frames, cap));
        if (!put(zero_.data(), k)) return false;
        frames -= k;
    }
    return true;
}

// Where the card is, while the streams are mixed ahead of it. When it
// reached the silence past the mixed frames, that was a gap if they were
// sounding: a card that runs out of sound stops and restarts with the
// next block. The model of a self-paced PCM does the same, so what it
// records has no hole, but a thread only a little late catches up
// instead (the silence it passed is still there to take back). Silence
// just goes on, and the streams after it.
int64_t OutDevice::keepUp(long safety) {
    int64_t fetched = 0;
    const int64_t played = cardFront(fetched);
    // a card that fetches ahead still takes back what it has not fetched,
    // as long as a safeguard is left in front of its pointer. A dropout
    // ends with a block that reached the card in time, not with the plan
    // moved past the card: the card may have stopped meanwhile, and the
    // next block finds it so
    if (clock_.selfPaced() ? played <= at_ : fetched + safeguard() <= at_) {
        if (fed_) behind_ = false;
        return played;
    }
    dropout(lastAudible_);
    if (lastAudible_ && clock_.selfPaced()) {
        if (played - at_ <= pcm.rate / 20) return played;
        clock_.stopAt(at_);
        return at_;
    }
    at_ = played + safety;
    return played;
}

// A deep buffer kept nearly empty. While something sounds, the streams
// are mixed only ahead frames in front of the card, a period at a time
// by the card's clock; silence past them fills most of the rest of the
// buffer, so a late wake-up while the streams are silent costs nothing
// (and one while they sound, a gap rather than a restart of the card).
// A machine that holds this thread up (a loaded or virtual one) gets a
// period more mixed in hand, until the thread has been on time for a
// while: a trigger then sounds a period later, but a delay of up to two
// periods no longer empties the card.
// When nothing can sound the thread sleeps long and the streams are
// moved on in batches, each block still pulled, its silence dropped;
// whatever starts something wakes the thread, which takes the queued
// silence back and puts the first block just in front of the card.
void OutDevice::runDeep() {
    const long n = pcm.period, ahead = pcm.ahead, depth = pcm.buffer;
    const long spare = n;    // never filled: room for a block in hand
    const long safety = n;   // what a rewind leaves in front of the card
    // Silence kept past the mixed frames while they sound. Each block
    // steps over it again, which some PCMs (file taps) pay for by the
    // frame: about 20 ms, against the whole buffer at rest.
    const long scale = std::max(1L, (long(pcm.rate) + 24000) / 48000);
    const long cushion = std::min(depth - ahead - spare, std::max(2 * ahead, 1024 * scale));
    restartCushion_ = cushion;
    // zero frames before the device counts as silent (filter tails, rings)
    const long hold = std::max(4 * ahead, 2048L * pcm.rate / 48000);
    // the streams' positions are brought up to the clock this often: a
    // wake-up costs more than the pulls of its batch
    const auto longSleep = std::min<std::chrono::nanoseconds>(
        std::chrono::milliseconds(40),
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.span((depth - ahead - 2 * spare) / 2)));
    long aheadNow = ahead;
    // what is kept mixed ahead of where the card says it is
    const auto keep = [&] { return aheadNow + (rewinding_ ? 0L : beyond_); };
    int64_t onTimeSince = 0;  // card frame of the last block that went late
    bool timed = false;       // this wake was timed by the card's clock
    wr_ = at_ = 0;
    putSilence(n);
    // ALSA's null PCM and file PCMs over it take any amount at once
    nonPacing_ = snd_pcm_avail(pcm.pcm) >= pcm.buffer;
    takeBackTo(0);
    clock_.start(pcm.pcm, pcm.rate, nonPacing_);
    bool quiet = false, idle = false;
    behind_ = false;
    long zeroRun = 0;
    while (!quit.load()) {
        if (lost.load()) {
            sleepFor(std::chrono::milliseconds(5));
            continue;
        }
        const uint32_t seen = soundEpoch();
        refreshLive();
        if (!playingEntry() && !deviceKeepsRunning()) {
            if (!idle) {
                // The frames mixed last are the streams' last sound (a
                // stream's end, a tail): the card plays them out, on
                // silence queued past them (a card that fetches ahead
                // would otherwise run dry in them), before it stops.
                // Something started meanwhile wakes it and goes on.
                const int64_t left = at_ - clock_.played(wr_);
                if (left > 0) {
                    const int64_t pad = at_ + (rewinding_ ? restartCushion_ : keep()) - wr_;
                    if (pad > 0 && !putSilence(pad)) lost.store(true);
                    timed = false;
                    waitForWake(seen, clock_.span(left));
                    continue;
                }
                takeBackTo(clock_.played(wr_));
                snd_pcm_drop(pcm.pcm);
                idle = true;
            }
            timed = false;
            waitForWake(seen, std::chrono::milliseconds(20));
            continue;
        }
        if (idle) {
            idle = false;
            snd_pcm_prepare(pcm.pcm);
            wr_ = at_ = 0;
            // The card starts on silence, as it runs at rest, and the first
            // block is planned against it as over silence: a card that
            // fetches ahead of its DAC fetches what it starts on at once,
            // and a block there would not be heard.
            lastAudible_ = false;
            if (rewinding_ && !putSilence(restartCushion_)) lost.store(true);
            clock_.start(pcm.pcm, pcm.rate, nonPacing_);
            quiet = false;
            zeroRun = 0;
        }
        int64_t played = quiet ? cardFront() : keepUp(safety);
        // walked only when it decides something: not while the streams sound
        const bool still = quiet && silentTree();
        bool pending = false;
        if (quiet && !still) {
            quiet = false;
            zeroRun = 0;
            at_ = std::max(at_, played + safety);
            at_ = std::min(at_, played + aheadNow);
        }
        if (quiet && aheadNow > ahead && played - onTimeSince > int64_t(pcm.rate) * 10) {
            aheadNow = ahead;  // nothing late to hear while it rests
            aheadFrames.store(keep(), std::memory_order_relaxed);
        }
        if (quiet) {
            // the streams move on as if played; their silence is dropped
            while (at_ + n <= played + aheadNow && !quit.load()) {
                mixBlock();
                if (!silentBlock()) {
                    quiet = false;
                    zeroRun = 0;
                    at_ = std::max(at_, played + safety);
                    pending = true;
                    break;
                }
                at_ += n;
            }
        }
        if (!quiet) {
            while (!quit.load() && (pending || at_ + n <= played + keep())) {
                if (!pending) {
                    mixBlock();
                    played = keepUp(safety);  // the streams may have held it up
                    // what is still mixed ahead of the card as this block
                    // goes: less than half a period short of the planned
                    // margin means the thread was held up
                    if (timed && at_ - played < keep() - n - n / 2) {
                        aheadNow = std::min(ahead + n, aheadNow + n);
                        onTimeSince = played;
                        aheadFrames.store(keep(), std::memory_order_relaxed);
                    } else if (aheadNow > ahead && played - onTimeSince > int64_t(pcm.rate) * 10) {
                        aheadNow -= n;
                        onTimeSince = played;
                        aheadFrames.store(keep(), std::memory_order_relaxed);
                    }
                }
                pending = false;
                const bool audible = !silentBlock();
                zeroRun = audible ? 0 : zeroRun + n;
                toDeviceFormat(mix_.data(), raw_.data(), n * pcm.chans, pcm.format);
                if (audible && probeArmed.load(std::memory_order_relaxed)) {
                    for (long i = 0; i < n * pcm.chans; ++i)
                        if (mix_[size_t(i)] != 0.0f) {
                            probeAt = deviceClock().now();
                            probeOffset = i / pcm.chans;
                            probeQueued = long(at_ - clock_.played(wr_));
                            probeArmed.store(false);
                            probeHit.store(true, std::memory_order_release);
                            break;
                        }
                }
                if (!putAt(raw_.data(), n, audible)) {
                    lost.store(true);
                    break;
                }
                lastAudible_ = audible;
                if (!rewinding_ && aheadFrames.load(std::memory_order_relaxed) != keep())
                    aheadFrames.store(keep(), std::memory_order_relaxed);
                played = keepUp(safety);
            }
            // without rewinds silence is mixed and queued like sound
            if (rewinding_ && (zeroRun >= hold || live_.empty()) && silentTree()) quiet = true;
        }
        // silence past the mixed frames, never into the spare room; none
        // once it cannot be taken back
        played = clock_.played(wr_);
        const int64_t fillTo = std::min<int64_t>(quiet ? played + depth - spare : at_ + (rewinding_ ? cushion : 0),
                                                 played + depth - spare);
        if (wr_ < fillTo && !putSilence(fillTo - wr_)) lost.store(true);
        queuedFrames.store(long(std::max<int64_t>(0, wr_ - clock_.played(wr_))), std::memory_order_relaxed);
        wakeups.fetch_add(1, std::memory_order_relaxed);
        timed = !quiet;
        if (quiet) {
            deviceClock().restDecided();
            waitForWake(seen, longSleep);
        } else {
            const int64_t due = at_ - (keep() - n) - cardFront();
            if (due > 0) sleepFor(clock_.span(due));
        }
    }
    // what the card has not played goes back: a file tap keeps only what was heard
    takeBackTo(clock_.played(wr_));
}

}  // namespace vlt
