// The mixer's output and source strips on real channels (dummy outputs and
// inputs, an output whose device is missing): the toggles, recording, the
// availability look, "Hardware settings" bringing the channel back as it
// was, routing ticks, pan, the talkover box, and deleting an output or an
// input from its own menu with the stored routes renumbered.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/tglbtn.h>
#include <wx/weakref.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "controls/levelMeterVertical.h"
#include "mixer/audioMixerPanelOutput.h"
#include "mixer/audioMixerPanelSource.h"
#include "mixer/audioPlugin.h"
#include "mixer/audioPluginsPanel.h"
#include "mixer/panelHardwareConfig.h"
#include "mixer/vltAudioDialogConfigChannel.h"
#include "plugin_support.h"
#include "vltaudio.h"

namespace {

// Builds a channel record on the "dummy" driver, with the same string as uuid. The tests expect
// such a channel to open: AddOutput on it yields an initialised output with a mixer stream. The
// layout defaults to stereo; "mono" is passed where a one-meter strip is wanted.
AudioChannelConfig Dummy(const wxString& caption, const wxString& mode = "stereo")
{
    AudioChannelConfig c;
    c.driver = c.uuid = "dummy";
    c.caption = caption;
    c.channelconfig = mode;
    return c;
}

// A channel record on the "system" driver whose uuid names no device, so Init leaves the channel
// unopened (see the ASSERT_FALSE on IsInitialised below). Its channel layout and other fields keep
// their defaults.
AudioChannelConfig Missing(const wxString& caption)
{
    AudioChannelConfig c;
    c.driver = "system";
    c.uuid = "no-such-device";
    c.caption = caption;
    return c;
}

// Depth-first search of the whole tree under root. It returns the first window that is a T and has
// the given name and, when a label is given, that label too. A child is tested before its own
// children. It returns null when nothing matches.
template <typename T>
T* Find(wxWindow* root, const wxString& name, const wxString& label = wxString())
{
    for (wxWindow* child : root->GetChildren()) {
        // The type test comes first, so a same-named window of another type is passed over, but
        // its children are still searched.
        if (auto* hit = dynamic_cast<T*>(child))
            if (child->GetName() == name && (label.empty() || child->GetLabel() == label)) return hit;
        if (T* deeper = Find<T>(child, name, label)) return deeper;
    }
    return nullptr;
}

// The strips' meters in window order: left, then right.
std::vector<levelMeterVertical*> Meters(wxWindow* root)
{
    std::vector<levelMeterVertical*> meters;
    for (wxWindow* child : root->GetChildren()) {
        if (auto* m = dynamic_cast<levelMeterVertical*>(child)) meters.push_back(m);
        // Descending right after each child keeps the result in window creation order, which is
        // what makes index 0 the left meter and index 1 the right one.
        for (levelMeterVertical* m : Meters(child)) meters.push_back(m);
    }
    return meters;
}

// "devices" entries of a stored route, in order.
std::vector<long> StoredRoute(const wxString& channelId)
{
    // Reads devices/0, devices/1, … and stops at the first index with no entry, so a gap ends the
    // list. For example, devices/0=2 and devices/1=0 read back as {2, 0}.
    wxConfigBase* config = wxConfigBase::Get();
    std::vector<long> targets;
    for (int i = 0; config->HasEntry(wxString::Format("/routes/%s/devices/%d", channelId, i)); ++i)
        targets.push_back(config->ReadLong(wxString::Format("/routes/%s/devices/%d", channelId, i), -9));
    return targets;
}

// Each test gets its own config file, a shown frame with a horizontal panel for the strips, and
// empty channel lists when it ends.
class MixerStrips : public ::testing::Test
{
protected:
    // The audio system is set up once for the whole suite, not per test.
    static void SetUpTestSuite() { InitAudioSystem(); }

    void SetUp() override
    {
        // Clears the queued answers and the recorded calls, so the Count checks in every test
        // start from zero.
        Scripted().Reset();
        wxTheApp->SetAppName("Veltamo");
        wxGetApp().recordingBitrate = "192";
        // One config file per test name, removed first. This keeps routes and output groups
        // written by an earlier run from showing up in a test's stored routes.
        configFile = wxGetHomeDir() + "/strips-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        wxRemoveFile(configFile);
        // Set returns the config it replaces, which is deleted here. From now on wxConfigBase::Get
        // is this test's file.
        delete wxConfigBase::Set(new wxFileConfig("Veltamo5", "korvane", configFile, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        // strip, container, grandparent: the grandparent is no mixer here
        frame = new wxFrame(nullptr, wxID_ANY, "strips");
        // The strips are children of this panel, and Add lines them up in its horizontal sizer.
        container = new wxPanel(frame);
        container->SetSizer(new wxBoxSizer(wxHORIZONTAL));
        frame->Show();
    }

    void TearDown() override
    {
        // The frame and the strips in it are destroyed, and pending events are processed, before
        // the channels the strips point at are deleted below.
        frame->Destroy();
        ProcessEvents();
        VeltamoWXApp& app = wxGetApp();
        // inputs are listed twice
        for (outputVirtual* v : app.virtualOutputs)
            if (!v->isInput) delete v;
        app.virtualOutputs.clear();
        // Inputs were skipped in the loop over virtualOutputs, so each one is deleted exactly
        // once, here.
        for (vltAudioInput* in : app.inputs) delete in;
        app.inputs.clear();
        for (vltAudioOutput* o : app.outputs) delete o;
        app.outputs.clear();
        ProcessEvents();
        // Set(nullptr) hands back this test's file config, which is deleted so the next test
        // installs its own.
        delete wxConfigBase::Set(nullptr);
    }

    // The output is listed in app.outputs before Init runs, and Init's result is ignored. A
    // Missing record therefore still yields a listed output, just an unopened one.
    vltAudioOutput* AddOutput(const AudioChannelConfig& config)
    {
        auto* output = new vltAudioOutput(config.caption);
        wxGetApp().outputs.push_back(output);
        output->Init(config, true);
        return output;
    }

    // A module's source is never opened here. Its channelId is the key of its stored routes under
    // /routes/<id>.
    outputVirtual* AddSource(const wxString& name, const wxString& channelId)
    {
        auto* source = new outputVirtual(name);
        source->channelId = channelId;
        wxGetApp().virtualOutputs.push_back(source);
        return source;
    }

    vltAudioInput* AddInput(const AudioChannelConfig& config)
    {
        VeltamoWXApp& app = wxGetApp();
        auto* input = new vltAudioInput();
        // The id follows the list position: the first input is "inputs/0" and the second
        // "inputs/1". This matches the /routes/inputs/N keys that the deletion test renumbers.
        input->channelId = wxString::Format("inputs/%zu", app.inputs.size());
        app.inputs.push_back(input);
        input->Init(config, true);
        // Set after Init, so every input built here starts with talkover allowed whatever Init
        // set.
        input->talkoverEnabled = true;
        // An input is also a source, so it is listed in virtualOutputs too; TearDown relies on
        // isInput to avoid deleting it twice.
        app.virtualOutputs.push_back(input);
        return input;
    }

    template <typename Strip>
    Strip* Add(Strip* strip)
    {
        // Proportion 1 with a 5 px border; Layout gives the strip its size before the test reads
        // shown or hidden states.
        container->GetSizer()->Add(strip, 1, wxALL | wxEXPAND, 5);
        container->Layout();
        return strip;
    }

    // A click of a button, toggle or menu item of the strip, as the toolkit
    // delivers it.
    template <typename Strip>
    static void Press(Strip* strip, long id, wxEventType type = wxEVT_MENU)
    {
        // OnButton is called directly, so its effects are visible as soon as Press returns. Menu
        // entries such as delete and "Hardware settings" use the default event type; mute and
        // record pass wxEVT_TOGGLEBUTTON.
        wxCommandEvent event(type, int(id));
        event.SetEventObject(strip);
        strip->OnButton(event);
    }

    static void Scroll(audioMixerPanelSource* strip, long id, int position)
    {
        // The pan slider and the fader both go through OnPanScroll; the id chooses which value the
        // position sets.
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, int(id), position);
        strip->OnPanScroll(event);
    }

    static void Tick(audioMixerPanelSource* strip, long routingId, unsigned item, bool on)
    {
        auto* list = Find<wxCheckListBox>(strip, "listBox");
        // The item is checked before the event is sent, as a click leaves it. The event's int is
        // the item index, which follows the order of app.outputs (item 2 is the third output).
        list->Check(item, on);
        wxCommandEvent event(wxEVT_CHECKLISTBOX, int(routingId));
        event.SetInt(int(item));
        strip->OnRoutingChanged(event);
    }

    // Answers the next modal run of the channel dialog with OK after
    // setting the record it shows.
    static void AnswerChannelDialog(const AudioChannelConfig& config)
    {
        // The answer is queued and consumed by the next modal run. The record is captured by
        // value, so the caller's temporary may go. The panel is given the record before OK is
        // returned.
        Scripted().modalAnswers.push_back([config](wxDialog& dialog) {
            static_cast<vltAudioDialogConfigChannel&>(dialog).GetPanel()->SetConfig(config);
            return int(wxID_OK);
        });
    }

    wxString configFile;
    wxFrame* frame = nullptr;
    wxPanel* container = nullptr;
};

TEST_F(MixerStrips, OutputTogglesFollowTheChannelAndRecordingStartsInTheRecordingsFolder)
{
    vltAudioOutput* output = AddOutput(Dummy("Main out"));
    auto* strip = Add(new audioMixerPanelOutput(container, output));
    // Within an output strip the record toggle is the window named "check" of this type; source
    // strips use that name for their talkover checkbox.
    auto* record = Find<wxBitmapToggleButton>(strip, "check");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetId(), strip->GetRecordId());

    // Two presses show that mute follows the toggle both ways.
    Press(strip, strip->GetMuteId(), wxEVT_TOGGLEBUTTON);
    EXPECT_TRUE(output->IsMuted());
    Press(strip, strip->GetMuteId(), wxEVT_TOGGLEBUTTON);
    EXPECT_FALSE(output->IsMuted());

    const wxString folder = wxStandardPaths::Get().GetDocumentsDir() + "/Veltamo/recordings";
    // The recordings folder is removed first, so the DirExists check below shows the strip creates
    // it before asking for a file.
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    struct Case
    {
        const char* answer; // "" cancels
        bool records;
    } cases[] = {{"", false}, {"take.wav", true}, {"take.mp3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Scripted().Reset();
        // An empty answer stands for a cancelled file prompt, which must leave the channel not
        // recording and the toggle released.
        const wxString path = c.answer[0] ? folder + "/" + c.answer : wxString();
        Scripted().fileAnswers.push_back(path);
        // The toggle is already down, as a click leaves it, so the cancelled case proves the strip
        // releases it again.
        record->SetValue(true); // pressed by the operator
        Press(strip, strip->GetRecordId(), wxEVT_TOGGLEBUTTON);
        ASSERT_EQ(Scripted().Count("FileSelector"), 1u);
        const RecordedInteraction& asked = Scripted().calls[0];
        EXPECT_EQ(asked.defaultPath, folder);
        EXPECT_TRUE(wxFileName::DirExists(folder));
        EXPECT_EQ(asked.wildcard, "Wave-Audio|*.wav|MP3-File|*.mp3");
        EXPECT_EQ(asked.style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        EXPECT_EQ(output->IsRecording(), c.records);
        EXPECT_EQ(record->GetValue(), c.records);
        if (!c.records) continue;
        // 200 ms of event processing lets audio reach the file, so its size is above zero once
        // recording stops.
        ProcessEventsFor(200);
        // the second press stops it: no dialog, the file is complete
        Press(strip, strip->GetRecordId(), wxEVT_TOGGLEBUTTON);
        EXPECT_FALSE(output->IsRecording());
        EXPECT_FALSE(record->GetValue());
        // Still one prompt: stopping reuses nothing from the file dialog.
        EXPECT_EQ(Scripted().Count("FileSelector"), 1u);
        EXPECT_GT(wxFileName::GetSize(path), wxULongLong(0));
    }
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(MixerStrips, AnOutputWithoutItsDeviceLooksUnavailableYetCanBeMutedAndReconfigured)
{
    vltAudioOutput* output = AddOutput(Missing("Stage"));
    ASSERT_FALSE(output->IsInitialised());
    auto* strip = Add(new audioMixerPanelOutput(container, output));
    // The availability look is applied on the meter tick, so it is called before the colours are
    // read.
    strip->UpdateMeters();
    // The device line is the first static text with the default name in the strip.
    auto* device = Find<wxStaticText>(strip, wxStaticTextNameStr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetForegroundColour(), *wxRED);
    EXPECT_TRUE(device->GetToolTipText().EndsWith(" is not available!"));
    EXPECT_FALSE(Find<wxSlider>(strip, "slider")->IsEnabled());
    EXPECT_FALSE(Find<audioPluginsPanel>(strip, "panel")->IsEnabled());
    auto* record = dynamic_cast<wxBitmapToggleButton*>(strip->FindWindow(int(strip->GetRecordId())));
    auto* mute = dynamic_cast<wxBitmapToggleButton*>(strip->FindWindow(int(strip->GetMuteId())));
    // Record needs an open channel; mute and settings stay usable so the channel can still be
    // muted and reconfigured.
    EXPECT_FALSE(record->IsEnabled());
    EXPECT_TRUE(mute->IsEnabled());
    EXPECT_TRUE(strip->FindWindow(int(strip->GetSettingsId()))->IsEnabled());

    // reconfigured to a device that is there, in mono: normal look, one meter
    AnswerChannelDialog(Dummy("Stage", "mono"));
    // The queued answer turns the dialog's record into a mono dummy device, which opens.
    Press(strip, strip->GetHardwareSettingsId());
    ASSERT_TRUE(output->IsInitialised());
    strip->UpdateMeters();
    EXPECT_NE(device->GetForegroundColour(), *wxRED);
    EXPECT_EQ(device->GetToolTipText(), output->GetDeviceLabel());
    EXPECT_TRUE(record->IsEnabled());
    EXPECT_TRUE(Find<wxSlider>(strip, "slider")->IsEnabled());
    std::vector<levelMeterVertical*> meters = Meters(strip);
    // Both meters exist whatever the layout; mono only hides the right one, and stereo shows it
    // again.
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_TRUE(meters[0]->IsShown());
    EXPECT_FALSE(meters[1]->IsShown());
    AnswerChannelDialog(Dummy("Stage"));
    Press(strip, strip->GetHardwareSettingsId());
    EXPECT_TRUE(meters[1]->IsShown());

    // a cancelled dialog changes nothing
    const uint32_t stream = output->mixerStream;
    Press(strip, strip->GetHardwareSettingsId());
    EXPECT_EQ(output->mixerStream, stream);
}

// "Hardware settings" accepted with the device unchanged opens nothing again:
// what the channel plays, records and broadcasts goes on. A new caption
// alone renames it; a changed device setting opens it again.
TEST_F(MixerStrips, HardwareSettingsOpenAChannelAgainOnlyForAChangedDevice)
{
    vltAudioOutput* output = AddOutput(Dummy("Main out"));
    vltAudioInput* input = AddInput(Dummy("Mic"));
    auto* outputStrip = Add(new audioMixerPanelOutput(container, output));
    auto* inputStrip = Add(new audioMixerPanelSource(container, input));
    struct Case
    {
        const char* what;
        // A null change queues a plain OK that leaves the dialog's record as the strip filled it.
        std::function<void(AudioChannelConfig&)> change; // null: OK as shown
        bool reopened;
        const char* name; // the name afterwards, "" for the one it had
    } cases[] = {
        {"OK as shown", nullptr, false, ""},
        {"the same settings given again", [](AudioChannelConfig&) {}, false, ""},
        {"a new caption", [](AudioChannelConfig& c) { c.caption = "Renamed"; }, false, "Renamed"},
        {"a new sample rate", [](AudioChannelConfig& c) { c.samplerate = 48000; }, true, ""},
        {"mono", [](AudioChannelConfig& c) { c.channelconfig = "mono"; }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case runs on an output and an input strip, which share this behaviour.
        for (mixerChannel* channel : {static_cast<mixerChannel*>(output), static_cast<mixerChannel*>(input)}) {
            SCOPED_TRACE(channel->GetName().ToStdString());
            const bool isOutput = channel == output;
            const AudioChannelConfig before = isOutput ? output->GetConfig() : input->GetConfig();
            if (c.change) {
                AudioChannelConfig answer = before;
                c.change(answer);
                AnswerChannelDialog(answer);
            } else {
                Scripted().modalAnswers.push_back([](wxDialog&) { return int(wxID_OK); });
            }
            // Reopening gives the channel a new mixer stream handle, so comparing handles tells
            // whether it was opened again.
            const uint32_t stream = channel->mixerStream;
            ASSERT_NE(stream, 0u);
            if (isOutput)
                Press(outputStrip, outputStrip->GetHardwareSettingsId());
            else
                Press(inputStrip, inputStrip->GetHardwareSettingsId());
            // An empty queue proves the dialog ran exactly once for the press.
            ASSERT_EQ(Scripted().modalAnswers.size(), 0u);
            EXPECT_EQ(channel->mixerStream != stream, c.reopened) << "opened again";
            EXPECT_NE(channel->mixerStream, 0u);
            const wxString name = *c.name ? wxString(c.name) : before.caption;
            EXPECT_EQ(channel->GetName(), name);
            wxWindow* strip = isOutput ? static_cast<wxWindow*>(outputStrip) : static_cast<wxWindow*>(inputStrip);
            // The strip's static box carries the channel name, so a rename must reach it too.
            EXPECT_NE(Find<wxStaticBox>(strip, wxStaticBoxNameStr, name), nullptr) << "the strip's label";
            // back as it was for the next case
            AudioChannelConfig back = before;
            back.volume = channel->GetVolume();
            if (isOutput)
                output->Init(back, true);
            else
                input->Init(back, true);
            channel->Rename(before.caption);
        }
    }
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(MixerStrips, HardwareSettingsBringTheChannelBackWithItsMuteVolumePanAndEffects)
{
    using namespace plugintest;
    vltAudioOutput* output = AddOutput(Dummy("Main out"));
    AddOutput(Dummy("Booth"));
    vltAudioInput* input = AddInput(Dummy("Mic"));
    // The input is routed to output 1 ("Booth"), which the route check at the end looks for.
    ASSERT_TRUE(input->ConnectOutput(1));

    for (mixerChannel* channel : {static_cast<mixerChannel*>(output), static_cast<mixerChannel*>(input)}) {
        SCOPED_TRACE(channel->GetName().ToStdString());
        auto* eq = static_cast<audioPlugin_Bass*>(CreateAudioPlugin(2, "eq3"));
        ASSERT_TRUE(channel->AddPlugin(eq));
        // Equaliser gain, volume 40, pan -0.5 and mute are all set away from their defaults so
        // that each can be seen to survive the dialog.
        eq->SetParam("gain2", 6);
        channel->SetVolume(40);
        channel->SetPan(-0.5f);
        channel->SetMute(true);
    }
    input->talkoverEnabled = true;

    auto* outputStrip = Add(new audioMixerPanelOutput(container, output));
    auto* inputStrip = Add(new audioMixerPanelSource(container, input));
    AnswerChannelDialog(Dummy("Main out"));
    Press(outputStrip, outputStrip->GetHardwareSettingsId());
    AnswerChannelDialog(Dummy("Mic two"));
    Press(inputStrip, inputStrip->GetHardwareSettingsId());
    ASSERT_EQ(Scripted().modalAnswers.size(), 0u);

    for (mixerChannel* channel : {static_cast<mixerChannel*>(output), static_cast<mixerChannel*>(input)}) {
        SCOPED_TRACE(channel->GetName().ToStdString());
        ASSERT_NE(channel->mixerStream, 0u);
        float value = -1;
        // The stream's volume attribute is 0 while muted, although GetVolume still reports 40.
        ASSERT_TRUE(BASS_ChannelGetAttribute(channel->mixerStream, BASS_ATTRIB_VOL, &value));
        EXPECT_EQ(value, 0.0f); // still muted
        EXPECT_EQ(channel->GetVolume(), 40);
        ASSERT_TRUE(BASS_ChannelGetAttribute(channel->mixerStream, BASS_ATTRIB_PAN, &value));
        EXPECT_EQ(value, -0.5f);
        ASSERT_EQ(channel->GetPlugins().size(), 1u);
        const auto& eq = static_cast<const audioPlugin_Bass&>(*channel->GetPlugins()[0]);
        // Both readings of the equaliser agree and gain2 is still 6, so the effect on the channel
        // matches its stored parameters.
        EXPECT_EQ(EffectValues(eq), PluginValues(eq));
        EXPECT_EQ(EffectValues(eq)["gain2"], 6.0f);
        channel->SetMute(false);
        ASSERT_TRUE(BASS_ChannelGetAttribute(channel->mixerStream, BASS_ATTRIB_VOL, &value));
        // Unmuting restores the volume as a fraction: 40 of 100 gives 0.4.
        EXPECT_FLOAT_EQ(value, 0.4f);
    }
    // the input keeps its route, its talkover permission and shows its new name
    EXPECT_EQ(input->GetName(), "Mic two");
    ASSERT_EQ(input->GetConnections().size(), 1u);
    // The route's split stream is mixed into Booth's mixer stream, so the route to output 1
    // survived.
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(input->GetConnections()[0].splitStream), wxGetApp().outputs[1]->mixerStream);
    EXPECT_TRUE(input->talkoverEnabled);
    EXPECT_TRUE(Find<wxCheckBox>(inputStrip, "check")->GetValue());
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(MixerStrips, RoutingTicksConnectAndARouteThatFailsIsUnticked)
{
    vltAudioOutput* a = AddOutput(Dummy("A"));
    // B stays unopened, so a route to it cannot be made.
    vltAudioOutput* b = AddOutput(Missing("B"));
    vltAudioOutput* c = AddOutput(Dummy("C"));
    outputVirtual* player = AddSource("Player", "pplayer_1");
    ASSERT_TRUE(player->ConnectOutput(0));
    auto* strip = Add(new audioMixerPanelSource(container, player));
    auto* list = Find<wxCheckListBox>(strip, "listBox");
    // The list has one item per output, the unopened B included, in app.outputs order.
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->GetString(2), "C");
    EXPECT_TRUE(list->IsChecked(0));
    EXPECT_FALSE(list->IsChecked(1));

    Tick(strip, strip->GetRoutingId(), 2, true);
    // C is ticked before B; B's failed connect is unticked by the strip, while C's tick stays.
    Tick(strip, strip->GetRoutingId(), 1, true);
    EXPECT_FALSE(list->IsChecked(1)); // B is not open
    EXPECT_TRUE(list->IsChecked(2));
    ASSERT_EQ(player->GetConnections().size(), 2u);
    // Connections keep the order they were made in: A first, then C.
    EXPECT_EQ(player->GetConnections()[1].output, c);

    Tick(strip, strip->GetRoutingId(), 0, false);
    Tick(strip, strip->GetRoutingId(), 2, false);
    EXPECT_TRUE(player->GetConnections().empty());
    strip->UpdateMeters();
    // With no routes left, every meter reads 0 on the next tick.
    for (levelMeterVertical* meter : Meters(strip)) EXPECT_EQ(meter->GetValue(), 0);
    (void)a;
    (void)b;
}

// A route that waits for its card (missing when the routes were read) is
// shown ticked; unticking it drops it, so the card's return connects nothing.
TEST_F(MixerStrips, ARouteWaitingForItsCardIsTickedAndUntickingDropsIt)
{
    AddOutput(Dummy("A"));
    vltAudioOutput* b = AddOutput(Missing("B"));
    outputVirtual* player = AddSource("Player", "pplayer_1");
    ASSERT_TRUE(player->ConnectOutput(0));
    // B cannot be connected now, so the route is kept as awaited until B opens.
    player->AwaitOutput(b);
    auto* strip = Add(new audioMixerPanelSource(container, player));
    auto* list = Find<wxCheckListBox>(strip, "listBox");
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_TRUE(list->IsChecked(0));
    EXPECT_TRUE(list->IsChecked(1));

    Tick(strip, strip->GetRoutingId(), 1, false);
    EXPECT_TRUE(player->GetAwaitedOutputs().empty());
    // B opening after the untick connects nothing new; the only connection is still the one to A.
    ASSERT_TRUE(b->Init(Dummy("B"), true));
    ASSERT_EQ(player->GetConnections().size(), 1u);
    EXPECT_NE(player->GetConnections()[0].output, b);
}

TEST_F(MixerStrips, PanPositionsAndTheirTexts)
{
    struct Case
    {
        int position;
        float pan;
        const char* text;
    } cases[] = {{50, 0.0f, "centered"}, {30, 0.4f, "40% Right"}, {75, -0.5f, "50% Left"},
                 {0, 1.0f, "100% Right"}, {100, -1.0f, "100% Left"}};
    AddOutput(Dummy("A"));
    outputVirtual* player = AddSource("Player", "pplayer_1");
    player->ConnectOutput(0);
    auto* strip = Add(new audioMixerPanelSource(container, player));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Scroll(strip, strip->GetPanId(), c.position);
        EXPECT_FLOAT_EQ(player->GetPan(), c.pan);
        EXPECT_EQ(audioMixerPanelSource::PanText(player->GetPan()), c.text);
        EXPECT_EQ(audioMixerPanelSource::PanPosition(c.pan), c.position);
    }
    // a stored pan between two positions opens at the nearer one, halves away from the middle
    EXPECT_EQ(audioMixerPanelSource::PanPosition(0.25f), 38);
    EXPECT_EQ(audioMixerPanelSource::PanPosition(-0.25f), 63);
    EXPECT_EQ(audioMixerPanelSource::PanText(0.25f), "25% Right");

    // the fader shares the handler: only its own id sets the volume
    Scroll(strip, strip->GetFaderId(), 35);
    EXPECT_EQ(player->GetVolume(), 35);
    EXPECT_FLOAT_EQ(player->GetPan(), -1.0f);
}

TEST_F(MixerStrips, TheTalkoverBoxBlinksWhileTheChannelIsLoweredAndKeepsItsState)
{
    AddOutput(Dummy("A"));
    outputVirtual* player = AddSource("Player", "pplayer_1");
    // Talkover starts disallowed, so the box starts unticked and the click enables it.
    player->talkoverEnabled = false;
    auto* strip = Add(new audioMixerPanelSource(container, player));
    auto* box = Find<wxCheckBox>(strip, "check");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->GetValue());
    box->SetValue(true);
    wxCommandEvent click(wxEVT_CHECKBOX, int(strip->GetTalkoverId()));
    strip->OnTalkoverCheck(click);
    EXPECT_TRUE(player->talkoverEnabled);

    // the mixer's tick that sees talkover shows it; the strip's own 500 ms
    // timer then blinks the box red and back until the tick after it ended
    player->talkoverActive = true;
    strip->UpdateMeters();
    EXPECT_EQ(box->GetLabel(), "Talkover active!");
    ASSERT_TRUE(RunUntil([&] { return box->GetLabel() == "Talkover active!"; }));
    // The box cannot be changed while the channel is lowered.
    EXPECT_FALSE(box->IsEnabled());
    ASSERT_TRUE(RunUntil([&] { return box->GetForegroundColour() == *wxRED; }));
    ASSERT_TRUE(RunUntil([&] { return box->GetForegroundColour() != *wxRED; }));
    EXPECT_FALSE(box->IsEnabled());
    player->talkoverActive = false;
    ASSERT_TRUE(RunUntil([&] { return box->GetLabel() == "Enable Talkover"; }));
    EXPECT_TRUE(box->IsEnabled());
    // The tick made before the talkover is still there, and the colour is back to the strip's own.
    EXPECT_TRUE(box->GetValue());
    EXPECT_EQ(box->GetForegroundColour(), strip->GetForegroundColour());
}

TEST_F(MixerStrips, OnlyAnInputHasSettingsAndOnlyAStereoChannelTwoMeters)
{
    AddOutput(Dummy("A"));
    outputVirtual* player = AddSource("Player", "pplayer_1");
    vltAudioInput* mono = AddInput(Dummy("Mic", "mono"));
    auto* playerStrip = Add(new audioMixerPanelSource(container, player));
    auto* inputStrip = Add(new audioMixerPanelSource(container, mono));
    frame->Layout();
    // The settings button is shown only for the input; a module's source hides it.
    EXPECT_FALSE(playerStrip->FindWindow(int(playerStrip->GetSettingsId()))->IsShown());
    EXPECT_TRUE(inputStrip->FindWindow(int(inputStrip->GetSettingsId()))->IsShown());
    // The stereo player shows its right meter; the mono input hides it.
    EXPECT_TRUE(Meters(playerStrip)[1]->IsShown());
    EXPECT_FALSE(Meters(inputStrip)[1]->IsShown());
    // the settings menu of a module output is not there to be reached
    Press(playerStrip, playerStrip->GetDeleteId());
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    // Still the player and the microphone: a press that cannot come from the menu deletes nothing
    // and asks nothing.
    EXPECT_EQ(wxGetApp().virtualOutputs.size(), 2u);
}

TEST_F(MixerStrips, AnInputThatClosesLooksUnavailableAndShowsItsTalkoverFlagWhenBack)
{
    AddOutput(Dummy("A"));
    vltAudioInput* input = AddInput(Dummy("Mic"));
    outputVirtual* player = AddSource("Player", "pplayer_1");
    auto* inputStrip = Add(new audioMixerPanelSource(container, input));
    auto* playerStrip = Add(new audioMixerPanelSource(container, player));
    auto* box = Find<wxCheckBox>(inputStrip, "check");
    ASSERT_TRUE(box->GetValue());
    std::vector<wxWindow*> controls = {Find<wxSlider>(inputStrip, "slider"), Find<wxCheckListBox>(inputStrip, "listBox"),
                                       Find<audioPluginsPanel>(inputStrip, "panel"), box};
    // Counts how many of the four controls are enabled; 0 and the full count are the two states
    // checked.
    const auto enabled = [&] {
        int n = 0;
        for (wxWindow* w : controls) n += w->IsEnabled();
        return n;
    };

    // Closes the input as a vanished device would, leaving it listed.
    input->Uninit();
    inputStrip->UpdateMeters();
    playerStrip->UpdateMeters();
    auto* device = Find<wxStaticText>(inputStrip, wxStaticTextNameStr);
    EXPECT_EQ(device->GetForegroundColour(), *wxRED);
    EXPECT_EQ(device->GetToolTipText(), input->GetDeviceLabel() + " is not available!");
    EXPECT_EQ(enabled(), 0);
    // nor does the talkover blink timer enable the box again while no
    // talkover is on
    ProcessEventsFor(1200);
    EXPECT_FALSE(box->IsEnabled());
    // Mute and settings stay usable so the closed input can still be handled.
    EXPECT_TRUE(inputStrip->FindWindow(int(inputStrip->GetMuteId()))->IsEnabled());
    EXPECT_TRUE(inputStrip->FindWindow(int(inputStrip->GetSettingsId()))->IsEnabled());
    // a module output has no availability look
    EXPECT_NE(Find<wxStaticText>(playerStrip, wxStaticTextNameStr)->GetForegroundColour(), *wxRED);

    // re-opened as its watchdog does it: the box shows the flag the opening left
    ASSERT_TRUE(input->Init(input->GetConfig(), true));
    inputStrip->UpdateMeters();
    EXPECT_EQ(device->GetToolTipText(), input->GetDeviceLabel());
    EXPECT_EQ(enabled(), int(controls.size()));
    EXPECT_EQ(box->GetValue(), input->talkoverEnabled);
}

TEST_F(MixerStrips, DeletingAnOutputDisconnectsItsSourcesAndRenumbersTheStoredRoutes)
{
    VeltamoWXApp& app = wxGetApp();
    vltAudioOutput* a = AddOutput(Dummy("A"));
    vltAudioOutput* b = AddOutput(Dummy("B"));
    vltAudioOutput* c = AddOutput(Dummy("C"));
    outputVirtual* player = AddSource("Player", "pplayer_1");
    // The live player routes to A and B; deleting B must drop only the second route.
    ASSERT_TRUE(player->ConnectOutput(0));
    ASSERT_TRUE(player->ConnectOutput(1));
    // routes of channels that are not live now, as earlier runs left them
    wxConfigBase* config = wxConfigBase::Get();
    // Stored routes point at output indices. Deleting index 1 drops every 1 and moves every higher
    // index down by one: {0,1,2} becomes {0,1}, {1} becomes empty, and {2,0} becomes {1,0}.
    const std::map<wxString, std::vector<long>> stored = {
        {"pplayer_2", {0, 1, 2}}, {"pflOutput", {1}}, {"inputs/0", {2, 0}}};
    for (const auto& [id, targets] : stored)
        for (size_t i = 0; i < targets.size(); ++i)
            config->Write(wxString::Format("/routes/%s/devices/%zu", id, i), targets[i]);
    // A non-route entry in the same group, which the renumbering must leave alone.
    config->Write("/routes/pplayer_2/volume", 70L);

    auto* strip = Add(new audioMixerPanelOutput(container, b));
    // The weak reference turns null once the strip is destroyed, which shows when the strip goes.
    wxWeakRef<wxWindow> alive(strip);

    // "No" keeps everything
    Scripted().messageBoxAnswers.push_back(wxNO);
    Press(strip, strip->GetDeleteId());
    ASSERT_EQ(app.outputs.size(), 3u);
    EXPECT_EQ(strip->GetChannel(), b);

    // No answer is queued, so the scripted box gives its default, Yes.
    Press(strip, strip->GetDeleteId()); // the default answer is Yes
    ASSERT_EQ(Scripted().Count("MessageBox"), 2u);
    EXPECT_EQ(Scripted().calls[1].message, "Do you really want to delete this output?");
    EXPECT_EQ(app.outputs, (std::vector<vltAudioOutput*>{a, c}));
    ASSERT_EQ(player->GetConnections().size(), 1u);
    EXPECT_EQ(player->GetConnections()[0].output, a);
    // The strip lets go of its channel at once, before it is itself destroyed.
    EXPECT_EQ(strip->GetChannel(), nullptr);
    // the strip goes once the menu command has returned; a tick before that reads nothing
    ASSERT_TRUE(alive);
    EXPECT_FALSE(strip->IsShown());
    strip->UpdateMeters();
    ProcessEvents();
    EXPECT_FALSE(alive);

    EXPECT_EQ(StoredRoute("pplayer_2"), (std::vector<long>{0, 1}));
    EXPECT_EQ(StoredRoute("pflOutput"), (std::vector<long>{}));
    EXPECT_EQ(StoredRoute("inputs/0"), (std::vector<long>{1, 0}));
    // The volume entry next to the renumbered devices keeps its value.
    EXPECT_EQ(config->ReadLong("/routes/pplayer_2/volume", 0), 70);
    // the outputs group is written without it, in step with the routes
    EXPECT_EQ(config->Read("/outputs/0/caption"), "A");
    EXPECT_EQ(config->Read("/outputs/1/caption"), "C");
    // Rewritten as a compact list: C moves from index 2 to index 1 and group 2 is removed.
    EXPECT_FALSE(config->HasGroup("/outputs/2"));
}

TEST_F(MixerStrips, TheOnlyOutputIsNotDeleted)
{
    vltAudioOutput* only = AddOutput(Dummy("A"));
    auto* strip = Add(new audioMixerPanelOutput(container, only));
    // With a single output, the press only shows the refusal; no confirmation is asked.
    Press(strip, strip->GetDeleteId());
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(Scripted().calls[0].message, "You cannot delete the only one output from the system!");
    EXPECT_EQ(wxGetApp().outputs.size(), 1u);
    EXPECT_EQ(strip->GetChannel(), only);
}

TEST_F(MixerStrips, DeletingAnInputMovesTheLaterInputsRoutesDown)
{
    VeltamoWXApp& app = wxGetApp();
    AddOutput(Dummy("A"));
    AddOutput(Dummy("B"));
    vltAudioInput* first = AddInput(Dummy("Mic 1"));
    vltAudioInput* second = AddInput(Dummy("Mic 2"));
    // The first input routes to A and the second to B, so the deleted input's route and the
    // survivor's route differ.
    ASSERT_TRUE(first->ConnectOutput(0));
    ASSERT_TRUE(second->ConnectOutput(1));
    // a stored route of an input beyond the live ones moves down too
    wxConfigBase::Get()->Write("/routes/inputs/2/devices/0", 1L);
    auto* strip = Add(new audioMixerPanelSource(container, first));
    wxWeakRef<wxWindow> alive(strip);

    // A "No" keeps both inputs; the second press, with no answer queued, confirms.
    Scripted().messageBoxAnswers.push_back(wxNO);
    Press(strip, strip->GetDeleteId());
    EXPECT_EQ(app.inputs.size(), 2u);

    Press(strip, strip->GetDeleteId());
    EXPECT_EQ(Scripted().calls[1].message, "Do you really want to delete this input?");
    EXPECT_EQ(app.inputs, (std::vector<vltAudioInput*>{second}));
    EXPECT_EQ(app.virtualOutputs, (std::vector<outputVirtual*>{second}));
    // The surviving input takes the freed id, so its stored routes follow its new list position.
    EXPECT_EQ(second->channelId, "inputs/0");
    // The deleted input's route is gone and the survivor's live route is not yet written under its
    // new id.
    EXPECT_EQ(StoredRoute("inputs/0"), (std::vector<long>{}));
    // The group that was inputs/2 now sits one index lower, as inputs/1, and inputs/2 is removed.
    EXPECT_EQ(StoredRoute("inputs/1"), (std::vector<long>{1}));
    EXPECT_FALSE(wxConfigBase::Get()->HasGroup("/routes/inputs/2"));
    EXPECT_EQ(wxConfigBase::Get()->Read("/inputs/0/caption"), "Mic 2");
    EXPECT_FALSE(wxConfigBase::Get()->HasGroup("/inputs/1"));
    // A tick after the deletion reads no channel, and processing events then destroys the strip.
    strip->UpdateMeters();
    ProcessEvents();
    EXPECT_FALSE(alive);

    // the live input writes its route under its new id
    app.RemoveVirtualOutput(second, false);
    app.inputs.clear();
    EXPECT_EQ(StoredRoute("inputs/0"), (std::vector<long>{1}));
}

} // namespace

// A strip's name and device line show the channel's own texts, a sign the
// toolkit reads as a mnemonic included: as the strip is made, and after the
// channel was set up again.
TEST_F(MixerStrips, NamesAndDevicesAreShownAsTheyAre)
{
    AddOutput(Dummy("Main"));
    struct Case
    {
        const char* what;
        std::function<wxPanel*()> make;
        // Each case builds its own strip and, when it has settings, renames the channel through
        // the dialog for a second round.
        std::function<void(wxPanel*)> reconfigure;  // empty: a module's output has no settings
        std::function<wxString()> name, device;
    };
    // The make functions fill these pointers; the name and device functions read them later.
    vltAudioOutput* output = nullptr;
    vltAudioInput* input = nullptr;
    outputVirtual* module = nullptr;
    const Case cases[] = {
        {"an output",
         [&] {
             output = AddOutput(Dummy("Stage & Hall"));
             return static_cast<wxPanel*>(Add(new audioMixerPanelOutput(container, output)));
         },
         [&](wxPanel* strip) {
             auto* s = static_cast<audioMixerPanelOutput*>(strip);
             AnswerChannelDialog(Dummy("Foyer & Bar"));
             Press(s, s->GetHardwareSettingsId());
         },
         [&] { return output->GetName(); }, [&] { return output->GetDeviceLabel(); }},
        {"an input",
         [&] {
             input = AddInput(Dummy("Mic & Guitar"));
             return static_cast<wxPanel*>(Add(new audioMixerPanelSource(container, input)));
         },
         [&](wxPanel* strip) {
             auto* s = static_cast<audioMixerPanelSource*>(strip);
             AnswerChannelDialog(Dummy("Band & Choir"));
             Press(s, s->GetHardwareSettingsId());
         },
         [&] { return input->GetName(); }, [&] { return input->GetDeviceLabel(); }},
        {"a module's output",
         [&] {
             module = AddSource("Jingles & Stingers", "jplayer_2");
             return static_cast<wxPanel*>(Add(new audioMixerPanelSource(container, module)));
         },
         nullptr, [&] { return module->GetName(); }, [&] { return module->GetName(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxPanel* strip = c.make();
        // Two rounds where a reconfigure exists: as built, then after the dialog gave a new name.
        for (int round = 0; round < (c.reconfigure ? 2 : 1); ++round) {
            if (round == 1) c.reconfigure(strip);
            // Every name used keeps its ampersand, so each round checks a mnemonic sign.
            ASSERT_TRUE(c.name().Contains("&")) << c.name().utf8_string();
            auto* box = Find<wxStaticBox>(strip, wxStaticBoxNameStr);
            auto* device = Find<wxStaticText>(strip, wxStaticTextNameStr);
            ASSERT_NE(box, nullptr);
            ASSERT_NE(device, nullptr);
            // GetLabelText removes mnemonic signs, so it equals the name only if the strip set the
            // text with its ampersand escaped.
            EXPECT_EQ(box->GetLabelText(), c.name());
            EXPECT_EQ(device->GetLabelText(), c.device());
        }
    }
}
