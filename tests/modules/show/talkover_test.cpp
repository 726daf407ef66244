// The talkover module in a real main frame over real channels: what each
// kind of channel plays at while talkover is on and after it, two modules at
// once, a module closed while on, the look while on, the settings rows, the
// label, the context menu and the remote command.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stopwatch.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "frame_fixture.h"
#include "modules/show/VeltamoModuleTalkover.h"
#include "remote/MidiTrigger.h"
#include "vltaudio.h"

using frametest::S;

namespace {

// Reads the mixer volume of the channel on BASS's 0..1 scale, so a fader at 80 reads 0.8; if the
// read fails the test fails and -1 comes back.
float Level(const outputVirtual* channel)
{
    float value = -1;
    EXPECT_TRUE(BASS_ChannelGetAttribute(channel->mixerStream, BASS_ATTRIB_VOL, &value));
    return value;
}

// Each test gets a fresh main frame, and the audio system is started once for the whole suite.
class Talkover : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }

    void SetUp() override
    {
        FrameTest::SetUp();
        MakeFrame(true);
    }

    void TearDown() override
    {
        // the modules go first: one still on gives its channels back
        FrameTest::TearDown();
        VeltamoWXApp& app = wxGetApp();
        for (outputVirtual* channel : app.virtualOutputs) delete channel;
        app.virtualOutputs.clear();
        // The context-menu test swaps in its own MIDI status function, and the learn target may
        // still point at a dialog, so both are reset for the next test.
        vltDialogMidiTriggerSelect::midiStatus = defaultMidiStatus;
        app.midiLearnTarget = nullptr;
    }

    // With an id, the module reads the setting rows stored under "talkover_<id>", as the settings
    // test relies on; a module of another type comes back as nullptr.
    VeltamoModuleTalkover* AddTalkover(int id = -1)
    {
        VeltamoModule* module = CreateModuleByType("talkover", frame->modulePanel, id);
        frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
        return dynamic_cast<VeltamoModuleTalkover*>(module);
    }

    // Volume is in percent, so 80 plays at 0.8 while talkover is off. The channel joins the app's
    // list that talkover walks, and TearDown deletes it.
    outputVirtual* AddChannel(bool enabled, int volume = 80, bool muted = false)
    {
        outputVirtual* channel = new outputVirtual("Channel");
        channel->talkoverEnabled = enabled;
        channel->SetVolume(volume);
        channel->SetMute(muted);
        wxGetApp().virtualOutputs.push_back(channel);
        return channel;
    }

    // An input on the dummy driver, which opens again as the mixer's
    // "Hardware settings" does it.
    vltAudioInput* AddInput(int volume = 80)
    {
        vltAudioInput* input = new vltAudioInput();
        AudioChannelConfig config;
        config.driver = config.uuid = "dummy";
        config.caption = "Microphone";
        EXPECT_TRUE(input->Init(config, true));
        // The flag is set after Init; Reopen saves and restores it around Init in the same way, so
        // only the reopen itself is under test.
        input->talkoverEnabled = true;
        input->SetVolume(volume);
        wxGetApp().virtualOutputs.push_back(input);
        return input;
    }

    static void Reopen(vltAudioInput* input)
    {
        const bool talkover = input->talkoverEnabled;
        input->Init(input->GetConfig(), true);
        input->talkoverEnabled = talkover;
    }

    // Sends the event through the module's handler, just as choosing that item in its context menu
    // would.
    static void Menu(VeltamoModuleTalkover* module, int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(module);
        module->GetEventHandler()->ProcessEvent(event);
    }

    static bool Ticked(VeltamoModuleTalkover* module, int id)
    {
        // A missing item counts as not ticked.
        wxMenuItem* item = module->contextMenu.FindItem(id);
        return item && item->IsChecked();
    }

    // Indexes of the ticked lowering and fade-time items; exactly one each.
    static std::pair<int, int> Ticks(VeltamoModuleTalkover* module)
    {
        std::pair<int, int> ticks{-1, -1};
        int count = 0;
        // The nine lowering items go up in steps of ten, so index 4 is 50 and index 6 is 70. A
        // lowering that has no item of its own leaves index 4 ticked.
        for (int i = 0; i < 9; ++i)
            if (Ticked(module, VeltamoModuleTalkover::LoweringItemId(i))) ticks.first = i, ++count;
        // Of the six fade items, index 5 is the user-defined one and stays ticked for any time
        // without an item, e.g. 750, 1234 or 60000.
        for (int i = 0; i < 6; ++i)
            if (Ticked(module, VeltamoModuleTalkover::FadeItemId(i))) ticks.second = i, ++count;
        EXPECT_EQ(count, 2);
        return ticks;
    }

    static std::string Label(VeltamoModuleTalkover* module) { return S(module->toggleButton->GetLabelText()); }

    // Captured when the fixture is built, before any test swaps the function, so TearDown can put
    // the default back.
    int (*const defaultMidiStatus)() = vltDialogMidiTriggerSelect::midiStatus;
};

TEST_F(Talkover, EachChannelPlaysAtVolumeTimesMuteTimesLowering)
{
    // Lowering 50, no fade; every channel stands at 80 unless it says so.
    using Act = std::function<void(outputVirtual*)>;
    struct Case
    {
        const char* name;
        bool enabled, muted, input;
        Act meanwhile; // while talkover is on
        float on;      // level while on, after meanwhile
        bool active;
        float off;     // level after talkover is off
        bool mutedAfter;
    };
    const Act none = [](outputVirtual*) {};
    // An enabled channel plays at volume × (1 − lowering/100), e.g. 80 at 50 gives 0.4 and 60
    // gives 0.3. The channels that are lowered are chosen when talkover goes on: clearing the flag
    // later leaves the channel lowered until off, and setting it later does not lower it.
    const Case cases[] = {
        {"enabled", true, false, false, none, 0.4f, true, 0.8f, false},
        {"disabled", false, false, false, none, 0.8f, false, 0.8f, false},
        {"muted stays muted", true, true, false, none, 0.0f, true, 0.0f, true},
        {"un-muted while on", true, true, false, [](outputVirtual* c) { c->SetMute(false); }, 0.4f, true, 0.8f,
         false},
        {"flag cleared while on", true, false, false, [](outputVirtual* c) { c->talkoverEnabled = false; }, 0.4f,
         true, 0.8f, false},
        {"flag set while on", false, false, false, [](outputVirtual* c) { c->talkoverEnabled = true; }, 0.8f,
         false, 0.8f, false},
        {"fader moved while on", true, false, false, [](outputVirtual* c) { c->SetVolume(60); }, 0.3f, true, 0.6f,
         false},
        {"re-opened while on", true, false, true,
         [](outputVirtual* c) { Reopen(static_cast<vltAudioInput*>(c)); }, 0.4f, true, 0.8f, false},
    };
    VeltamoModuleTalkover* module = AddTalkover();
    // With no fade the levels are final as soon as Toggle returns, so they can be read at once.
    module->SetFadeTime(0);
    std::vector<outputVirtual*> channels;
    for (const Case& c : cases) {
        // The input case always gets an enabled input at 80; its enabled and muted fields are not
        // used.
        outputVirtual* channel = c.input ? AddInput() : AddChannel(c.enabled, 80, c.muted);
        channels.push_back(channel);
    }
    // Toggle returns the new state: true when talkover has just gone on.
    EXPECT_TRUE(module->Toggle());
    // Every change runs while talkover is on and before any level is read, so the levels read show
    // each change.
    for (size_t i = 0; i < channels.size(); ++i) cases[i].meanwhile(channels[i]);
    for (size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(Level(channels[i]), cases[i].on, 1e-6);
        EXPECT_EQ(channels[i]->talkoverActive, cases[i].active);
    }
    EXPECT_FALSE(module->Toggle());
    for (size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(Level(channels[i]), cases[i].off, 1e-6);
        EXPECT_FALSE(channels[i]->talkoverActive);
        EXPECT_EQ(channels[i]->IsMuted(), cases[i].mutedAfter);
        // the stored volume is never the lowered one
        EXPECT_EQ(channels[i]->GetVolume(), cases[i].off == 0.6f ? 60 : 80);
    }
}

// Module a lowers by 50 and module b by 75, both without a fade.
TEST_F(Talkover, TwoModulesActIndependentlyAndEitherRestores)
{
    VeltamoModuleTalkover* a = AddTalkover();
    VeltamoModuleTalkover* b = AddTalkover();
    a->SetFadeTime(0);
    b->SetFadeTime(0);
    b->SetLowering(75);
    outputVirtual* channel = AddChannel(true);

    a->Toggle();
    EXPECT_NEAR(Level(channel), 0.4f, 1e-6);
    b->Toggle();
    // With both on, the channel plays at 0.2, which is 0.8 lowered by 75 alone and not 0.8 × 0.5 ×
    // 0.25 = 0.1, so the lowerings do not multiply.
    EXPECT_NEAR(Level(channel), 0.2f, 1e-6);
    // Turning a off restores the channel fully even though b is still on, while b keeps its own on
    // state and look.
    a->Toggle();
    EXPECT_NEAR(Level(channel), 0.8f, 1e-6);
    EXPECT_FALSE(channel->talkoverActive);
    EXPECT_TRUE(b->active);
    EXPECT_EQ(b->GetBackgroundColour(), *wxRED);
    EXPECT_EQ(S(b->GetOscColour()), "red");
    b->Toggle();
    EXPECT_NEAR(Level(channel), 0.8f, 1e-6);
    EXPECT_EQ(S(b->GetOscColour()), "blue");
}

TEST_F(Talkover, AFadeSlidesAndAModuleClosedWhileOnRestoresAtOnce)
{
    VeltamoModuleTalkover* module = AddTalkover();
    // A 200 ms fade makes the level slide. The loop waits up to three seconds for the slide to end
    // before the final level is checked.
    module->SetFadeTime(200);
    outputVirtual* channel = AddChannel(true);
    outputVirtual* other = AddChannel(false);
    module->Toggle();
    EXPECT_TRUE(BASS_ChannelIsSliding(channel->mixerStream, BASS_ATTRIB_VOL));
    wxStopWatch watch;
    while (BASS_ChannelIsSliding(channel->mixerStream, BASS_ATTRIB_VOL) && watch.Time() < 3000) wxMilliSleep(10);
    EXPECT_NEAR(Level(channel), 0.4f, 1e-6);

    // A long fade is set before closing, so a level back at 0.8 with no slide shows that closing
    // restores at once instead of fading; the disabled channel is never touched.
    module->SetFadeTime(1000);
    frame->closeShowdeck();
    EXPECT_FALSE(BASS_ChannelIsSliding(channel->mixerStream, BASS_ATTRIB_VOL));
    EXPECT_NEAR(Level(channel), 0.8f, 1e-6);
    EXPECT_FALSE(channel->talkoverActive);
    EXPECT_NEAR(Level(other), 0.8f, 1e-6);
}

TEST_F(Talkover, WithoutChannelsATogglesStillSwitchesTheLookAndBlinks)
{
    VeltamoModuleTalkover* module = AddTalkover();
    wxWindow* parent = module->GetParent();
    EXPECT_EQ(S(module->GetOscColour()), "blue");

    // Talkover goes on with an empty channel list, yet it still changes the look and starts a 500
    // ms blink.
    EXPECT_TRUE(module->Toggle());
    EXPECT_TRUE(module->blinkTimer.IsRunning());
    EXPECT_EQ(module->blinkTimer.GetInterval(), 500);
    EXPECT_EQ(module->GetBackgroundColour(), *wxRED);
    EXPECT_EQ(module->toggleButton->GetForegroundColour(), *wxRED);
    EXPECT_EQ(S(module->GetOscColour()), "red");
    // Each timer tick flips only the module background, between red and the parent's colour; the
    // button text stays red through the blink.
    wxTimerEvent tick(module->blinkTimer);
    module->OnTimer(tick);
    EXPECT_EQ(module->GetBackgroundColour(), parent->GetBackgroundColour());
    EXPECT_EQ(module->toggleButton->GetForegroundColour(), *wxRED);
    module->OnTimer(tick);
    EXPECT_EQ(module->GetBackgroundColour(), *wxRED);

    // the button toggles as well
    wxCommandEvent click(wxEVT_BUTTON, VeltamoModuleTalkover::ButtonId());
    click.SetEventObject(module->toggleButton);
    module->toggleButton->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(module->active);
    EXPECT_FALSE(module->blinkTimer.IsRunning());
    EXPECT_EQ(module->GetBackgroundColour(), parent->GetBackgroundColour());
    EXPECT_EQ(module->toggleButton->GetForegroundColour(), parent->GetForegroundColour());
    EXPECT_EQ(S(module->GetOscColour()), "blue");
}

TEST_F(Talkover, SettingsRowsTicksAndLabel)
{
    VeltamoWXApp& app = wxGetApp();
    struct Case
    {
        const char* name;
        std::vector<ModuleSettingRow> rows;
        int lowering, fadeTime;
        std::pair<int, int> ticks;
        bool trigger, hotkey;
        float target; // of a channel at 80
        std::vector<ModuleSettingRow> saved; // without the hotkey row
    };
    // Parsing keeps the leading number, so " 20x" reads as 20, and unreadable text reads as 0.
    // Lowering is held to 0..100 and fade time to 0..60000. Unknown rows and an empty trigger row
    // are dropped on save. The note "note_on;1;60" shows as C3 in the label.
    const Case cases[] = {
        {"defaults", {}, 50, 100, {4, 2}, false, false, 0.4f, {{"lowering", "50"}, {"fadetime", "100"}}},
        {"lowering without an item of its own, user-defined fade",
         {{"lowering", "35"}, {"fadetime", "750"}, {"other", "1"}},
         35,
         750,
         {4, 5},
         false,
         false,
         0.52f,
         {{"lowering", "35"}, {"fadetime", "750"}}},
        {"items of their own, trigger and hotkey",
         {{"lowering", " 20x"}, {"fadetime", "0"}, {"midi_trigger_toggle_talkover", "note_on;1;60"},
          {"hotkey_toggle_talkover", "340,1,0,0"}},
         20,
         0,
         {1, 0},
         true,
         true,
         0.64f,
         {{"midi_trigger_toggle_talkover", "note_on;1;60"}, {"lowering", "20"}, {"fadetime", "0"}}},
        {"unreadable and out of range",
         {{"lowering", "abc"}, {"fadetime", "-5"}, {"midi_trigger_toggle_talkover", ""}},
         0,
         0,
         {4, 0},
         false,
         false,
         0.8f,
         {{"lowering", "0"}, {"fadetime", "0"}}},
        {"more than everything", {{"lowering", "250"}, {"fadetime", "99999999"}}, 100, 60000, {4, 5}, false, false,
         0.0f, {{"lowering", "100"}, {"fadetime", "60000"}}},
    };
    // Each case goes to the next id, 7101 and on, so every module reads only the rows written for
    // it.
    int id = 7100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString key = wxString::Format("talkover_%d", ++id);
        VeltamoModule::WriteSettingRows(app.database, key, c.rows, false);
        VeltamoModuleTalkover* module = AddTalkover(id);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->lowering, c.lowering);
        EXPECT_EQ(module->fadeTime, c.fadeTime);
        EXPECT_EQ(Ticks(module), c.ticks);
        EXPECT_EQ(module->midiTrigger != nullptr, c.trigger);

        std::string trigger;
        // The label shows the hotkey, then " | ", then the trigger, then ", " before the lowering
        // part; with neither present it starts straight at the lowering.
        if (c.hotkey) trigger = S(module->GetHotkeyText("toggle_talkover")) + " | ";
        if (c.trigger) trigger += "C3";
        if (!trigger.empty()) trigger += ", ";
        EXPECT_EQ(Label(module), "Talkover\n(" + trigger + "lowering " + std::to_string(c.lowering) +
                                     "%, fade time " + std::to_string(c.fadeTime) + " ms)");

        // The fade is dropped to 0 only to read the level at once, then set back so that the saved
        // row holds the value that was read.
        module->SetFadeTime(0);
        outputVirtual* channel = AddChannel(true);
        module->Toggle();
        // The target is 0.8 × (1 − lowering/100): 35 gives 0.52, 20 gives 0.64, 0 leaves 0.8 and
        // 100 gives silence.
        EXPECT_NEAR(Level(channel), c.target, 1e-6);
        module->Toggle();
        module->SetFadeTime(c.fadeTime);

        module->SaveModuleData(false);
        frametest::ExpectSettingRows(*module, "hotkey_toggle_talkover", c.hotkey, c.saved);
        // Saving with true leaves no rows under the key, which keeps later cases and tests clean.
        module->SaveModuleData(true);
        EXPECT_EQ(frametest::CountRows(key), 0);
    }
}

TEST_F(Talkover, RemoteCommandTogglesOnPressesOnly)
{
    struct Case
    {
        const char* name;
        const char* command;
        bool flag;
        int intValue;
        float floatValue;
        bool toggles;
    };
    // Only a set flag, the integer 1 or the real 1.0 counts as a press. A partial value, the
    // integer 2 or another command leaves the state as it is.
    const Case cases[] = {
        {"flag", "toggle_talkover", true, 0, 0.0f, true},
        {"integer 1", "toggle_talkover", false, 1, 0.0f, true},
        {"real 1.0", "toggle_talkover", false, 0, 1.0f, true},
        {"no press", "toggle_talkover", false, 0, 0.5f, false},
        {"integer 2", "toggle_talkover", false, 2, 0.0f, false},
        {"another command", "stopall", true, 1, 1.0f, false},
    };
    VeltamoModuleTalkover* module = AddTalkover();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one module, so each expectation is measured against the state the case
        // before it left.
        const bool before = module->active;
        RemoteCommand command;
        command.command = c.command;
        command.flag = c.flag;
        command.intValue = c.intValue;
        command.floatValue = c.floatValue;
        module->OnRemoteCommand(command);
        EXPECT_EQ(module->active, c.toggles ? !before : before);
    }
}

TEST_F(Talkover, ContextMenuSetsLoweringFadeHotkeyAndTrigger)
{
    VeltamoModuleTalkover* module = AddTalkover();
    // Lowering item 6 is 70 and fade item 3 is 500, as the checks that follow confirm.
    Menu(module, VeltamoModuleTalkover::LoweringItemId(6));
    EXPECT_EQ(module->lowering, 70);
    Menu(module, VeltamoModuleTalkover::FadeItemId(3));
    EXPECT_EQ(module->fadeTime, 500);
    EXPECT_EQ(Ticks(module), std::make_pair(6, 3));
    EXPECT_EQ(Label(module), "Talkover\n(lowering 70%, fade time 500 ms)");

    // user defined: an entered time, then a cancelled prompt keeps it
    const std::pair<long, long> prompts[] = {{1234, 500}, {-1, 1234}}; // answer, the prompt's default
    for (const auto& [answer, shown] : prompts) {
        SCOPED_TRACE(answer);
        Scripted().Reset();
        Scripted().numberAnswers.push_back(answer);
        Menu(module, VeltamoModuleTalkover::FadeItemId(5));
        ASSERT_EQ(Scripted().Count("GetNumberFromUser"), 1u);
        // The prompt starts from the current fade time, 500 the first time and then the 1234 just
        // entered, with 0 and 60000 after it, the same range the settings test holds the fade time
        // to.
        EXPECT_EQ(Scripted().calls[0].numbers, (std::vector<long>{shown, 0, 60000}));
        EXPECT_EQ(module->fadeTime, 1234);
    }
    EXPECT_EQ(Ticks(module), std::make_pair(6, 5));
    EXPECT_EQ(Label(module), "Talkover\n(lowering 70%, fade time 1234 ms)");

    // a hotkey, then a learnt trigger, then the trigger removed with Backspace
    Scripted().Reset();
    // The scripted dialog answers OK with 'T' and modifiers 1, so the hotkey then shows at the
    // front of the label.
    Scripted().modalAnswers.push_back([](wxDialog& d) {
        auto& select = static_cast<vltDialogHotkeySelect&>(d);
        select.keyCode = 'T';
        select.modifiers = 1;
        return int(wxID_OK);
    });
    Menu(module, module->hotkeyMenuId);
    const std::string hotkey = S(module->GetHotkeyText("toggle_talkover"));
    EXPECT_FALSE(hotkey.empty());
    EXPECT_EQ(Label(module), "Talkover\n(" + hotkey + ", lowering 70%, fade time 1234 ms)");

    // The trigger dialog asks this function for the MIDI status; TearDown puts the saved default
    // back.
    vltDialogMidiTriggerSelect::midiStatus = [] { return 2; };
    using Act = std::function<void(wxDialog&)>;
    const Act learn = [](wxDialog& d) {
        MidiMessage note;
        note.FromString("note_on;1;60");
        static_cast<vltDialogMidiTriggerSelect&>(d).SetTrigger(note);
    };
    const Act back = [](wxDialog& d) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_BACK;
        static_cast<vltDialogMidiTriggerSelect&>(d).OnKeyDown(key);
    };
    struct Step
    {
        const char* name;
        Act act;
        bool trigger;
    };
    const Step steps[] = {{"learnt", learn, true}, {"removed with Backspace", back, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        bool wasTarget = false;
        // Step is taken by reference, which works because the modal answer runs inside Menu,
        // before the loop moves on. While the dialog runs, the app's learn target is that dialog,
        // and it is cleared once the dialog closes.
        Scripted().modalAnswers.push_back([&](wxDialog& d) {
            wasTarget = wxGetApp().midiLearnTarget == &d;
            return ScriptedInteraction::RunModal(d, step.act);
        });
        Menu(module, module->midiTriggerMenuId);
        EXPECT_TRUE(wasTarget);
        EXPECT_EQ(wxGetApp().midiLearnTarget, nullptr);
        EXPECT_EQ(module->midiTrigger != nullptr, step.trigger);
        EXPECT_EQ(Label(module), "Talkover\n(" + hotkey + (step.trigger ? " | C3" : "") +
                                     ", lowering 70%, fade time 1234 ms)");
        module->SaveModuleData(false);
        bool triggerRow = false;
        // The trigger row is saved only while a trigger is set, so removing the trigger with
        // Backspace also drops it from the stored settings.
        for (const ModuleSettingRow& row : module->ReadSettingRows())
            triggerRow |= row.name == "midi_trigger_toggle_talkover";
        EXPECT_EQ(triggerRow, step.trigger);
    }
}

} // namespace
