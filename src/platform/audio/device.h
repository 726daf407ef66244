// Sound devices: the ALSA side of the audio layer. Internal; see
// include/vltaudio.h for the public calls.
#pragma once

#include "device_clock.h"
#include "health.h"
#include "internal.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cmath>
#include <soxr.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlt {

// ---- device list ------------------------------------------------------------------
// Output devices: 0 = no sound, 1 = ALSA "default", real PCMs from 2.
// Recording devices: 0 = ALSA "default", real PCMs from 1. A number, once
// given to a driver id, keeps it for the life of the process.
struct DeviceEntry {
    std::string id;       // driver id: the PCM name, or hw:CARD=x,DEV=n for a card
    std::string name;     // shown to the user
    std::string pcmName;  // what snd_pcm_open gets
    std::string probeName;  // a card's raw hw PCM, to learn its real channel count
    bool listed = false;  // present in the last enumeration
};

// The entry at a position of the output or capture list (the device number
// minus the numbers before the real devices), null past the end. The lists
// are enumerated again when the last look is older than a short interval.
// Entries never move or go away; listed tells whether it is there now.
const DeviceEntry *findDevice(bool capture, DWORD index, bool *listed);
// Whether ALSA's "default" opens in that direction right now.
bool defaultOpens(bool capture);
// Forces the next deviceEntry to enumerate again.
void invalidateDeviceList();

// ALSA's "default" PCM, the device ahead of the real ones in either list.
DeviceEntry defaultDeviceEntry();
// The entry to open for a real device at a position of its list: 0, or
// DEVICE for an unknown or vanished device and ALREADY for one that isOpen.
int entryToOpen(bool capture, DWORD index, bool isOpen, DeviceEntry &out);
// BASS_DEVICEINFO of the "default" entry (allowed: whether it may be used at
// all) and of a real device at a position of its list; open and lost tell
// about the device of that number if it is open. listedDeviceInfo fails with
// DEVICE past the end of the list.
void defaultDeviceInfo(bool capture, bool allowed, bool open, bool lost, BASS_DEVICEINFO *info);
BOOL listedDeviceInfo(bool capture, DWORD index, bool open, bool lost, BASS_DEVICEINFO *info);

// ---- opened PCMs -------------------------------------------------------------------
struct PcmSetup {
    snd_pcm_t *pcm = nullptr;
    snd_pcm_format_t format = SND_PCM_FORMAT_FLOAT_LE;
    int rate = 48000;
    int chans = 2;
    long period = 256;
    long buffer = 768;
    // Playback: how far ahead of the card the streams are mixed (periods
    // times the period count), and whether the PCM can take back what it
    // was given. A PCM that can has a deep buffer (buffer) whose part past
    // the mixed frames is silence, taken back when something starts; one
    // that cannot has a buffer of just ahead frames.
    long ahead = 768;
    bool rewinds = false;
};
// Opens and configures a PCM: interleaved, float or integer samples, the
// rate nearest to rate, at most maxChans channels (virtual PCMs that take any
// count get preferChans). Returns 0 or an error code of the audio layer.
int openPcm(const DeviceEntry &e, snd_pcm_stream_t dir, int rate, int maxChans, int preferChans, PcmSetup &out);
// Interleaved float to the device format; dst holds frames * chans samples.
void toDeviceFormat(const float *src, void *dst, long samples, snd_pcm_format_t fmt);
void fromDeviceFormat(const void *src, float *dst, long samples, snd_pcm_format_t fmt);
int formatBytes(snd_pcm_format_t fmt);
// A small, low-delay resampler: device outputs and recordings sit on the
// trigger path, where a high-quality filter's 10-20 ms would be audible.
soxr_t makeLowDelayResampler(double from, double to, unsigned chans);
// libsoxr grows its buffers over its first blocks: runs a new resampler in
// on about a second of zeros, fed inBlock input frames at a time, on the
// thread that makes it rather than the one that feeds it. Returns how many
// of its next outputs still belong to those zeros and must be dropped.
long primeResampler(soxr_t rs, int from, int to, unsigned chans, long inBlock);
// Drops up to skip frames from the front of the odone frames at out;
// returns the frames left there and lowers skip by those it dropped.
long dropPrimed(float *out, long odone, unsigned chans, long &skip);

// ---- open devices ------------------------------------------------------------------
// The open devices of one direction by number, and the last one opened (the
// device of threads that never chose one). Dev has a PcmSetup pcm, an entry
// and start().
template <class Dev>
struct OpenDevices {
    std::mutex m;
    std::map<DWORD, std::shared_ptr<Dev>> open;
    std::atomic<long> lastInit{-1};

    std::shared_ptr<Dev> find(DWORD n) {
        std::lock_guard<std::mutex> g(m);
        auto it = open.find(n);
        return it == open.end() ? nullptr : it->second;
    }
    // Opens dev's PCM and starts its thread under number n; 0 or an error code.
    int add(DWORD n, const std::shared_ptr<Dev> &dev, snd_pcm_stream_t dir, int rate, int maxChans, int preferChans) {
        std::lock_guard<std::mutex> g(m);
        if (open.count(n)) return BASS_ERROR_ALREADY;
        int err = openPcm(dev->entry, dir, rate, maxChans, preferChans, dev->pcm);
        if (err) return err;
        const bool playback = dir == SND_PCM_STREAM_PLAYBACK;
        // said at once for a PCM that cannot take back what it was given,
        // or by the reporter if a device thread gives it up while it runs
        std::string shortLine;
        if (playback)
            shortLine = "Sound output \"" + dev->entry.name + "\" cannot take back queued audio: it plays from a short buffer of " +
                        std::to_string(std::lround(1000.0 * double(dev->pcm.ahead) / dev->pcm.rate)) + " ms";
        if (playback && !dev->pcm.rewinds) postLayerMessage(0, std::move(shortLine));
        dev->health = watchDevice((playback ? "Sound output \"" : "Recording device \"") + dev->entry.name + "\"",
                                  dev->pcm.rewinds ? std::move(shortLine) : std::string());
        dev->start();
        open[n] = dev;
        lastInit.store(long(n));
        return 0;
    }
    // With m held: takes device sel out of the table, null when it is not open.
    // Threads that never chose a device fall back to the highest one still
    // open, or to whenNoneOpen.
    std::shared_ptr<Dev> takeLocked(long sel, long whenNoneOpen) {
        auto it = sel >= 0 ? open.find(DWORD(sel)) : open.end();
        if (it == open.end()) return nullptr;
        std::shared_ptr<Dev> dev = it->second;
        open.erase(it);
        if (lastInit.load() == sel) lastInit.store(!open.empty() ? long(open.rbegin()->first) : whenNoneOpen);
        return dev;
    }
};

// The part of an open device its thread shares with API calls: the PCM, the
// published list of what it serves (written under listMtx by API calls) and
// the thread's own copy of that list. The thread takes a new copy only when
// the list lock is free, so an API call never makes it wait.
template <class Item>
class PcmDevice {
public:
    DWORD number = 0;
    DeviceEntry entry;
    PcmSetup pcm;
    std::atomic<bool> quit{false}, lost{false};
    std::mutex listMtx;
    std::vector<std::shared_ptr<Item>> list;
    std::atomic<unsigned> listVersion{1};
    std::shared_ptr<DeviceHealth> health;  // set before the thread starts

    // Ends the thread and closes the PCM.
    void stop() {
        quit.store(true);
        if (th_.joinable()) th_.join();
        if (health) health->closed.store(true);
        live_.clear();
        if (pcm.pcm) {
            snd_pcm_drop(pcm.pcm);
            snd_pcm_close(pcm.pcm);
            pcm.pcm = nullptr;
        }
    }

protected:
    std::thread th_;
    std::vector<std::shared_ptr<Item>> live_;
    unsigned liveVersion_ = 0;

    // Device thread: live_ catches up with list when it changed and the lock is free.
    void refreshLive() {
        if (listVersion.load(std::memory_order_acquire) == liveVersion_) return;
        std::unique_lock<std::mutex> lk(listMtx, std::try_to_lock);
        if (!lk.owns_lock()) return;  // next block
        // what left the list may be the last reference to its stream: retired,
        // not destroyed on this thread
        for (auto &old : live_)
            if (std::find(list.begin(), list.end(), old) == list.end()) retire(std::move(old));
        live_.assign(list.begin(), list.end());
        liveVersion_ = listVersion.load();
    }
};

// Keeps a device thread in real time on a PCM that takes or gives any amount
// at once (ALSA's null PCM and file PCMs over it) the way a sound card with
// the same buffer would: after each block the thread sleeps (by the device
// clock) until the card would have room for (playback) or have captured (capture) the next one. A
// block that comes after the card would have run dry (playback, with the
// buffer full when the clock started) or overflowed (capture) has missed its
// deadline: one xrun however many blocks late it is. A thread a little late
// catches up; one that fell far behind (a stalled machine) moves its start
// instead of catching up in a burst.
class BlockPacer {
public:
    void start(double rate, long buffer) {
        rate_ = rate;
        buffer_ = buffer;
        t0_ = deviceClock().now();
        frames_ = 0;
        behind_ = false;
    }
    // Called after a block went to or came from the PCM; false when this
    // block's deadline was missed and the one before was still in time.
    bool advance(long frames) {
        const auto now = deviceClock().now();
        const double played = std::chrono::duration<double>(now - t0_).count() * rate_;
        const bool late = played > double(frames_ + buffer_);
        const bool xrun = late && !behind_;
        behind_ = late;
        frames_ += frames;
        if (played > double(frames_) + rate_ * 0.05)
            t0_ = now - at(frames_);
        else
            deviceClock().sleepUntil(t0_ + at(frames_ + frames));
        return !xrun;
    }

private:
    double rate_ = 48000;
    int64_t buffer_ = 0, frames_ = 0;
    bool behind_ = false;
    Clock::time_point t0_{};

    Clock::duration at(int64_t frame) const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frame) / rate_));
    }
};

// The clock of a playback PCM: frames it has played since start, out of
// written. A self-paced PCM (null, file taps over it) takes data as fast as
// it comes, so its clock is modelled on the wall clock as a card of the same
// rate would play. A thread a little late catches up; when the model has
// gone well past everything written (a stalled thread) it stops there, as a
// card does at an underrun, and goes on from the next write rather than
// catching up in a burst. Other PCMs are asked.
class PlayClock {
public:
    void start(snd_pcm_t *pcm, double rate, bool selfPaced) {
        pcm_ = pcm;
        rate_ = rate;
        selfPaced_ = selfPaced;
        t0_ = deviceClock().now();
        base_ = 0;
    }
    bool selfPaced() const { return selfPaced_; }
    int64_t played(int64_t written) {
        if (!selfPaced_) {
            snd_pcm_sframes_t d = 0;
            if (snd_pcm_delay(pcm_, &d) < 0) return written;  // stopped: nothing queued plays
            return written - std::max<int64_t>(0, int64_t(d));
        }
        const auto now = deviceClock().now();
        const int64_t f = base_ + int64_t(std::chrono::duration<double>(now - t0_).count() * rate_);
        if (f <= written + int64_t(rate_ / 20)) return f;
        base_ = written;
        t0_ = now;
        return written;
    }
    // A self-paced PCM's model stops at frame (at or before what it played):
    // it goes on from there, as a card that ran out of sound restarts.
    void stopAt(int64_t frame) {
        base_ = frame;
        t0_ = deviceClock().now();
    }
    // How long frames take to play.
    Clock::duration span(int64_t frames) const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate_));
    }

private:
    snd_pcm_t *pcm_ = nullptr;
    double rate_ = 48000;
    bool selfPaced_ = true;
    Clock::time_point t0_{};
    int64_t base_ = 0;
};

// ---- streams on devices ----------------------------------------------------------
// Every stream created without DECODE goes to the calling thread's selected
// device; false (error set) when that device cannot play it.
bool bindNewStream(const std::shared_ptr<Channel> &ch);
// BASS_ChannelSetDevice for a device other than 0.
bool moveStreamToDevice(const std::shared_ptr<Channel> &ch, DWORD device);
// Takes a freed stream off the device it plays on.
void detachFromDevice(Channel *ch);

// ---- measurement hooks (benchmarks) ---------------------------------------------------
// Arms a one-shot watch on an open output device: the next block handed to
// ALSA that holds a non-silent sample records when it was handed over and
// that sample's frame offset in the block (by the device clock).
void armFirstSoundProbe(DWORD device);
bool firstSoundProbe(DWORD device, Clock::time_point &handedAt, long &frameOffset);
// Of the last hit: the frames queued ahead of its block when it was handed
// over, which the card plays first.
long firstSoundQueued(DWORD device);
// The configured device buffer of an open output device, in seconds.
double deviceBufferSeconds(DWORD device);
// Xruns of an open output device since it opened (0 when not open), and
// whether its thread got real-time scheduling.
uint64_t deviceXruns(DWORD device);
// Times the thread of an open output device woke up since it opened, and
// the frames it had handed to the PCM ahead of the card when it last went to
// sleep (0 when not open).
uint64_t deviceWakeups(DWORD device);
long deviceQueuedFrames(DWORD device);
// How far ahead of the card an open output device mixes while it sounds,
// in frames: its buffer, or a period more while the machine holds its
// thread up, and on a card whose rewinds kept falling short also what the
// card was found to fetch past the pointer it tells (0 when not open; the
// buffer for a PCM that cannot rewind).
long deviceAheadFrames(DWORD device);
bool deviceRealtime(DWORD device);

}  // namespace vlt
