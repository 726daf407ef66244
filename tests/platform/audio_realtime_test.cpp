// The mixing path allocates nothing once it runs: every allocator entry
// point of the process (malloc family, every operator new) is replaced by a
// counting one, and a thread counts only while its watch flag is set. The
// program's chains are built in decode mode and pulled in device-sized
// blocks; after a warm-up the pulling thread must not allocate at all, also
// while loops wrap, slides run, a push stream is fed and another thread adds
// and removes sources.
#include "alsa_test_config.h"
#include "hang_limit.h"
#include "internal.h"
#include "realtime_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace realtime;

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
        // a FREQ slide starts a source's variable-rate stage, which takes
        // over the fixed path's history
        BASS_ChannelSlideAttribute(rig.fWav2, BASS_ATTRIB_FREQ, 46000.0f, 300);
        peak = std::max(peak, rig.run(1.0));
        slid = BASS_ChannelIsSliding(rig.fWav, BASS_ATTRIB_VOL) != 0;
        onceRestarted = BASS_ChannelGetPosition(rig.fOnce, BASS_POS_BYTE);
        hang::waitUntil(
            [&] {
                if (!BASS_ChannelIsSliding(rig.fWav, 0)) return true;
                peak = std::max(peak, rig.run(0.05));
                return false;
            },
            std::chrono::milliseconds(5));
        // and back at the source's rate, the fixed path takes over again
        BASS_ChannelSlideAttribute(rig.fWav2, BASS_ATTRIB_FREQ, 44100.0f, 200);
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
    // the sync thread tells of the end and of each pass through the cue
    EXPECT_TRUE(hang::waitUntil([&] { return rig.ends.load() >= 1; })) << "the one-shot player's end never came";
    EXPECT_TRUE(hang::waitUntil([&] { return rig.cues.load() >= 4; })) << rig.cues.load() << " cues";
    EXPECT_GT(onceRestarted, QWORD(0));
    DWORD lv = BASS_Mixer_ChannelGetLevel(rig.fOgg);
    EXPECT_NE(lv, DWORD(-1));
    EXPECT_GT(lv & 0xffff, 0u);
}

// Every player of the virtual output paused: the second hardware output,
// fed only by its split, passes over the silence (no resampling, mixing or
// interpolating of zeros), and neither that nor the players starting again
// allocates on the mixing thread.
TEST_F(Realtime, SilencePassedOverAndLeftAllocatesNothing) {
    Rig rig;
    rig.run(2.0);  // warm-up
    ASSERT_FALSE(HasFatalFailure());
    const HSTREAM players[] = {rig.fOgg, rig.fWav2, rig.fFlac, rig.fOnce};
    long allocs = 0;
    uint64_t silentWork = 0;
    float after = 0;
    for (HSTREAM p : players) BASS_ChannelPause(p);
    {
        Watch w;
        rig.run(1.0);  // the splits' rings and the resamplers' histories run out
        const uint64_t w0 = vlt::workFrames(rig.h2);
        rig.run(1.0);
        silentWork = vlt::workFrames(rig.h2) - w0;
        allocs += w.count();
    }
    for (HSTREAM p : players) BASS_ChannelPlay(p, FALSE);
    {
        Watch w;
        for (int i = 0; i < int(kHw / kBlock); ++i) {
            rig.step();
            for (float v : rig.buf2) after = std::max(after, std::fabs(v));
        }
        allocs += w.count();
    }
    EXPECT_EQ(allocs, 0) << "the mixing path allocated (the first ones are traced above)";
    EXPECT_EQ(silentWork, 0u) << "the silence was computed";
    EXPECT_GT(after, 0.1f) << "the players did not sound again";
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
        EXPECT_TRUE(hang::waitUntil([&] { return blocks.load() >= until; }, std::chrono::milliseconds(1)))
            << "the mixing thread stopped pulling";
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
    ASSERT_TRUE(hang::waitUntil([&] { return w.on.load(); })) << "the device thread never reached the watch's start";
    ASSERT_TRUE(BASS_ChannelPause(out));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
    HSTREAM out2 = BASS_Mixer_StreamCreate(kHw, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    HSTREAM f2 = openFile(wav);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(out2, f2, kPlayerJoin));
    ASSERT_TRUE(BASS_ChannelPlay(out2, FALSE));
    BASS_ChannelSlideAttribute(out, BASS_ATTRIB_VOL, 0.5f, 500);
    EXPECT_TRUE(hang::waitUntil([&] { return w.count.load() >= 0; })) << "the device thread never ended the watch";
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
    return hang::waitUntil([&] { return !fileOpen(path); });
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
    ASSERT_TRUE(hang::waitUntil([&] { return w.phase.load() >= 1; })) << "the device thread never reached the watch's start";
    ASSERT_EQ(w.phase.load(), 1);
    EXPECT_TRUE(fileOpen(gonePath));
    ASSERT_TRUE(BASS_StreamFree(gone));
    EXPECT_TRUE(closedSoon(gonePath)) << "the freed stream was never released";
    ASSERT_TRUE(hang::waitUntil([&] { return w.phase.load() >= 2; })) << "the device thread never ended the watch";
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

}  // namespace
