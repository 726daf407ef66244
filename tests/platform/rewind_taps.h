// What the device tests on file taps share: ramps written as files and
// found again in what a tap recorded, the trigger latency a device reports,
// the fixture that writes the private ALSA configuration of their taps (a
// deep one in memory, one behind ALSA's rate converter that keeps nothing,
// and a modelled card, judged by what it played, that keeps nothing either),
// and the one that runs the device threads in simulated time.
#pragma once

#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "device.h"
#include "reader.h"
#include "sim_clock.h"
#include "vltaudio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rewindtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr int kRate = 48000;
// What the deep PCM played since it was last cleared (at each test's start,
// and where a test clears it), up to 64 MB.
inline std::unique_ptr<alsacfg::MemTap> tap;
// What the PCM behind ALSA's rate plugin at the device's own rate played: it
// cannot take back what it was given, so the device keeps a short buffer
// on it, and paces itself (up to 16 MB).
inline std::unique_ptr<alsacfg::MemTap> shortTap;

struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    static void CALLBACK proc(int, const char *message, void *user) {
        auto *l = static_cast<Log *>(user);
        std::lock_guard<std::mutex> g(l->m);
        l->lines.emplace_back(message);
    }
    size_t count(const std::string &needle) {
        std::lock_guard<std::mutex> g(m);
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string &s) { return s.find(needle) != std::string::npos; }));
    }
};

// Frame k of a ramp: (k + 1) / 8192, exact in float; on one side only.
inline float ramp(long k) { return float(k + 1) / 8192.0f; }
inline std::string rampFile(const std::string &name, long frames, int side) {
    std::vector<float> v(size_t(frames) * 2, 0.0f);
    for (long k = 0; k < frames; ++k) v[size_t(k) * 2 + size_t(side)] = ramp(k);
    return fixtures::write(name, fixtures::Format::WavFloat, v, 2, kRate);
}

// Where the ramp starts on that side of the tap of chans channels (-1:
// nowhere), and whether it is there whole, in order, exactly once, with
// nothing else.
struct Found {
    long start = -1;
    bool exact = false;
    std::string wrong;  // the first frame that is not as expected
};
inline Found findRamp(const std::vector<float> &t, int chans, int side, long frames) {
    Found f;
    const long n = long(t.size() / size_t(chans));
    for (long i = 0; i < n; ++i)
        if (t[size_t(i) * size_t(chans) + size_t(side)] != 0.0f) {
            f.start = i;
            break;
        }
    if (f.start < 0 || f.start + frames > n) return f;
    f.exact = true;
    for (long i = 0; i < n && f.exact; ++i) {
        const float want = i >= f.start && i < f.start + frames ? ramp(i - f.start) : 0.0f;
        const float got = t[size_t(i) * size_t(chans) + size_t(side)];
        f.exact = got == want;
        if (!f.exact)
            f.wrong = "frame " + std::to_string(i - f.start) + " of the stream: " + std::to_string(got * 8192.0f) +
                      " / 8192 instead of " + std::to_string(want * 8192.0f) + " / 8192";
    }
    return f;
}

// The runs of sound on that side of the tap, each of which should be a
// whole ramp of frames: where each starts, and the first frame that is not
// as expected (a gap splits a ramp in two, a frame heard twice repeats a value).
struct RampRun {
    long start = 0;
    std::string wrong;  // empty: exact
};
inline std::vector<RampRun> rampRuns(const std::vector<float> &t, int chans, int side, long frames) {
    std::vector<RampRun> runs;
    const long n = long(t.size() / size_t(chans));
    auto at = [&](long i) { return t[size_t(i) * size_t(chans) + size_t(side)]; };
    for (long i = 0; i < n;) {
        if (at(i) == 0.0f) {
            ++i;
            continue;
        }
        RampRun r;
        r.start = i;
        long k = 0;
        for (; i < n && at(i) != 0.0f; ++i, ++k)
            if (r.wrong.empty() && (k >= frames || at(i) != ramp(k)))
                r.wrong = "frame " + std::to_string(k) + ": " + std::to_string(at(i) * 8192.0f) + " / 8192";
        if (r.wrong.empty() && k != frames) r.wrong = "a run of " + std::to_string(k) + " frames";
        runs.push_back(r);
    }
    return runs;
}

// Frames from t0 (device clock) until the first sound the device handed
// over is heard, waiting for it in simulated time (-1: not in 2 s).
inline long probedLatencyFrames(simclock::SimClock &sim, DWORD dev, vlt::DeviceClock::time_point t0) {
    Clock::time_point handed;
    long offset = 0;
    if (!sim.waitFor([&] { return vlt::firstSoundProbe(dev, handed, offset); }, 2s)) return -1;
    return long(std::llround(std::chrono::duration<double>(handed - t0).count() * kRate)) + offset + vlt::firstSoundQueued(dev);
}

class DeviceRewind : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tap = std::make_unique<alsacfg::MemTap>(64L << 20);
        alsacfg::Pcm deep{"deep", "Deep tap", "", ""};
        deep.tapFd = tap->fd();
        shortTap = std::make_unique<alsacfg::MemTap>(16L << 20);
        alsacfg::Pcm shortPcm{"shorttap", "Short tap", "", "", 0, kRate};
        shortPcm.tapFd = shortTap->fd();
        alsacfg::write({deep, {"norewind", "Converted tap", "", "", 0, 44100}, {"card", "Card tap", "", ""}, shortPcm});
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
        BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    }
    static void TearDownTestSuite() {
        tap.reset();
        shortTap.reset();
    }
};

// The device threads on a simulated clock (sim_clock.h) driven by the
// test's thread: what they do takes no time, and the time is the test's to
// move. The file streams' reader threads keep wall time: the clock stands
// still until they have caught up.
class DeviceInSimulatedTime : public DeviceRewind {
protected:
    void SetUp() override {
        tap->clear();  // each test reads only what its own devices played
        shortTap->clear();
        clock_.emplace(vlt::readersSettled);
    }
    void TearDown() override {
        // what a failed test left open
        sim().apart([] {
            while (BASS_Free()) {
            }
        });
        EXPECT_EQ(sim().stuck(), 0) << "the simulated clock stood still for the hang limit";
        clock_.reset();
    }
    simclock::SimClock &sim() { return **clock_; }
    // Closes the calling thread's device: its thread is joined, so this
    // thread stands apart from the clock meanwhile.
    void closeDevice() {
        BOOL ok = FALSE;
        sim().apart([&] { ok = BASS_Free(); });
        EXPECT_TRUE(ok);
    }

private:
    std::optional<simclock::InPlace> clock_;
};

}  // namespace rewindtest
