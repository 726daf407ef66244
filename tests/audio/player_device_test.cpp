// The file player's loop and end through a device thread: a virtual output
// routed to a hardware output on a file PCM (the test ALSA tap), pulled by
// the layer's device thread in real time. The tap must show the loop with
// no gap and the end with nothing after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "alsa_test_config.h"
#include "audio/vltAudioOutput.h"
#include "vltaudio.h"
#include "player_support.h"
#include "channel_support.h"

using namespace playertest;

namespace {

std::string tap;

class PlayerDevice : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tap = fixtures::dir() + "/tap.raw";
        alsacfg::write({{"tap", "Tap", tap, ""}});
        InitAudioSystem();
    }

    void TearDown() override
    {
        DeleteAllChannels();
        owner->Destroy();
    }

    Owner* owner = new Owner;

    outputVirtual* Route()
    {
        AudioChannelConfig c;
        c.uuid = "tap";
        c.caption = c.devicecaption = "Tap";
        c.channel1 = 0;
        c.channel2 = 1;
        c.samplerate = 48000;
        vltAudioOutput* device = new vltAudioOutput("Tap");
        wxGetApp().outputs.push_back(device);
        EXPECT_TRUE(device->Init(c, true));
        outputVirtual* v = new outputVirtual("Player");
        wxGetApp().virtualOutputs.push_back(v);
        EXPECT_TRUE(v->ConnectOutput(0));
        return v;
    }

    // The channel count the tap's device was opened with, as the layer
    // tells it for the device.
    static size_t TapChannels()
    {
        const DWORD device = DWORD(alsacfg::outputNumber("tap"));
        const DWORD selected = BASS_GetDevice();
        BASS_INFO info{};
        const bool told = BASS_SetDevice(device) && BASS_GetInfo(&info);
        BASS_SetDevice(selected);
        return told ? size_t(info.speakers) : 0;
    }

    // The first channel's samples the tap received after fromByte.
    static std::vector<float> Tapped(long fromByte, size_t chans)
    {
        const std::vector<float> all = alsacfg::readFloats(tap, fromByte);
        std::vector<float> left;
        for (size_t i = 0; i < all.size(); i += chans) left.push_back(all[i]);
        return left;
    }

    // First and one past the last sample above 0.05, and the longest run of
    // quiet samples in between.
    struct Sound
    {
        size_t first = 0, last = 0, longestQuiet = 0;
    };
    static Sound Measure(const std::vector<float>& v)
    {
        Sound s;
        bool any = false;
        for (size_t i = 0; i < v.size(); ++i)
            if (std::fabs(v[i]) > 0.05f) {
                if (!any) s.first = i;
                any = true;
                s.last = i + 1;
            }
        size_t run = 0;
        for (size_t i = s.first; i < s.last; ++i) {
            run = std::fabs(v[i]) < 0.01f ? run + 1 : 0;
            s.longestQuiet = std::max(s.longestQuiet, run);
        }
        return s;
    }
};

// A 1 kHz tone: 96 samples a cycle at 96 kHz, so whole cycles loop seamlessly.
std::string Sine()
{
    return Tone("sine96", 0.5f, 2.0, 2, 96000);
}

TEST_F(PlayerDevice, LoopHasNoGapAndEndLeavesNothingAfter)
{
    outputVirtual* v = Route();
    const std::string file = Sine();
    bassplayer player(owner, v);
    // 1536 frames (16 cycles, 16 ms) loop: one per device block or so
    ASSERT_TRUE(player.LoadFile(file, "s", false, false, false, 9600 * 8, (9600 + 1536) * 8));
    player.SetLoop(true);
    const size_t chans = TapChannels();
    ASSERT_GE(chans, 2u);
    const long before = alsacfg::fileSize(tap);
    ASSERT_TRUE(player.Play(0));
    ProcessEventsFor(600);
    EXPECT_TRUE(owner->got == std::vector<std::string>{"file_load_completed"});
    player.SetLoop(false);
    ASSERT_TRUE(RunUntil([&] { return owner->Count("end") == 1; }));
    ProcessEventsFor(200);
    EXPECT_EQ(owner->Count("end"), 1u);

    const Sound s = Measure(Tapped(before, chans));
    // at 48 kHz a cycle has 48 samples; a zero crossing is one or two quiet ones
    EXPECT_LE(s.longestQuiet, 3u);
    EXPECT_GT(s.last - s.first, size_t(48000 * 0.5));

    // The end point without the loop: 0.25 s of sound, nothing after.
    ProcessEventsFor(100);
    const long second = alsacfg::fileSize(tap);
    owner->got.clear();
    ASSERT_TRUE(player.LoadFile(file, "s", false, false, false, 0, 24000 * 8));
    ASSERT_TRUE(player.Play(0));
    ASSERT_TRUE(RunUntil([&] { return owner->Count("end") == 1; }));
    ProcessEventsFor(300);
    const Sound e = Measure(Tapped(second, chans));
    EXPECT_NEAR(double(e.last - e.first), 12000.0, 48.0);
    EXPECT_LE(e.longestQuiet, 3u);
    EXPECT_EQ(owner->Count("end"), 1u);
}

}  // namespace
