// File streams read ahead: a device thread keeps its deadlines while a file
// is slow or stalls (the other voices keep sounding, the late voice is
// silent, then resumes where it stopped), seeks never make the device wait,
// and pulls on other threads stay exact however slow the file is. Files are
// slowed by the layer's test seam; the device is a file PCM over ALSA's null
// PCM in a private configuration.
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "device.h"
#include "reader.h"
#include "threads_held_up.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fixtures::Format;

const int kRate = 48000;
const int kDevChans = 8;  // the tap PCM takes every speaker

std::vector<float> constant(long frames, float left, float right) {
    std::vector<float> v(size_t(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        v[size_t(i) * 2] = left;
        v[size_t(i) * 2 + 1] = right;
    }
    return v;
}

struct SlowOff {
    ~SlowOff() { vlt::setSlowFileForTests("", 0ms, 0ms); }
};

vlt::FileSource::Stats stats(HSTREAM h) {
    vlt::FileSource::Stats s;
    EXPECT_TRUE(vlt::readAheadStats(h, s));
    return s;
}

// ---- pulls on a normal thread ------------------------------------------------------
// Through a decode mixer (read-ahead on) with a loop, and as a bare decode
// stream with seeks: every frame is the file's, however slow the file is.
void CALLBACK loopTo(HSYNC, DWORD channel, DWORD, void *user) {
    BASS_ChannelSetPosition(channel, *static_cast<QWORD *>(user), BASS_POS_BYTE);
}

TEST(ReadAhead, PullsOnANormalThreadStayExactWithASlowFile) {
    SlowOff off;
    const long frames = 3 * kRate;
    const auto sig = fixtures::signal(frames, 2, kRate);
    const std::string path = fixtures::write("slow_exact", Format::WavFloat, sig, 2, kRate);
    vlt::setSlowFileForTests("slow_exact", 15ms, 400ms);

    // a looping player in a mixer at the file's rate: mixed as it is
    HSTREAM f = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(f, 0u);
    HSTREAM m = BASS_Mixer_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    const long loopFrom = 30000, loopAt = 70000;
    QWORD loopBytes = QWORD(loopFrom) * 8;
    ASSERT_NE(BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(loopAt) * 8, loopTo, &loopBytes), 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(f, 1000 * 8, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, BASS_MIXER_NORAMPIN));
    const long out = 200000;
    std::vector<float> got(size_t(out) * 2);
    for (long done = 0; done < out; done += 1000)
        ASSERT_EQ(BASS_ChannelGetData(m, &got[size_t(done) * 2], 1000 * 8), DWORD(1000 * 8));
    long src = 1000, bad = 0;
    for (long i = 0; i < out; ++i) {
        if (src == loopAt) src = loopFrom;
        for (int c = 0; c < 2; ++c) bad += got[size_t(i) * 2 + c] != sig[size_t(src) * 2 + c];
        ++src;
    }
    EXPECT_EQ(bad, 0) << "the mixed file differs from the file";
    EXPECT_TRUE(stats(f).readAhead);
    EXPECT_EQ(stats(f).underruns, 0);
    BASS_StreamFree(m);
    BASS_StreamFree(f);

    // a bare decode stream (an analysis): seeks and reads
    HSTREAM d = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(d, 0u);
    for (long p : {0L, 5000L, 100000L, 2047L, 2048L, frames - 3000}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(BASS_ChannelSetPosition(d, QWORD(p) * 8, BASS_POS_BYTE));
        std::vector<float> part(3000 * 2);
        ASSERT_EQ(BASS_ChannelGetData(d, part.data(), DWORD(part.size() * 4)), DWORD(part.size() * 4));
        for (size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], sig[size_t(p) * 2 + i]) << i;
    }
    BASS_StreamFree(d);
}

// A file's first chunks at a new place are decoded by the call that moves it
// there (cueing, joining a mixer, seeking, in or out of a mixer, also through
// a tempo stream), so the puller that switches at its next block finds them.
TEST(ReadAhead, CueingJoiningAndSeekingDecodeBeforeTheCallReturns) {
    const long frames = 3 * kRate;
    const std::string path = fixtures::write("prefill", Format::WavFloat, fixtures::signal(frames, 2, kRate), 2, kRate);
    const DWORD decode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    HSTREAM f = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, decode);
    HSTREAM g = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, decode);
    HSTREAM t = BASS_FX_TempoCreate(g, decode | BASS_FX_FREESOURCE);
    HSTREAM m = BASS_Mixer_StreamCreate(kRate, 2, decode | BASS_MIXER_NONSTOP);
    ASSERT_NE(t, 0u);
    ASSERT_NE(m, 0u);
    struct Step {
        const char *what;
        HSTREAM file;
        long at;
        std::function<BOOL()> call;
    };
    const Step steps[] = {
        {"cue a loaded file", f, 30000, [&] { return BASS_ChannelSetPosition(f, 30000 * 8, BASS_POS_BYTE); }},
        {"join a mixer", f, 30000, [&] { return BASS_Mixer_StreamAddChannel(m, f, 0); }},
        {"seek in a mixer", f, 100000, [&] { return BASS_ChannelSetPosition(f, 100000 * 8, BASS_POS_BYTE); }},
        {"seek a tempo stream", g, 77777, [&] { return BASS_ChannelSetPosition(t, 77777 * 8, BASS_POS_BYTE); }},
        {"tempo stream joins a mixer", g, 77777, [&] { return BASS_Mixer_StreamAddChannel(m, t, 0); }},
        {"seek near the end", f, frames - 100, [&] { return BASS_ChannelSetPosition(f, QWORD(frames - 100) * 8, BASS_POS_BYTE); }},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        ASSERT_TRUE(st.call());
        const int64_t cached = vlt::lookupChannel(st.file)->fileSource()->cachedFrom(st.at);
        EXPECT_GE(cached, std::min<int64_t>(2 * 2048, frames - st.at));  // its chunk and two more
    }
    EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), QWORD(frames - 100) * 8);
    EXPECT_TRUE(stats(f).readAhead);
    EXPECT_TRUE(stats(g).readAhead);
    BASS_StreamFree(m);
    BASS_StreamFree(f);
    BASS_StreamFree(t);
}

// ---- on a device thread ---------------------------------------------------------------
// Watches the tap file grow: the longest time it did not, while watching.
// Watches a tap file grow, and notes each stretch of more than 20 ms in which
// it did not (CLOCK_MONOTONIC ns): the device thread stopped writing, or the
// watcher was held up and did not look.
class TapWatch {
public:
    explicit TapWatch(std::string path) : path_(std::move(path)) {
        th_ = std::thread([this] {
            tid_.store(long(syscall(SYS_gettid)));
            long last = alsacfg::fileSize(path_);
            int64_t lastGrew = kernelholdups::nowNs();
            while (!stop_.load()) {
                std::this_thread::sleep_for(2ms);
                const long now = alsacfg::fileSize(path_);
                const int64_t t = kernelholdups::nowNs();
                if (now != last) {
                    note(lastGrew, t);
                    last = now;
                    lastGrew = t;
                }
            }
            note(lastGrew, kernelholdups::nowNs());
        });
        while (tid_.load() == 0) std::this_thread::sleep_for(1ms);
    }
    long threadId() const { return tid_.load(); }
    // Stops watching; the stretches in which the file did not grow.
    const std::vector<kernelholdups::Span> &still() {
        stop_.store(true);
        if (th_.joinable()) th_.join();
        return still_;
    }
    ~TapWatch() { still(); }

private:
    void note(int64_t from, int64_t to) {
        if (to - from > 20000000) still_.push_back({from, to});
    }
    std::string path_;
    std::thread th_;
    std::atomic<bool> stop_{false};
    std::atomic<long> tid_{0};
    std::vector<kernelholdups::Span> still_;
};

struct LoopCount {
    QWORD to = 0;
    std::atomic<int> wraps{0};
};
void CALLBACK countedLoop(HSYNC, DWORD channel, DWORD, void *user) {
    auto *l = static_cast<LoopCount *>(user);
    BASS_ChannelSetPosition(channel, l->to, BASS_POS_BYTE);
    l->wraps.fetch_add(1);
}

struct Scenario {
    const char *name;
    std::chrono::milliseconds perCall, stall;
    int seeks;        // the GUI thread seeks the slow voice this often meanwhile
    bool shortLoop;   // the slow voice loops over 0.1 s, cached as a whole
    bool mustRunDry;  // the slow voice must have been silent for a while
};

class ReadAheadOnDevice : public ::testing::TestWithParam<Scenario> {
protected:
    static void SetUpTestSuite() {
        // on tmpfs: writeback of a disk file can keep the device thread in
        // its write for a long while on a busy machine, a wait the kernel
        // does not count as holding it up
        tap = "/dev/shm/vltaudio-reader-tap-" + std::to_string(getpid()) + ".raw";
        alsacfg::write({{"readerTap", "Reader tap", tap, ""}});
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
        BASS_Init(0, 44100, 0, nullptr, nullptr);
        const auto seconds = 30L * kRate;
        tone = fixtures::write("tonevoice", Format::WavFloat, constant(seconds, 0.25f, 0.0f), 2, kRate);
        late = fixtures::write("slowvoice", Format::WavFloat, constant(seconds, 0.0f, 0.5f), 2, kRate);
    }
    static void TearDownTestSuite() { std::remove(tap.c_str()); }
    static std::string tap, tone, late;
};
std::string ReadAheadOnDevice::tap, ReadAheadOnDevice::tone, ReadAheadOnDevice::late;

// One voice (a file in a mixer that plays on the device) sounds on the left,
// the other (a file straight on the device) on the right while its file is
// slowed. The device thread must write every block on time, the first voice
// must never miss a frame, and the second must sound again afterwards.
TEST_P(ReadAheadOnDevice, DeviceKeepsItsDeadlinesWhileAFileIsSlow) {
    const Scenario sc = GetParam();
    SlowOff off;
    const int dev = alsacfg::outputNumber("readerTap");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_SetDevice(DWORD(dev)));
    const long tapFrom = alsacfg::fileSize(tap);

    HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    HSTREAM a = BASS_StreamCreateFile(FALSE, tone.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    HSTREAM b = BASS_StreamCreateFile(FALSE, late.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(mix, 0u);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, a, BASS_MIXER_NORAMPIN));
    LoopCount loop;
    if (sc.shortLoop) {
        // a jingle looping between its start and end points
        loop.to = QWORD(kRate) * 8;
        ASSERT_TRUE(BASS_ChannelSetPosition(b, loop.to, BASS_POS_BYTE));
        ASSERT_NE(BASS_ChannelSetSync(b, BASS_SYNC_POS | BASS_SYNC_MIXTIME, loop.to + QWORD(kRate / 10) * 8, countedLoop, &loop), 0u);
    }
    ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
    std::this_thread::sleep_for(400ms);

    // what the machine held up the device thread and the watcher by
    TapWatch watch(tap);
    kernelholdups::ThreadsHeldUp heldUp({vlt::deviceThreadId(DWORD(dev)), watch.threadId()});
    const int64_t before0 = kernelholdups::nowNs();
    const long sizeFrom = alsacfg::fileSize(tap);
    const int64_t before1 = kernelholdups::nowNs();
    const auto t0 = Clock::now();
    vlt::setSlowFileForTests("slowvoice", sc.perCall, sc.stall);
    for (int i = 0; i < sc.seeks; ++i) {
        // each seek waits for the slow file here, on this thread
        ASSERT_TRUE(BASS_ChannelSetPosition(b, QWORD(i + 2) * kRate * 8, BASS_POS_BYTE));
        std::this_thread::sleep_for(100ms);
    }
    const auto slowFor = sc.stall + 1500ms;
    std::this_thread::sleep_until(t0 + slowFor);
    const auto dry = stats(b);
    // Once the file is quick again the late voice sounds again: the wait
    // ends when it has sounded for a quarter second, and gives up after
    // 0.7 s besides what the machine held up the threads of this process
    // (its readers and the device thread among them) by.
    const long frameBytes = kDevChans * 4;
    const long quickAt = alsacfg::fileSize(tap) / frameBytes * frameBytes;
    vlt::setSlowFileForTests("", 0ms, 0ms);
    kernelholdups::waitUntil(
        [&] {
            const std::vector<float> since = alsacfg::readFloats(tap, quickAt);
            long sounding = 0;
            for (long f = long(since.size()) / kDevChans - 1; f >= 0 && since[size_t(f) * kDevChans + 1] == 0.5f; --f)
                ++sounding;
            return sounding > kRate / 4;
        },
        700ms, 20ms);
    const int64_t after0 = kernelholdups::nowNs();
    const double written = double(alsacfg::fileSize(tap) - sizeFrom) / (kDevChans * 4) / kRate;
    const int64_t after1 = kernelholdups::nowNs();
    const std::vector<kernelholdups::Span> still = watch.still();
    heldUp.stop();
    // the longest the device wrote nothing, less what held it or the watcher up
    double longest = 0, longestHeld = 0;
    for (const kernelholdups::Span &sp : still) {
        const double held = heldUp.heldMsWithin(sp.from, sp.to);
        if (double(sp.to - sp.from) / 1e6 - held > longest - longestHeld) {
            longest = double(sp.to - sp.from) / 1e6;
            longestHeld = held;
        }
    }
    const double elapsed = double(after0 - before1) / 1e9, elapsedAtMost = double(after1 - before0) / 1e9;
    const double deviceHeld = heldUp.heldMsWithin(before1, after0, 0) / 1000.0;

    // the late voice stops at a block boundary; what it played is in the
    // tap. Every frame in the tap before the pause was mixed before it; the
    // block the device thread was making meanwhile is over once the tap has
    // grown by a tenth of a second more.
    const long pausedAt = alsacfg::fileSize(tap);
    ASSERT_TRUE(BASS_ChannelPause(b)) << BASS_ErrorGetCode();
    kernelholdups::waitUntil([&] { return alsacfg::fileSize(tap) - pausedAt > kRate / 10 * frameBytes; }, 150ms);
    const QWORD posB = BASS_ChannelGetPosition(b, BASS_POS_BYTE);
    const auto after = stats(b);
    const auto toneStats = stats(a);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_SetDevice(0));
    BASS_StreamFree(a);

    std::printf("device wrote nothing for %.1f ms at most (%.1f ms of it held up); %.3f s written in %.3f s; late voice: %lld "
                "underruns, %lld frames missed\n",
                longest, longestHeld, written, elapsed, (long long)after.underruns, (long long)after.missedFrames);
    EXPECT_LT(longest - longestHeld, 150.0) << "ms the device thread stopped writing, besides " << longestHeld
                                            << " ms the machine held it or the watcher up";
    EXPECT_LT(written, elapsedAtMost + 0.15) << "seconds written against seconds passed";
    EXPECT_GT(written, elapsed - 0.15 - deviceHeld)
        << "seconds written against seconds passed, besides " << deviceHeld << " s the machine held the device thread up";

    const long tapStart = tapFrom - tapFrom % frameBytes;
    const std::vector<float> t = alsacfg::readFloats(tap, tapStart);
    const long frames = long(t.size() / kDevChans);
    auto at = [&](long f, int c) { return t[size_t(f) * kDevChans + size_t(c)]; };
    long first = -1, last = -1;
    for (long f = 0; f < frames; ++f)
        if (at(f, 0) != 0.0f) {
            if (first < 0) first = f;
            last = f;
        }
    ASSERT_GE(first, 0) << "the tone never sounded";
    long toneGaps = 0, lateFrames = 0, other = 0;
    for (long f = first; f <= last; ++f) toneGaps += at(f, 0) != 0.25f;
    for (long f = 0; f < frames; ++f) {
        lateFrames += at(f, 1) == 0.5f;
        other += at(f, 1) != 0.5f && at(f, 1) != 0.0f;
    }
    EXPECT_EQ(toneGaps, 0) << "the other voice missed frames";
    EXPECT_EQ(toneStats.underruns, 0);
    EXPECT_EQ(other, 0) << "the late voice gave something other than its file or silence";
    // it sounds again once the file is quick again, and goes on to the
    // pause: the last 0.2 s before the pause
    long lastLate = -1;
    for (long f = last; f >= first && lastLate < 0; --f)
        if (at(f, 1) == 0.5f) lastLate = f;
    long resumed = 0;
    for (long f = std::max(first, lastLate - kRate / 5); f <= lastLate; ++f) resumed += at(f, 1) == 0.5f;
    EXPECT_EQ(resumed, kRate / 5 + 1) << "the late voice did not sound again";
    EXPECT_GE(lastLate, (pausedAt - tapStart) / frameBytes - 1) << "the late voice went silent before it was paused";
    if (sc.mustRunDry) {
        EXPECT_GT(dry.underruns, 0) << "the file was never late: the scenario tested nothing";
        EXPECT_GT(after.missedFrames, 0);
    } else {
        EXPECT_EQ(after.underruns, 0) << "the voice ran dry";
    }
    if (sc.shortLoop) {
        // once every 0.1 s it played
        EXPECT_GE(loop.wraps.load(), int(written / 0.1) - 3);
    } else if (sc.seeks == 0) {
        // the position held while the voice was silent: it is what sounded
        EXPECT_EQ(posB / 8, QWORD(lateFrames));
    }
    BASS_StreamFree(b);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ReadAheadOnDevice,
    ::testing::Values(Scenario{"SlowReadsAndAStall", 200ms, 2000ms, 0, false, true},
                      Scenario{"SeeksWhileTheFileIsSlow", 300ms, 0ms, 2, false, true},
                      Scenario{"ShortLoopWhileTheFileStalls", 0ms, 3000ms, 0, true, false}),
    [](const ::testing::TestParamInfo<Scenario> &i) { return std::string(i.param.name); });

// Readers look less and less often while every file has what it needs; a
// file cued long before it plays (a jingle on a page of buttons) still plays
// from its first frame without the device ever finding it short, and keeps
// up with a seek made while it plays.
TEST_F(ReadAheadOnDevice, AFileCuedLongBeforeItPlaysNeverRunsShort) {
    const int dev = alsacfg::outputNumber("readerTap");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_SetDevice(DWORD(dev)));
    std::vector<HSTREAM> cued;
    for (int i = 0; i < 20; ++i) {
        cued.push_back(BASS_StreamCreateFile(FALSE, late.c_str(), 0, 0, BASS_SAMPLE_FLOAT));
        ASSERT_NE(cued.back(), 0u);
        ASSERT_TRUE(BASS_ChannelSetPosition(cued.back(), QWORD(i) * kRate * 8, BASS_POS_BYTE));
    }
    std::this_thread::sleep_for(2500ms);  // the readers have settled into their longest wait
    const HSTREAM b = cued[5];
    ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(BASS_ChannelSetPosition(b, QWORD(20) * kRate * 8, BASS_POS_BYTE));
    // 0.7 s later it has played half a second from there; a machine that
    // holds up the device thread or the readers makes that later, by as
    // much as it held up the threads of this process
    const QWORD halfASecondOn = QWORD(20) * kRate * 8 + QWORD(kRate / 2) * 8;
    const auto seeked = Clock::now();
    kernelholdups::waitUntil(
        [&] { return Clock::now() - seeked >= 700ms && BASS_ChannelGetPosition(b, BASS_POS_BYTE) > halfASecondOn; },
        700ms, 10ms);
    const auto played = stats(b);
    EXPECT_EQ(played.underruns, 0);
    EXPECT_EQ(played.missedFrames, 0);
    EXPECT_GT(BASS_ChannelGetPosition(b, BASS_POS_BYTE), halfASecondOn);
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_SetDevice(0));
    for (HSTREAM h : cued) BASS_StreamFree(h);
}

}  // namespace

namespace {

// Many voices playing wake the readers only when a file's read-ahead runs
// low, not at every chunk a voice passes: each file needs a wake every few
// hundred milliseconds at most, and none of them runs short for it.
TEST_F(ReadAheadOnDevice, PlayingVoicesWakeTheReadersOnlyWhenTheirReadAheadRunsLow) {
    const int dev = alsacfg::outputNumber("readerTap");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_SetDevice(DWORD(dev)));
    const int voices = 16;
    HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    ASSERT_NE(mix, 0u);
    std::vector<HSTREAM> v;
    for (int i = 0; i < voices; ++i) {
        v.push_back(BASS_StreamCreateFile(FALSE, tone.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT));
        ASSERT_NE(v.back(), 0u);
        // each voice crosses the cache's chunks at its own moments
        ASSERT_TRUE(BASS_ChannelSetPosition(v.back(), QWORD(i) * 777 * 8, BASS_POS_BYTE));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, v.back(), 0));
    }
    ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
    kernelholdups::ThreadsHeldUp device({vlt::deviceThreadId(DWORD(dev))});
    const int64_t from = kernelholdups::nowNs();
    std::this_thread::sleep_for(500ms);
    // counted against the seconds the voices played, which a machine that
    // holds the device thread up makes fewer than the seconds that passed
    auto played = [&v] {
        double seconds = 0;
        for (HSTREAM h : v) seconds += double(BASS_ChannelGetPosition(h, BASS_POS_BYTE)) / 8 / kRate;
        return seconds;
    };
    const double played0 = played();
    const uint64_t w0 = vlt::readerWakes();
    std::this_thread::sleep_for(2000ms);
    const uint64_t wakes = vlt::readerWakes() - w0;
    const double perFileSecond = double(wakes) / (played() - played0);
    const int64_t to = kernelholdups::nowNs();
    device.stop();
    const double deviceHeld = device.heldMsWithin(from, to) / 1000.0;
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_SetDevice(0));
    std::printf("%d voices woke the readers %.2f times a second of a file played\n", voices, perFileSecond);
    EXPECT_LE(perFileSecond, 4.0) << "more than one wake a quarter second per file";
    for (HSTREAM h : v) {
        EXPECT_EQ(stats(h).underruns, 0);
        // 2.5 s of playing, less what held up the device thread
        EXPECT_GT(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(std::max(0.0, 2.0 - deviceHeld) * kRate) * 8)
            << "besides " << deviceHeld << " s the machine held the device thread up";
        BASS_StreamFree(h);
    }
    BASS_StreamFree(mix);
}

}  // namespace
