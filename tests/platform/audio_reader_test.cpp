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
#include "hang_limit.h"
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
    ~SlowOff() {
        vlt::holdSlowFileForTests(false);
        vlt::setSlowFileForTests("", 0ms, 0ms);
    }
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
    std::chrono::milliseconds perCall;  // each read and seek of the slow file waits so long
    int seeks;        // the GUI thread seeks the slow voice this often meanwhile
    bool shortLoop;   // the slow voice loops over 0.1 s, cached as a whole
    bool mustRunDry;  // the slow voice must have been silent for a while
};

class ReadAheadOnDevice : public ::testing::TestWithParam<Scenario> {
protected:
    static void SetUpTestSuite() {
        // in memory: writeback of a disk file can keep the device thread in
        // its write for a long while on a busy machine, a wait the kernel
        // does not count as holding it up. The device plays by the wall
        // clock here: 256 MB hold minutes of it.
        tap = new alsacfg::MemTap(256L << 20);
        alsacfg::Pcm pcm{"readerTap", "Reader tap", "", ""};
        pcm.tapFd = tap->fd();
        alsacfg::write({pcm});
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
        BASS_Init(0, 44100, 0, nullptr, nullptr);
        const auto seconds = 30L * kRate;
        tone = fixtures::write("tonevoice", Format::WavFloat, constant(seconds, 0.25f, 0.0f), 2, kRate);
        late = fixtures::write("slowvoice", Format::WavFloat, constant(seconds, 0.0f, 0.5f), 2, kRate);
    }
    static void TearDownTestSuite() {
        delete tap;
        tap = nullptr;
    }
    static alsacfg::MemTap *tap;
    static std::string tone, late;
};
alsacfg::MemTap *ReadAheadOnDevice::tap = nullptr;
std::string ReadAheadOnDevice::tone, ReadAheadOnDevice::late;

// One voice (a file in a mixer that plays on the device) sounds on the left,
// the other (a file straight on the device) on the right while its file is
// slowed, and then held until the test lets go of it. The device thread
// must go on writing while the file is held, the first voice must never
// miss a frame, and the second must sound again afterwards.
TEST_P(ReadAheadOnDevice, DeviceKeepsItsDeadlinesWhileAFileIsSlow) {
    const Scenario sc = GetParam();
    SlowOff off;
    const int dev = alsacfg::outputNumber("readerTap");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_SetDevice(DWORD(dev)));
    const long tapFrom = tap->size();
    const long frameBytes = kDevChans * 4;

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
    // both sound
    ASSERT_TRUE(hang::waitUntil(
        [&] {
            const std::vector<float> t = tap->floats(tapFrom - tapFrom % frameBytes);
            return t.size() >= size_t(kDevChans) && t[t.size() - kDevChans] == 0.25f && t[t.size() - kDevChans + 1] == 0.5f;
        },
        10ms));

    // The file turns slow, then stalls for as long as the test holds it
    // (seeks of it on the GUI thread wait for it meanwhile): the device
    // writes another second while it is held, the late voice runs dry
    // where it must, and a short loop plays on from what it cached.
    const auto before0 = Clock::now();
    const long sizeFrom = tap->size();
    vlt::setSlowFileForTests("slowvoice", sc.perCall, 0ms);
    vlt::holdSlowFileForTests(true);
    std::thread gui([&] {
        for (int i = 0; i < sc.seeks; ++i)
            EXPECT_TRUE(BASS_ChannelSetPosition(b, QWORD(i + 2) * kRate * 8, BASS_POS_BYTE));
    });
    EXPECT_TRUE(hang::waitUntil(
        [&] {
            return tap->size() - sizeFrom >= kRate * frameBytes && (!sc.mustRunDry || stats(b).underruns > 0) &&
                   (!sc.shortLoop || loop.wraps.load() >= 8);
        },
        10ms))
        << "the device stopped while the file was held";
    const auto dry = stats(b);
    // Once the file is quick again the late voice sounds again: the wait
    // ends when it has sounded for a quarter second.
    const long quickAt = tap->size() / frameBytes * frameBytes;
    vlt::holdSlowFileForTests(false);
    vlt::setSlowFileForTests("", 0ms, 0ms);
    gui.join();
    EXPECT_TRUE(hang::waitUntil(
        [&] {
            const std::vector<float> since = tap->floats(quickAt);
            long sounding = 0;
            for (long f = long(since.size()) / kDevChans - 1; f >= 0 && since[size_t(f) * kDevChans + 1] == 0.5f; --f)
                ++sounding;
            return sounding > kRate / 4;
        },
        20ms))
        << "the late voice did not sound again";
    const double written = double(tap->size() - sizeFrom) / frameBytes / kRate;
    const double elapsedAtMost = std::chrono::duration<double>(Clock::now() - before0).count();

    // the late voice stops at a block boundary; what it played is in the
    // tap. Every frame in the tap before the pause was mixed before it; the
    // block the device thread was making meanwhile is over once the tap has
    // grown by a tenth of a second more.
    const long pausedAt = tap->size();
    ASSERT_TRUE(BASS_ChannelPause(b)) << BASS_ErrorGetCode();
    EXPECT_TRUE(hang::waitUntil([&] { return tap->size() - pausedAt > kRate / 10 * frameBytes; }));
    const QWORD posB = BASS_ChannelGetPosition(b, BASS_POS_BYTE);
    const auto after = stats(b);
    const auto toneStats = stats(a);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_SetDevice(0));
    BASS_StreamFree(a);

    std::printf("%.3f s written in %.3f s at most; late voice: %lld underruns, %lld frames missed\n", written, elapsedAtMost,
                (long long)after.underruns, (long long)after.missedFrames);
    // a device thread held up writes less, never more
    EXPECT_LT(written, elapsedAtMost + 0.15) << "seconds written against seconds passed";

    const long tapStart = tapFrom - tapFrom % frameBytes;
    const std::vector<float> t = tap->floats(tapStart);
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
    ::testing::Values(Scenario{"SlowReadsAndAStall", 200ms, 0, false, true},
                      Scenario{"SeeksWhileTheFileIsSlow", 300ms, 2, false, true},
                      Scenario{"ShortLoopWhileTheFileStalls", 0ms, 0, true, false}),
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
    // it plays half a second from there
    const QWORD halfASecondOn = QWORD(20) * kRate * 8 + QWORD(kRate / 2) * 8;
    EXPECT_TRUE(hang::waitUntil([&] { return BASS_ChannelGetPosition(b, BASS_POS_BYTE) > halfASecondOn; }, 10ms));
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
    // counted against the seconds the voices played
    auto played = [&v] {
        double seconds = 0;
        for (HSTREAM h : v) seconds += double(BASS_ChannelGetPosition(h, BASS_POS_BYTE)) / 8 / kRate;
        return seconds;
    };
    EXPECT_TRUE(hang::waitUntil([&] { return played() >= voices * 0.5; }, 10ms));
    const double played0 = played();
    const uint64_t w0 = vlt::readerWakes();
    // two seconds of each
    EXPECT_TRUE(hang::waitUntil([&] { return played() >= played0 + voices * 2.0; }, 10ms));
    const uint64_t wakes = vlt::readerWakes() - w0;
    const double perFileSecond = double(wakes) / (played() - played0);
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_SetDevice(0));
    std::printf("%d voices woke the readers %.2f times a second of a file played\n", voices, perFileSecond);
    EXPECT_LE(perFileSecond, 4.0) << "more than one wake a quarter second per file";
    for (HSTREAM h : v) {
        EXPECT_EQ(stats(h).underruns, 0);
        BASS_StreamFree(h);
    }
    BASS_StreamFree(mix);
}

}  // namespace
