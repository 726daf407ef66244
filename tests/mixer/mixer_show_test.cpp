// The mixer in a whole show, under a real main frame with two hardware
// outputs on tapped ALSA devices and the pre-listen output routed to the
// second: mute, recording, an effect from a strip, deleting channels from
// their menus, a restart, the remote output volume over OSC, and the ticks of
// a channel whose card comes back. Start and stop follow the program's own
// start-up and close.
#include <gtest/gtest.h>

#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/choicdlg.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "app/VeltamoModuleFactory.h"
#include "audio_fixtures.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "mixer/audioPlugin.h"
#include "mixer/audioPluginInfo.h"
#include "mixer/audioPluginsPanel.h"
#include "mixer_support.h"
#include "plugin_support.h"
#include "remote/wxOSCThreadEvent.h"
#include "vltaudio.h"

namespace {

using namespace mixertest;

std::string tapA, tapB;

// The peak a tap receives over the given time, after letting what was
// already queued for the device play out.
float TapPeak(const std::string& tap, int ms = 300)
{
    ProcessEventsFor(300);
    const long from = alsacfg::fileSize(tap) / 8 * 8;
    ProcessEventsFor(ms);
    float peak = 0;
    for (float v : alsacfg::readFloats(tap, from)) peak = std::max(peak, std::fabs(v));
    return peak;
}

// A recorded file played back whole: its length and its peak.
struct Played
{
    double seconds = 0;
    float peak = 0;
};

Played PlayFile(const wxString& path)
{
    Played played;
    const HSTREAM file = BASS_StreamCreateFile(FALSE, path.fn_str().data(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_NE(file, 0u) << path;
    if (!file) return played;
    played.seconds = BASS_ChannelBytes2Seconds(file, BASS_ChannelGetLength(file, BASS_POS_BYTE));
    std::vector<float> block(48000);
    for (DWORD got; (got = BASS_ChannelGetData(file, block.data(), DWORD(block.size() * 4))) != DWORD(-1) && got > 0;)
        for (size_t i = 0; i < got / 4; ++i) played.peak = std::max(played.peak, std::fabs(block[i]));
    BASS_StreamFree(file);
    return played;
}

template <class T>
T* Find(wxWindow* strip, long id)
{
    return dynamic_cast<T*>(strip->FindWindow(id));
}

template <class T>
T* Descendant(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* deeper = Descendant<T>(child)) return deeper;
    }
    return nullptr;
}

// Sends an event of that type and id to a handler the way the toolkit does.
template <class Strip>
void Send(Strip* strip, wxEventType type, long id, void (Strip::*handler)(wxCommandEvent&))
{
    wxCommandEvent event(type, int(id));
    event.SetEventObject(strip);
    (strip->*handler)(event);
}

class MixerShow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tapA = fixtures::dir() + "/showA.raw";
        tapB = fixtures::dir() + "/showB.raw";
        alsacfg::write({{"tapA", "Tap A", tapA, ""}, {"tapB", "Tap B", tapB, ""}});
        InitAudioSystem();
        wxGetApp().Bind(vltEVT_CHANNEL_VOLUME, &VeltamoWXApp::OnChannelVolume, &wxGetApp());
        ScanAudioPlugins();
    }

    static void TearDownTestSuite()
    {
        wxGetApp().Unbind(vltEVT_CHANNEL_VOLUME, &VeltamoWXApp::OnChannelVolume, &wxGetApp());
    }

    void SetUp() override
    {
        Scripted().Reset();
        VeltamoWXApp& app = wxGetApp();
        app.oscEnabled = false;
        app.progressDialog = nullptr;
        app.recordingBitrate = "192";
        configFile = wxString::FromUTF8(fixtures::dir()) + "/show-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        wxRemoveFile(configFile);
        delete wxConfigBase::Set(new wxFileConfig("Veltamo5", "korvane", configFile, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        wxConfigBase* config = wxConfigBase::Get();
        const char* devices[][2] = {{"tapA", "Main"}, {"tapB", "Booth"}};
        for (int i = 0; i < 2; ++i) {
            const wxString group = wxString::Format("/outputs/%d/", i);
            config->Write(group + "driver", "system");
            config->Write(group + "uuid", devices[i][0]);
            config->Write(group + "caption", devices[i][1]);
            config->Write(group + "devicecaption", devices[i][0]);
            config->Write(group + "channel1", 0L);
            config->Write(group + "channel2", 1L);
            config->Write(group + "samplerate", 48000L);
        }
        // the pre-listen output plays on the second output
        config->Write("/routes/pfl/devices/0", 1L);
        Start();
    }

    void TearDown() override
    {
        Stop();
        delete wxConfigBase::Set(nullptr);
        Scripted().Reset();
    }

    // The sound hardware, the pre-listen output with a tone in it, and a
    // frame with a new showdeck (whose load creates the mixer).
    void Start()
    {
        VeltamoWXApp& app = wxGetApp();
        ASSERT_TRUE(app.InitSoundHardware());
        app.pflOutput = new outputVirtual("Editor");
        app.pflOutput->talkoverEnabled = false;
        app.pflOutput->channelId = "pfl";
        app.AddVirtualOutput(app.pflOutput);
        tone = plugintest::Tone(30);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(app.pflOutput->mixerStream, tone, 0));

        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        app.mainFrame = frame;
        static int counter = 0;
        const wxString showdeck =
            CreateShowdeckFile(wxString::FromUTF8(fixtures::dir()) + wxString::Format("/mixershow%d", ++counter));
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
        mixer = app.mixer;
        ASSERT_NE(mixer, nullptr);
    }

    // As the program closes: the showdeck (the mixer first), the pre-listen
    // output, then the hardware, which writes the channels back.
    void Stop()
    {
        VeltamoWXApp& app = wxGetApp();
        if (frame) {
            frame->closeShowdeck();
            EXPECT_EQ(app.mixer, nullptr);
            mixer = nullptr;
        }
        if (app.pflOutput) {
            app.RemoveVirtualOutput(app.pflOutput, false);
            app.pflOutput = nullptr;
        }
        BASS_StreamFree(tone);
        tone = 0;
        app.UnInitSoundHardware();
        if (frame) frame->Destroy();
        ProcessEvents();
        app.mainFrame = nullptr;
        if (app.database.IsOpen()) app.database.Close();
        app.showdeckPath.clear();
    }

    audioMixerPanelOutput* OutputStrip(size_t index)
    {
        return dynamic_cast<audioMixerPanelOutput*>(
            StripsOf(mixer, kOutputLabel, wxGetApp().outputs.at(index)).at(0));
    }

    audioMixerPanelSource* SourceStrip(mixerChannel* channel)
    {
        const std::vector<wxWindow*> strips = StripsOf(mixer, kSourceLabel, channel);
        return strips.size() == 1 ? dynamic_cast<audioMixerPanelSource*>(strips[0]) : nullptr;
    }

    // The ticks of a source strip's routing list.
    std::vector<bool> Routes(audioMixerPanelSource* strip)
    {
        std::vector<bool> ticks;
        auto* list = Find<wxCheckListBox>(strip, strip->GetRoutingId());
        if (!list) return ticks;
        for (unsigned int i = 0; i < list->GetCount(); ++i) ticks.push_back(list->IsChecked(i));
        return ticks;
    }

    wxString configFile;
    VeltamoWXframeMain* frame = nullptr;
    audioMixer* mixer = nullptr;
    HSTREAM tone = 0;
};

TEST_F(MixerShow, TwoTapsMuteRecordDeleteTheFirstOutputAndRestart)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_EQ(app.outputs.size(), 2u);
    ASSERT_TRUE(app.outputs[0]->IsInitialised());
    ASSERT_TRUE(app.outputs[1]->IsInitialised());
    EXPECT_EQ(Strips(mixer, kOutputLabel).size(), 2u);
    // the pre-listen output, routed before the mixer existed, has its strip
    audioMixerPanelSource* pfl = SourceStrip(app.pflOutput);
    ASSERT_NE(pfl, nullptr);
    EXPECT_EQ(Routes(pfl), (std::vector<bool>{false, true}));
    EXPECT_NEAR(TapPeak(tapB), 0.25f, 0.02f);
    EXPECT_LT(TapPeak(tapA), 0.001f);

    // mute and unmute the booth from its strip
    audioMixerPanelOutput* booth = OutputStrip(1);
    Send(booth, wxEVT_TOGGLEBUTTON, booth->GetMuteId(), &audioMixerPanelOutput::OnButton);
    EXPECT_TRUE(app.outputs[1]->IsMuted());
    EXPECT_TRUE(Find<wxBitmapToggleButton>(booth, booth->GetMuteId())->GetValue());
    EXPECT_LT(TapPeak(tapB), 0.001f);
    Send(booth, wxEVT_TOGGLEBUTTON, booth->GetMuteId(), &audioMixerPanelOutput::OnButton);
    EXPECT_FALSE(app.outputs[1]->IsMuted());
    EXPECT_FALSE(Find<wxBitmapToggleButton>(booth, booth->GetMuteId())->GetValue());
    EXPECT_NEAR(TapPeak(tapB), 0.25f, 0.02f);

    // record the booth to WAV and to MP3
    const wxString dir = wxString::FromUTF8(fixtures::dir());
    for (const char* name : {"/booth.wav", "/booth.mp3"}) {
        SCOPED_TRACE(name);
        wxRemoveFile(dir + name);
        Scripted().fileAnswers.push_back(dir + name);
        Send(booth, wxEVT_TOGGLEBUTTON, booth->GetRecordId(), &audioMixerPanelOutput::OnButton);
        EXPECT_TRUE(app.outputs[1]->IsRecording());
        EXPECT_TRUE(Find<wxBitmapToggleButton>(booth, booth->GetRecordId())->GetValue());
        ProcessEventsFor(600);
        Send(booth, wxEVT_TOGGLEBUTTON, booth->GetRecordId(), &audioMixerPanelOutput::OnButton);
        EXPECT_FALSE(app.outputs[1]->IsRecording());
        EXPECT_FALSE(Find<wxBitmapToggleButton>(booth, booth->GetRecordId())->GetValue());
        const Played played = PlayFile(dir + name);
        EXPECT_GT(played.seconds, 0.3);
        EXPECT_NEAR(played.peak, 0.25f, 0.03f);
    }
    // a cancelled file selector leaves the toggle off
    Send(booth, wxEVT_TOGGLEBUTTON, booth->GetRecordId(), &audioMixerPanelOutput::OnButton);
    EXPECT_FALSE(app.outputs[1]->IsRecording());
    EXPECT_FALSE(Find<wxBitmapToggleButton>(booth, booth->GetRecordId())->GetValue());

    // delete the first output from its menu
    vltAudioOutput* boothOutput = app.outputs[1];
    audioMixerPanelOutput* main = OutputStrip(0);
    Scripted().messageBoxAnswers.push_back(wxYES);
    Send(main, wxEVT_MENU, main->GetDeleteId(), &audioMixerPanelOutput::OnButton);
    ProcessEvents();
    ASSERT_EQ(app.outputs.size(), 1u);
    EXPECT_EQ(app.outputs[0], boothOutput);
    EXPECT_EQ(Strips(mixer, kOutputLabel).size(), 1u);
    EXPECT_EQ(Routes(pfl), (std::vector<bool>{true}));
    EXPECT_NEAR(TapPeak(tapB), 0.25f, 0.02f);

    // after a restart the pre-listen output still plays on the booth
    Stop();
    Start();
    ASSERT_EQ(app.outputs.size(), 1u);
    EXPECT_EQ(S(app.outputs[0]->GetConfig().uuid), "tapB");
    ASSERT_EQ(app.pflOutput->GetConnections().size(), 1u);
    EXPECT_EQ(app.pflOutput->GetConnections()[0].output, app.outputs[0]);
    EXPECT_NEAR(TapPeak(tapB), 0.25f, 0.02f);
}

TEST_F(MixerShow, AnEffectFromTheStripChangesTheTapAndSurvivesHardwareSettings)
{
    VeltamoWXApp& app = wxGetApp();
    vltAudioOutput* output = app.outputs[1];
    audioMixerPanelOutput* booth = OutputStrip(1);
    auto* effects = Descendant<audioPluginsPanel>(booth);
    ASSERT_NE(effects, nullptr);
    Scripted().modalAnswers.push_back([](wxDialog& dialog) {
        auto& chooser = static_cast<wxSingleChoiceDialog&>(dialog);
        // the chooser lists the effects sorted by name
        std::vector<audioPluginInfo> listed = wxGetApp().effectPlugins;
        std::stable_sort(listed.begin(), listed.end(),
                         [](const audioPluginInfo& a, const audioPluginInfo& b) { return a.name.compare(b.name) < 0; });
        for (size_t i = 0; i < listed.size(); ++i)
            if (listed[i].id == "eq3") chooser.SetSelection(int(i));
        return int(wxID_OK);
    });
    Send(effects, wxEVT_BUTTON, effects->GetAddButtonId(), &audioPluginsPanel::OnButton);
    ASSERT_EQ(output->GetPlugins().size(), 1u);
    audioPlugin* eq = output->GetPlugins()[0].get();
    ASSERT_EQ(S(eq->GetPath()), "eq3");
    eq->SetParam("center2", 1000);
    eq->SetParam("gain2", 6);
    const float boosted = 0.25f * std::pow(10.0f, 6.0f / 20.0f);
    EXPECT_NEAR(TapPeak(tapB), boosted, 0.03f);

    // "Hardware settings", accepted as shown: nothing opens again, the
    // effect stays
    Scripted().modalAnswers.push_back([](wxDialog&) { return int(wxID_OK); });
    Send(booth, wxEVT_MENU, booth->GetHardwareSettingsId(), &audioMixerPanelOutput::OnButton);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    EXPECT_TRUE(output->IsInitialised());
    ASSERT_EQ(output->GetPlugins().size(), 1u);
    EXPECT_NEAR(TapPeak(tapB), boosted, 0.03f);

    // deleting it from its button's menu takes the boost away
    Send(effects, wxEVT_MENU, output->GetPlugins()[0]->buttonId, &audioPluginsPanel::OnMenu);
    ProcessEvents();
    EXPECT_TRUE(output->GetPlugins().empty());
    EXPECT_NEAR(TapPeak(tapB), 0.25f, 0.02f);
}

// Pre-listen taken off its only output in its strip, and a microphone
// added during the show: after a restart, both are still off air, and the
// microphone still left alone by talkover. Nothing stands in on the first
// output, the programme.
// A recording of the booth goes on through new hardware settings and through
// its card lost and found: the dialog says so before OK, the information bar
// names each new file, no box comes up, the toggle stays on (and can stop
// the recording while the card is away), and every file plays whole.
TEST_F(MixerShow, ARecordingGoesOnThroughHardwareSettingsAndALostCard)
{
    VeltamoWXApp& app = wxGetApp();
    vltAudioOutput* output = app.outputs[1];
    audioMixerPanelOutput* booth = OutputStrip(1);
    auto* toggle = Find<wxBitmapToggleButton>(booth, booth->GetRecordId());
    const wxString dir = wxString::FromUTF8(fixtures::dir());
    const wxString files[] = {dir + "/across.wav", dir + "/across-2.wav", dir + "/across-3.wav"};
    for (const wxString& file : files) wxRemoveFile(file);
    // what the audio layer says of a loaded machine (xruns) would take the
    // information bar from the lines this test reads there
    app.ListenToAudioLayer(false);
    struct CardBack
    {
        ~CardBack()
        {
            alsacfg::write({{"tapA", "Tap A", tapA, ""}, {"tapB", "Tap B", tapB, ""}});
            wxGetApp().ListenToAudioLayer(true);
        }
    } cardBack;
    const auto noteShown = [](wxDialog& dialog) {
        for (wxWindow* child : dialog.GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) {
                // wrapped into lines at blanks
                wxString label = text->GetLabel();
                label.Replace("\n", " ");
                if (label == vltAudioDialogConfigChannel::RecordingNote()) return true;
            }
        return false;
    };

    // without a recording the dialog has no note
    bool noted = true;
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        noted = noteShown(dialog);
        return int(wxID_CANCEL);
    });
    Send(booth, wxEVT_MENU, booth->GetHardwareSettingsId(), &audioMixerPanelOutput::OnButton);
    EXPECT_FALSE(noted);

    Scripted().fileAnswers.push_back(files[0]);
    Send(booth, wxEVT_TOGGLEBUTTON, booth->GetRecordId(), &audioMixerPanelOutput::OnButton);
    ASSERT_TRUE(output->IsRecording());
    ProcessEventsFor(400);

    // new settings: the dialog says what happens to the recording
    Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
        noted = noteShown(dialog);
        static_cast<vltAudioDialogConfigChannel&>(dialog).GetPanel()->rateChoice->SetSelection(0);
        return int(wxID_OK);
    });
    Send(booth, wxEVT_MENU, booth->GetHardwareSettingsId(), &audioMixerPanelOutput::OnButton);
    EXPECT_TRUE(noted);
    ASSERT_EQ(output->GetSampleRate(), 44100);
    ASSERT_TRUE(output->IsInitialised());
    ProcessEvents();
    EXPECT_TRUE(output->IsRecording());
    EXPECT_TRUE(toggle->GetValue());
    EXPECT_EQ(S(frame->shownInfoMessage), S("Recording of channel Booth goes on in " + files[1] + "."));
    ProcessEventsFor(400);

    // the card goes: the recording waits, and can be stopped meanwhile
    alsacfg::write({{"tapA", "Tap A", tapA, ""}});
    ASSERT_TRUE(RunUntil([&] { return !output->IsInitialised(); }));
    ProcessEventsFor(300);
    booth->UpdateMeters();
    EXPECT_TRUE(output->IsRecording());
    EXPECT_TRUE(toggle->GetValue());
    EXPECT_TRUE(toggle->IsEnabled());
    EXPECT_EQ(S(frame->shownInfoMessage),
              S("Recording of channel Booth to " + files[1] +
                " is interrupted: the channel was closed. It goes on in a new file beside it once the channel is "
                "open again."));

    // it comes back: so does the recording
    alsacfg::write({{"tapA", "Tap A", tapA, ""}, {"tapB", "Tap B", tapB, ""}});
    ASSERT_TRUE(RunUntil([&] { return output->IsInitialised(); }));
    ProcessEvents();
    EXPECT_EQ(S(frame->shownInfoMessage), S("Recording of channel Booth goes on in " + files[2] + "."));
    ProcessEventsFor(400);
    Send(booth, wxEVT_TOGGLEBUTTON, booth->GetRecordId(), &audioMixerPanelOutput::OnButton);
    EXPECT_FALSE(output->IsRecording());
    EXPECT_FALSE(toggle->GetValue());
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    for (const wxString& file : files) {
        SCOPED_TRACE(S(file));
        const Played played = PlayFile(file);
        EXPECT_GT(played.seconds, 0.2);
        EXPECT_NEAR(played.peak, 0.25f, 0.03f);
    }
}

TEST_F(MixerShow, ChannelsOffEveryOutputStayOffAfterARestart)
{
    VeltamoWXApp& app = wxGetApp();
    audioMixerPanelSource* pfl = SourceStrip(app.pflOutput);
    ASSERT_NE(pfl, nullptr);
    ASSERT_EQ(Routes(pfl), (std::vector<bool>{false, true}));
    auto* list = Find<wxCheckListBox>(pfl, pfl->GetRoutingId());
    ASSERT_NE(list, nullptr);
    list->Check(1, false);
    wxCommandEvent untick(wxEVT_CHECKLISTBOX, int(pfl->GetRoutingId()));
    untick.SetInt(1);
    pfl->OnRoutingChanged(untick);
    EXPECT_TRUE(app.pflOutput->GetConnections().empty());
    Scripted().modalAnswers.push_back([](wxDialog&) { return int(wxID_OK); });
    ClickTool(mixer, "Add input");
    ASSERT_EQ(app.inputs.size(), 1u);
    EXPECT_TRUE(app.inputs[0]->GetConnections().empty());

    Stop();
    Start();
    ASSERT_EQ(app.inputs.size(), 1u);
    EXPECT_TRUE(app.pflOutput->GetConnections().empty()) << "pre-listen";
    EXPECT_TRUE(app.inputs[0]->GetConnections().empty()) << "the microphone";
    EXPECT_FALSE(app.inputs[0]->talkoverEnabled);
    EXPECT_LT(TapPeak(tapA), 0.001f) << "pre-listen on the programme";
    EXPECT_LT(TapPeak(tapB), 0.001f);
    pfl = SourceStrip(app.pflOutput);
    ASSERT_NE(pfl, nullptr);
    EXPECT_EQ(Routes(pfl), (std::vector<bool>{false, false}));
}

// An output renamed in its "Hardware settings": a broadcaster's source list
// shows the new caption, its source kept.
TEST_F(MixerShow, ABroadcastersSourceListFollowsAnOutputsNewCaption)
{
    VeltamoWXApp& app = wxGetApp();
    app.Bind(vltEVT_CHANNEL_RENAMED, &VeltamoWXApp::OnChannelRenamed, &app);
    VeltamoModule* module = CreateModuleByType("caster", frame->modulePanel, -1);
    frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
    auto* caster = dynamic_cast<VeltamoModuleCaster*>(module);
    ASSERT_NE(caster, nullptr);
    caster->sourceChoice->SetSelection(1);
    wxCommandEvent chosen(wxEVT_CHOICE, caster->sourceChoiceId);
    chosen.SetInt(1);
    caster->OnServerTypeChoice(chosen);
    ASSERT_EQ(caster->sourceOutput, app.outputs[1]);

    audioMixerPanelOutput* booth = OutputStrip(1);
    Scripted().modalAnswers.push_back([](wxDialog& dialog) {
        auto& channelDialog = static_cast<vltAudioDialogConfigChannel&>(dialog);
        AudioChannelConfig config = wxGetApp().outputs[1]->GetConfig();
        config.caption = "Studio";
        channelDialog.GetPanel()->SetConfig(config);
        return int(wxID_OK);
    });
    Send(booth, wxEVT_MENU, booth->GetHardwareSettingsId(), &audioMixerPanelOutput::OnButton);
    ProcessEvents();
    EXPECT_EQ(S(app.outputs[1]->GetName()), "Studio");
    ASSERT_EQ(caster->sourceChoice->GetCount(), 2u);
    EXPECT_EQ(S(caster->sourceChoice->GetString(1)), "Studio");
    EXPECT_EQ(S(caster->sourceChoice->GetStringSelection()), "Studio");
    EXPECT_EQ(caster->sourceOutput, app.outputs[1]);
    app.Unbind(vltEVT_CHANNEL_RENAMED, &VeltamoWXApp::OnChannelRenamed, &app);
}

// Inputs added during a show stand where the next start puts them: the
// source strips come back after a restart in the order they were left in.
TEST_F(MixerShow, StripsKeepTheirOrderAfterARestart)
{
    const auto order = [this] {
        std::vector<std::string> ids;
        for (wxWindow* strip : Strips(mixer, kSourceLabel))
            if (auto* source = dynamic_cast<audioMixerPanelSource*>(strip))
                ids.push_back(source->GetChannel() ? S(source->GetChannel()->channelId) : "?");
        return ids;
    };
    for (int i = 0; i < 2; ++i) {
        Scripted().modalAnswers.push_back([](wxDialog&) { return int(wxID_OK); });
        ClickTool(mixer, "Add input");
    }
    ASSERT_EQ(wxGetApp().inputs.size(), 2u);
    const std::vector<std::string> left = order();
    ASSERT_GE(left.size(), 3u);

    Stop();
    Start();
    EXPECT_EQ(order(), left);
}

TEST_F(MixerShow, AnInputAddedAndDeletedFromItsMenuWhileTheMetersRun)
{
    VeltamoWXApp& app = wxGetApp();
    // the meters run while the mixer is on screen
    frame->dockManager.GetPane(mixer).Show();
    frame->dockManager.Update();
    frame->Show();
    ASSERT_TRUE(RunUntil([&] { return mixer->IsShownOnScreen() && mixer->meterTimer.IsRunning(); }));
    // the show's own sources: the pre-listen output and its players' outputs
    const size_t showSources = Strips(mixer, kSourceLabel).size();
    Scripted().modalAnswers.push_back([](wxDialog&) { return int(wxID_OK); });
    ClickTool(mixer, "Add input");
    ASSERT_EQ(app.inputs.size(), 1u);
    vltAudioInput* input = app.inputs[0];
    audioMixerPanelSource* strip = SourceStrip(input);
    ASSERT_NE(strip, nullptr);
    // added off every output, until the operator routes it
    EXPECT_EQ(Routes(strip), (std::vector<bool>{false, false}));
    ProcessEventsFor(250);

    Scripted().messageBoxAnswers.push_back(wxYES);
    Send(strip, wxEVT_MENU, strip->GetDeleteId(), &audioMixerPanelSource::OnButton);
    ProcessEventsFor(250);
    EXPECT_TRUE(app.inputs.empty());
    EXPECT_EQ(std::count(app.virtualOutputs.begin(), app.virtualOutputs.end(), input), 0);
    EXPECT_EQ(Strips(mixer, kSourceLabel).size(), showSources);
    EXPECT_TRUE(mixer->meterTimer.IsRunning());
}

TEST_F(MixerShow, RemoteOutputVolumeTakesFiniteValuesOnlyAndClamps)
{
    VeltamoWXApp& app = wxGetApp();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* address;
        bool isFloat;
        float value;
        int booth; // expected volume of the second output; it starts at 70
    } cases[] = {
        {"/mixer_1/volume_output/2", true, 55.5f, 55},
        {"/mixer_1/volume_output/2", true, 100.0f, 100},
        {"/mixer_1/volume_output/2", true, 0.0f, 0},
        {"/mixer_1/volume_output/2", true, 150.0f, 100},
        {"/mixer_1/volume_output/2", true, -20.0f, 0},
        {"/mixer_1/volume_output/2", true, 1e30f, 100},
        {"/mixer_1/volume_output/2", true, kNaN, 70},
        {"/mixer_1/volume_output/2", true, kInf, 70},
        {"/mixer_1/volume_output/2", true, -kInf, 70},
        // a controller's integer is taken as it is sent
        {"/mixer_1/volume_output/2", false, 40.0f, 40},
        {"/mixer_1/volume_output/3", true, 20.0f, 70},
        {"/mixer_2/volume_output/2", true, 20.0f, 70},
    };
    audioMixerPanelOutput* booth = OutputStrip(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.value));
        app.outputs[1]->SetVolume(70);
        ProcessEvents();
        wxOSCThreadEvent event(vltEVT_OSC_MESSAGE, wxID_ANY);
        OSCMessage m;
        m.Init(c.address, 1);
        if (c.isFloat) {
            m.PushFloat(c.value);
        } else {
            m.typeTags += 'i';
            m.argIndex.emplace_back(m.storage.size(), 4);
            for (int i = 0; i < 4; ++i) m.storage.push_back(uint8_t(uint32_t(int32_t(c.value)) >> (24 - 8 * i)));
        }
        event.SetMessage(m);
        frame->OnRemoteCommandEvent(event);
        EXPECT_EQ(app.outputs[1]->GetVolume(), c.booth);
        EXPECT_EQ(app.outputs[0]->GetVolume(), 100);
        // the strip's fader follows through the volume event
        ProcessEvents();
        EXPECT_EQ(Find<wxSlider>(booth, booth->GetFaderId())->GetValue(), c.booth);
    }
}

// A channel routed to a card that is missing plays nowhere else meanwhile,
// and its strip shows the waiting tick alone, before the card is back and
// after.
TEST_F(MixerShow, AWaitingRouteIsTheOnlyTickWhileTheCardIsAway)
{
    VeltamoWXApp& app = wxGetApp();
    const std::string tapC = fixtures::dir() + "/showC.raw";
    AudioChannelConfig usb;
    usb.driver = "system";
    usb.uuid = "tapC";
    usb.caption = usb.devicecaption = "USB";
    usb.channel1 = 0;
    usb.channel2 = 1;
    usb.samplerate = 48000;
    auto* card = new vltAudioOutput("USB");
    app.outputs.push_back(card);
    ASSERT_FALSE(card->Init(usb, true));
    wxConfigBase::Get()->Write("/routes/player_9/devices/0", 2L);
    auto* player = new outputVirtual("Player");
    player->channelId = "player_9";
    app.AddVirtualOutput(player);
    audioMixerPanelSource* strip = SourceStrip(player);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(Routes(strip), (std::vector<bool>{false, false, true}));

    alsacfg::write({{"tapA", "Tap A", tapA, ""}, {"tapB", "Tap B", tapB, ""}, {"tapC", "USB card", tapC, ""}});
    ASSERT_TRUE(RunUntil([&] { return card->IsInitialised(); }));
    EXPECT_EQ(Routes(strip), (std::vector<bool>{false, false, true}));

    app.RemoveVirtualOutput(player, true);
    alsacfg::write({{"tapA", "Tap A", tapA, ""}, {"tapB", "Tap B", tapB, ""}});
}

} // namespace
