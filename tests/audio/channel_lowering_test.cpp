// The level a channel plays at: volume x mute x talkover lowering, whatever
// order they change in, also across a re-open of the channel, and slides that
// a fader move or a mute ends at the combined level.
#include <gtest/gtest.h>

#include <wx/stopwatch.h>

#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "channel_support.h"
#include "vltaudio.h"

namespace {

// With both driver and uuid set to "dummy", the channel opens without any sound card.
AudioChannelConfig Dummy(const wxString& caption)
{
    AudioChannelConfig c;
    c.driver = c.uuid = "dummy";
    c.caption = caption;
    return c;
}

float Level(const mixerChannel& channel)
{
    // The value starts at -1 so that a failed read cannot pass as a real level such as 0.
    float value = -1;
    EXPECT_TRUE(BASS_ChannelGetAttribute(channel.mixerStream, BASS_ATTRIB_VOL, &value));
    return value;
}

class ChannelLowering : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }
    void TearDown() override { DeleteAllChannels(); }

    // The two kinds of channel that open again: an input (which talkover
    // lowers) and a hardware output.
    mixerChannel* Open(bool input)
    {
        VeltamoWXApp& app = wxGetApp();
        if (input) {
            // The input goes into virtualOutputs and the output into outputs, so TearDown's
            // DeleteAllChannels frees either kind.
            vltAudioInput* in = new vltAudioInput();
            app.virtualOutputs.push_back(in);
            EXPECT_TRUE(in->Init(Dummy("In"), true));
            return in;
        }
        vltAudioOutput* out = new vltAudioOutput("Out");
        app.outputs.push_back(out);
        EXPECT_TRUE(out->Init(Dummy("Out"), true));
        return out;
    }

    // Uninit followed by Init with the channel's own stored config. The dynamic_cast picks which
    // class's pair to call, since both kinds arrive as a mixerChannel pointer.
    static void Reopen(mixerChannel* channel)
    {
        if (auto* in = dynamic_cast<vltAudioInput*>(channel)) {
            in->Uninit();
            ASSERT_TRUE(in->Init(in->GetConfig(), true));
        } else {
            auto* out = static_cast<vltAudioOutput*>(channel);
            out->Uninit();
            ASSERT_TRUE(out->Init(out->GetConfig(), true));
        }
    }
};

// The expected level is volume/100 times the lowering factor, or 0 while muted. A channel starts
// at volume 100, so a fader move to 60 under a 0.5 lowering gives 0.3. A factor above 1 counts as
// 1 (50 with 3 gives 0.5), and one below 0 counts as 0. Lowering and mute both survive a re-open:
// 90, lowered by 0.5, re-opened and raised to 1 ends at 0.9.
TEST_F(ChannelLowering, VolumeMuteAndLoweringCombineInAnyOrder)
{
    enum Kind { Volume, Mute, Unmute, Lower, Reopen_ };
    struct Step
    {
        Kind kind;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        float level;
    };
    const Case cases[] = {
        {"lowered", {{Volume, 80}, {Lower, 0.5f}}, 0.4f},
        {"fader moved while lowered", {{Lower, 0.5f}, {Volume, 60}}, 0.3f},
        {"lowering never un-mutes", {{Mute, 0}, {Lower, 0.5f}}, 0.0f},
        {"raised while muted stays silent", {{Lower, 0.5f}, {Mute, 0}, {Lower, 1}}, 0.0f},
        {"un-muted while lowered", {{Volume, 80}, {Lower, 0.25f}, {Mute, 0}, {Unmute, 0}}, 0.2f},
        {"fader moved while muted and lowered", {{Mute, 0}, {Lower, 0.5f}, {Volume, 40}, {Unmute, 0}}, 0.2f},
        {"re-opened while lowered", {{Volume, 80}, {Lower, 0.5f}, {Reopen_, 0}}, 0.4f},
        {"re-opened while muted and lowered", {{Lower, 0.5f}, {Mute, 0}, {Reopen_, 0}}, 0.0f},
        {"raised after a re-open", {{Volume, 90}, {Lower, 0.5f}, {Reopen_, 0}, {Lower, 1}}, 0.9f},
        {"a lowering never raises", {{Volume, 50}, {Lower, 3}}, 0.5f},
        {"beyond silence is silence", {{Volume, 50}, {Lower, -1}}, 0.0f},
    };
    for (const bool input : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(input ? "input, " : "output, ") + c.name);
            mixerChannel* channel = Open(input);
            for (const Step& step : c.steps) switch (step.kind) {
                case Volume: channel->SetVolume(int(step.value)); break;
                case Mute: channel->SetMute(true); break;
                case Unmute: channel->SetMute(false); break;
                // The second argument is the slide time in ms. With 0 the level is set at once, so
                // it can be read right after the steps.
                case Lower: channel->SetTalkoverLowering(step.value, 0); break;
                case Reopen_: Reopen(channel); break;
                }
            EXPECT_NEAR(Level(*channel), c.level, 1e-6);
            // Freeing the channel after each case means the next case starts from a fresh channel
            // at volume 100 with no lowering.
            DeleteAllChannels();
        }
    }
}

TEST_F(ChannelLowering, AFaderMoveOrAMuteEndsASlideAtTheCombinedLevel)
{
    struct Case
    {
        const char* name;
        bool mute;     // else the fader moves to 60
        float level;   // at once and after the slide's time
    };
    const Case cases[] = {{"fader", false, 0.3f}, {"mute", true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mixerChannel* channel = Open(true);
        // A 300 ms slide toward 0.5 has barely begun when checked, so the channel is still sliding
        // and its level is still above 0.5.
        channel->SetTalkoverLowering(0.5f, 300);
        EXPECT_TRUE(BASS_ChannelIsSliding(channel->mixerStream, BASS_ATTRIB_VOL));
        EXPECT_GT(Level(*channel), 0.5f);
        if (c.mute)
            channel->SetMute(true);
        else
            channel->SetVolume(60);
        // The fader move or the mute cancels the slide and sets volume/100 times 0.5, or 0, at
        // once. The second read, after 400 ms (longer than the slide), shows that no leftover
        // slide moves the level later.
        EXPECT_FALSE(BASS_ChannelIsSliding(channel->mixerStream, BASS_ATTRIB_VOL));
        EXPECT_NEAR(Level(*channel), c.level, 1e-6);
        wxMilliSleep(400);
        EXPECT_NEAR(Level(*channel), c.level, 1e-6);
        DeleteAllChannels();
    }

    // a slide of a muted channel is no slide: it stays silent
    mixerChannel* muted = Open(true);
    muted->SetMute(true);
    // A muted channel's volume stays 0, so a slide toward a factor of 1 is not started at all.
    muted->SetTalkoverLowering(1.0f, 300);
    EXPECT_FALSE(BASS_ChannelIsSliding(muted->mixerStream, BASS_ATTRIB_VOL));
    EXPECT_EQ(Level(*muted), 0.0f);

    // a slide reaches the combined level on time
    mixerChannel* sliding = Open(true);
    sliding->SetVolume(80);
    sliding->SetTalkoverLowering(0.5f, 100);
    // Polling stops after 2 s so a slide that never ends cannot hang the test. Afterwards the
    // level is 80/100 × 0.5 = 0.4, while GetTalkoverLowering still reports the factor alone.
    wxStopWatch watch;
    while (BASS_ChannelIsSliding(sliding->mixerStream, BASS_ATTRIB_VOL) && watch.Time() < 2000) wxMilliSleep(10);
    EXPECT_NEAR(Level(*sliding), 0.4f, 1e-6);
    EXPECT_FLOAT_EQ(sliding->GetTalkoverLowering(), 0.5f);
}

} // namespace
