// Rings between two clocks (split readers on different devices, an input's
// push stream played on an output) over long simulated runs in decode mode:
// readers and writers move device-sized blocks whenever their own clock says
// so, in a tight loop with no waiting. After settling, no frame may be
// dropped or replaced by silence, the fill stays near its target, and a
// sine passes through without a discontinuity.
#include "audio_fixtures.h"
#include "drift.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using fixtures::Format;

namespace {

constexpr int kRate = 48000;
constexpr long kBlock = 256;  // a device period
constexpr double kFreq[2] = {1000.0, 1500.0};  // whole periods in a second at 48 kHz

double sineAt(int64_t frame, int ch) { return 0.5 * std::sin(2 * M_PI * kFreq[ch] * double(frame) / kRate); }

// Largest deviation of a sine run from the recurrence x[n+1] = 2cos(w) x[n] - x[n-1]
// (relative to its amplitude 0.5): a dropped, repeated or silenced frame shows
// as a jump of 0.1 or more, while a rate change of 0.5 % stays below 1e-3.
struct SineCheck {
    float prev[2][2] = {};
    long seen = 0;
    double worst = 0;
    void add(const float *data, long frames) {
        for (long i = 0; i < frames; ++i, ++seen)
            for (int c = 0; c < 2; ++c) {
                const float x = data[i * 2 + c];
                if (seen >= 2) {
                    const double w = 2 * M_PI * kFreq[c] / kRate;
                    const double r = double(x) - 2 * std::cos(w) * prev[c][1] + prev[c][0];
                    worst = std::max(worst, std::fabs(r) / 0.5);
                }
                prev[c][0] = prev[c][1];
                prev[c][1] = x;
            }
    }
};

// One side of a ring on its own clock: acts every kBlock frames of its rate.
struct Party {
    double ppm = 0;
    double next = 0;  // simulated seconds
    bool active = true;
    std::function<void()> act;
    void step() {
        act();
        next += double(kBlock) / (kRate * (1.0 + ppm * 1e-6));
    }
};

// Runs the parties in clock order until the simulated time; calls after()
// at every whole second.
void run(std::vector<Party *> parties, double until, const std::function<void(int)> &after = nullptr) {
    int second = 0;
    for (;;) {
        Party *p = nullptr;
        for (Party *q : parties)
            if (q->active && (!p || q->next < p->next)) p = q;
        if (!p || p->next >= until) break;
        while (p->next >= second + 1) {
            ++second;
            if (after) after(second);
        }
        p->step();
    }
}

vlt::RingStats stats(DWORD h) {
    vlt::RingStats s;
    EXPECT_TRUE(vlt::ringStats(h, s));
    return s;
}

// A split's source: a second of the sine, looped seamlessly.
void CALLBACK loopProc(HSYNC, DWORD channel, DWORD, void *) { BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE); }
HSTREAM loopedSine() {
    std::vector<float> v(size_t(kRate) * 2);
    for (long i = 0; i < kRate; ++i)
        for (int c = 0; c < 2; ++c) v[size_t(i) * 2 + c] = float(sineAt(i, c));
    static const std::string path = fixtures::write("drift-sine", Format::WavFloat, v, 2, kRate);
    HSTREAM f = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_NE(f, 0u);
    EXPECT_NE(BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelGetLength(f, BASS_POS_BYTE), loopProc,
                                  nullptr),
              0u);
    return f;
}

// A split reader pulled by a device: everything it delivers, checked.
struct Reader {
    HSTREAM h = 0;
    Party clock;
    SineCheck check;
    long shortReads = 0;
    bool checking = false;
    std::vector<float> buf = std::vector<float>(size_t(kBlock) * 2);
    Reader(HSTREAM handle, double ppm) : h(handle) {
        clock.ppm = ppm;
        clock.act = [this] {
            DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
            if (got != DWORD(buf.size() * 4)) ++shortReads;
            if (checking && got != DWORD(-1)) check.add(buf.data(), long(got / 8));
        };
    }
};

// Ten simulated minutes. The sanitizer trees, where the same run takes ten
// times as long, check two and a half for what they look for; the whole run
// is the plain tree's.
#ifndef VLT_DRIFT_RUN_SECONDS
#define VLT_DRIFT_RUN_SECONDS 600
#endif
constexpr double kSettle = 60;   // seconds
constexpr double kRun = VLT_DRIFT_RUN_SECONDS;

struct DriftCase {
    double leaderPpm, followerPpm;
};
void PrintTo(const DriftCase &c, std::ostream *os) { *os << c.leaderPpm << " ppm / " << c.followerPpm << " ppm"; }

class SplitDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(SplitDrift, ReadersOnDriftingClocksNeitherDropNorStarve) {
    const DriftCase dc = GetParam();
    HSTREAM src = loopedSine();
    Reader lead(BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr), dc.leaderPpm);
    Reader follow(BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr), dc.followerPpm);
    ASSERT_TRUE(lead.h && follow.h);
    // the first reader drives the source
    lead.clock.step();
    vlt::RingStats base;
    double minFill = 1e9, maxFill = -1e9;
    run({&lead.clock, &follow.clock}, kRun, [&](int second) {
        vlt::RingStats s = stats(follow.h);
        if (second == int(kSettle)) {
            base = s;
            lead.checking = follow.checking = true;
        }
        if (second > int(kSettle)) {
            minFill = std::min(minFill, s.fill);
            maxFill = std::max(maxFill, s.fill);
        }
    });
    vlt::RingStats end = stats(follow.h);
    EXPECT_TRUE(stats(lead.h).leader);
    EXPECT_FALSE(end.leader);
    EXPECT_EQ(lead.shortReads + follow.shortReads, 0);
    EXPECT_EQ(end.dropped, base.dropped) << "frames dropped after settling";
    EXPECT_EQ(end.takeovers, base.takeovers) << "the follower ran dry after settling";
    EXPECT_EQ(stats(lead.h).dropped, 0);
    // the fill holds near a target of a few blocks, far from both bounds
    EXPECT_GT(end.target, double(kBlock));
    EXPECT_LT(end.target, 8.0 * kBlock);
    EXPECT_GT(minFill, double(vlt::kHalfTaps + kBlock));
    EXPECT_LT(maxFill, 2 * end.target);
    // the follower consumes at the leader's rate as seen by its own clock
    const double expected = (1 + dc.leaderPpm * 1e-6) / (1 + dc.followerPpm * 1e-6);
    EXPECT_NEAR(end.ratio, expected, 50e-6);
    // both deliver the sine without a jump
    EXPECT_GT(follow.check.seen, long(kRate * (kRun - kSettle) * 0.99));
    EXPECT_LT(lead.check.worst, 1e-3);
    EXPECT_LT(follow.check.worst, 2e-3);
    for (HSTREAM h : {lead.h, follow.h, src}) BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SplitDrift,
                         ::testing::Values(DriftCase{300, -300}, DriftCase{-300, 300}, DriftCase{0, 1500}),
                         [](const ::testing::TestParamInfo<DriftCase> &i) {
                             auto f = [](double p) { return (p < 0 ? "minus" : "plus") + std::to_string(int(std::fabs(p))); };
                             return "leader_" + f(i.param.leaderPpm) + "_follower_" + f(i.param.followerPpm);
                         });

TEST(SplitDrift, AReaderThatStopsCostsNoMemoryAndHarmsNoOther) {
    HSTREAM src = loopedSine();
    Reader a(BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr), 200);
    Reader b(BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr), -250);
    Reader c(BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr), 100);
    ASSERT_TRUE(a.h && b.h && c.h);
    a.clock.step();
    run({&a.clock, &b.clock, &c.clock}, 60);
    const vlt::RingStats b0 = stats(b.h), c0 = stats(c.h);
    b.checking = c.checking = true;
    // the leader's device stops; the others carry on without a gap
    a.clock.active = false;
    run({&a.clock, &b.clock, &c.clock}, 240);
    EXPECT_EQ(b.shortReads + c.shortReads, 0);
    EXPECT_LT(b.check.worst, 2e-3);
    EXPECT_LT(c.check.worst, 2e-3);
    EXPECT_EQ(stats(b.h).dropped, b0.dropped);
    EXPECT_EQ(stats(c.h).dropped, c0.dropped);
    EXPECT_EQ(stats(b.h).leader + stats(c.h).leader, 1) << "one of them drives the source now";
    // the stopped reader is held within the ring's bound
    vlt::RingStats sa = stats(a.h);
    EXPECT_FALSE(sa.leader);
    EXPECT_LE(sa.fill, kRate / 2.0 + 1);
    // back again, it resumes near its target instead of half a second late
    a.clock.active = true;
    a.clock.next = b.clock.next;
    a.clock.step();
    sa = stats(a.h);
    EXPECT_GT(sa.dropped, 0);
    EXPECT_LT(sa.fill, 8.0 * kBlock);
    for (HSTREAM h : {a.h, b.h, c.h, src}) BASS_StreamFree(h);
}

// An input's push stream played on an output with another clock.
class PushDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(PushDrift, FedOnOneClockPulledOnAnother) {
    const DriftCase dc = GetParam();  // leader = the writer (input), follower = the reader (output)
    HSTREAM p = BASS_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(p, 0u);
    int64_t written = 0;
    std::vector<float> in(size_t(kBlock) * 2);
    Party writer;
    writer.ppm = dc.leaderPpm;
    writer.act = [&] {
        for (long i = 0; i < kBlock; ++i, ++written)
            for (int c = 0; c < 2; ++c) in[size_t(i) * 2 + c] = float(sineAt(written, c));
        BASS_StreamPutData(p, in.data(), DWORD(in.size() * 4));
    };
    Reader reader(p, dc.followerPpm);
    writer.step();
    vlt::RingStats base;
    double minFill = 1e9, maxFill = -1e9;
    long shortBefore = 0;
    run({&writer, &reader.clock}, kRun, [&](int second) {
        vlt::RingStats s = stats(p);
        if (second == int(kSettle)) {
            base = s;
            shortBefore = reader.shortReads;
            reader.checking = true;
        }
        if (second > int(kSettle)) {
            minFill = std::min(minFill, s.fill);
            maxFill = std::max(maxFill, s.fill);
        }
    });
    vlt::RingStats end = stats(p);
    EXPECT_EQ(end.dropped, 0);
    EXPECT_EQ(end.silence, base.silence) << "ran dry after settling";
    EXPECT_EQ(reader.shortReads, shortBefore);
    EXPECT_GT(minFill, double(vlt::kHalfTaps));
    EXPECT_LT(maxFill, 2 * end.target);
    EXPECT_LT(end.target, 8.0 * kBlock);
    const double expected = (1 + dc.leaderPpm * 1e-6) / (1 + dc.followerPpm * 1e-6);
    EXPECT_NEAR(end.ratio, expected, 50e-6);
    EXPECT_GT(reader.check.seen, long(kRate * (kRun - kSettle) * 0.99));
    EXPECT_LT(reader.check.worst, 2e-3);
    BASS_StreamFree(p);
}

INSTANTIATE_TEST_SUITE_P(Clocks, PushDrift, ::testing::Values(DriftCase{300, -300}, DriftCase{-300, 300}),
                         [](const ::testing::TestParamInfo<DriftCase> &i) {
                             return std::string(i.param.leaderPpm > 0 ? "input_fast" : "input_slow");
                         });

TEST(PushDrift, AReaderThatStopsLeavesABoundedRing) {
    HSTREAM p = BASS_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    std::vector<float> in(size_t(kBlock) * 2, 0.25f);
    DWORD queued = 0;
    for (int i = 0; i < 3 * kRate / kBlock; ++i) queued = BASS_StreamPutData(p, in.data(), DWORD(in.size() * 4));
    EXPECT_EQ(queued, DWORD(kRate * 8));
    vlt::RingStats s = stats(p);
    EXPECT_EQ(s.fill, double(kRate));
    EXPECT_EQ(s.dropped, 3 * kRate / kBlock * kBlock - kRate);
    BASS_StreamFree(p);
}

}  // namespace
