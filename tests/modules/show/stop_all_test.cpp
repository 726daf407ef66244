// The stop-all module in a real main frame: one press over a playing jingle
// button, a playing playlist player and a stream player on a loopback
// station; the ways a press comes in (button, "stopall" commands, OSC,
// hotkey, MIDI); the fade menu and the label; the settings rows.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/Playlist.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "button_page_standin.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "frame_fixture.h"
#include "trigger_dialog_answer.h"
#include "modules/players/StationConnect.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "PulledOutput.h"
#include "player_support.h"
#include "remote/Hotkey.h"
#include "remote/MidiTrigger.h"
#include "remote/vltMidiEvent.h"
#include "remote/wxOSCThreadEvent.h"
#include "station_server.h"
#include "vltaudio.h"

using frametest::S;

namespace {

class StopAllTest : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        station = new stationtest::Station(1000);
        tone = playertest::Tone("stopall", 0.5f, 20.0);
    }
    static void TearDownTestSuite()
    {
        delete station;
        station = nullptr;
    }

    void SetUp() override
    {
        FrameTest::SetUp();
        MakeFrame(true);
        stopAll = Add<VeltamoModuleStopAll>("stopallsounds");
    }

    void TearDown() override
    {
        // the buttons' players go before the output they mix to
        if (page) page->Destroy();
        page = nullptr;
        FrameTest::TearDown();
        DeletePulledOutputs();
        wxGetApp().DeleteAllPlaylists();
        delete out;
        out = nullptr;
        EXPECT_TRUE(vlt::StationConnect::WaitForAll(8000));
    }

    template <class Module>
    Module* Add(const char* type, int id = -1)
    {
        VeltamoModule* module = CreateModuleByType(type, frame->modulePanel, id);
        frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
        return dynamic_cast<Module*>(module);
    }

    // A jingle button with the tone, on a page of its own.
    vltButtonController* Button(bool canBeStopped = true)
    {
        if (!page) {
            page = new StandInPage(frame->modulePanel);
            out = new playertest::Output;
            // a button starts only into an output that reaches an open one
            out->Reach();
        }
        ButtonData record;
        record.path = tone;
        record.description = "jingle";
        record.fadeout = 3000;
        record.canbestopped = canBeStopped;
        return page->Add(out->output, record);
    }

    // A playlist player showing a playlist of two tone tracks.
    VeltamoModulePlaylistPlayer* ListPlayer()
    {
        VeltamoWXApp& app = wxGetApp();
        if (app.GetPlaylistIndex("Show") < 0) {
            auto* playlist = new Playlist;
            playlist->name = "Show";
            for (const char* name : {"one", "two"}) {
                wxString errors;
                playlist->tracks.push_back(new vltAudioTrack(wxString::FromUTF8(tone), name, &errors, false));
            }
            app.playlists.push_back(playlist);
        }
        auto* player = Add<VeltamoModulePlaylistPlayer>("pplayer");
        player->SelectPlaylistByName("Show");
        return player;
    }

    // Pulls 10 ms blocks of each stream in real time, handling events in
    // between, for ms or until until() holds; the peak of every stream's
    // last block stands in peaks.
    void Pull(const std::vector<uint32_t>& streams, int ms, const std::function<bool()>& until = {})
    {
        std::vector<float> block(size_t(outputVirtual::kRate / 100) * 2);
        peaks.assign(streams.size(), 0.0f);
        for (int t = 0; t < ms; t += 10) {
            for (size_t s = 0; s < streams.size(); ++s) {
                const DWORD got = BASS_ChannelGetData(streams[s], block.data(), DWORD(block.size() * 4));
                float peak = 0;
                if (got != DWORD(-1))
                    for (size_t i = 0; i < got / 4; ++i) peak = std::max(peak, std::fabs(block[i]));
                peaks[s] = peak;
            }
            ProcessEventsFor(10);
            if (until && until()) break;
        }
    }

    void Press()
    {
        wxCommandEvent click(wxEVT_BUTTON, VeltamoModuleStopAll::ButtonId());
        click.SetEventObject(stopAll->stopButton);
        stopAll->stopButton->GetEventHandler()->ProcessEvent(click);
    }

    void Menu(long id)
    {
        wxCommandEvent event(wxEVT_MENU, int(id));
        event.SetEventObject(stopAll);
        stopAll->GetEventHandler()->ProcessEvent(event);
    }

    // The texts of the ticked fade menu items.
    std::vector<std::string> Ticked()
    {
        std::vector<std::string> ticked;
        for (long id : stopAll->fadeTimeMenuIds) {
            wxMenuItem* item = stopAll->contextMenu.FindItem(int(id));
            if (item && item->IsChecked()) ticked.push_back(S(item->GetItemLabelText()));
        }
        return ticked;
    }

    std::string Label() const { return S(stopAll->stopButton->GetLabel()); }

    static stationtest::Station* station;
    static std::string tone;
    VeltamoModuleStopAll* stopAll = nullptr;
    StandInPage* page = nullptr;
    playertest::Output* out = nullptr;
    std::vector<float> peaks;
};
stationtest::Station* StopAllTest::station = nullptr;
std::string StopAllTest::tone;

// One press over a playing button, stream and list player: the button and
// the stream fade out with the module's time and stop, the list player fades
// out and is paused where it was (over its own crossfade when the module's
// time is 0); nothing that was idle starts, and nothing starts afterwards.
TEST_F(StopAllTest, StopsButtonsAndStreamsAndPausesListPlayers)
{
    struct Case
    {
        const char* name;
        int fadeTime;       // of the stop-all module
        int crossfade;      // of the list player
        bool buttonFades;   // else stopped at the press
    };
    const Case cases[] = {
        {"the module's fade for all", 400, 8000, true},
        {"no fade: the list player pauses over its crossfade", 0, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VeltamoWXApp& app = wxGetApp();
        VeltamoModuleRadio* radio = Add<VeltamoModuleRadio>("radio");
        radio->SetUrl(station->Url("/station"));
        radio->fadeIn = 0;
        radio->fadeOut = 8000;  // stop-all's fade counts, not the stream's own
        VeltamoModuleRadio* idleRadio = Add<VeltamoModuleRadio>("radio");
        idleRadio->SetUrl(station->Url("/station"));
        VeltamoModulePlaylistPlayer* list = ListPlayer();
        list->fadeTime = c.crossfade;
        VeltamoModulePlaylistPlayer* idleList = ListPlayer();
        vltButtonController* button = Button();
        vltButtonController* idleButton = Button();
        // A player starts only into an output that reaches an open one: each
        // has its own.
        const std::vector<uint32_t> streams = {RouteToPulledOutput(radio->output, "Stream")->outStream,
                                               RouteToPulledOutput(list->output, "List")->outStream,
                                               out->device->outStream,
                                               RouteToPulledOutput(idleRadio->output, "Idle stream")->outStream,
                                               RouteToPulledOutput(idleList->output, "Idle list")->outStream};

        radio->StartStream();
        ASSERT_TRUE(RunUntil([&] { return radio->stream != 0; }));
        list->PlayNext();
        button->Play();
        ASSERT_TRUE(list->currentPlayer && list->currentPlayer->IsPlaying());
        ASSERT_TRUE(button->player->IsPlaying());
        const vltAudioTrack* track = list->currentTrack;
        Pull(streams, 1500);
        // The list player fades in over its crossfade, so after 1.5 s of an 8 s
        // fade it sits near 0.1: "plays" means well above silence here.
        for (size_t s = 0; s < 3; ++s) EXPECT_GT(peaks[s], 0.01f) << "stream " << s << " plays before the press";
        const double listBefore = list->currentPlayer->GetPositionSeconds();
        EXPECT_GT(listBefore, 1.0);

        stopAll->SetFadeTime(c.fadeTime);
        Press();
        EXPECT_EQ(button->player->IsStopping(), c.buttonFades);
        EXPECT_EQ(button->player->IsPlaying(), c.buttonFades);
        EXPECT_TRUE(list->currentPlayer->IsPausing());
        EXPECT_TRUE(radio->stopping);
        Pull(streams, 100);
        EXPECT_GT(peaks[1], 0.01f) << "the list player is faded, not cut";
        if (c.buttonFades) {
            EXPECT_GT(peaks[0], 0.01f) << "the stream is faded, not cut";
            EXPECT_GT(peaks[2], 0.01f) << "the button is faded, not cut";
        } else {
            EXPECT_LT(peaks[0], 1e-4f) << "the stream is cut";
            EXPECT_LT(peaks[2], 1e-4f) << "the button is cut";
        }

        Pull(streams, 3000, [&] { return radio->stream == 0 && app.playingPlayers.empty(); });
        EXPECT_FALSE(button->player->IsPlaying());
        EXPECT_FALSE(radio->IsStreaming());
        ASSERT_NE(list->currentPlayer, nullptr);
        EXPECT_FALSE(list->currentPlayer->IsPlaying());
        EXPECT_EQ(list->currentTrack, track);
        const double pausedAt = list->currentPlayer->GetPositionSeconds();
        EXPECT_GT(pausedAt, listBefore);
        EXPECT_LT(pausedAt, listBefore + 1.0);

        // Later on nothing has started again, and what was idle stayed idle.
        Pull(streams, 800);
        for (size_t s = 0; s < streams.size(); ++s) EXPECT_LT(peaks[s], 1e-4f) << "stream " << s;
        EXPECT_TRUE(app.playingPlayers.empty());
        EXPECT_FALSE(idleRadio->IsStreaming());
        EXPECT_EQ(idleList->currentPlayer, nullptr);
        EXPECT_FALSE(idleButton->player->IsPlaying());
        EXPECT_NEAR(list->currentPlayer->GetPositionSeconds(), pausedAt, 0.01);
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

        TearDown();
        SetUp();
    }
}

// What reaches a stop-all module and whether it counts as a press. A press
// stops a playing player that is marked not to be stopped, so it also shows
// that the module always forces; with the fade time 0 at once.
TEST_F(StopAllTest, RemoteCommandTable)
{
    struct Case
    {
        const char* name;
        const char* command;
        bool flag;
        int intValue;
        float floatValue;
        bool stops;
    };
    const Case cases[] = {
        {"OSC without an argument", "stopall", true, 0, 0.0f, true},
        {"hotkey", "stopall", true, 1, 0.0f, true},
        {"integer 1 with the flag cleared", "stopall", false, 1, 0.0f, true},
        {"MIDI: real 1.0", "stopall", false, 0, 1.0f, true},
        {"a release", "stopall", false, 0, 0.0f, false},
        {"integer 2 is no press", "stopall", false, 2, 0.5f, false},
        {"other case", "StopAll", true, 1, 1.0f, false},
        {"trailing blank", "stopall ", true, 1, 1.0f, false},
        {"empty", "", true, 1, 1.0f, false},
        {"another module's command", "pauseplay", true, 1, 1.0f, false},
    };
    vltButtonController* button = Button(false);
    stopAll->SetFadeTime(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->Play();
        ASSERT_TRUE(button->player->IsPlaying());
        RemoteCommand command;
        command.command = c.command;
        command.flag = c.flag;
        command.intValue = c.intValue;
        command.floatValue = c.floatValue;
        stopAll->OnRemoteCommand(command);
        EXPECT_EQ(!button->player->IsPlaying(), c.stops);
        button->player->Stop(0);
    }
}

// The real ways in: the button, OSC addressed by number, the module's
// hotkey and its MIDI note. Each module uses its own fade: the first stops
// at once (0 ms), the second fades (2000 ms).
TEST_F(StopAllTest, EveryWayInReachesOnlyItsOwnModule)
{
    VeltamoWXApp& app = wxGetApp();
    VeltamoModuleStopAll* second = Add<VeltamoModuleStopAll>("stopallsounds");
    ASSERT_NE(second, nullptr);
    stopAll->SetFadeTime(0);
    second->SetFadeTime(2000);
    app.RegisterHotkey("stopall", "83,1,0,0", stopAll);    // Ctrl-S
    app.RegisterHotkey("stopall", "68,1,0,0", second);     // Ctrl-D
    MidiMessage c3, d3;
    c3.FromString("note_on;1;60");
    d3.FromString("note_on;1;62");
    stopAll->midiTrigger = new MidiTrigger(c3, "stopall", stopAll, nullptr);
    second->midiTrigger = new MidiTrigger(d3, "stopall", second, nullptr);
    EXPECT_NE(stopAll->fadeTimeMenuIds[0], second->fadeTimeMenuIds[0]);
    EXPECT_NE(stopAll->hotkeyMenuId, second->hotkeyMenuId);

    auto osc = [&](const char* address) {
        wxOSCThreadEvent event(vltEVT_OSC_MESSAGE, wxID_ANY);
        OSCMessage message;
        message.Init(address, 1);
        event.SetMessage(message);
        frame->OnRemoteCommandEvent(event);
    };
    auto key = [&](int code) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.SetEventObject(frame);
        event.m_keyCode = code;
        event.m_uniChar = wxChar(code);
        event.m_controlDown = true;
        frame->OnCharHook(event);
    };
    auto note = [&](const MidiMessage& message) {
        vltMidiEvent event(vltEVT_MIDI_MESSAGE, wxID_ANY);
        event.SetMessage(message);
        app.OnMidiEvent(event);
    };
    enum After { Stopped, Fading, Playing };
    struct Case
    {
        const char* name;
        std::function<void()> send;
        After after;
    };
    const Case cases[] = {
        {"the button of the first", [&] { Press(); }, Stopped},
        {"OSC to the first", [&] { osc("/stopallsounds_1/stopall"); }, Stopped},
        {"OSC to the second", [&] { osc("/stopallsounds_2/stopall"); }, Fading},
        {"OSC to a third that does not exist", [&] { osc("/stopallsounds_3/stopall"); }, Playing},
        {"OSC in other case", [&] { osc("/stopallsounds_1/StopAll"); }, Playing},
        {"hotkey of the first", [&] { key('S'); }, Stopped},
        {"hotkey of the second", [&] { key('D'); }, Fading},
        {"MIDI note of the first", [&] { note(c3); }, Stopped},
        {"MIDI note of the second", [&] { note(d3); }, Fading},
    };
    vltButtonController* button = Button();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->Play();
        ASSERT_TRUE(button->player->IsPlaying());
        c.send();
        EXPECT_EQ(button->player->IsPlaying() && !button->player->IsStopping(), c.after == Playing);
        EXPECT_EQ(button->player->IsStopping(), c.after == Fading);
        button->player->Stop(0);
    }
}

// The fade menu keeps exactly one item ticked and the label shows the time;
// "user defined ..." asks for a number (0 to 60000, the current one offered).
TEST_F(StopAllTest, FadeMenuTicksOneItemAndTheLabelFollows)
{
    EXPECT_EQ(Label(), "Stop all players\n(fade time 500 ms)");
    EXPECT_EQ(Ticked(), std::vector<std::string>{"500 ms"});
    EXPECT_EQ(stopAll->fadeTime, 500);

    struct Case
    {
        const char* name;
        int item;       // index into the fade menu
        long answer;    // for "user defined ..."
        int fadeTime;
        const char* ticked;
    };
    const Case cases[] = {
        {"a preset", 6, 0, 1000, "1000 ms"},
        {"zero", 0, 0, 0, "0 ms"},
        {"user defined, a value of its own", 7, 300, 300, "user defined ..."},
        {"user defined, cancelled keeps the time", 7, -1, 300, "user defined ..."},
        {"user defined, a preset's value ticks the preset", 7, 750, 750, "750 ms"},
        {"the same preset again stays ticked", 5, 0, 750, "750 ms"},
        {"user defined, the largest", 7, 60000, 60000, "user defined ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Reset();
        const int before = stopAll->fadeTime;
        if (c.item == 7) Scripted().numberAnswers.push_back(c.answer);
        // the toolkit has toggled the clicked check item before the command
        stopAll->contextMenu.Check(int(stopAll->fadeTimeMenuIds[c.item]),
                                   !stopAll->contextMenu.IsChecked(int(stopAll->fadeTimeMenuIds[c.item])));
        Menu(stopAll->fadeTimeMenuIds[c.item]);
        if (c.item == 7) {
            ASSERT_EQ(Scripted().Count("GetNumberFromUser"), 1u);
            EXPECT_EQ(Scripted().calls[0].numbers, (std::vector<long>{before, 0, 60000}));
        }
        EXPECT_EQ(stopAll->fadeTime, c.fadeTime);
        EXPECT_EQ(Ticked(), std::vector<std::string>{c.ticked});
        EXPECT_EQ(Label(), "Stop all players\n(fade time " + std::to_string(c.fadeTime) + " ms)");
    }
}

// The hotkey and MIDI items: the answer of each dialog sets or removes the
// decoration, a cancel changes nothing.
TEST_F(StopAllTest, HotkeyAndTriggerDecorateTheLabel)
{
    VeltamoWXApp& app = wxGetApp();
    struct Case
    {
        const char* name;
        bool midi;
        int result;
        int keyCode;         // hotkey dialog, -1: remove
        const char* learnt;  // MIDI dialog, empty: remove
        const char* label;
    };
    const Case cases[] = {
        {"hotkey", false, wxID_OK, 'S', "", "Stop all players\n(Ctrl-S, fade time 500 ms)"},
        {"and a trigger", true, wxID_OK, 0, "note_on;1;60", "Stop all players\n(Ctrl-S | C3, fade time 500 ms)"},
        {"hotkey dialog cancelled", false, wxID_CANCEL, 'X', "", "Stop all players\n(Ctrl-S | C3, fade time 500 ms)"},
        {"MIDI dialog cancelled", true, wxID_CANCEL, 0, "note_on;1;62",
         "Stop all players\n(Ctrl-S | C3, fade time 500 ms)"},
        {"hotkey removed", false, wxID_OK, -1, "", "Stop all players\n(C3, fade time 500 ms)"},
        {"another note", true, wxID_OK, 0, "note_on;1;62", "Stop all players\n(D3, fade time 500 ms)"},
        {"trigger removed", true, wxID_OK, 0, "", "Stop all players\n(fade time 500 ms)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().modalAnswers.push_back(frametest::AnswerTriggerDialog(c.keyCode, c.learnt, c.result));
        Menu(c.midi ? stopAll->midiTriggerMenuId : stopAll->hotkeyMenuId);
        EXPECT_EQ(Scripted().Count("ShowModal"), 1u);
        Scripted().Reset();
        EXPECT_EQ(app.midiLearnTarget, nullptr);
        EXPECT_EQ(Label(), c.label);
    }
    EXPECT_EQ(stopAll->midiTrigger, nullptr);
    for (const MidiTrigger* trigger : app.midiTriggers) EXPECT_NE(trigger->module, stopAll);
}

// Rows as stored (fade time, hotkey, trigger) load into a new module of the
// same key; what that module saves loads the same again.
TEST_F(StopAllTest, RowsRoundTrip)
{
    VeltamoWXApp& app = wxGetApp();
    struct Case
    {
        const char* name;
        std::vector<ModuleSettingRow> rows;
        int fadeTime;
        const char* label;
        std::vector<std::string> saved;  // name=value in the order written
    };
    const Case cases[] = {
        {"no rows: the defaults", {}, 500, "Stop all players\n(fade time 500 ms)", {"fadetime=500"}},
        {"a preset", {{"fadetime", "250"}}, 250, "Stop all players\n(fade time 250 ms)", {"fadetime=250"}},
        {"everything",
         {{"midi_trigger_stopall", "note_on;1;60"}, {"fadetime", " 300ms"}, {"hotkey_stopall", "83,1,0,0"}},
         300,
         "Stop all players\n(Ctrl-S | C3, fade time 300 ms)",
         {"midi_trigger_stopall=note_on;1;60", "fadetime=300", "hotkey_stopall=83,1,0,0"}},
        {"not a number loads as 0", {{"fadetime", "soon"}}, 0, "Stop all players\n(fade time 0 ms)", {"fadetime=0"}},
        {"negative keeps to 0", {{"fadetime", "-40"}}, 0, "Stop all players\n(fade time 0 ms)", {"fadetime=0"}},
        {"hours keep to a minute", {{"fadetime", "99999999"}}, 60000, "Stop all players\n(fade time 60000 ms)",
         {"fadetime=60000"}},
        {"an empty trigger is skipped", {{"midi_trigger_stopall", ""}}, 500, "Stop all players\n(fade time 500 ms)",
         {"fadetime=500"}},
        {"a trigger that does not parse shows no note and is saved empty",
         {{"midi_trigger_stopall", "bogus"}},
         500,
         "Stop all players\n(fade time 500 ms)",
         {"midi_trigger_stopall=", "fadetime=500"}},
        {"a value with quotes is read as a number", {{"fadetime", "1000'); DROP TABLE variables;--"}}, 1000,
         "Stop all players\n(fade time 1000 ms)", {"fadetime=1000"}},
        // The label shows the key's name as it is, never as a mnemonic.
        {"the ampersand key", {{"hotkey_stopall", "38,0,0,1"}}, 500, "Stop all players\n(Shift-&, fade time 500 ms)",
         {"fadetime=500", "hotkey_stopall=38,0,0,1"}},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const wxString key = wxString::Format("stopallsounds_%d", id);
        VeltamoModule::WriteSettingRows(app.database, key, c.rows, false);
        auto* module = Add<VeltamoModuleStopAll>("stopallsounds", id);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->fadeTime, c.fadeTime);
        EXPECT_EQ(S(module->stopButton->GetLabelText()), c.label);
        EXPECT_TRUE(module->SaveModuleData(false));
        std::vector<std::string> saved;
        for (const ModuleSettingRow& row : module->ReadSettingRows()) saved.push_back(S(row.name + "=" + row.value));
        EXPECT_EQ(saved, c.saved);
        EXPECT_TRUE(module->SaveModuleData(true));
        EXPECT_EQ(frametest::CountRows(key), 0);
        Choose(module->removeMenuId);
        ProcessEvents();
    }
    EXPECT_EQ(app.GetModulesByType("stopallsounds").size(), 1u);
    for (const Hotkey* hotkey : app.hotkeys) EXPECT_EQ(hotkey->module, stopAll);
}

}  // namespace
