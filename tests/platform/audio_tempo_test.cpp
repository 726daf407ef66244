// Tempo streams while they play: tempo 0 is the source sample for sample,
// also after the tempo was changed and set back, and a change in either
// direction continues the sound without a gap or a jump; a slide ends within
// the range a set allows.
#include "audio_fixtures.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr DWORD kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

const std::string &sinePath() {
    static std::string path;
    if (path.empty()) {
        std::vector<float> v(size_t(kRate) * 30 * 2);
        for (size_t i = 0; i < v.size() / 2; ++i) {
            v[2 * i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
            v[2 * i + 1] = float(0.4 * std::sin(2 * M_PI * 660.0 * double(i) / kRate));
        }
        path = fixtures::write("tempo_sine", fixtures::Format::WavFloat, v, 2, kRate);
    }
    return path;
}

// Source frames [from, from + frames) read by a second stream of the file.
std::vector<float> sourceAt(int64_t from, long frames) {
    HSTREAM s = BASS_StreamCreateFile(FALSE, sinePath().c_str(), 0, 0, kDecodeFloat);
    BASS_ChannelSetPosition(s, QWORD(from) * 8, BASS_POS_BYTE);
    std::vector<float> v(size_t(frames) * 2);
    BASS_ChannelGetData(s, v.data(), DWORD(v.size() * 4));
    BASS_StreamFree(s);
    return v;
}

struct Played {
    std::vector<float> out;
    double maxStep = 0;    // largest change between neighbouring samples of one side
    long longestQuiet = 0; // longest run of frames near zero on the left side
};

// Plays the tempo stream in 10 ms blocks, setting the tempo of each phase
// at its first block.
Played play(HSTREAM t, const std::vector<std::pair<int, float>> &phases, int blocks) {
    Played p;
    std::vector<float> block(441 * 2);
    size_t next = 0;
    long quiet = 0;
    for (int b = 0; b < blocks; ++b) {
        if (next < phases.size() && phases[next].first == b) BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, phases[next++].second);
        DWORD got = BASS_ChannelGetData(t, block.data(), DWORD(block.size() * 4));
        EXPECT_EQ(got, DWORD(block.size() * 4)) << "block " << b;
        p.out.insert(p.out.end(), block.begin(), block.end());
    }
    for (size_t i = 2; i < p.out.size(); ++i) p.maxStep = std::max(p.maxStep, double(std::fabs(p.out[i] - p.out[i - 2])));
    for (size_t i = 0; i < p.out.size(); i += 2) {
        quiet = std::fabs(p.out[i]) < 1e-3f ? quiet + 1 : 0;
        p.longestQuiet = std::max(p.longestQuiet, quiet);
    }
    return p;
}

// A 440 Hz sine at 0.5 moves at most 0.0314 a sample; a stretched one at a
// faster tempo keeps its pitch and so its slope.
constexpr double kSmoothStep = 0.045;

TEST(TempoWhilePlaying, ChangesContinueWithoutAGapAndTempoZeroIsTheSourceAgain) {
    HSTREAM src = BASS_StreamCreateFile(FALSE, sinePath().c_str(), 0, 0, kDecodeFloat);
    HSTREAM t = BASS_FX_TempoCreate(src, kDecodeFloat | BASS_FX_FREESOURCE);
    ASSERT_NE(t, 0u);
    const struct {
        const char *what;
        std::vector<std::pair<int, float>> phases;
    } cases[] = {
        {"up and back", {{100, 20.0f}, {200, 0.0f}}},
        {"down and back", {{100, -25.0f}, {200, 0.0f}}},
        {"two changes, then back", {{100, 10.0f}, {150, -10.0f}, {200, 0.0f}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(BASS_ChannelSetPosition(t, 0, BASS_POS_BYTE));
        const Played p = play(t, c.phases, 300);
        EXPECT_LT(p.maxStep, kSmoothStep);
        EXPECT_LT(p.longestQuiet, 3);
        // some time after the return to 0, the output is the source again
        const int64_t pos = int64_t(BASS_ChannelGetPosition(t, BASS_POS_BYTE) / 8);
        std::vector<float> block(441 * 2);
        ASSERT_EQ(BASS_ChannelGetData(t, block.data(), DWORD(block.size() * 4)), DWORD(block.size() * 4));
        EXPECT_EQ(block, sourceAt(pos, 441));
    }
    BASS_StreamFree(t);
}

// The first blocks at tempo 0, before any change, are the file itself, and
// cost about what reading the file costs.
TEST(TempoWhilePlaying, TempoZeroPassesTheSourceThroughAtTheSourcesCost) {
    HSTREAM src = BASS_StreamCreateFile(FALSE, sinePath().c_str(), 0, 0, kDecodeFloat);
    HSTREAM t = BASS_FX_TempoCreate(src, kDecodeFloat | BASS_FX_FREESOURCE);
    HSTREAM plain = BASS_StreamCreateFile(FALSE, sinePath().c_str(), 0, 0, kDecodeFloat);
    std::vector<float> a(4410 * 2), b(4410 * 2);
    using Clock = std::chrono::steady_clock;
    // per-block times, compared by their medians: a shared machine's stalls
    // land in a few blocks and must not decide the comparison
    std::vector<double> inTempo, alone;
    for (int i = 0; i < 200; ++i) {
        auto t0 = Clock::now();
        BASS_ChannelGetData(t, a.data(), DWORD(a.size() * 4));
        auto t1 = Clock::now();
        BASS_ChannelGetData(plain, b.data(), DWORD(b.size() * 4));
        auto t2 = Clock::now();
        inTempo.push_back(std::chrono::duration<double>(t1 - t0).count());
        alone.push_back(std::chrono::duration<double>(t2 - t1).count());
        ASSERT_EQ(a, b) << "block " << i;
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // the time stretcher would cost several times the file read
    EXPECT_LT(median(inTempo), 2.5 * median(alone) + 10e-6);
    BASS_StreamFree(t);
    BASS_StreamFree(plain);
}

// A slide's target is held to the range a set allows (-95..5000 %): a slide
// to -100 % or beyond would stop the stream's clock or run it backwards.
TEST(TempoWhilePlaying, ASlideEndsWithinTheRangeASetAllows) {
    HSTREAM src = BASS_StreamCreateFile(FALSE, sinePath().c_str(), 0, 0, kDecodeFloat);
    HSTREAM t = BASS_FX_TempoCreate(src, kDecodeFloat | BASS_FX_FREESOURCE);
    ASSERT_NE(t, 0u);
    const struct {
        float to, held;
    } cases[] = {{-100.0f, -95.0f}, {-250.0f, -95.0f}, {1e6f, 5000.0f}};
    std::vector<float> block(441 * 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slid to " << c.to);
        ASSERT_TRUE(BASS_ChannelSetPosition(t, 0, BASS_POS_BYTE));
        ASSERT_TRUE(BASS_ChannelSlideAttribute(t, BASS_ATTRIB_TEMPO, c.to, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        float now = 0;
        ASSERT_TRUE(BASS_ChannelGetAttribute(t, BASS_ATTRIB_TEMPO, &now));
        EXPECT_EQ(now, c.held);
        EXPECT_FLOAT_EQ(BASS_FX_TempoGetRateRatio(t), 1 + c.held / 100);
        for (int b = 0; b < 20; ++b) {
            ASSERT_EQ(BASS_ChannelGetData(t, block.data(), DWORD(block.size() * 4)), DWORD(block.size() * 4)) << "block " << b;
            for (float x : block) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 1.0f) << "block " << b;
        }
    }
    BASS_StreamFree(t);
}

}  // namespace
