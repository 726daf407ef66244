// Output devices on ALSA with a private configuration: the device list,
// opening and closing, speaker placement, two outputs on one device, pacing
// on a PCM that does not pace (in simulated time), and devices that vanish
// and return.
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "device.h"
#include "hang_limit.h"
#include "reader.h"
#include "sim_clock.h"
#include "vltaudio.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the two tapped PCMs played, in memory and capped: a device thread
// that runs away, or a test that waits for a frame that never comes, fills
// them and then loses its device, and the test fails, within bounds.
std::unique_ptr<alsacfg::MemTap> tapA, tapB;
constexpr long kTapCap = 64L << 20;
std::string micIn;

// Waits until the tap has grown by `bytes` past `size`.
bool tapGrew(const alsacfg::MemTap &tap, long size, long bytes) {
    return hang::waitUntil([&] { return tap.size() >= size + bytes; });
}

std::vector<alsacfg::Pcm> allPcms() {
    alsacfg::Pcm a{"tapA", "Tap A", "", ""}, b{"tapB", "Tap B", "", ""};
    a.tapFd = tapA->fd();
    b.tapFd = tapB->fd();
    return {a, b, {"pace", "Pacing", "", ""}, {"paceConverted", "Pacing converted", "", "", 0, 44100},
            {"mic", "Microphone", "", micIn}};
}

class Devices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tapA = std::make_unique<alsacfg::MemTap>(kTapCap);
        tapB = std::make_unique<alsacfg::MemTap>(kTapCap);
        micIn = fixtures::dir() + "/mic.raw";
        alsacfg::writeFloats(micIn, std::vector<float>(48000 * 2, 0.1f));
        alsacfg::write(allPcms());
        BASS_SetConfig(BASS_CONFIG_DEV_DEFAULT, 1);
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
        BASS_Init(0, 41000, 0, nullptr, nullptr);
    }
    // each test's taps from their start, so each has the whole cap
    void SetUp() override {
        tapA->clear();
        tapB->clear();
    }
    void TearDown() override { BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1); }
};

// An output's last stream as the program makes it: a playing mixer with a
// speaker flag on the selected device, fed here by a push stream of constant
// values (one per channel) so every sample can be traced to its slot.
struct Output {
    HSTREAM out = 0, src = 0;
    Output(int rate, int chans, DWORD speaker, const std::vector<float> &values, long frames) {
        out = BASS_Mixer_StreamCreate(DWORD(rate), DWORD(chans), speaker | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        src = BASS_StreamCreate(DWORD(rate), DWORD(chans), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        std::vector<float> data(size_t(frames) * chans);
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < chans; ++c) data[size_t(i) * chans + c] = values[size_t(c)];
        BASS_StreamPutData(src, data.data(), DWORD(data.size() * sizeof(float)));
        BASS_Mixer_StreamAddChannel(out, src, BASS_MIXER_NORAMPIN);
    }
    ~Output() {
        BASS_StreamFree(out);
        BASS_StreamFree(src);
    }
};

TEST_F(Devices, ListNumbersNamesAndFlags) {
    BASS_DEVICEINFO info;
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_TRUE(info.flags & BASS_DEVICE_ENABLED);
    // ALSA's "default" does not open on a machine without a sound card
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_STREQ(info.driver, "default");
    EXPECT_EQ(info.flags & (BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT), DWORD(BASS_DEVICE_DEFAULT));
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_NE(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    std::set<int> numbers;
    for (const auto &p : allPcms()) {
        int n = alsacfg::outputNumber(p.name);
        ASSERT_GE(n, 2) << p.name;
        numbers.insert(n);
        ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(n), &info));
        EXPECT_EQ(info.name, p.description);
        EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED)) << p.name;
    }
    EXPECT_EQ(numbers.size(), allPcms().size());
    EXPECT_FALSE(BASS_GetDeviceInfo(DWORD(*numbers.rbegin() + 1), &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

TEST_F(Devices, InitSetDeviceGetInfoAndFree) {
    const int a = alsacfg::outputNumber("tapA"), b = alsacfg::outputNumber("tapB");
    // not open yet: cannot be selected
    EXPECT_FALSE(BASS_SetDevice(DWORD(a)));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_SetDevice(999));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    ASSERT_TRUE(BASS_Init(a, 48000, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_GetDevice(), DWORD(a));
    BASS_INFO bi;
    ASSERT_TRUE(BASS_GetInfo(&bi));
    EXPECT_EQ(bi.speakers, 8u);
    EXPECT_EQ(bi.freq, 48000u);
    EXPECT_LE(bi.latency, 10u);  // the device buffer in ms

    // a second Init on the open device fails with 14 and changes nothing:
    // the thread keeps the device it had selected
    ASSERT_TRUE(BASS_SetDevice(0));
    EXPECT_FALSE(BASS_Init(a, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    ASSERT_TRUE(BASS_SetDevice(DWORD(a)));
    ASSERT_TRUE(BASS_GetInfo(&bi));
    EXPECT_EQ(bi.freq, 48000u);

    // the probe of the device list: open with NOSPEAKER|FREQ, read, free
    ASSERT_TRUE(BASS_Init(b, 44100, BASS_DEVICE_NOSPEAKER | BASS_DEVICE_FREQ, nullptr, nullptr));
    ASSERT_TRUE(BASS_GetInfo(&bi));
    EXPECT_EQ(bi.freq, 44100u);
    EXPECT_EQ(bi.speakers, 8u);
    BASS_DEVICEINFO info;
    ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(b), &info));
    EXPECT_TRUE(info.flags & BASS_DEVICE_INIT);
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(b), &info));
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED));

    // streams without DECODE go to the selected device of the calling thread
    ASSERT_TRUE(BASS_SetDevice(DWORD(a)));
    HSTREAM onA = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    EXPECT_EQ(BASS_ChannelGetDevice(onA), DWORD(a));
    EXPECT_EQ(BASS_ChannelIsActive(onA), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_TRUE(BASS_ChannelPlay(onA, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(onA), DWORD(BASS_ACTIVE_PLAYING));
    DWORD other = 0;
    std::thread([&] { other = BASS_GetDevice(); }).join();
    EXPECT_EQ(other, DWORD(a));  // a thread that never chose: the last device opened

    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(a), &info));
    EXPECT_FALSE(info.flags & BASS_DEVICE_INIT);
    EXPECT_FALSE(BASS_SetDevice(DWORD(a)));
    // closing the device freed what played on it
    EXPECT_EQ(BASS_ChannelIsActive(onA), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    ASSERT_TRUE(BASS_SetDevice(0));
}

// Which interleaved channels of the tapped file carry each output's samples.
TEST_F(Devices, SpeakerPlacementOnTheTappedFile) {
    struct Row {
        const char *what;
        int chans;
        DWORD speaker;
        std::vector<int> slots;
        // a stream of several channels on one speaker: each channel's share
        // there, where it belongs on a single speaker (the centre at half
        // the power of both sides, the rear pair at half that, the LFE none),
        // and full scale on all at once full scale at most
        std::vector<double> shares = {};
    };
    const double half = 0.70710678, g = 1 / (1 + 2 * half);
    const Row rows[] = {
        {"stereo front", 2, BASS_SPEAKER_FRONT, {0, 1}},
        {"stereo rear", 2, BASS_SPEAKER_REAR, {2, 3}},
        {"stereo centre/LFE", 2, BASS_SPEAKER_CENLFE, {4, 5}},
        {"stereo rear2", 2, BASS_SPEAKER_REAR2, {6, 7}},
        {"mono front left", 1, BASS_SPEAKER_FRONTLEFT, {0}},
        {"mono front right", 1, BASS_SPEAKER_FRONTRIGHT, {1}},
        {"mono rear left", 1, BASS_SPEAKER_REARLEFT, {2}},
        {"mono rear right", 1, BASS_SPEAKER_REARRIGHT, {3}},
        {"mono centre", 1, BASS_SPEAKER_CENTER, {4}},
        {"mono LFE", 1, BASS_SPEAKER_LFE, {5}},
        {"mono rear2 left", 1, BASS_SPEAKER_REAR2LEFT, {6}},
        {"mono rear2 right", 1, BASS_SPEAKER_REAR2RIGHT, {7}},
        {"mono front pair", 1, BASS_SPEAKER_FRONT, {0, 1}},
        {"stereo front left", 2, BASS_SPEAKER_FRONTLEFT, {0}, {0.5, 0.5}},
        {"5.1 centre", 6, BASS_SPEAKER_CENTER, {4}, {g / 2, g / 2, half * g, 0, half * g / 2, half * g / 2}},
    };
    const int a = alsacfg::outputNumber("tapA");
    ASSERT_TRUE(BASS_Init(a, 48000, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_SetDevice(DWORD(a)));
    BASS_INFO bi;
    ASSERT_TRUE(BASS_GetInfo(&bi));
    ASSERT_EQ(bi.speakers, 8u);
    const long frameBytes = 8 * 4;
    int r = 0;
    for (const Row &row : rows) {
        ++r;
        const long from = tapA->size();
        std::vector<float> values = {0.01f * r, 0.5f + 0.01f * r};
        for (int c = 2; c < row.chans; ++c) values.push_back(0.1f * float(c) + 0.01f * r);
        double folded = 0;
        for (size_t c = 0; c < row.shares.size(); ++c) folded += row.shares[c] * values[c];
        // the frames that sound, each checked against the slots it belongs in,
        // up to the first that is wrong (-1)
        auto heard = [&] {
            std::vector<float> tap = tapA->floats(from - from % frameBytes);
            long n = 0;
            for (size_t f = 0; f + 8 <= tap.size(); f += 8) {
                bool any = false;
                for (int c = 0; c < 8; ++c) any = any || tap[f + size_t(c)] != 0.0f;
                if (!any) continue;
                ++n;
                for (int c = 0; c < 8; ++c) {
                    float want = 0;
                    for (size_t k = 0; k < row.slots.size(); ++k)
                        if (row.slots[k] == c) want = !row.shares.empty() ? float(folded) : values[row.chans == 1 ? 0 : k];
                    // a fold is a sum, rounded on its way
                    const float off = std::fabs(tap[f + size_t(c)] - want), tolerance = row.shares.empty() ? 0 : 1e-6f;
                    EXPECT_LE(off, tolerance) << row.what << " channel " << c << ": " << tap[f + size_t(c)] << " for " << want;
                    if (off > tolerance) return -1L;
                }
            }
            return n;
        };
        {
            Output o(48000, row.chans, row.speaker, values, 4800);
            ASSERT_NE(o.out, 0u) << row.what;
            ASSERT_TRUE(BASS_ChannelPlay(o.out, FALSE));
            ASSERT_TRUE(hang::waitUntil([&] { return heard() < 0 || heard() >= 4800; }, 10ms)) << row.what;
            ASSERT_GE(heard(), 0) << row.what;
            // a tenth of a second more: no frame comes twice
            ASSERT_TRUE(tapGrew(*tapA, tapA->size(), 4800 * frameBytes));
        }
        EXPECT_EQ(heard(), 4800) << row.what;
    }
    ASSERT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_SetDevice(0));
}

// The second output opens the same device (14), plays at its own rate at
// its own slots; one BASS_Free closes the device.
TEST_F(Devices, TwoOutputsOnOneDeviceAtDifferentRates) {
    const int b = alsacfg::outputNumber("tapB");
    ASSERT_TRUE(BASS_Init(b, 48000, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(b, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(BASS_SetDevice(DWORD(b)));
    const long from = tapB->size();
    // the frames in which both sound, each at its own slots, up to the first
    // frame with sound where none belongs or other sound than belongs (-1):
    // the front one is played as it is, the rear one resampled (its filter
    // rising and ringing over its first frames)
    auto both = [&] {
        std::vector<float> tap = tapB->floats(from - from % 32);
        long n = 0, rearFrom = -1;
        for (size_t f = 0; f + 8 <= tap.size(); f += 8) {
            const float *x = &tap[f];
            const long at = long(f / 8);
            if (rearFrom < 0 && (x[2] != 0 || x[3] != 0)) rearFrom = at;
            const bool front = x[0] == 0.25f && x[1] == 0.5f, frontOff = x[0] == 0 && x[1] == 0;
            const bool rear = std::fabs(x[2] - 0.3f) < 2e-3f && std::fabs(x[3] - 0.6f) < 2e-3f;
            const bool rearOff = x[2] == 0 && x[3] == 0, rising = rearFrom >= 0 && at < rearFrom + 64;
            if (!(front || frontOff) || !(rear || rearOff || rising) || x[4] != 0 || x[5] != 0 || x[6] != 0 || x[7] != 0)
                return -1L;
            n += front && rear;
        }
        return n;
    };
    {
        Output first(48000, 2, BASS_SPEAKER_FRONT, {0.25f, 0.5f}, 48000);
        Output second(44100, 2, BASS_SPEAKER_REAR, {0.3f, 0.6f}, 44100);
        ASSERT_TRUE(BASS_ChannelPlay(first.out, FALSE));
        ASSERT_TRUE(BASS_ChannelPlay(second.out, FALSE));
        EXPECT_TRUE(hang::waitUntil([&] { return both() < 0 || both() > 48000 / 10; }, 10ms));
        ASSERT_TRUE(BASS_Free());
        // the device is closed and took its streams with it
        BASS_DEVICEINFO info;
        ASSERT_TRUE(BASS_GetDeviceInfo(DWORD(b), &info));
        EXPECT_FALSE(info.flags & BASS_DEVICE_INIT);
        EXPECT_FALSE(BASS_ChannelPlay(first.out, FALSE));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
    EXPECT_GT(both(), 48000 / 10) << "both outputs at once, each at its own slots";
    ASSERT_TRUE(BASS_SetDevice(0));
}

// The device's thread on a simulated clock (sim_clock.h), driven by the
// test's thread: time moves only while every thread that takes part sleeps
// on it, so what the device wrote in a stretch of it is judged exactly, in
// both directions, however slow the machine. The file readers keep wall
// time: the clock waits for them. Closing the device joins its thread, so
// that is done apart from the clock.
class DevicesInSimulatedTime : public Devices {
protected:
    void TearDown() override {
        if (open_ > 0) close();
        // a thread that hung must not pass for time that went by
        if (sim_) {
            EXPECT_EQ((*sim_)->stuck(), 0) << "the simulated clock stood still for the hang limit";
        }
        sim_.reset();
        Devices::TearDown();
    }
    simclock::SimClock &sim() {
        if (!sim_) sim_ = std::make_unique<simclock::InPlace>(vlt::readersSettled);
        return **sim_;
    }
    bool open(int device) {
        sim();
        if (!BASS_Init(device, 48000, 0, nullptr, nullptr)) return false;
        open_ = device;
        return true;
    }
    void close() {
        BOOL ok = FALSE;
        sim().apart([&] {
            ok = BASS_SetDevice(DWORD(open_)) && BASS_Free();
            BASS_SetDevice(0);
        });
        EXPECT_TRUE(ok);
        open_ = 0;
    }
    // Seconds of the clock since t.
    double since(vlt::DeviceClock::time_point t) { return std::chrono::duration<double>(sim().now() - t).count(); }

private:
    std::unique_ptr<simclock::InPlace> sim_;
    int open_ = 0;
};

// Option 50: with it the device keeps writing silence while nothing plays,
// at the device's pace; without it the device goes quiet. Over a stretch of
// the clock the tap grows by as much, give or take what the device keeps
// queued ahead of the card.
TEST_F(DevicesInSimulatedTime, SilenceFlowsWhileIdleOnlyWithOption50) {
    const int a = alsacfg::outputNumber("tapA");
    const double frameBytes = 8 * 4;
    for (DWORD nonstop : {1u, 0u}) {
        SCOPED_TRACE(nonstop);
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, nonstop);
        ASSERT_TRUE(open(a));
        const double buffer = vlt::deviceBufferSeconds(DWORD(a));
        sim().sleepFor(100ms);
        const long from = tapA->size();
        const long queued = vlt::deviceQueuedFrames(DWORD(a));
        const auto t0 = sim().now();
        sim().sleepFor(3s);
        const double written = double(tapA->size() - from) / (48000 * frameBytes);
        if (nonstop) {
            // at rest the device keeps most of its deep buffer queued
            const double slack = double(std::max(queued, vlt::deviceQueuedFrames(DWORD(a)))) / 48000 + buffer;
            EXPECT_NEAR(written, since(t0), slack) << "s written in " << since(t0) << " s";
        } else {
            EXPECT_EQ(written, 0.0);
        }
        close();
    }
}

// On a PCM that takes data as fast as it comes, the device thread keeps the
// pace itself: each second of the clock plays a second of the file, never
// more, never less, give or take what the device mixes ahead of the card.
// Over ALSA's null PCM the device's model of the card paces it; behind
// ALSA's rate converter, which cannot take back what it was given, the
// short buffer's pacer does.
TEST_F(DevicesInSimulatedTime, NonPacingPcmPlaysInRealTime) {
    const int rate = 44100;
    std::string path = fixtures::write("tenseconds", fixtures::Format::Wav16, std::vector<float>(size_t(rate) * 10 * 2, 0.1f),
                                       2, rate);
    for (const char *pcm : {"pace", "paceConverted"}) {
        SCOPED_TRACE(pcm);
        const int p = alsacfg::outputNumber(pcm);
        ASSERT_TRUE(open(p));
        const double buffer = vlt::deviceBufferSeconds(DWORD(p));
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        // the position is what was heard: behind what was mixed by up to the buffer, and a block
        const double slack = buffer + bi.minbuf / 1000.0;
        HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        ASSERT_NE(s, 0u);
        const auto t0 = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        // how far the file's position runs ahead of the clock (behind: less than 0)
        double least = 1e9, most = -1e9;
        while (since(t0) < 12) {
            sim().sleepFor(1ms);
            if (BASS_ChannelIsActive(s) != BASS_ACTIVE_PLAYING) break;
            const double lead = double(BASS_ChannelGetPosition(s, BASS_POS_BYTE)) / (2 * sizeof(float)) / rate - since(t0);
            least = std::min(least, lead);
            most = std::max(most, lead);
        }
        const double took = since(t0);
        std::printf("%s: the file ran %.4f to %.4f s ahead of the clock (buffer %.4f s); it took %.4f s\n", pcm, least, most,
                    buffer, took);
        ASSERT_NE(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_PLAYING)) << "still playing after " << took << " s";
        EXPECT_GE(least, -slack) << "s: the device fell behind the clock";
        EXPECT_LE(most, slack) << "s: the device ran ahead of the clock";
        EXPECT_NEAR(took, 10.0, slack) << "s";
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), BASS_ChannelGetLength(s, BASS_POS_BYTE));
        close();
    }
}

// A mix-time sync that frees the device it plays on would wait for its own
// thread. Debug builds stop at the call; release builds refuse it, and the
// device plays on until a normal thread frees it.
TEST_F(Devices, FreeFromAMixTimeSyncOfItsOwnDeviceIsRefused) {
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds abort at the call";
#else
    const int rate = 44100;
    const std::string path =
        fixtures::write("freeinsync", fixtures::Format::Wav16, std::vector<float>(size_t(rate) * 2 * 2, 0.1f), 2, rate);
    const int a = alsacfg::outputNumber("tapA");
    ASSERT_TRUE(BASS_Init(a, 48000, 0, nullptr, nullptr));
    struct Seen {
        DWORD device = 0;
        std::atomic<int> calls{0};
        std::atomic<int> freed{-1}, error{0};
    } seen;
    seen.device = DWORD(a);
    HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(rate / 10) * 8,
                                  [](HSYNC, DWORD, DWORD, void *user) {
                                      Seen &seen = *static_cast<Seen *>(user);
                                      BASS_SetDevice(seen.device);
                                      seen.freed.store(BASS_Free());
                                      seen.error.store(BASS_ErrorGetCode());
                                      ++seen.calls;
                                  },
                                  &seen),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    ASSERT_TRUE(hang::waitUntil([&] { return seen.calls.load() > 0; }));
    ASSERT_EQ(seen.calls.load(), 1);
    EXPECT_EQ(seen.freed.load(), FALSE);
    EXPECT_EQ(seen.error.load(), BASS_ERROR_BUSY);
    EXPECT_TRUE(tapGrew(*tapA, tapA->size(), 48000 / 10 * 8 * 4)) << "the device stopped";
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_PLAYING));
    ASSERT_TRUE(BASS_SetDevice(DWORD(a)));
    EXPECT_TRUE(BASS_Free());
    ASSERT_TRUE(BASS_SetDevice(0));
#endif
}

// A device that goes away keeps its number with ENABLED clear and is enabled
// again when it comes back; a new device gets a new number.
TEST_F(Devices, VanishedDevicesKeepTheirNumbers) {
    struct Row {
        bool capture;
        const char *id;
    };
    for (const Row &row : {Row{false, "tapB"}, Row{true, "mic"}}) {
        auto number = [&](const std::string &id) { return row.capture ? alsacfg::recordNumber(id) : alsacfg::outputNumber(id); };
        auto info = [&](int n, BASS_DEVICEINFO &i) {
            return row.capture ? BASS_RecordGetDeviceInfo(DWORD(n), &i) : BASS_GetDeviceInfo(DWORD(n), &i);
        };
        const int n = number(row.id);
        ASSERT_GE(n, row.capture ? 1 : 2);
        std::vector<alsacfg::Pcm> without;
        for (const auto &p : allPcms())
            if (p.name != row.id) without.push_back(p);
        without.push_back({"late", "Late device", "", ""});
        alsacfg::write(without);
        BASS_DEVICEINFO i;
        ASSERT_TRUE(info(n, i)) << row.id;
        EXPECT_STREQ(i.driver, row.id);
        EXPECT_FALSE(i.flags & BASS_DEVICE_ENABLED) << row.id;
        if (row.capture) {
            EXPECT_FALSE(BASS_RecordInit(n));
        } else {
            EXPECT_FALSE(BASS_Init(n, 48000, 0, nullptr, nullptr));
        }
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
        EXPECT_GT(number("late"), n);

        alsacfg::write(allPcms());
        ASSERT_TRUE(info(n, i));
        EXPECT_STREQ(i.driver, row.id);
        EXPECT_TRUE(i.flags & BASS_DEVICE_ENABLED) << row.id;
        EXPECT_EQ(number(row.id), n);
        const int late = number("late");
        ASSERT_GT(late, 0);
        ASSERT_TRUE(info(late, i));
        EXPECT_FALSE(i.flags & BASS_DEVICE_ENABLED);
    }
}

}  // namespace
