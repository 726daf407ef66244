// The mixer module on its own: adding outputs and inputs through the
// toolbar (accepted, cancelled, a device that does not open), the route an
// added input takes, and the remote volume command's output numbers.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <functional>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "channel_support.h"
#include "mixer/audioMixer.h"
#include "mixer/audioMixerPanelSource.h"
#include "mixer/panelHardwareConfig.h"
#include "mixer/vltAudioDialogConfigChannel.h"
#include "mixer_support.h"

namespace {

using namespace mixertest;

class Mixer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        alsacfg::write(Pcms());
        InitAudioSystem();
    }

    static std::vector<alsacfg::Pcm> Pcms(bool withTapB = true)
    {
        std::vector<alsacfg::Pcm> pcms = {{"tapA", "Tap A", "", ""}};
        if (withTapB) pcms.push_back({"tapB", "Tap B", "", ""});
        pcms.push_back({"mic", "Microphone", "", ""});
        return pcms;
    }

    void SetUp() override
    {
        Scripted().Reset();
        configFile = wxString::FromUTF8(fixtures::dir()) + "/mixer-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        wxRemoveFile(configFile);
        delete wxConfigBase::Set(new wxFileConfig("Veltamo5", "korvane", configFile, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        for (const char* name : {"Main", "Booth"}) {
            auto* output = new vltAudioOutput(name);
            wxGetApp().outputs.push_back(output);
            ASSERT_TRUE(output->Init(DummyConfig(name), true));
        }
        frame = new wxFrame(nullptr, wxID_ANY, "mixer test");
        mixer = new audioMixer(frame, 1);
    }

    void TearDown() override
    {
        frame->Destroy();
        ProcessEvents();
        EXPECT_EQ(wxGetApp().mixer, nullptr);
        DeleteAllInputs();
        DeleteAllChannels();
        delete wxConfigBase::Set(nullptr);
        alsacfg::write(Pcms());
    }

    wxFrame* frame = nullptr;
    audioMixer* mixer = nullptr;
    wxString configFile;
};

TEST_F(Mixer, AddOutputOpensTheDialogsChannelOrChangesNothing)
{
    VeltamoWXApp& app = wxGetApp();
    struct Case
    {
        const char* what;
        std::function<int(wxDialog&)> answer; // empty: the dialog is cancelled
        bool added;
        const char* box;
    } cases[] = {
        {"cancelled", {}, false, nullptr},
        {"accepted at once: a dummy output", [](wxDialog&) { return int(wxID_OK); }, true, nullptr},
        {"a tapped device", PickDevice("Tap A", "Stage"), true, nullptr},
        // the device goes while the dialog is open
        {"a device that is gone", PickDevice("Tap B", "Gone", [] { alsacfg::write(Pcms(false)); }), false,
         "Output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted().Reset();
        if (c.answer) Scripted().modalAnswers.push_back(c.answer);
        const std::vector<vltAudioOutput*> before = app.outputs;
        const size_t strips = Strips(mixer, kOutputLabel).size();
        ClickTool(mixer, "Add output");
        EXPECT_EQ(Scripted().Count("ShowModal"), 1u);
        EXPECT_EQ(Scripted().Count("MessageBox"), c.box ? 1u : 0u);
        if (c.box && Scripted().Count("MessageBox")) {
            EXPECT_EQ(Scripted().calls.back().caption, c.box);
        }
        if (!c.added) {
            EXPECT_EQ(app.outputs, before);
            EXPECT_EQ(Strips(mixer, kOutputLabel).size(), strips);
            continue;
        }
        ASSERT_EQ(app.outputs.size(), before.size() + 1);
        EXPECT_TRUE(app.outputs.back()->IsInitialised());
        EXPECT_EQ(Strips(mixer, kOutputLabel).size(), strips + 1);
    }
    EXPECT_EQ(S(app.outputs[2]->GetDriver()), "dummy");
    EXPECT_EQ(S(app.outputs[3]->GetName()), "Stage");
    EXPECT_EQ(S(app.outputs[3]->GetConfig().uuid), "tapA");
    // nothing reaches the configuration before the channels are written back
    wxConfigBase::Get()->Flush();
    EXPECT_FALSE(wxConfigBase::Get()->HasGroup("/outputs"));
}

TEST_F(Mixer, AnAddedInputTakesItsRouteIdBeforeItIsRouted)
{
    VeltamoWXApp& app = wxGetApp();
    // the stored route of the first input leads to the second output only
    wxConfigBase::Get()->Write("/routes/inputs/0/devices/0", 1L);
    wxConfigBase::Get()->Write("/routes/inputs/0/volume", 35L);
    Scripted().modalAnswers.push_back([](wxDialog&) { return int(wxID_OK); });
    ClickTool(mixer, "Add input");
    ASSERT_EQ(app.inputs.size(), 1u);
    vltAudioInput* input = app.inputs[0];
    EXPECT_EQ(S(input->channelId), "inputs/0");
    ASSERT_EQ(input->GetConnections().size(), 1u);
    EXPECT_EQ(input->GetConnections()[0].output, app.outputs[1]);
    EXPECT_EQ(input->GetVolume(), 35);
    EXPECT_NE(std::find(app.virtualOutputs.begin(), app.virtualOutputs.end(), input), app.virtualOutputs.end());
    EXPECT_EQ(StripsOf(mixer, kSourceLabel, input).size(), 1u);

    // A second one has no stored route: a microphone added during a show
    // reaches no output and is not lowered by talkover until the operator
    // says so, and its strip shows both.
    Scripted().modalAnswers.push_back([](wxDialog&) { return int(wxID_OK); });
    ClickTool(mixer, "Add input");
    ASSERT_EQ(app.inputs.size(), 2u);
    vltAudioInput* added = app.inputs[1];
    EXPECT_EQ(S(added->channelId), "inputs/1");
    EXPECT_TRUE(added->GetConnections().empty());
    EXPECT_TRUE(added->GetAwaitedOutputs().empty());
    EXPECT_FALSE(added->talkoverEnabled);
    const std::vector<wxWindow*> strips = StripsOf(mixer, kSourceLabel, added);
    ASSERT_EQ(strips.size(), 1u);
    auto* strip = dynamic_cast<audioMixerPanelSource*>(strips[0]);
    ASSERT_NE(strip, nullptr);
    auto* routes = dynamic_cast<wxCheckListBox*>(strip->FindWindow(strip->GetRoutingId()));
    ASSERT_NE(routes, nullptr);
    ASSERT_EQ(routes->GetCount(), 2u);
    for (unsigned int i = 0; i < routes->GetCount(); ++i) EXPECT_FALSE(routes->IsChecked(i)) << i;
    auto* talkover = dynamic_cast<wxCheckBox*>(strip->FindWindow(strip->GetTalkoverId()));
    ASSERT_NE(talkover, nullptr);
    EXPECT_FALSE(talkover->GetValue());

    // cancelled, or a device that does not open: nothing is added
    const size_t virtuals = app.virtualOutputs.size();
    ClickTool(mixer, "Add input");
    Scripted().modalAnswers.push_back(PickDevice("Microphone", "Mic", [] {
        alsacfg::write({{"tapA", "Tap A", "", ""}, {"tapB", "Tap B", "", ""}});
    }));
    ClickTool(mixer, "Add input");
    EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(app.inputs.size(), 2u);
    EXPECT_EQ(app.virtualOutputs.size(), virtuals);
    EXPECT_EQ(Strips(mixer, kSourceLabel).size(), virtuals);
}

TEST_F(Mixer, RemoteVolumeNamesTheOutputByItsNumber)
{
    VeltamoWXApp& app = wxGetApp();
    struct Case
    {
        const char* command;
        float value;
        int main;  // expected volumes, both start at 70
        int booth;
    } cases[] = {
        {"volume_output/1", 55.5f, 55, 70},
        {"volume_output/2", 79.9f, 70, 79},
        {"volume_output/ +2", 20.0f, 70, 20},
        {"volume_output/1st", 12.0f, 12, 70},
        {"volume_output/0", 10.0f, 70, 70},
        {"volume_output/-2", 10.0f, 70, 70},
        {"volume_output/abc", 10.0f, 70, 70},
        {"volume_output/", 10.0f, 70, 70},
        {"volume_output", 10.0f, 70, 70},
        {"volume_output/3", 10.0f, 70, 70},
        {"Volume_output/1", 10.0f, 70, 70},
        {"volume_outputs/1", 10.0f, 70, 70},
        {"volume_output/1/2", 10.0f, 10, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        app.outputs[0]->SetVolume(70);
        app.outputs[1]->SetVolume(70);
        RemoteCommand command;
        command.command = c.command;
        command.floatValue = c.value;
        command.flag = false; // the trigger flag is not looked at
        // The output a command sets is the one it names as a value: of
        // such commands held during a save, only the latest waits.
        const wxString target = mixer->ValueTarget(command);
        mixer->OnRemoteCommand(command);
        EXPECT_EQ(app.outputs[0]->GetVolume(), c.main);
        EXPECT_EQ(app.outputs[1]->GetVolume(), c.booth);
        EXPECT_EQ(target, c.main != 70 ? "volume_output/1" : c.booth != 70 ? "volume_output/2" : "");
    }
}

TEST_F(Mixer, TheTickWritesTheStreamCounts)
{
    frame->Show();
    mixer->Show();
    EXPECT_TRUE(RunUntil([&] { return mixer->GetStatusText() == "Loaded streams: 0 - Running streams: 0"; }));
    EXPECT_EQ(wxGetApp().mixer, mixer);
}

TEST_F(Mixer, AMixerNobodySeesSleepsUntilItIsShown)
{
    // neither the frame nor the module is shown: the first tick finds
    // nobody looking
    ASSERT_TRUE(RunUntil([&] { return !mixer->meterTimer.IsRunning(); }));
    ProcessEventsFor(300);
    EXPECT_FALSE(mixer->meterTimer.IsRunning());
    EXPECT_EQ(mixer->GetStatusText(), "System information");
    frame->Show();
    mixer->Show();
    EXPECT_TRUE(RunUntil([&] { return mixer->meterTimer.IsRunning(); }));
    EXPECT_TRUE(RunUntil([&] { return mixer->GetStatusText() == "Loaded streams: 0 - Running streams: 0"; }));
    // a timer stopped around a removal stays stopped whatever is painted
    int paints = 0;
    mixer->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    mixer->StopMeterTimer();
    frame->Refresh();
    ASSERT_TRUE(RunUntil([&] { return paints > 0; }));
    ProcessEvents();  // what the paint left to do after it
    EXPECT_FALSE(mixer->meterTimer.IsRunning());
    mixer->StartMeterTimer();
}

} // namespace
