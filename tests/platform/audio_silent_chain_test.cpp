// The program's chain while nothing in it can sound, pulled in decode mode
// by two simulated devices: its silence is passed over instead of being
// resampled, interpolated, mixed and metered, and a source started after it
// sounds as it would have had every zero been computed.
#include "audio_fixtures.h"
#include "internal.h"
#include "mixing_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mixing;

constexpr int kHwRate = 44100;
constexpr long kPeriod = 128;

enum class Src { Absent, Paused, Stopped };

struct ChainRun {
    std::vector<float> out[2];  // each output from its first frame
    uint64_t silentWork = 0;    // signal work done over the second half of the silence
    QWORD hwPos[2][3] = {};     // out, leveled and mixer stream of each output at the end
    QWORD srcPos = 0;
};

void CALLBACK playProc(HSYNC, DWORD, DWORD, void *user) { BASS_ChannelPlay(DWORD(uintptr_t(user)), FALSE); }

// Player -> virtual output at 96 kHz -> a split to each of two hardware
// outputs at 44.1 kHz; the player cannot sound for silentSecs, then starts.
ChainRun runChain(const std::string &path, Src how, bool shortcuts, double silentSecs, double secondClock) {
    vlt::setSilenceShortcuts(shortcuts);
    ChainRun r;
    HSTREAM vm = BASS_Mixer_StreamCreate(96000, 2, kChain), vl = BASS_Mixer_StreamCreate(96000, 2, kChain),
            vo = BASS_Mixer_StreamCreate(96000, 2, kChain);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vl, vm, kChainJoin));
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vo, vl, kChainJoin));
    HSTREAM hm[2], hl[2], ho[2], split[2];
    for (int k = 0; k < 2; ++k) {
        hm[k] = BASS_Mixer_StreamCreate(kHwRate, 2, kChain);
        hl[k] = BASS_Mixer_StreamCreate(kHwRate, 2, kChain);
        ho[k] = BASS_Mixer_StreamCreate(kHwRate, 2, kChain);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hl[k], hm[k], kChainJoin));
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(ho[k], hl[k], kChainJoin));
        split[k] = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm[k], split[k], kChainJoin));
    }
    const std::vector<HSTREAM> chain = {vm, vl, vo, hm[0], hl[0], ho[0], split[0], hm[1], hl[1], ho[1], split[1]};
    auto work = [&] {
        uint64_t w = 0;
        for (HSTREAM h : chain) w += vlt::workFrames(h);
        return w;
    };
    HSTREAM src = openFile(path, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (how != Src::Absent) {
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, src, kPlayerJoin));
        EXPECT_TRUE(how == Src::Paused ? BASS_ChannelPause(src) : BASS_ChannelStop(src));
        // started at a frame of the virtual output, however far the outputs
        // have read ahead of it
        EXPECT_NE(BASS_ChannelSetSync(vm, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(silentSecs * 96000) * 8, playProc,
                                      reinterpret_cast<void *>(uintptr_t(src))),
                  0u);
    }

    double at[2] = {0, 0};  // each device's clock, in seconds
    auto runUntil = [&](double until) {
        for (;;) {
            const int k = at[1] < at[0] ? 1 : 0;
            if (at[k] >= until) return;
            std::vector<float> buf = pull(ho[k], kPeriod, 2, kPeriod);
            r.out[k].insert(r.out[k].end(), buf.begin(), buf.end());
            at[k] += double(kPeriod) / (kHwRate * (k == 1 ? secondClock : 1.0));
        }
    };
    runUntil(silentSecs / 2);
    const uint64_t w0 = work();
    runUntil(silentSecs - 0.1);
    r.silentWork = work() - w0;
    runUntil(silentSecs);
    if (how == Src::Absent) {
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, src, kPlayerJoin));
    }
    runUntil(silentSecs + 1.0);
    for (int k = 0; k < 2; ++k) {
        const HSTREAM hw[3] = {ho[k], hl[k], hm[k]};
        for (int i = 0; i < 3; ++i) r.hwPos[k][i] = BASS_ChannelGetPosition(hw[i], BASS_POS_BYTE);
    }
    r.srcPos = BASS_ChannelGetPosition(src, BASS_POS_BYTE);
    for (HSTREAM h : chain) BASS_StreamFree(h);
    BASS_StreamFree(src);
    vlt::setSilenceShortcuts(true);
    return r;
}

long firstSound(const std::vector<float> &v) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) return long(i / 2);
    return -1;
}

// Started at the same frame of the virtual output as on the long way, a
// source sounds from the same output frame. What differs after that: a
// resampler that passed over silence counts its skipped periods exactly,
// while libsoxr steps through them with its fixed-point phase, about 1e-8
// of a frame off per period (a sub-sample shift, below 1e-5 here); and the
// split that follows the other device's clock sees the leader read its ring
// a few frames earlier or later, so its drift loop takes its own, equally
// gentle, path within the loop's bound (a fraction of a frame).
TEST(SilentChain, PassesOverSilenceAndASourceStartedAfterItSoundsAsWithout) {
    struct Row {
        const char *what;
        Src how;
        double secondClock;  // speed of the second device's clock against the first's
        float within;        // largest difference from the long way
    };
    const Row rows[] = {{"a paused source, one clock", Src::Paused, 1.0, 1e-5f},
                        {"a paused source, drifting clocks", Src::Paused, 1.003, 2e-2f},
                        {"a stopped source, drifting clocks", Src::Stopped, 1.003, 2e-2f},
                        {"no source, drifting clocks", Src::Absent, 1.003, -1}};
    const std::string path = fixtures::write("silent-chain", fixtures::Format::WavFloat,
                                             fixtures::signal(kHwRate * 2, 2, kHwRate), 2, kHwRate);
    const double silentSecs = 4.0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const ChainRun fast = runChain(path, row.how, true, silentSecs, row.secondClock);
        const ChainRun slow = runChain(path, row.how, false, silentSecs, row.secondClock);
        EXPECT_GT(slow.silentWork, 0u) << "the long way computes the silence";
        EXPECT_EQ(fast.silentWork, 0u) << "signal work done on silence";
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "first output" : "second output");
            for (int i = 0; i < 3; ++i) EXPECT_EQ(fast.hwPos[k][i], slow.hwPos[k][i]) << "stream " << i;
            ASSERT_EQ(fast.out[k].size(), slow.out[k].size());
            const long start = firstSound(slow.out[k]);
            ASSERT_GT(start, long(silentSecs * kHwRate) - 1000) << "the source sounded before it started";
            if (row.within < 0) {
                // added between two pulls: where it lands in the virtual
                // output depends on how far that was read ahead, which
                // differs by a few frames at 96 kHz
                EXPECT_NEAR(double(firstSound(fast.out[k])), double(start), 1.0);
                continue;
            }
            EXPECT_EQ(fast.srcPos, slow.srcPos);
            EXPECT_EQ(firstSound(fast.out[k]), start);
            float worst = 0;
            for (size_t i = 0; i < slow.out[k].size(); ++i)
                worst = std::max(worst, std::fabs(fast.out[k][i] - slow.out[k][i]));
            EXPECT_LE(worst, row.within) << "differs from the long way";
        }
    }
}

}  // namespace
