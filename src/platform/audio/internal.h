// Internal types of the audio layer. Nothing here is part of the public
// interface; see include/vltaudio.h.
#pragma once

#include "library_limits.h"
#include "vltaudio.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlt {

using Clock = std::chrono::steady_clock;

// ---- errors -----------------------------------------------------------------
void setError(int code);
template <class T>
inline T fail(int code, T value) {
    setError(code);
    return value;
}
inline BOOL ok() {
    setError(BASS_OK);
    return TRUE;
}

// ---- handle table -------------------------------------------------------------
enum class Kind { Channel, Sync, Fx, Plugin, Encoder };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    DWORD handle = 0;
};

DWORD registerObject(const std::shared_ptr<Object> &obj);
std::shared_ptr<Object> lookupObject(DWORD handle, Kind kind);
void unregisterObject(DWORD handle);
// Tests only: at most extra more slot indexes are handed out from now on
// (0 lifts the limit), so the end of the index space can be reached.
void limitHandleIndexesForTest(uint32_t extra);

class Channel;
std::shared_ptr<Channel> lookupChannel(DWORD handle);

// Structural changes (which mixer holds which source, splits, tempo
// wrappers) are serialised by this mutex. The mixing path never takes it.
// Lock order, outermost first: this graph lock, then a split group's
// membership lock (SplitGroup::m), then channel locks; channel locks among
// themselves in pull order (a mixer before its sources, a split before its
// group's source). The table and sync-queue mutexes are leaves.
// The whole order, with the device and recording locks, is in callback_rules.h.
std::mutex &graphMutex();

// ---- per-thread record of channel locks ---------------------------------------
// A sync callback runs while the mixing thread holds the locks of the channels
// it pulls; calls from the callback on those channels act directly instead of
// being queued for the next block.
bool heldByThisThread(const Channel *ch);

// ---- level meter ring ------------------------------------------------------------
// Written by the mixer that pulls a BUFFER source, read by any thread without
// a lock: per 64-frame chunk the peak of each side on the 0..32768 scale.
struct LevelRing {
    static constexpr int kChunk = 64;
    static constexpr int kEntries = 256;
    std::atomic<uint32_t> entries[kEntries];
    std::atomic<uint64_t> written{0};
    std::atomic<int> rate{44100};
    // accumulation of the chunk being filled (mixing thread only)
    float accL = 0, accR = 0;
    int accFrames = 0;

    LevelRing() {
        for (auto &e : entries) e.store(0, std::memory_order_relaxed);
    }
    void reset() {
        written.store(0);
        accL = accR = 0;
        accFrames = 0;
    }
    void add(const float *interleaved, long frames, int chans);
    void addSilence(long frames);
    DWORD read() const;
};

DWORD levelWord(float peakL, float peakR);
// Raises left and right to the peaks of one interleaved frame. Every channel
// counts: the even ones (left, centre, rear left...) on the left side, the
// odd ones on the right; a mono frame on both.
void peakSides(const float *frame, int chans, float &left, float &right);

// ---- syncs ------------------------------------------------------------------
struct Sync : Object {
    Sync() : Object(Kind::Sync) {}
    DWORD channel = 0;
    DWORD type = 0;
    int64_t frame = 0;  // POS syncs: position in frames
    SYNCPROC *proc = nullptr;
    void *user = nullptr;
    bool mixtime = false;
    bool onetime = false;
    std::atomic<bool> removed{false};
    // Events that found the sync thread's queue full wait here; guarded by
    // the sync thread's mutex.
    uint32_t waitCount = 0;
    DWORD waitData = 0;
    Sync *waitNext = nullptr;
    std::shared_ptr<Sync> waitKeep;  // holds the sync while it waits
};

// Syncs that are not mix-time ones are called from this thread.
void postSync(const std::shared_ptr<Sync> &sync, DWORD data);
void startSyncThread();
// How often the sync thread has looked for work and retired objects so far,
// and the longest it ever asked to sleep between two looks (a test's view:
// that bounds how long a retired object waits to be released).
struct SyncThreadRest {
    uint64_t looks;
    std::chrono::milliseconds longestSleep;
};
SyncThreadRest syncThreadRest();

// ---- effects ------------------------------------------------------------------
struct Effect : Object {
    Effect() : Object(Kind::Fx) {}
    DWORD type = 0;
    int priority = 0;
    DWORD channel = 0;
    // Called with the channel's lock held, on interleaved float data.
    virtual void process(float *data, long frames, int chans) = 0;
    virtual bool setParams(const void *params) = 0;
    virtual bool getParams(void *params) = 0;
};
// Creates the effect of a type, or null for a type not supported.
std::shared_ptr<Effect> createEffect(DWORD type, int rate, int chans);

// ---- attributes with wall-clock slides ---------------------------------------------
// Fields under the channel's attrMtx. While no slide runs, the value is also
// published in steady, which the mixing path reads without the lock.
struct Attr {
    // first, so the published values a mixer reads for every source each
    // block (volume, pan, frequency) share fewer cache lines
    std::atomic<uint64_t> steady{0};  // bit 32: valid; low bits: the float's bits
    float value = 0;
    float from = 0, to = 0;
    Clock::time_point start{};
    double durMs = 0;
    bool sliding = false;

    void publish() {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        steady.store(sliding ? 0 : (uint64_t(1) << 32) | bits, std::memory_order_release);
    }
    // The value without the lock when no slide runs; false otherwise.
    bool steadyValue(float &out) const {
        const uint64_t s = steady.load(std::memory_order_acquire);
        if (!(s >> 32)) return false;
        const uint32_t bits = uint32_t(s);
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }
    float now(Clock::time_point t) {
        if (!sliding) {
            publish();
            return value;
        }
        double el = std::chrono::duration<double, std::milli>(t - start).count();
        if (el >= durMs) {
            sliding = false;
            value = to;
            publish();
            return value;
        }
        value = float(from + (to - from) * (el / durMs));
        return value;
    }
};

// ---- channels --------------------------------------------------------------------
class SplitGroup;
class Mixer;
struct EncodeTap;
struct RingStats;
class FileSource;

class Channel : public Object, public std::enable_shared_from_this<Channel> {
public:
    Channel() : Object(Kind::Channel) {}
    ~Channel() override;

    DWORD ctype = BASS_CTYPE_STREAM;
    DWORD flags = 0;
    int rate = 44100;
    int chans = 2;
    bool isFloat = true;
    std::atomic<DWORD> device{0};
    std::string filename;
    HPLUGIN plugin = 0;

    // Decoding state. Held by whoever decodes: the pulling mixer, tempo or
    // split, or a direct call on a channel nothing pulls.
    std::recursive_mutex mtx;

    std::atomic<int64_t> pos{0};           // frames delivered (source frames for tempo streams)
    std::atomic<int64_t> pendingSeek{-1};  // queued for the next block of the puller
    std::atomic<bool> ended{false};
    bool endFired = false;
    // The position whose syncs have fired since the channel arrived there;
    // -1 after a seek, so the syncs where a seek lands are due. Under mtx.
    int64_t syncedAt = -1;
    std::atomic<bool> paused{false};
    std::atomic<bool> stopped{false};
    std::atomic<unsigned> haltGen{0};
    std::atomic<bool> freed{false};

    // Pulled by a mixer or a tempo stream (null otherwise); guarded by graphMutex.
    std::atomic<Channel *> parent{nullptr};
    std::shared_ptr<SplitGroup> splits;  // while it has split streams; graphMutex
    std::atomic<bool> split{false};      // splits is set (read without the graph lock)
    bool handlesReleased = false;        // its syncs' and effects' handles are gone; under mtx

    // syncs and effects: under mtx
    std::vector<std::shared_ptr<Sync>> syncs;
    // position syncs among syncs (removed ones included until they are
    // tidied away); written under mtx, read by pull without it
    std::atomic<int> posSyncs{0};
    void countPosSyncs() {
        int n = 0;
        for (auto &s : syncs) n += s->type == BASS_SYNC_POS;
        posSyncs.store(n, std::memory_order_relaxed);
    }
    std::vector<std::shared_ptr<Effect>> fx;
    std::atomic<int> fxCount{0};

    // attributes
    std::mutex attrMtx;
    Attr vol, pan, freq, tempo;

    // encoders fed with what pull delivers; under mtx (encoder.h)
    std::vector<std::shared_ptr<EncodeTap>> taps;

    LevelRing mixLevel;           // level as source of the mixer that pulls it
    std::atomic<DWORD> mixFlags{0};  // flags it joined its mixer with
    // Frames of it, at its mixer's rate, that the mixer has taken and not
    // mixed yet (a resampler's filter and read-ahead): written by the mixer
    // after each block, read by any thread (VLT_Mixer_ChannelHeld).
    std::atomic<long> mixHeld{0};

    // Frames of signal work (resampling, interpolation, mixing, metering)
    // its pulls did; written by the puller with the channel's lock held.
    std::atomic<uint64_t> workFrames{0};
    void countWork(long frames) {
        workFrames.store(workFrames.load(std::memory_order_relaxed) + uint64_t(frames), std::memory_order_relaxed);
    }

    int bytesPerFrame() const { return chans * (isFloat ? 4 : 2); }
    bool attached() const { return parent.load() != nullptr || split.load(); }

    virtual bool isMixer() const { return false; }
    virtual bool isTempo() const { return false; }
    virtual bool isSplit() const { return false; }
    virtual bool isPush() const { return false; }
    // Length in frames, -1 when the channel has none.
    virtual int64_t lengthFrames() { return -1; }
    virtual float bitrate() { return 0; }
    virtual DWORD activeState();
    // Rings between two clocks (split and push streams) report their state.
    virtual bool ringState(RingStats &) { return false; }
    // The file it decodes (a file stream, a tempo stream around one), if any.
    virtual FileSource *fileSource() { return nullptr; }
    // Nothing under it can make a sound until an API call starts something:
    // it and everything it pulls are stopped, paused, ended or absent. What
    // its filters or rings still hold is not looked at; the device thread
    // that asks also checks what the channel actually delivered. Called on
    // a device thread without the channel's lock: only tries the locks it
    // needs, and answers false when one is busy.
    virtual bool silentTree() { return idleFlags(); }
    bool idleFlags() const { return stopped.load() || paused.load() || ended.load() || freed.load(); }

    // Produces up to frames frames; advances pos. Called with mtx held.
    virtual long produce(float *out, long frames) = 0;
    // Repositions; called with mtx held and a valid position.
    virtual bool seekLocked(int64_t frame) = 0;
    // Output frames needed until the position reaches target (tempo streams
    // count output frames against source positions).
    virtual long framesUntil(int64_t target) { return long(target - pos.load()); }
    virtual void snapTo(int64_t) {}
    // A sync's callback at target halted a channel it reads (a tempo
    // stream's source): what it holds from before target is still delivered.
    virtual void haltedAt(int64_t) {}
    // The last produce gave fewer frames than asked because its output got
    // to a position sync (a tempo stream's): the pull goes on to fire it.
    virtual bool stoppedAtSync() { return false; }
    // Frames it still gives out of what it read before it was halted (a
    // tempo stream's stretcher, drained after its source halted at a sync).
    virtual long heldInside() { return 0; }
    // The channels whose syncs this channel's output position drives.
    virtual int syncOwners(Channel **out, int max) {
        out[0] = this;
        (void)max;
        return 1;
    }
    // Called by StreamFree before the handle goes away.
    virtual void release() {}

    // Reads frames through the position syncs and effects. fireSyncs is false
    // when a tempo stream reads its source: the tempo stream evaluates the
    // source's syncs against its output instead.
    long pull(float *out, long frames, bool fireSyncs = true);

    // Seek from any thread: direct when nothing pulls the channel or when
    // called from inside its own pull (a sync callback), queued otherwise.
    bool requestSeek(int64_t frame);
    int64_t currentPosition() const {
        int64_t p = pendingSeek.load();
        return p >= 0 ? p : pos.load();
    }
    void applyPendingSeek();
    bool doSeek(int64_t frame);

    void applyFx(float *data, long frames);
    float attrNow(Attr &a) {
        float v;
        if (a.steadyValue(v)) return v;
        std::lock_guard<std::mutex> g(attrMtx);
        return a.now(Clock::now());
    }

private:
    void fireEnd();
    bool fireSyncsAt(Channel *const *owners, int n, int64_t frame);
};

// Locks a channel and records it as held by this thread.
class ChannelLock {
public:
    explicit ChannelLock(Channel *ch);
    ~ChannelLock();
    ChannelLock(const ChannelLock &) = delete;
    ChannelLock &operator=(const ChannelLock &) = delete;

private:
    Channel *ch_;
};

// Copies what a channel delivered into its encoders' queues (encoder.cpp);
// called at the end of pull with the channel's lock held. Never blocks.
void feedTaps(Channel &ch, const float *data, long frames);

// ---- decoders ------------------------------------------------------------------
struct Decoder {
    virtual ~Decoder() = default;
    virtual long read(float *out, long frames) = 0;
    virtual bool seek(int64_t frame) = 0;
    int rate = 0;
    int chans = 0;
    int64_t frames = 0;
    float bitrate = 0;
    DWORD ctype = BASS_CTYPE_STREAM;
    HPLUGIN plugin = 0;
};

// Opens one of the built-in formats or a loaded plug-in's; sets the error
// (FILEOPEN or FILEFORM) on failure.
std::unique_ptr<Decoder> openDecoder(const std::string &path);
std::unique_ptr<Decoder> openPluginDecoder(const std::string &path);
// null when the file does not start with an MP3 frame (after an ID3v2 tag)
std::unique_ptr<Decoder> openMp3Decoder(const std::string &path);

// ---- helpers -------------------------------------------------------------------------
void floatTo16(const float *in, int16_t *out, size_t samples);
void initChannelAttrs(Channel &c);
int heldCount();  // channel locks this thread holds

// Takes the graph mutex. A thread inside a sync callback holds channel locks
// that the mixing path needs, so there it only tries, and fails with BUSY
// rather than deadlock.
class GraphLock {
public:
    GraphLock();
    ~GraphLock();
    bool locked() const { return locked_; }

private:
    bool locked_ = false;
};
// ---- waking idle device threads ----------------------------------------------------
// A device thread whose streams cannot sound sleeps long; a call that may
// start something (play, a seek back from the end, a source added to a
// mixer, a stream put on a device) wakes them. Never blocks.
void wakeDevices();
// Option 50: an output device keeps running when nothing plays on it.
bool deviceKeepsRunning();
// Device threads: sleeps until wakeDevices is called after seen was read
// from soundEpoch(), or for at most timeout.
uint32_t soundEpoch();
void waitForWake(uint32_t seen, std::chrono::nanoseconds timeout);

// ---- retired objects ------------------------------------------------------------------
// Real-time threads (a mixing thread, also inside a mix-time sync callback,
// the device and capture threads) must not run the destructors of what they
// let go of: a channel closes its decoder (file I/O) and frees its buffers, a
// mixer source or device entry deletes its resampler. What such a thread may
// hold the last reference to is handed to retire(), which only moves the
// pointer into a preallocated slot (no allocation, no lock); normal threads
// release it in drainRetired(), run by the API calls that free things and
// by the sync thread: every 20 ms while things are let go, backing off to a
// third of a second while nothing is.
void retire(std::shared_ptr<void> obj);
// Drops obj where it is on a normal thread, retires it on a real-time one.
void dispose(std::shared_ptr<void> obj);
// Releases the retired objects; does nothing on a real-time thread. True
// when it found any.
bool drainRetired();
// Marks the calling thread (device and capture threads) as real-time.
void markRealtimeThread();
bool onRealtimeThread();  // marked, or inside a pull (holding channel locks)
bool onDeviceThread();    // marked only: a device or capture thread
// Makes a tempo stream's time stretcher before its first tempo other than 0
// (tempo.cpp); refused with BASS_ERROR_BUSY on a real-time thread.
bool prepareTempo(Channel &ch);

void removeFromMixer(Channel *src);        // graphMutex held
void destroyChannel(const std::shared_ptr<Channel> &ch);  // graphMutex held
void endSplits(const std::shared_ptr<Channel> &src);      // graphMutex held; split.cpp

constexpr long kMaxBlock = 1024;  // frames a mixer processes in one step

// ---- silence ---------------------------------------------------------------------------
// Pulls pass over what they know to be silence (zeros into a mixer, a ring
// window of zeros, a resampler fed only zeros under a chain that cannot
// sound) instead of computing it; silence.cpp. Tests switch it off to
// compare with the long way.
bool silenceShortcuts();
void setSilenceShortcuts(bool on);
// The channel's workFrames (0 for an unknown handle).
uint64_t workFrames(DWORD handle);
// The last frame of interleaved data with a sample that is not zero; -1 when
// all are.
long lastSoundFrame(const float *data, long frames, int chans);

}  // namespace vlt
