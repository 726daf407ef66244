// The mixing path allocates nothing once it runs: every allocator entry
// point of the process (malloc family, every operator new) is replaced by a
// counting one, and a thread counts only while its watch flag is set. The
// program's chains are built in decode mode and pulled in device-sized
// blocks; after a warm-up the pulling thread must not allocate at all, also
// while loops wrap, slides run, a push stream is fed and another thread adds
// and removes sources.
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "cd_drive.h"
#include "url_test_server.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>

// ---- counting allocator ------------------------------------------------------------
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
thread_local bool tWatch = false;
thread_local bool tInside = false;
std::atomic<long> gWatched{0};
std::atomic<long> gFreed{0};  // frees of watched threads (destructors run there)
std::atomic<int> gTraces{0};

// Counts an allocation of a watched thread; the first of each call path
// prints where it comes from, so a failure names its culprits.
void noteAlloc(size_t size) {
    if (!tWatch || tInside) return;
    gWatched.fetch_add(1, std::memory_order_relaxed);
    tInside = true;
    void *frames[40];
    int depth = backtrace(frames, 40);
    uintptr_t key = 0;
    for (int i = 2; i < depth && i < 10; ++i) key = key * 31 + uintptr_t(frames[i]);
    static std::atomic<uintptr_t> seen[32];
    bool known = false;
    for (auto &k : seen) known = known || k.load() == key;
    int t = known ? 32 : gTraces.fetch_add(1);
    if (t < 32) {
        seen[t].store(key);
        char head[96];
        int n = std::snprintf(head, sizeof head, "\n--- allocation of %zu bytes on a watched thread:\n", size);
        if (n > 0) (void)!::write(2, head, size_t(n));
        backtrace_symbols_fd(frames, depth < 16 ? depth : 16, 2);
    }
    tInside = false;
}

void *alignedAlloc(size_t align, size_t size) {
    noteAlloc(size);
    return __libc_memalign(align < sizeof(void *) ? sizeof(void *) : align, size ? size : 1);
}
}  // namespace

extern "C" {
void *malloc(size_t size) {
    noteAlloc(size);
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    noteAlloc(n * size);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    noteAlloc(size);
    return __libc_realloc(p, size);
}
void free(void *p) {
    if (p && tWatch && !tInside) gFreed.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
void *memalign(size_t align, size_t size) { return alignedAlloc(align, size); }
void *aligned_alloc(size_t align, size_t size) { return alignedAlloc(align, size); }
int posix_memalign(void **out, size_t align, size_t size) {
    void *p = alignedAlloc(align, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

void *operator new(size_t n) {
    void *p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return malloc(n ? n : 1); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return malloc(n ? n : 1); }
void *operator new(size_t n, std::align_val_t a) {
    void *p = alignedAlloc(size_t(a), n);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return alignedAlloc(size_t(a), n); }
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return alignedAlloc(size_t(a), n); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete(void *p, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { free(p); }

namespace {

using fixtures::Format;

const DWORD kChain = 0x220100;        // float, decode, nonstop
const DWORD kPlayerJoin = 0x802000;   // no ramp-in, levels kept
const DWORD kChainJoin = 0x402000;
const int kHw = 44100;
const long kBlock = 256;   // the hardware output's period
const long kBlock2 = 240;  // the second reader's, so the two drift apart

// Counts the allocations of the calling thread while it lives.
class Watch {
public:
    Watch() : start_(gWatched.load()), freed0_(gFreed.load()) { tWatch = true; }
    ~Watch() { tWatch = false; }
    long count() const { return gWatched.load() - start_; }
    long frees() const { return gFreed.load() - freed0_; }

private:
    long start_, freed0_;
};

// A loop as players make it: a mix-time position sync that seeks its own
// channel back to the loop start.
struct Loop {
    QWORD start = 0;
    std::atomic<int> wraps{0};
};
void CALLBACK loopBack(HSYNC, DWORD channel, DWORD, void *user) {
    auto *l = static_cast<Loop *>(user);
    BASS_ChannelSetPosition(channel, l->start, BASS_POS_BYTE);
    l->wraps.fetch_add(1);
}

// Syncs that are not mix-time ones reach the program from another thread.
void CALLBACK countSync(HSYNC, DWORD, DWORD, void *user) { static_cast<std::atomic<int> *>(user)->fetch_add(1); }

HSTREAM openFile(const std::string &path) {
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x220100);
    EXPECT_NE(h, 0u) << path << " " << BASS_ErrorGetCode();
    return h;
}

void setLoop(HSTREAM h, double from, double to, Loop &l) {
    l.start = BASS_ChannelSeconds2Bytes(h, from);
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(h, to), loopBack, &l), 0u);
}

// The program's chains: players (files with volume and pan, a tempo stream
// with a volume effect, looping) on a 96 kHz virtual output and on a
// 44.1 kHz hardware output; the virtual output reaches the hardware output
// through a split, a second split reader feeds a second hardware output; a
// push stream at another rate plays live on the first.
struct Rig {
    std::string wav, mp3, ogg, flac;
    HSTREAM fWav = 0, fMp3 = 0, tempo = 0, fOgg = 0, fWav2 = 0, fOnce = 0, fFlac = 0, push = 0;
    HSTREAM vm = 0, vl = 0, vo = 0, split1 = 0, split2 = 0;
    HSTREAM hm = 0, hl = 0, ho = 0, h2 = 0;
    HFX fx = 0;
    Loop loopWav, loopTempo, loopOgg, loopWav2, loopFlac;
    std::atomic<int> ends{0}, cues{0};
    std::vector<float> pushBlock;
    std::vector<float> buf, buf2;

    Rig() {
        const auto sig = fixtures::signal(kHw * 3, 2, kHw);
        wav = fixtures::write("rt_wav", Format::WavFloat, sig, 2, kHw);
        mp3 = fixtures::write("rt_mp3", Format::Mp3, sig, 2, kHw);
        ogg = fixtures::write("rt_ogg", Format::Ogg, sig, 2, kHw);
        flac = fixtures::write("rt_flac", Format::Flac16, sig, 2, kHw);
        static const bool plugin = [] {
            const char *path = std::getenv("VLT_FLAC_PLUGIN");
            return path && BASS_PluginLoad(path, 0) != 0;
        }();
        EXPECT_TRUE(plugin) << "the FLAC plug-in (VLT_FLAC_PLUGIN)";

        vm = BASS_Mixer_StreamCreate(96000, 2, kChain);
        vl = BASS_Mixer_StreamCreate(96000, 2, kChain);
        vo = BASS_Mixer_StreamCreate(96000, 2, kChain);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vl, vm, kChainJoin));
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vo, vl, kChainJoin));
        hm = BASS_Mixer_StreamCreate(kHw, 2, kChain);
        hl = BASS_Mixer_StreamCreate(kHw, 2, kChain);
        ho = BASS_Mixer_StreamCreate(kHw, 2, kChain);
        h2 = BASS_Mixer_StreamCreate(kHw, 2, kChain);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hl, hm, kChainJoin));
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(ho, hl, kChainJoin));
        split1 = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
        split2 = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, split1, kChainJoin));
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(h2, split2, kChainJoin));

        // hardware output: a looping WAV with volume and pan, pulled as it is
        fWav = openFile(wav);
        BASS_ChannelSetAttribute(fWav, BASS_ATTRIB_VOL, 0.5f);
        BASS_ChannelSetAttribute(fWav, BASS_ATTRIB_PAN, -0.3f);
        setLoop(fWav, 0.5, 2.5, loopWav);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, fWav, kPlayerJoin));
        // hardware output: an MP3 at +20 % tempo with a volume effect, looping
        fMp3 = openFile(mp3);
        tempo = BASS_FX_TempoCreate(fMp3, 0x210100);
        EXPECT_NE(tempo, 0u);
        BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, 20.0f);
        fx = BASS_ChannelSetFX(tempo, BASS_FX_BFX_VOLUME, 0);
        EXPECT_NE(fx, 0u);
        BASS_BFX_VOLUME v{0, 0.7f};
        EXPECT_TRUE(BASS_FXSetParameters(fx, &v));
        setLoop(tempo, 0.3, 2.8, loopTempo);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, tempo, kPlayerJoin));
        // hardware output: live input at 48 kHz
        push = BASS_StreamCreate(48000, 2, kChain, STREAMPROC_PUSH, nullptr);
        EXPECT_NE(push, 0u);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, push, kChainJoin));
        pushBlock.assign(size_t(279) * 2, 0.05f);  // 256 frames at 48 kHz, about
        // virtual output: 44.1 kHz files resampled into 96 kHz, levels kept
        fOgg = openFile(ogg);
        BASS_ChannelSetAttribute(fOgg, BASS_ATTRIB_PAN, 0.4f);
        setLoop(fOgg, 0.3, 2.7, loopOgg);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fOgg, kPlayerJoin));
        fWav2 = openFile(wav);
        BASS_ChannelSetAttribute(fWav2, BASS_ATTRIB_VOL, 0.8f);
        setLoop(fWav2, 0.2, 2.9, loopWav2);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fWav2, kPlayerJoin));
        // virtual output: a FLAC file through the format plug-in, looping
        fFlac = openFile(flac);
        setLoop(fFlac, 0.1, 2.6, loopFlac);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fFlac, kPlayerJoin));
        // virtual output: a player that plays to its end and is started again
        fOnce = openFile(wav);
        EXPECT_NE(BASS_ChannelSetSync(fOnce, BASS_SYNC_END, 0, countSync, &ends), 0u);
        EXPECT_NE(BASS_ChannelSetSync(fWav, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(fWav, 2.0), countSync, &cues), 0u);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fOnce, kPlayerJoin));

        buf.resize(size_t(kBlock) * 2);
        buf2.resize(size_t(kBlock2) * 2);
    }
    ~Rig() {
        for (HSTREAM h : {ho, hl, hm, h2, vo, vl, vm, tempo, fWav, fOgg, fWav2, fOnce, fFlac, push})
            if (h) BASS_StreamFree(h);
    }

    // One period of both hardware outputs, and the input's share of it.
    void step() {
        BASS_StreamPutData(push, pushBlock.data(), DWORD(pushBlock.size() * sizeof(float)));
        ASSERT_EQ(BASS_ChannelGetData(ho, buf.data(), DWORD(buf.size() * sizeof(float))), DWORD(buf.size() * sizeof(float)));
        ASSERT_EQ(BASS_ChannelGetData(h2, buf2.data(), DWORD(buf2.size() * sizeof(float))), DWORD(buf2.size() * sizeof(float)));
    }
    // Periods for seconds of the first hardware output; the loudest sample.
    float run(double seconds) {
        float peak = 0;
        const long blocks = long(seconds * kHw / kBlock);
        for (long i = 0; i < blocks; ++i) {
            step();
            if (::testing::Test::HasFatalFailure()) return peak;
            for (float s : buf) peak = std::max(peak, std::fabs(s));
        }
        return peak;
    }
    int wraps() const { return loopWav.wraps + loopTempo.wraps + loopOgg.wraps + loopWav2.wraps + loopFlac.wraps; }
};

class Realtime : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // backtrace loads its unwinder on first use: not while watching
        void *f[4];
        backtrace(f, 4);
    }
};

TEST_F(Realtime, SteadyMixingAllocatesNothingThroughLoopsAndSlides) {
    Rig rig;
    rig.run(2.0);  // warm-up
    ASSERT_FALSE(HasFatalFailure());
    const int wrapsBefore = rig.wraps();
    long allocs = 0;
    float peak = 0;
    bool slid = false;
    bool onceEnded = false;
    QWORD onceRestarted = 0;
    {
        Watch w;
        peak = std::max(peak, rig.run(3.0));
        // the one-shot player ended a second ago (its resampler drained);
        // it is cued and plays again
        onceEnded = BASS_ChannelIsActive(rig.fOnce) == BASS_ACTIVE_STOPPED;
        BASS_ChannelSetPosition(rig.fOnce, 0, BASS_POS_BYTE);
        // slides started and running on the pulling thread itself; they run
        // in wall-clock time, so the pull waits for them a little
        BASS_ChannelSlideAttribute(rig.fWav, BASS_ATTRIB_VOL, 0.1f, 300);
        BASS_ChannelSlideAttribute(rig.fOgg, BASS_ATTRIB_PAN, -0.5f, 300);
        BASS_ChannelSlideAttribute(rig.vl, BASS_ATTRIB_VOL, 0.6f, 250);
        BASS_ChannelSlideAttribute(rig.tempo, BASS_ATTRIB_TEMPO, -20.0f, 300);
        peak = std::max(peak, rig.run(1.0));
        slid = BASS_ChannelIsSliding(rig.fWav, BASS_ATTRIB_VOL) != 0;
        onceRestarted = BASS_ChannelGetPosition(rig.fOnce, BASS_POS_BYTE);
        for (int i = 0; i < 100 && BASS_ChannelIsSliding(rig.fWav, 0); ++i) {
            peak = std::max(peak, rig.run(0.05));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        peak = std::max(peak, rig.run(5.0));
        allocs = w.count();
    }
    EXPECT_EQ(allocs, 0) << "the mixing path allocated (the first ones are traced above)";
    // the chains really ran: sound, loops wrapping, the slide seen running and over
    EXPECT_GT(peak, 0.1f);
    EXPECT_TRUE(slid);
    EXPECT_FALSE(BASS_ChannelIsSliding(rig.fWav, BASS_ATTRIB_VOL));
    EXPECT_GE(rig.loopWav.wraps, 4);
    EXPECT_GE(rig.loopTempo.wraps, 4);
    EXPECT_GE(rig.loopOgg.wraps, 3);
    EXPECT_GE(rig.loopWav2.wraps, 3);
    EXPECT_GE(rig.loopFlac.wraps, 3);
    EXPECT_GT(rig.wraps(), wrapsBefore);
    EXPECT_TRUE(onceEnded);
    for (int i = 0; i < 200 && rig.ends.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(rig.ends.load(), 1);
    EXPECT_GE(rig.cues.load(), 4);
    EXPECT_GT(onceRestarted, QWORD(0));
    DWORD lv = BASS_Mixer_ChannelGetLevel(rig.fOgg);
    EXPECT_NE(lv, DWORD(-1));
    EXPECT_GT(lv & 0xffff, 0u);
}

// Another thread (the GUI) adds and removes players while the mixing thread
// pulls: the adding thread may allocate, the mixing thread may not, also on
// the first blocks of a newly added source.
TEST_F(Realtime, SourcesJoiningAndLeavingAllocateOnlyOnTheCallingThread) {
    Rig rig;
    rig.run(2.0);
    ASSERT_FALSE(HasFatalFailure());
    std::atomic<long> blocks{0};
    std::atomic<bool> stop{false};
    std::atomic<long> mixAllocs{0};
    std::atomic<float> peak{0};
    std::thread mixing([&] {
        Watch w;
        while (!stop.load()) {
            float p = rig.run(double(kBlock) / kHw);
            if (p > peak.load()) peak.store(p);
            blocks.fetch_add(1);
        }
        mixAllocs.store(w.count());
    });
    auto waitBlocks = [&](long n) {
        const long until = blocks.load() + n;
        while (blocks.load() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    int joined = 0;
    for (int round = 0; round < 6; ++round) {
        // a cue player starts on each output, plays a while and is taken out
        HSTREAM a = openFile(rig.wav);
        HSTREAM b = openFile(round % 2 ? rig.ogg : rig.flac);
        HSTREAM t = BASS_FX_TempoCreate(openFile(rig.mp3), 0x210100);
        BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, -10.0f);
        joined += BASS_Mixer_StreamAddChannel(rig.hm, a, kPlayerJoin);
        joined += BASS_Mixer_StreamAddChannel(rig.vm, b, kPlayerJoin);
        joined += BASS_Mixer_StreamAddChannel(rig.hm, t, kPlayerJoin);
        waitBlocks(40);
        BASS_Mixer_ChannelRemove(a);
        BASS_Mixer_ChannelRemove(b);
        BASS_Mixer_ChannelRemove(t);
        BASS_StreamFree(a);
        BASS_StreamFree(b);
        BASS_StreamFree(t);
        waitBlocks(5);
    }
    stop.store(true);
    mixing.join();
    EXPECT_EQ(joined, 18);
    EXPECT_EQ(mixAllocs.load(), 0) << "the mixing thread allocated (the first ones are traced above)";
    EXPECT_GT(peak.load(), 0.1f);
}

// A resampled player that ended is flushed with zeros rather than started
// afresh (which allocates); cued again, it must sound exactly as the first
// time, from the block it restarts in, and without an allocation.
TEST_F(Realtime, ResampledPlayerRestartsAsTheFirstTime) {
    const long frames = kHw / 2;
    auto sig = fixtures::signal(frames, 2, kHw);
    HSTREAM f = openFile(fixtures::write("rt_once", Format::WavFloat, sig, 2, kHw));
    HSTREAM m = BASS_Mixer_StreamCreate(96000, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    const long out = 512 * 141;  // the whole file, its tail and silence
    auto play = [&] {
        std::vector<float> v(size_t(out) * 2);
        for (long done = 0; done < out; done += 512)
            EXPECT_EQ(BASS_ChannelGetData(m, &v[size_t(done) * 2], 512 * 8), DWORD(512 * 8));
        return v;
    };
    auto first = play();
    long allocs = 0;
    std::vector<float> again(size_t(out) * 2);
    {
        ASSERT_TRUE(BASS_ChannelSetPosition(f, 0, BASS_POS_BYTE));
        Watch w;
        for (long done = 0; done < out; done += 512)
            BASS_ChannelGetData(m, &again[size_t(done) * 2], 512 * 8);
        allocs = w.count();
    }
    EXPECT_EQ(allocs, 0);
    float worst = 0, loud = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        worst = std::max(worst, std::fabs(first[i] - again[i]));
        loud = std::max(loud, std::fabs(first[i]));
    }
    EXPECT_GT(loud, 0.1f);
    EXPECT_LT(worst, 1e-5f);
    // and the tail ended where the file's last frame lands at 96 kHz
    const long lastOut = frames * 96000 / kHw;
    float after = 0;
    for (size_t i = size_t(lastOut + 64) * 2; i < first.size(); ++i) after = std::max(after, std::fabs(first[i]));
    EXPECT_EQ(after, 0.0f);
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

// A FREQ slide on a player (its pitch) changes the rate the pulling mixer
// resamples it at, block by block: the mixing thread neither allocates nor
// frees while it does, whether the player was resampled before or played at
// the mixer's own rate.
TEST_F(Realtime, FreqSlideNeitherAllocatesNorFrees) {
    const auto sig = fixtures::signal(kHw * 4, 2, kHw);
    const std::string path = fixtures::write("rt_freq", Format::WavFloat, sig, 2, kHw);
    HSTREAM resampled = BASS_Mixer_StreamCreate(48000, 2, kChain), native = BASS_Mixer_StreamCreate(kHw, 2, kChain);
    HSTREAM f1 = openFile(path), f2 = openFile(path);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(resampled, f1, kPlayerJoin));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(native, f2, kPlayerJoin));
    std::vector<float> buf(size_t(kBlock) * 2);
    float peak = 0;
    auto step = [&] {
        for (HSTREAM m : {resampled, native}) {
            ASSERT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
            for (float x : buf) peak = std::max(peak, std::fabs(x));
        }
    };
    for (int i = 0; i < 40; ++i) step();
    ASSERT_FALSE(HasFatalFailure());
    long allocs = 0, frees = 0;
    int blocks = 0;
    {
        Watch w;
        BASS_ChannelSlideAttribute(f1, BASS_ATTRIB_FREQ, 35000.0f, 400);
        BASS_ChannelSlideAttribute(f2, BASS_ATTRIB_FREQ, 52000.0f, 400);
        while ((BASS_ChannelIsSliding(f1, 0) || BASS_ChannelIsSliding(f2, 0)) && blocks < 2000) {
            step();
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        for (int i = 0; i < 20; ++i) step();  // and at the new rates
        allocs = w.count();
        frees = w.frees();
    }
    EXPECT_GE(blocks, 40);
    EXPECT_EQ(allocs, 0) << "the mixing path allocated (the first ones are traced above)";
    EXPECT_EQ(frees, 0) << "the mixing path freed memory";
    EXPECT_GT(peak, 0.1f);
    for (HSTREAM h : {resampled, native, f1, f2}) BASS_StreamFree(h);
}

// A mix-time sync on a split's source that frees a split or the source
// itself (an output disconnected, a virtual output deleted at a cue): the
// mixing thread neither allocates nor frees, and the rest keeps playing.
struct SplitFree {
    HSTREAM target = 0;
    std::atomic<BOOL> freed{FALSE};
};
void CALLBACK freeTarget(HSYNC, DWORD, DWORD, void *user) {
    auto *f = static_cast<SplitFree *>(user);
    f->freed.store(BASS_StreamFree(f->target));
}

TEST_F(Realtime, SplitOrSourceFreedFromASyncOfTheSourceIsReleasedElsewhere) {
    const auto sig = fixtures::signal(kHw * 3, 2, kHw);
    const std::string path = fixtures::write("rt_splitfree", Format::WavFloat, sig, 2, kHw);
    for (bool source : {false, true}) {
        SCOPED_TRACE(source ? "the source" : "a split");
        HSTREAM f = openFile(path);
        HSTREAM vo = BASS_Mixer_StreamCreate(96000, 2, kChain);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(vo, f, kPlayerJoin));
        HSTREAM a = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
        HSTREAM b = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
        HSTREAM ha = BASS_Mixer_StreamCreate(kHw, 2, kChain), hb = BASS_Mixer_StreamCreate(48000, 2, kChain);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(ha, a, kChainJoin));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(hb, b, kChainJoin));
        SplitFree sf;
        sf.target = source ? vo : b;
        const QWORD at = BASS_ChannelSeconds2Bytes(vo, 1.0);
        ASSERT_NE(BASS_ChannelSetSync(vo, BASS_SYNC_POS | BASS_SYNC_MIXTIME, at, freeTarget, &sf), 0u);
        std::vector<float> buf(size_t(kBlock) * 2);
        auto run = [&](double seconds) {
            float peak = 0;
            for (long i = 0; i < long(seconds * kHw / kBlock); ++i)
                for (HSTREAM h : {ha, hb}) {
                    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
                    if (h == ha)
                        for (float x : buf) peak = std::max(peak, std::fabs(x));
                }
            return peak;
        };
        EXPECT_GT(run(0.6), 0.1f);
        long allocs = 0, frees = 0;
        {
            Watch w;
            run(0.8);  // through the sync
            allocs = w.count();
            frees = w.frees();
        }
        EXPECT_TRUE(sf.freed.load());
        EXPECT_EQ(allocs, 0) << "the mixing thread allocated (the first ones are traced above)";
        EXPECT_EQ(frees, 0) << "the mixing thread freed memory: it ran a destructor";
        EXPECT_EQ(run(0.2) > 0.1f, !source) << "the other output plays on while its source lives";
        for (HSTREAM h : {a, b, vo, ha, hb, f}) BASS_StreamFree(h);
    }
}

// ---- the device thread --------------------------------------------------------------
// The device thread pulls the same mixers. It cannot be told to watch from
// outside, so mix-time syncs, which it calls, switch its flag on and off.
struct DeviceWatch {
    Loop loop;
    std::atomic<long> start{0}, count{-1};
    std::atomic<bool> on{false};
};
void CALLBACK watchOn(HSYNC, DWORD, DWORD, void *user) {
    auto *w = static_cast<DeviceWatch *>(user);
    w->start.store(gWatched.load());
    tWatch = true;
    w->on.store(true);
}
void CALLBACK watchOff(HSYNC, DWORD, DWORD, void *user) {
    auto *w = static_cast<DeviceWatch *>(user);
    if (!tWatch || w->loop.wraps.load() < 1) return;  // after one wrap of the loop
    tWatch = false;
    w->count.store(gWatched.load() - w->start.load());
}

TEST_F(Realtime, DeviceThreadAllocatesNothingWhileItPlays) {
    alsacfg::write({{"rtTap", "Realtime tap", "", ""}});
    const int dev = alsacfg::outputNumber("rtTap");
    ASSERT_GE(dev, 2);
    // an idle device stops and starts again (prepares and prefills its PCM)
    const DWORD nonstop = BASS_GetConfig(BASS_CONFIG_DEV_NONSTOP);
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 0);
    ASSERT_TRUE(BASS_Init(DWORD(dev), 48000, 0, nullptr, nullptr));
    const auto sig = fixtures::signal(kHw * 3, 2, kHw);
    const std::string wav = fixtures::write("rt_dev", Format::WavFloat, sig, 2, kHw);
    DeviceWatch w;
    // an output as the program plays it: a 44.1 kHz mixer on a 48 kHz
    // device, a looping player with a tempo in it
    HSTREAM out = BASS_Mixer_StreamCreate(kHw, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    ASSERT_NE(out, 0u);
    HSTREAM f = openFile(wav);
    HSTREAM t = BASS_FX_TempoCreate(f, 0x210100);
    ASSERT_NE(t, 0u);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 10.0f);
    setLoop(t, 0.5, 2.5, w.loop);
    ASSERT_NE(BASS_ChannelSetSync(t, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, BASS_ChannelSeconds2Bytes(t, 1.0),
                                  watchOn, &w), 0u);
    ASSERT_NE(BASS_ChannelSetSync(t, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(t, 2.0), watchOff, &w), 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(out, t, kPlayerJoin));
    ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
    // while it watches, the GUI thread pauses the output (the device goes
    // idle) and resumes it, starts a second output on the device and slides
    // the first one's volume
    for (int i = 0; i < 1000 && !w.on.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(w.on.load());
    ASSERT_TRUE(BASS_ChannelPause(out));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
    HSTREAM out2 = BASS_Mixer_StreamCreate(kHw, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    HSTREAM f2 = openFile(wav);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(out2, f2, kPlayerJoin));
    ASSERT_TRUE(BASS_ChannelPlay(out2, FALSE));
    BASS_ChannelSlideAttribute(out, BASS_ATTRIB_VOL, 0.5f, 500);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (w.count.load() < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(w.count.load(), 0) << "the device thread allocated (the first ones are traced above)";
    EXPECT_GE(w.loop.wraps.load(), 1);
    for (HSTREAM h : {out, out2, t, f2}) BASS_StreamFree(h);
    EXPECT_TRUE(BASS_Free());
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, nonstop);
}

// ---- releasing streams -------------------------------------------------------------
// Freeing a stream that a real-time thread still holds must not run its
// destructor there (buffers and resamplers freed, the decoder's file closed):
// the thread neither allocates nor frees, and the file is closed soon after
// by a normal thread.
bool fileOpen(const std::string &path) {
    bool found = false;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            char link[4096];
            std::string fd = std::string("/proc/self/fd/") + e->d_name;
            ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, size_t(n)) == path) found = true;
        }
        closedir(d);
    }
    return found;
}
bool closedSoon(const std::string &path) {
    for (int i = 0; i < 200 && fileOpen(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !fileOpen(path);
}

struct FreeWatch {
    std::atomic<long> allocs{0}, frees{0};
    std::atomic<int> phase{0};  // 1 watching, 2 done
};
void CALLBACK freeWatchOn(HSYNC, DWORD, DWORD, void *user) {
    auto *w = static_cast<FreeWatch *>(user);
    w->allocs.store(gWatched.load());
    w->frees.store(gFreed.load());
    tWatch = true;
    w->phase.store(1);
}
void CALLBACK freeWatchOff(HSYNC, DWORD, DWORD, void *user) {
    auto *w = static_cast<FreeWatch *>(user);
    if (!tWatch) return;
    tWatch = false;
    w->allocs.store(gWatched.load() - w->allocs.load());
    w->frees.store(gFreed.load() - w->frees.load());
    w->phase.store(2);
}

TEST_F(Realtime, StreamFreedWhileTheDeviceThreadPlaysItIsReleasedElsewhere) {
    alsacfg::write({{"rtFree", "Realtime free", "", ""}});
    const int dev = alsacfg::outputNumber("rtFree");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(DWORD(dev), 48000, 0, nullptr, nullptr));
    const auto sig = fixtures::signal(kHw * 3, 2, kHw);
    const std::string keepPath = fixtures::write("rt_keep", Format::WavFloat, sig, 2, kHw);
    const std::string gonePath = fixtures::write("rt_gone", Format::WavFloat, sig, 2, kHw);
    // both play straight on the 48 kHz device, each through its own resampler
    FreeWatch w;
    HSTREAM keep = BASS_StreamCreateFile(FALSE, keepPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    HSTREAM gone = BASS_StreamCreateFile(FALSE, gonePath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(keep, 0u);
    ASSERT_NE(gone, 0u);
    ASSERT_NE(BASS_ChannelSetSync(keep, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(keep, 0.5), freeWatchOn, &w), 0u);
    ASSERT_NE(BASS_ChannelSetSync(keep, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(keep, 1.5), freeWatchOff, &w), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(gone, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(keep, FALSE));
    for (int i = 0; i < 1000 && w.phase.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(w.phase.load(), 1);
    EXPECT_TRUE(fileOpen(gonePath));
    ASSERT_TRUE(BASS_StreamFree(gone));
    EXPECT_TRUE(closedSoon(gonePath)) << "the freed stream was never released";
    for (int i = 0; i < 1000 && w.phase.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(w.phase.load(), 2);
    EXPECT_EQ(w.allocs.load(), 0) << "the device thread allocated (the first ones are traced above)";
    EXPECT_EQ(w.frees.load(), 0) << "the device thread freed memory: it ran a destructor";
    EXPECT_EQ(BASS_ChannelIsActive(keep), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(BASS_StreamFree(keep));
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(fileOpen(keepPath));
}

// A player that takes itself out of its mixer and frees itself from its own
// mix-time sync, as a one-shot cue does at its end.
struct SelfFree {
    std::atomic<int> calls{0};
    std::atomic<BOOL> removed{FALSE}, freed{FALSE};
};
void CALLBACK freeSelf(HSYNC, DWORD channel, DWORD, void *user) {
    auto *f = static_cast<SelfFree *>(user);
    f->removed.store(BASS_Mixer_ChannelRemove(channel));
    f->freed.store(BASS_StreamFree(channel));
    f->calls.fetch_add(1);
}

TEST_F(Realtime, SourceFreedFromItsOwnSyncIsReleasedElsewhere) {
    const auto sig = fixtures::signal(kHw * 2, 2, kHw);
    const std::string path = fixtures::write("rt_self", Format::WavFloat, sig, 2, kHw);
    HSTREAM m = BASS_Mixer_StreamCreate(48000, 2, kChain);
    HSTREAM f = openFile(path);
    SelfFree sf;
    ASSERT_NE(BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(f, 0.5), freeSelf, &sf), 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    std::vector<float> buf(size_t(kBlock) * 2);
    auto pull = [&](double seconds) {
        float peak = 0;
        for (long i = 0; i < long(seconds * 48000 / kBlock); ++i) {
            EXPECT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * sizeof(float))), DWORD(buf.size() * sizeof(float)));
            for (float s : buf) peak = std::max(peak, std::fabs(s));
        }
        return peak;
    };
    float before = pull(0.3);
    long allocs = 0, frees = 0;
    {
        Watch w;
        pull(0.4);  // through the sync
        allocs = w.count();
        frees = w.frees();
    }
    EXPECT_EQ(sf.calls.load(), 1);
    EXPECT_TRUE(sf.removed.load());
    EXPECT_TRUE(sf.freed.load());
    EXPECT_EQ(allocs, 0) << "the mixing thread allocated (the first ones are traced above)";
    EXPECT_EQ(frees, 0) << "the mixing thread freed memory: it ran a destructor";
    EXPECT_GT(before, 0.1f);
    EXPECT_EQ(pull(0.2), 0.0f);  // gone from the mix
    EXPECT_EQ(BASS_ChannelIsActive(f), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(closedSoon(path)) << "the freed source was never released";
    BASS_StreamFree(m);
}

// Sources that reader threads fill (a CD track, an internet stream that
// changes its title every few hundred milliseconds) mix without allocating:
// their rings, the announcing of the titles and the META syncs included.
TEST_F(Realtime, CdAndUrlSourcesMixWithoutAllocating) {
    const std::string bin = fixtures::dir() + "/rt-disc.bin", cue = fixtures::dir() + "/rt-disc.cue";
    {
        std::vector<int16_t> s(size_t(75 * 4) * 588 * 2);  // four seconds
        for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(8000 * std::sin(double(i / 2) * 0.05));
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char *>(s.data()), std::streamsize(s.size() * 2));
        std::ofstream(cue) << "FILE \"rt-disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    }
    vlt::setCdDriveImages({cue});
    const auto sig = fixtures::signal(44100 * 4, 2, 44100);
    const std::string mp3 = testnet::readFile(fixtures::write("rt-radio.mp3", fixtures::Format::Mp3, sig, 2, 44100));
    testnet::Server server;
    server.route("/radio", [&mp3](testnet::Conn &c, const std::string &) {
        c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 4096\r\n\r\n");
        testnet::sendIcy(c, mp3, 4096, [](int block) { return "StreamTitle='Title " + std::to_string(block) + "';"; });
    });
    HSTREAM cd = BASS_CD_StreamCreate(0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    HSTREAM url = BASS_StreamCreateURL(server.url("/radio").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(cd, 0u);
    ASSERT_NE(url, 0u);
    std::atomic<int> metas{0};
    ASSERT_NE(BASS_ChannelSetSync(url, BASS_SYNC_META, 0, countSync, &metas), 0u);
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, cd, 0));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, url, 0));
    std::vector<float> buf(size_t(kBlock) * 2);
    // paced like a device, so that the readers keep ahead
    auto pull = [&](double seconds) {
        float peak = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < long(seconds * 44100 / kBlock); ++i) {
            EXPECT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * sizeof(float))), DWORD(buf.size() * sizeof(float)));
            for (float v : buf) peak = std::max(peak, std::fabs(v));
            std::this_thread::sleep_until(start + std::chrono::microseconds(long(double(i + 1) * kBlock * 1e6 / 44100)));
        }
        return peak;
    };
    pull(0.5);
    const int metasBefore = metas.load();
    long allocs = 0;
    float peak = 0;
    {
        Watch w;
        peak = pull(2.0);
        allocs = w.count();
    }
    EXPECT_EQ(allocs, 0) << "the mixing thread allocated (the first ones are traced above)";
    EXPECT_GT(peak, 0.3f);
    for (int i = 0; i < 100 && metas.load() - metasBefore < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(metas.load() - metasBefore, 4);  // titles changed while it was watched
    BASS_StreamFree(m);
    BASS_StreamFree(cd);
    BASS_StreamFree(url);
    vlt::setCdDriveImages({});
}

// A 96 kHz output carrying every effect (the equaliser with five bands),
// pulled in device-sized blocks while another thread keeps changing their
// parameters, and removes effects and sets them again: the mixing thread
// neither allocates nor frees (a removed effect dies on the thread that
// removed it).
TEST_F(Realtime, EffectChainAllocatesNothingWhileChangedRemovedAndSet) {
    const int rate = 96000;
    const auto sig = fixtures::signal(rate * 2, 2, rate);
    const std::string path = fixtures::write("rt_fx", Format::WavFloat, sig, 2, rate);
    HSTREAM m = BASS_Mixer_StreamCreate(rate, 2, kChain);
    HSTREAM f = openFile(path);
    Loop loop;
    setLoop(f, 0.1, 1.9, loop);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));

    const DWORD types[] = {BASS_FX_BFX_PEAKEQ, BASS_FX_BFX_COMPRESSOR2, BASS_FX_BFX_CHORUS, BASS_FX_BFX_ECHO4,
                           BASS_FX_BFX_FREEVERB, BASS_FX_BFX_PITCHSHIFT, BASS_FX_BFX_VOLUME};
    const int n = int(sizeof types / sizeof types[0]);
    HFX fx[n] = {};
    // parameter set k of each type; odd and even sets differ in every value
    auto apply = [&](int i, int k) {
        const float a = (k & 1) ? 1.0f : 0.0f;
        bool ok = true;
        switch (types[i]) {
            case BASS_FX_BFX_PEAKEQ:
                for (int b = 0; b < 5; ++b) {
                    BASS_BFX_PEAKEQ p{b, 0, 1, 50.0f * float(b + 1) * (1 + 3 * a), 6 - 12 * a, -1};
                    ok = ok && BASS_FXSetParameters(fx[i], &p);
                }
                break;
            case BASS_FX_BFX_COMPRESSOR2: {
                BASS_BFX_COMPRESSOR2 p{3 * a, -15 - 10 * a, 3 + 4 * a, 10 - 9 * a, 200 - 150 * a, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_CHORUS: {
                BASS_BFX_CHORUS p{0.7f, 0.5f + 0.3f * a, 0.3f - 0.6f * a, 2 + 40 * a, 8 + 200 * a, 10 + 90 * a, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_ECHO4: {
                BASS_BFX_ECHO4 p{0.99f, 0.99f - 0.5f * a, 0.7f * a, 0.2f + 0.3f * a, FALSE, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_FREEVERB: {
                BASS_BFX_FREEVERB p{0.8f, 0.5f + a, 0.5f + 0.4f * a, 0.5f - 0.4f * a, 1 - a, 0, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_PITCHSHIFT: {
                BASS_BFX_PITCHSHIFT p{1, 5 - 10 * a, 4096, 16, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            default: {
                BASS_BFX_VOLUME p{0, 0.8f - 0.3f * a};
                ok = BASS_FXSetParameters(fx[i], &p);
            }
        }
        EXPECT_TRUE(ok) << std::hex << types[i];
    };
    for (int i = 0; i < n; ++i) {
        fx[i] = BASS_ChannelSetFX(m, types[i], 0);
        ASSERT_NE(fx[i], 0u);
        apply(i, 0);
    }
    std::vector<float> buf(size_t(kBlock) * 2);
    bool finite = true;
    auto pull = [&](double seconds) {
        for (long b = 0; b < long(seconds * rate / kBlock); ++b) {
            EXPECT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * sizeof(float))), DWORD(buf.size() * sizeof(float)));
            for (float s : buf) finite = finite && std::isfinite(s);
        }
    };
    pull(1.0);  // warm-up
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0}, resets{0};
    std::thread control([&] {
        for (int k = 1; !stop.load(); ++k) {
            for (int i = 0; i < n; ++i) apply(i, k);
            changes.fetch_add(1);
            if (k % 5 == 0) {
                const int i = (k / 5) % n;
                EXPECT_TRUE(BASS_ChannelRemoveFX(m, fx[i]));
                fx[i] = BASS_ChannelSetFX(m, types[i], 0);
                EXPECT_NE(fx[i], 0u);
                apply(i, k);
                resets.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    long allocs = 0, frees = 0;
    {
        Watch w;
        // the pull runs faster than real time: go on until the other thread
        // has been through its changes a good many times
        for (int i = 0; i < 600 && (changes.load() < 60 || resets.load() < 10); ++i) pull(0.1);
        allocs = w.count();
        frees = w.frees();
    }
    stop.store(true);
    control.join();
    EXPECT_EQ(allocs, 0) << "the mixing thread allocated (the first ones are traced above)";
    EXPECT_EQ(frees, 0) << "the mixing thread freed memory";
    EXPECT_TRUE(finite);
    EXPECT_GE(changes.load(), 60);
    EXPECT_GE(resets.load(), 10);
    EXPECT_GT(loop.wraps.load(), 0);
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

}  // namespace
