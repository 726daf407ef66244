// The device thread's own mixing, which every stream played on a device goes
// through, on the deep buffer and on the short one: levels and sides under
// volume and pan, a downmix to one speaker, a volume change ramped, a paused
// stream silent, the short buffer's fill after rest and its late wakes
// counted once, a resampled stream heard from its first frame. The device
// threads run in simulated time; what they wrote is
// read back from the taps.
#include "rewind_taps.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace rewindtest;

using DeviceMixing = DeviceInSimulatedTime;

// The deep buffer (it takes back what it queued) and the short one, whose
// rate plugin takes 32-bit integers, not floats.
struct Pcm {
    const char *name;
    alsacfg::MemTap *tap;
    bool s32;
};
std::vector<Pcm> bothBuffers() { return {{"deep", tap.get(), false}, {"shorttap", shortTap.get(), true}}; }

// A file stream on the selected device that plays the same value on each
// of its channels for `frames`.
HSTREAM constant(int chans, DWORD flags, const std::vector<float> &values, long frames) {
    std::vector<float> data(size_t(frames) * size_t(chans));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c) data[size_t(i) * size_t(chans) + size_t(c)] = values[size_t(c)];
    std::string name = "constant-" + std::to_string(chans) + "-" + std::to_string(frames);
    for (float v : values) name += "-" + std::to_string(int(std::lround(v * 1000)));
    const std::string path = fixtures::write(name, fixtures::Format::WavFloat, data, chans, kRate);
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT | flags);
}

int speakers() {
    BASS_INFO bi{};
    return BASS_GetInfo(&bi) ? int(bi.speakers) : 0;
}

// The frames of a tap from byte `from` on, chans values each.
std::vector<std::vector<float>> frames(const alsacfg::MemTap &t, long from, int chans, bool s32) {
    std::vector<float> v = t.floats(from);
    if (s32)
        for (float &x : v) {
            int32_t k;
            std::memcpy(&k, &x, sizeof k);
            x = float(double(k) / 2147483648.0);
        }
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i + size_t(chans) <= v.size(); i += size_t(chans)) out.emplace_back(v.begin() + long(i), v.begin() + long(i) + chans);
    return out;
}

bool silent(const std::vector<float> &f) {
    for (float x : f)
        if (x != 0.0f) return false;
    return true;
}

// Every frame a stream sounds in lands at its speakers with its volume and
// pan: a stereo stream's sides keep their places, pan lowers the far side
// only, a mono stream is spread over the pair by pan, and a stream mixed
// down to one speaker is the mean of its channels.
TEST_F(DeviceMixing, LevelsAndSidesOnTheTap) {
    struct Row {
        const char *what;
        int chans;
        DWORD speaker;
        std::vector<float> values;
        float vol, pan;
        std::vector<float> want;  // the first slots of each frame; the rest silent
    };
    const Row rows[] = {
        {"stereo, volume", 2, 0, {0.2f, 0.6f}, 0.5f, 0.0f, {0.1f, 0.3f}},
        {"stereo, panned left", 2, 0, {0.2f, 0.6f}, 1.0f, -0.5f, {0.2f, 0.3f}},
        {"stereo, panned right", 2, 0, {0.2f, 0.6f}, 1.0f, 0.5f, {0.1f, 0.6f}},
        {"mono, panned right", 1, 0, {0.4f}, 1.0f, 0.5f, {0.2f, 0.4f}},
        {"mono, panned left, volume", 1, 0, {0.4f}, 0.5f, -0.5f, {0.2f, 0.1f}},
        {"stereo mixed down to the front left", 2, BASS_SPEAKER_FRONTLEFT, {0.2f, 0.6f}, 1.0f, 0.0f, {0.4f, 0.0f}},
        {"stereo mixed down to the front right, volume", 2, BASS_SPEAKER_FRONTRIGHT, {0.2f, 0.6f}, 0.5f, 0.0f, {0.0f, 0.2f}},
    };
    for (const Pcm &pcm : bothBuffers()) {
        SCOPED_TRACE(pcm.name);
        const int dev = alsacfg::outputNumber(pcm.name);
        ASSERT_GE(dev, 2);
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        const int chans = speakers();
        ASSERT_GE(chans, 2);
        // the rate plugin works in 16 bits
        const float tolerance = pcm.s32 ? 1.0f / 16384 : 0.0f;
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            const long from = pcm.tap->size();
            HSTREAM s = constant(row.chans, row.speaker, row.values, kRate);
            ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
            ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, row.vol));
            ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_PAN, row.pan));
            ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
            sim().sleepFor(100ms);
            ASSERT_TRUE(BASS_StreamFree(s));
            sim().sleepFor(50ms);
            long sounding = 0, wrong = 0;
            std::string first;
            for (const auto &f : frames(*pcm.tap, from, chans, pcm.s32)) {
                if (silent(f)) continue;
                ++sounding;
                for (int c = 0; c < chans; ++c) {
                    const float want = size_t(c) < row.want.size() ? row.want[size_t(c)] : 0.0f;
                    if (std::fabs(f[size_t(c)] - want) > tolerance) {
                        if (!wrong++) first = "slot " + std::to_string(c) + ": " + std::to_string(f[size_t(c)]) + " instead of " + std::to_string(want);
                        break;
                    }
                }
            }
            EXPECT_GE(sounding, kRate / 20) << "frames that sounded";
            EXPECT_EQ(wrong, 0) << "frames not at their levels, the first at " << first;
        }
        closeDevice();
    }
}

// A volume change while a stream sounds moves to the new level over a
// short ramp (a jump clicks): 64 frames, each a step nearer.
TEST_F(DeviceMixing, VolumeChangeIsRamped) {
    for (const Pcm &pcm : bothBuffers()) {
        SCOPED_TRACE(pcm.name);
        const int dev = alsacfg::outputNumber(pcm.name);
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        const int chans = speakers();
        const long from = pcm.tap->size();
        HSTREAM s = constant(1, 0, {0.5f}, kRate);
        ASSERT_NE(s, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        sim().sleepFor(100ms);
        ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, 0.25f));
        sim().sleepFor(100ms);
        ASSERT_TRUE(BASS_StreamFree(s));
        sim().sleepFor(50ms);
        std::vector<float> left;
        for (const auto &f : frames(*pcm.tap, from, chans, pcm.s32))
            if (!silent(f)) left.push_back(f[0]);
        long before = 0, between = 0, after = 0, rising = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            if (left[i] == 0.5f) ++before;
            else if (left[i] == 0.125f) ++after;
            else if (left[i] < 0.5f && left[i] > 0.125f) ++between;
            if (i > 0 && left[i] > left[i - 1]) ++rising;
        }
        EXPECT_GT(before, kRate / 20);
        EXPECT_GT(after, kRate / 20);
        EXPECT_EQ(between, 63) << "frames on the way from the old level to the new";
        EXPECT_EQ(rising, 0) << "steps back up";
        EXPECT_EQ(before + between + after, long(left.size())) << "frames at other levels";
        closeDevice();
    }
}

// A paused stream adds nothing to what the device writes, and its position
// stands; played again it goes on. A device that keeps no silence flowing
// rests while its only stream is paused (the short buffer decides that
// from what it mixed).
TEST_F(DeviceMixing, PausedStreamIsSilentUntilPlayedAgain) {
    struct Row {
        Pcm pcm;
        DWORD nonstop;
    };
    const Row rows[] = {{bothBuffers()[0], 1}, {bothBuffers()[1], 1}, {bothBuffers()[1], 0}};
    for (const Row &row : rows) {
        const Pcm &pcm = row.pcm;
        SCOPED_TRACE(std::string(pcm.name) + (row.nonstop ? ", silence flows at rest" : ", rests"));
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, row.nonstop);
        const int dev = alsacfg::outputNumber(pcm.name);
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        const int chans = speakers();
        HSTREAM s = constant(2, 0, {0.3f, 0.3f}, 4 * kRate);
        ASSERT_NE(s, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        sim().sleepFor(100ms);
        ASSERT_TRUE(BASS_ChannelPause(s));
        sim().sleepFor(100ms);  // what was queued before the pause has gone out
        const long from = pcm.tap->size();
        const QWORD at = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
        sim().sleepFor(200ms);
        long sounding = 0;
        const auto paused = frames(*pcm.tap, from, chans, pcm.s32);
        for (const auto &f : paused) sounding += silent(f) ? 0 : 1;
        if (row.nonstop) {
            EXPECT_GT(paused.size(), size_t(kRate / 10)) << "silence flows while it is paused";
        } else {
            EXPECT_EQ(paused.size(), 0u) << "frames written while its only stream is paused";
        }
        EXPECT_EQ(sounding, 0) << "frames of the paused stream";
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), at) << "the paused stream's position moved";
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        // the deep tap holds what the card has played; what it may still
        // take back comes later
        sim().sleepFor(300ms);
        sounding = 0;
        for (const auto &f : frames(*pcm.tap, from, chans, pcm.s32)) sounding += silent(f) ? 0 : 1;
        EXPECT_GT(sounding, kRate / 20) << "frames after it was played again";
        BASS_StreamFree(s);
        closeDevice();
    }
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
}

// On the short buffer a device at rest (nothing plays, no silence kept
// flowing) starts again with its whole buffer of silence in front of the
// first block, as the card needs to run on; then the stream, without a gap.
TEST_F(DeviceMixing, ShortBufferStartsAfterRestWithItsFill) {
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 0);
    const int dev = alsacfg::outputNumber("shorttap");
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    const int chans = speakers();
    sim().sleepFor(100ms);
    const long from = shortTap->size();
    HSTREAM s = constant(2, 0, {0.3f, 0.3f}, kRate / 10);
    ASSERT_NE(s, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    sim().sleepFor(200ms);
    const long queued = vlt::deviceQueuedFrames(DWORD(dev));
    const auto written = frames(*shortTap, from, chans, true);
    long fill = 0;
    while (size_t(fill) < written.size() && silent(written[size_t(fill)])) ++fill;
    long sounding = 0;
    for (size_t i = size_t(fill); i < written.size() && !silent(written[i]); ++i) ++sounding;
    EXPECT_EQ(fill, queued) << "frames of silence in front of the start (the buffer is " << queued << ")";
    EXPECT_EQ(sounding, kRate / 10) << "frames of the stream, in one run";
    BASS_StreamFree(s);
    closeDevice();
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
}

// A device over a PCM that does not pace keeps the pace itself; a wake that
// comes later than its buffer lasts is a dropout, counted once however long
// it was held up, and one that comes within it is none.
TEST_F(DeviceMixing, ShortBufferLateWakeIsCountedOnce) {
    struct Row {
        const char *what;
        std::chrono::microseconds held;
        uint64_t dropouts;
    };
    const Row rows[] = {{"held up 1 ms", 1000us, 0}, {"held up 30 ms", 30000us, 1}, {"held up 300 ms", 300000us, 1}};
    const int dev = alsacfg::outputNumber("shorttap");
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    HSTREAM s = constant(2, 0, {0.3f, 0.3f}, 4 * kRate);
    ASSERT_NE(s, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    sim().sleepFor(100ms);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t before = vlt::deviceXruns(DWORD(dev));
        const int heldBefore = sim().heldUp();
        sim().holdUp(sim().now() + 1ms, row.held);
        sim().sleepFor(row.held + 200ms);
        ASSERT_EQ(sim().heldUp(), heldBefore + 1) << "the device thread was not held up";
        EXPECT_EQ(vlt::deviceXruns(DWORD(dev)) - before, row.dropouts) << "dropouts counted";
    }
    BASS_StreamFree(s);
    closeDevice();
}

// A stream at another rate than the device is resampled on its way there,
// by the device's low-delay resampler or by the high-quality one of a mixer
// it plays through; both are run in on zeros when made, and what they still
// hold of those zeros is dropped, their delay taken out. So its first frame
// is heard at the very frame where a stream at the device's rate started
// the same way is heard, not a few frames later behind the zeros: the
// low-delay resampler's is the stream's own first frame (it interpolates
// through the input's samples, to a float's rounding), the mixer's within its filter's ripple.
TEST_F(DeviceMixing, ResampledStreamIsHeardFromItsFirstFrameWhereANativeOneWouldBe) {
    struct Row {
        const char *what;
        int rate;
        bool mixer;         // played through a mixer at the device's rate
        float tolerance;    // of the first frame heard, against the stream's first frame (a part of it)
    };
    const Row rows[] = {{"48 kHz", 48000, false, 0.0f},
                        {"44.1 kHz", 44100, false, 1e-5f},
                        {"22.05 kHz", 22050, false, 1e-5f},
                        {"8 kHz", 8000, false, 1e-5f},
                        {"96 kHz", 96000, false, 1e-5f},
                        {"48 kHz through a mixer", 48000, true, 0.0f},
                        {"44.1 kHz through a mixer", 44100, true, 0.05f},
                        {"22.05 kHz through a mixer", 22050, true, 0.05f}};
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    const float left = 0.5f, right = 0.25f;
    long native[2] = {-1, -1};  // frames from the call until heard, at the device's rate: played directly, through a mixer
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<float> step(size_t(row.rate) / 5 * 2);
        for (size_t i = 0; i < step.size(); i += 2) {
            step[i] = left;
            step[i + 1] = right;
        }
        const std::string path =
            fixtures::write("step-" + std::to_string(row.rate) + ".wav", fixtures::Format::WavFloat, step, 2, row.rate);
        tap->clear();
        const auto opened = sim().now();
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        const int chans = speakers();
        HSTREAM mix = 0;
        if (row.mixer) {
            mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT);
            ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
        }
        HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT | (row.mixer ? BASS_STREAM_DECODE : 0));
        ASSERT_NE(s, 0u);
        sim().sleepFor(300ms);
        const auto called = sim().now();
        if (row.mixer) {
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, s, BASS_MIXER_NORAMPIN));
        } else {
            ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        }
        sim().sleepFor(300ms);
        closeDevice();
        BASS_StreamFree(s);
        if (mix) BASS_StreamFree(mix);

        const auto t = frames(*tap, 0, chans, false);
        long first = 0;
        while (size_t(first) < t.size() && silent(t[size_t(first)])) ++first;
        ASSERT_LT(size_t(first), t.size()) << "the stream was not heard";
        const long fromCall = first - long(std::chrono::duration<double>(called - opened).count() * kRate);
        long &same = native[row.mixer ? 1 : 0];
        if (row.rate == kRate) same = fromCall;
        ASSERT_GE(same, 0) << "no stream at the device's rate before it";
        EXPECT_EQ(fromCall, same) << "frames from the call until heard, against a stream at the device's rate";
        EXPECT_NEAR(t[size_t(first)][0], left, left * row.tolerance) << "the first frame heard, left";
        EXPECT_NEAR(t[size_t(first)][1], right, right * row.tolerance) << "the first frame heard, right";
    }
}

}  // namespace
