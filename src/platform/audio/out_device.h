// The output device of the ALSA side, declared for the two files that make
// it up: device_alsa.cpp (mixing, the short buffer, the device table and its
// calls) and device_rewind.cpp (the deep buffer, placed by rewinds).
#pragma once

#include "device.h"

#include <chrono>
#include <memory>
#include <vector>

namespace vlt {

// One stream playing on a device, with what mixing it needs.
struct PlayEntry {
    std::shared_ptr<Channel> ch;
    int slots[8] = {0};
    int nslots = 0;
    // several channels onto one speaker: the gain of each there
    // (channelMatrix), made with the entry; empty otherwise
    std::vector<float> fold;
    soxr_t rs = nullptr;
    std::vector<float> in, tmp;
    long inCap = 0, inOff = 0, inCount = 0;
    long skip = 0;  // outputs of the zeros the resampler was run in on
    float last = 0;
    bool first = true;
    ~PlayEntry() {
        if (rs) soxr_delete(rs);
    }
};

class OutDevice : public PcmDevice<PlayEntry> {
public:
    DWORD initFlags = 0;

    std::atomic<bool> probeArmed{false}, probeHit{false};
    Clock::time_point probeAt{};
    long probeOffset = 0, probeQueued = 0;
    std::atomic<uint64_t> wakeups{0};
    std::atomic<long> queuedFrames{0};
    std::atomic<long> aheadFrames{0};

    void start() {
        live_.reserve(256);
        aheadFrames.store(pcm.ahead);
        mix_.assign(size_t(pcm.period) * pcm.chans, 0.0f);
        raw_.assign(size_t(pcm.period) * pcm.chans * formatBytes(pcm.format), 0);
        // the buffer's worth of silence written when it starts and resumes
        zero_.assign(size_t(pcm.buffer) * pcm.chans * formatBytes(pcm.format), 0);
        deviceClock().threadStarts();
        th_ = std::thread([this] { run(); });
    }

private:
    std::vector<float> mix_;
    std::vector<char> raw_, zero_;
    bool nonPacing_ = false;
    PlayClock clock_;
    // On the PCM's timeline (frames since it started, net of what it gave
    // back): wr_ what it was given, at_ where the next mixed block goes.
    // Between the two lies silence that belongs to no stream: it plays only
    // when this thread is late, and is taken back before the next block.
    int64_t wr_ = 0, at_ = 0;
    bool lastAudible_ = false;
    bool behind_ = false;  // a dropout is going on: counted once
    bool fed_ = true;      // a block went to the card since the dropout began
    uint64_t restarts_ = 0;  // times the PCM was prepared again after it stopped
    long restartCushion_ = 0;  // the silence it starts again with
    // Cleared for good once the card's rewinds keep falling short (its DMA
    // pointer fetches further than it tells): each is a dropout, so the
    // deep buffer goes on as a short queue, appended to and never taken
    // back. A single short one may be the machine holding this thread up
    // at the wrong moment; kShortRewinds within kShortWindow are the card.
    bool rewinding_ = true;
    static constexpr int kShortRewinds = 3;
    static constexpr std::chrono::seconds kShortWindow{10};
    Clock::time_point shortAt_[kShortRewinds]{};  // the latest, a ring
    int shorts_ = 0;
    // The most its short rewinds found the card had fetched past the
    // pointer it tells: kept ahead as well once rewinds are given up.
    long beyond_ = 0;

    static void sleepFor(Clock::duration d) {
        DeviceClock &c = deviceClock();
        c.sleepUntil(c.now() + d);
    }
    long fetch(PlayEntry &e, long n);
    // Mixes one period of every playing stream; false when none plays.
    bool mixBlock();
    void prefill();
    void run();

    bool playingEntry() const {
        for (auto &ep : live_) {
            const Channel &c = *ep->ch;
            if (!(c.freed.load() || c.stopped.load() || c.paused.load() || c.ended.load())) return true;
        }
        return false;
    }
    // Nothing on the device can sound until an API call starts something.
    bool silentTree() const {
        for (auto &ep : live_)
            if (!ep->ch->silentTree()) return false;
        return true;
    }
    bool silentBlock() const { return lastSoundFrame(mix_.data(), pcm.period, pcm.chans) < 0; }

    bool writeBlock(const char *data, long frames, bool countXrun);
    bool put(const char *data, long frames) { return writeBlock(data, frames, lastAudible_); }
    void dropout(bool audible);
    // Frames a rewind leaves queued in front of the DMA pointer, and the
    // least a block goes ahead of it: a third of a millisecond, many times
    // what the thread takes from the rewind to the write.
    long safeguard() const { return std::max(8L, long(pcm.rate) / 3000); }
    void runShort();

    // the deep buffer (device_rewind.cpp)
    int64_t fetchedTo();
    int64_t cardFront(int64_t &fetched);
    int64_t cardFront();
    bool takeBackTo(int64_t to);
    bool putAt(const char *data, long frames, bool audible);
    void rewindFellShort();
    bool putSilence(int64_t frames);
    int64_t keepUp(long safety);
    void runDeep();
};

}  // namespace vlt
