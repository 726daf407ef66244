// The channel configuration dialog over the devices of a private ALSA
// configuration (a tapped stereo device, eight and five channels), and over
// device lists that ALSA cannot make (inputs with several logical inputs).
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <memory>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "audio/AudioDevices.h"
#include "audio/VeltamoAudio.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "mixer/panelHardwareConfig.h"
#include "mixer/vltAudioDialogConfigChannel.h"

namespace {

// Converts through UTF-8 so that gtest compares and prints plain std::strings.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// As the operator picks an item: the choice's event travels up to the panel.
void Pick(wxChoice* choice, int item)
{
    // SetSelection alone sends no wxEVT_CHOICE, so the event is built here with the item in its
    // int, as the toolkit would send it.
    choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(item);
    choice->GetEventHandler()->ProcessEvent(event);
}

// Labels in the order the choice shows them.
std::vector<std::string> Items(const wxChoice* choice)
{
    std::vector<std::string> items;
    for (unsigned int i = 0; i < choice->GetCount(); ++i) items.push_back(S(choice->GetString(i)));
    return items;
}

int Item(const wxChoice* choice, const wxString& label)
{
    // Case-sensitive lookup; it gives wxNOT_FOUND when no item carries exactly that label.
    return choice->FindString(label, true);
}

class ConfigDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Written once for the suite, before the audio system starts, so that the devices tapA,
        // eight and five can be listed by the panels under test.
        alsacfg::write({{"tapA", "Tap A", "", ""}, {"eight", "Eight channels", "", "", 8},
                        {"five", "Five channels", "", "", 5}});
        InitAudioSystem();
    }

    void SetUp() override
    {
        // Clears what the scripted dialogs recorded, so each test's MessageBox count starts at
        // zero.
        Scripted().Reset();
        frame = new wxFrame(nullptr, wxID_ANY, "dialog test");
    }

    void TearDown() override
    {
        frame->Destroy();
        // Lets the destroyed frame, and the panels made on it, be deleted before the next test.
        ProcessEvents();
    }

    wxFrame* frame = nullptr;
};

TEST_F(ConfigDialog, ANewOutputAcceptedAtOnceIsTheDummyDeviceInStereo)
{
    // The second argument picks the kind: 0 gives an output and 1 gives an input, as the second
    // dialog below shows. With no channel passed in, every field comes from the defaults.
    vltAudioDialogConfigChannel dialog(frame, 0, nullptr, nullptr);
    const AudioChannelConfig c = dialog.GetConfig();
    EXPECT_EQ(c.driver, "dummy");
    EXPECT_EQ(c.uuid, "dummy");
    EXPECT_EQ(c.devicecaption, "Dummy output");
    EXPECT_EQ(c.caption, "New output");
    EXPECT_EQ(c.channelconfig, "stereo");
    EXPECT_EQ(c.channel1, 0);
    EXPECT_EQ(c.channel2, 1);
    EXPECT_EQ(c.subdevice, 0);
    EXPECT_EQ(c.samplerate, 44100);
    EXPECT_EQ(c.volume, 100);
    EXPECT_EQ(c.kind, "output");
    // an output has one logical input: its row is not shown
    EXPECT_FALSE(dialog.GetPanel()->inputChoice->IsShown());
    // Defaults are loaded without a message box; the box appears only when a stored device cannot
    // be found.
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    vltAudioDialogConfigChannel input(frame, 1, nullptr, nullptr);
    EXPECT_EQ(input.GetConfig().kind, "input");
    EXPECT_EQ(input.GetConfig().caption, "New input");
    EXPECT_EQ(input.GetConfig().devicecaption, "Dummy input");
}

TEST_F(ConfigDialog, StereoChannelsArePairsAndMonoDropsTheRightChannel)
{
    panelHardwareConfig panel(frame, 0);
    // Picked by label, so the test does not depend on where the device stands in the list.
    Pick(panel.deviceChoice, Item(panel.deviceChoice, "Eight channels"));
    EXPECT_TRUE(panel.leftChoice->IsEnabled());
    // In stereo the right channel follows the left one and cannot be picked on its own.
    EXPECT_FALSE(panel.rightChoice->IsEnabled());
    EXPECT_EQ(Items(panel.leftChoice),
              (std::vector<std::string>{"Channel 1", "Channel 3", "Channel 5", "Channel 7"}));
    // Item 2 of the left list is "Channel 5". The right list follows to its item 2, "Channel 6",
    // and the record holds the zero-based pair 4 and 5.
    Pick(panel.leftChoice, 2);
    EXPECT_EQ(panel.rightChoice->GetSelection(), 2);
    EXPECT_EQ(S(panel.rightChoice->GetStringSelection()), "Channel 6");
    AudioChannelConfig c = panel.GetConfig();
    EXPECT_EQ(c.driver, "system");
    EXPECT_EQ(c.uuid, "eight");
    EXPECT_EQ(c.devicecaption, "Eight channels");
    EXPECT_EQ(c.channel1, 4);
    EXPECT_EQ(c.channel2, 5);
    EXPECT_EQ(c.channelconfig, "stereo");

    // Type item 0 is mono: the right channel is hidden and channel2 becomes -1.
    Pick(panel.typeChoice, 0);
    EXPECT_FALSE(panel.rightChoice->IsShown());
    c = panel.GetConfig();
    EXPECT_EQ(c.channelconfig, "mono");
    EXPECT_EQ(c.channel1, 4);
    EXPECT_EQ(c.channel2, -1);

    // a two-channel device: the pair is fixed
    Pick(panel.typeChoice, 1);
    // Item 0 of the device list is the dummy device. Its only pair leaves nothing to choose, so
    // the left list is disabled.
    Pick(panel.deviceChoice, 0);
    EXPECT_FALSE(panel.leftChoice->IsEnabled());
    EXPECT_TRUE(panel.rightChoice->IsShown());
    c = panel.GetConfig();
    EXPECT_EQ(c.uuid, "dummy");
    EXPECT_EQ(c.channel1, 0);
    EXPECT_EQ(c.channel2, 1);
}

TEST_F(ConfigDialog, TheUnpairedLastChannelOfAnOddDevicePlaysAsMono)
{
    panelHardwareConfig panel(frame, 0);
    Pick(panel.deviceChoice, Item(panel.deviceChoice, "Five channels"));
    EXPECT_EQ(Items(panel.leftChoice), (std::vector<std::string>{"Channel 1", "Channel 3", "Channel 5"}));
    // Channel 5 has no partner, so the right list stops at Channel 4.
    EXPECT_EQ(Items(panel.rightChoice), (std::vector<std::string>{"Channel 2", "Channel 4"}));
    // Left item 1 is Channel 3, so channel2 is 3 (Channel 4 counted from zero).
    Pick(panel.leftChoice, 1);
    EXPECT_EQ(panel.GetConfig().channel2, 3);
    Pick(panel.leftChoice, 2);
    const AudioChannelConfig c = panel.GetConfig();
    EXPECT_EQ(c.channel1, 4);
    // not channel 3 of the earlier pair, nor a channel the device lacks
    EXPECT_EQ(c.channel2, -1);
    EXPECT_EQ(c.channelconfig, "mono");
}

TEST_F(ConfigDialog, LogicalInputsWithOneChannelForceMono)
{
    // The panel is given a device list by hand. The listed devices are kept, and a card with three
    // logical inputs is added as the last entry.
    std::vector<AudioDeviceInfo> devices = EnumerateAudioDevices(true);
    AudioDeviceInfo card;
    card.driver = "system";
    card.deviceNumber = 7;
    card.name = "Card";
    card.deviceId = "card";
    // The logical inputs have one channel (Mic), two channels (Line) and four channels (Wide).
    card.inputs = {{0, "Mic", {{0, "Mic 1"}}},
                   {1, "Line", {{0, "Line 1"}, {1, "Line 2"}}},
                   {2, "Wide", {{0, "W1"}, {1, "W2"}, {2, "W3"}, {3, "W4"}}}};
    devices.push_back(card);
    panelHardwareConfig panel(frame, 1, devices);
    // The card was appended last, so its index is the list size minus one.
    Pick(panel.deviceChoice, int(devices.size()) - 1);
    EXPECT_TRUE(panel.inputChoice->IsShown());
    EXPECT_EQ(Items(panel.inputChoice), (std::vector<std::string>{"Mic", "Line", "Wide"}));
    // The first logical input, Mic, has one channel. Mono is therefore selected and the type
    // cannot be changed.
    EXPECT_EQ(panel.typeChoice->GetSelection(), 0);
    EXPECT_FALSE(panel.typeChoice->IsEnabled());
    EXPECT_FALSE(panel.rightChoice->IsShown());
    AudioChannelConfig c = panel.GetConfig();
    EXPECT_EQ(c.channelconfig, "mono");
    EXPECT_EQ(c.channel1, 0);
    EXPECT_EQ(c.channel2, -1);

    // Line has two channels, so the type can be changed again. The selection stays on mono until
    // the operator changes it, and the record's subdevice is the index of the logical input.
    Pick(panel.inputChoice, 1);
    EXPECT_TRUE(panel.typeChoice->IsEnabled());
    EXPECT_EQ(panel.typeChoice->GetSelection(), 0);
    EXPECT_EQ(panel.GetConfig().subdevice, 1);

    // a stored stereo record on the third input, channels 2 and 3: the
    // single-channel first input passed on the way does not make it mono
    AudioChannelConfig stored;
    stored.driver = "system";
    stored.uuid = "card";
    stored.subdevice = 2;
    stored.channel1 = 2;
    stored.channel2 = 3;
    stored.caption = "Wide in";
    panel.SetConfig(stored);
    c = panel.GetConfig();
    EXPECT_EQ(c.subdevice, 2);
    EXPECT_EQ(c.channelconfig, "stereo");
    EXPECT_EQ(c.channel1, 2);
    EXPECT_EQ(c.channel2, 3);
    // The stored record carried no device caption, so the caption comes from the device's name.
    EXPECT_EQ(c.devicecaption, "Card");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(ConfigDialog, StoredRecordsShowAndReadBack)
{
    struct Case
    {
        const char* what;
        AudioChannelConfig stored;
        bool box;
        AudioChannelConfig expected;
    };
    // Every record has the caption "Stage" and volume 63, so each case also checks that these two
    // pass through unchanged.
    auto record = [](const char* driver, const char* uuid, const char* devcaption, const char* mode, int ch1,
                     int ch2, int rate) {
        AudioChannelConfig c;
        c.driver = driver;
        c.uuid = uuid;
        c.devicecaption = devcaption;
        c.channelconfig = mode;
        c.channel1 = ch1;
        c.channel2 = ch2;
        c.samplerate = rate;
        c.caption = "Stage";
        c.volume = 63;
        return c;
    };
    // The device caption, driver and uuid of a found device are taken from the device list. The
    // "Device 0" given for the dummy comes back as "Dummy output". For the five-channel device,
    // the pair 6 and 7 lies past its channels, so the panel falls back to the first pair, 0 and 1.
    const Case cases[] = {
        {"a tapped stereo pair at 48000", record("system", "tapA", "Tap A", "stereo", 0, 1, 48000), false,
         record("system", "tapA", "Tap A", "stereo", 0, 1, 48000)},
        {"an eight-channel pair", record("system", "eight", "Eight channels", "stereo", 6, 7, 96000), false,
         record("system", "eight", "Eight channels", "stereo", 6, 7, 96000)},
        {"mono on the fifth channel", record("system", "five", "Five channels", "mono", 4, -1, 88200), false,
         record("system", "five", "Five channels", "mono", 4, -1, 88200)},
        // what the controls cannot show as it is comes back as it was stored
        // while the operator changes nothing: the output goes on as it runs
        {"a rate the dialog does not offer", record("system", "tapA", "Tap A", "stereo", 0, 1, 22050), false,
         record("system", "tapA", "Tap A", "stereo", 0, 1, 22050)},
        {"the card's default channels", record("system", "tapA", "Tap A", "stereo", -1, -1, 44100), false,
         record("system", "tapA", "Tap A", "stereo", -1, -1, 44100)},
        {"mono on the card's default channel", record("system", "tapA", "Tap A", "mono", -1, -1, 44100), false,
         record("system", "tapA", "Tap A", "mono", -1, -1, 44100)},
        {"a mode in capitals", record("system", "tapA", "Tap A", "Stereo", 0, 1, 44100), false,
         record("system", "tapA", "Tap A", "Stereo", 0, 1, 44100)},
        // the dummy device is found whatever id the record gives it
        {"the dummy device without its id", record("dummy", "", "Device 0", "mono", 0, -1, 44100), false,
         record("dummy", "", "Dummy output", "mono", 0, -1, 44100)},
        {"a channel the device lacks stays on the first", record("system", "five", "Five channels", "stereo", 6, 7, 44100),
         false, record("system", "five", "Five channels", "stereo", 0, 1, 44100)},
        // the device is gone: the dummy device, but the old caption until
        // the operator picks a device
        {"a device that is gone", record("system", "gone", "Old card", "mono", 2, -1, 48000), true,
         record("dummy", "dummy", "Old card", "stereo", 0, 1, 48000)},
        // the driver counts as well as the id
        {"a known id under another driver", record("asio", "tapA", "Tap A", "stereo", 0, 1, 44100), true,
         record("dummy", "dummy", "Tap A", "stereo", 0, 1, 44100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted().Reset();
        // A new panel for each case, so that no selection carries over from the case before.
        panelHardwareConfig panel(frame, 0);
        panel.SetConfig(c.stored);
        // Asserted, so that the first recorded call is read only when exactly one box was expected
        // and shown.
        ASSERT_EQ(Scripted().Count("MessageBox"), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(Scripted().calls[0].message,
                      "The configured device is not available this time. Loading defaults here. Cancel the dialog "
                      "to leave the incorrect configuration untouched!");
            EXPECT_EQ(Scripted().calls[0].caption, "Message");
        }
        const AudioChannelConfig got = panel.GetConfig();
        EXPECT_EQ(S(got.driver), S(c.expected.driver));
        EXPECT_EQ(S(got.uuid), S(c.expected.uuid));
        EXPECT_EQ(S(got.devicecaption), S(c.expected.devicecaption));
        EXPECT_EQ(S(got.channelconfig), S(c.expected.channelconfig));
        EXPECT_EQ(got.channel1, c.expected.channel1);
        EXPECT_EQ(got.channel2, c.expected.channel2);
        EXPECT_EQ(got.samplerate, c.expected.samplerate);
        EXPECT_EQ(S(got.caption), "Stage");
        EXPECT_EQ(got.volume, 63);
    }

    // a change the operator makes gives the record as the controls show it
    panelHardwareConfig panel(frame, 0);
    // The record holds a rate the dialog does not offer and the card's default channels (-1). The
    // picks below show that any change replaces them with what the controls show.
    panel.SetConfig(record("system", "tapA", "Tap A", "stereo", -1, -1, 22050));
    // Rate item 1 is 48000. The record then also takes the channels the controls show, 0 and 1.
    Pick(panel.rateChoice, 1);
    const AudioChannelConfig got = panel.GetConfig();
    EXPECT_EQ(got.samplerate, 48000);
    EXPECT_EQ(got.channel1, 0);
    EXPECT_EQ(got.channel2, 1);
    // Rate item 0 is 44100.
    Pick(panel.rateChoice, 0);
    Pick(panel.typeChoice, 0);
    EXPECT_EQ(S(panel.GetConfig().channelconfig), "mono");
    EXPECT_EQ(panel.GetConfig().samplerate, 44100);
}

TEST_F(ConfigDialog, TheDialogShowsTheChannelItIsGiven)
{
    AudioChannelConfig c;
    c.driver = "system";
    c.uuid = "tapA";
    c.devicecaption = "Tap A";
    c.caption = "Monitor";
    c.volume = 40;
    vltAudioOutput output("Monitor");
    // tapA is in the suite's configuration, so this Init succeeds.
    ASSERT_TRUE(output.Init(c, true));
    // Given an existing output, the dialog shows that output's configuration instead of the
    // defaults.
    vltAudioDialogConfigChannel dialog(frame, 0, &output, nullptr);
    const AudioChannelConfig shown = dialog.GetConfig();
    EXPECT_EQ(shown.caption, "Monitor");
    EXPECT_EQ(shown.uuid, "tapA");
    EXPECT_EQ(shown.volume, 40);
    // an empty caption is returned as typed
    dialog.GetPanel()->captionText->SetValue("");
    EXPECT_EQ(dialog.GetConfig().caption, "");
}

} // namespace
