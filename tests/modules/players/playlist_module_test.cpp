// The playlist player as a module: its settings rows read and written, the
// remote commands with their trigger tests, and the transport buttons'
// labels with hotkey and MIDI note.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <string>
#include <vector>

#include "GuiTest.h"
#include "PulledOutput.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio_fixtures.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "trigger_dialog_answer.h"
#include "controls/vltFadeTimeChoice.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "remote/MidiTrigger.h"

namespace {

// Converts a wxString to a UTF-8 std::string so gtest can compare and print it next to plain
// string literals.
std::string S(const wxString& s) { return s.utf8_string(); }

// Each test gets a fresh showdeck database holding three playlists, First, Second and Third, and a
// playlist module with id 7 whose settings rows live under "pplayer_7".
class PlaylistModule : public ::testing::Test
{
protected:
    // Runs once for the suite: the audio system is started and a constant 0.25 float tone is
    // written that every list's playable track shares.
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        // 44100 frames per second times 2 channels times 3 seconds gives 264600 samples, so the
        // tone lasts 3 seconds.
        std::vector<float> tone(44100 * 2 * 3);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f;
        file = fixtures::write("tone", fixtures::Format::WavFloat, tone, 2, 44100);
    }

    void SetUp() override
    {
        // The counter gives each test its own database file (m1, m2, ...), so rows written in one
        // test are never read in another.
        app.database.Open(CreateShowdeckFile(wxString::FromUTF8(fixtures::dir() + "/m" + std::to_string(++runs))));
        parent = new wxFrame(nullptr, wxID_ANY, "modules");
        for (const char* name : {"First", "Second", "Third"}) {
            auto* playlist = new Playlist;
            playlist->name = name;
            wxString errors;
            // The first track of each list does not open: the preload skips it.
            playlist->tracks.push_back(new vltAudioTrack("/nowhere/gone.wav", "gone", &errors, false));
            // The playable track is described with its list's name, so the preloaded track's
            // description tells which list the module took it from.
            playlist->tracks.push_back(new vltAudioTrack(wxString::FromUTF8(file), name, &errors, false));
            app.playlists.push_back(playlist);
        }
    }

    // The module is deleted first so its players go before the outputs they were routed to; the
    // empty app.players then shows every player it made was deleted. Events are processed after
    // Destroy so the frame is really gone before the playlists and database go.
    void TearDown() override
    {
        delete module;
        DeletePulledOutputs();
        EXPECT_TRUE(app.players.empty());
        parent->Destroy();
        ProcessEvents();
        app.DeleteAllPlaylists();
        app.database.Close();
    }

    // Stores the pairs as the module's settings rows in the given order, duplicates included,
    // before Make reads them; the "last playlist row wins" case relies on the duplicates staying.
    void Rows(const std::vector<std::pair<const char*, const char*>>& rows)
    {
        std::vector<ModuleSettingRow> stored;
        for (const auto& row : rows) stored.push_back({row.first, wxString::FromUTF8(row.second)});
        VeltamoModule::WriteSettingRows(app.database, "pplayer_7", stored, false);
    }

    // Reads whatever rows Rows stored under "pplayer_7", so Rows must come first; LoadModuleData
    // failing ends the test at once.
    void Make()
    {
        module = new VeltamoModulePlaylistPlayer(parent, 7);
        ASSERT_TRUE(module->LoadModuleData());
        // it starts tracks only into an open output
        RouteToPulledOutput(module->output, "Main out");
    }

    // Returns the stored rows as "name=value" strings in stored order, so the expectations check
    // the order of rows as well as their values.
    std::vector<std::string> Saved()
    {
        std::vector<std::string> text;
        for (const ModuleSettingRow& row : VeltamoModule::ReadSettingRows(app.database, "pplayer_7"))
            text.push_back(S(row.name + "=" + row.value));
        return text;
    }

    // The running application object: its playlists, players, hotkeys and MIDI triggers are what
    // the tests inspect after the module acts.
    VeltamoWXApp& app = wxGetApp();
    wxFrame* parent = nullptr;
    VeltamoModulePlaylistPlayer* module = nullptr;
    static std::string file;
    static int runs;
};
std::string PlaylistModule::file;
int PlaylistModule::runs = 0;

// With no rows every box is unticked, the fade is 0 and First is shown; the preload skips the
// missing file, so First's tone waits as next.
TEST_F(PlaylistModule, FreshModuleWithoutRows)
{
    Make();
    EXPECT_FALSE(module->autoDJCheck->GetValue());
    EXPECT_FALSE(module->autoGainCheck->GetValue());
    EXPECT_FALSE(module->autoCueCheck->GetValue());
    EXPECT_EQ(module->fadeChoice->GetFadeTime(), 0u);
    EXPECT_EQ(S(module->fadeChoice->GetStringSelection()), "0 ms");
    EXPECT_EQ(S(module->shownPlaylist->name), "First");
    EXPECT_EQ(module->playlistChoice->GetSelection(), 0);
    ASSERT_NE(module->preloadedTrack, nullptr);
    EXPECT_EQ(S(module->preloadedTrack->description), "First");
    EXPECT_FALSE(module->pauseButton->IsEnabled());
    EXPECT_EQ(S(module->pauseButton->GetLabel()), "Pause");
    EXPECT_EQ(S(module->nextButton->GetLabel()), "Play next track");
    EXPECT_NE(module->output, nullptr);

    module->SaveModuleData(false);
    // Five rows are written even though none were read, each with its default value.
    EXPECT_EQ(Saved(), (std::vector<std::string>{"autodj=0", "autogain=0", "autotrim=0", "fadetime=0",
                                                 "playlist=First"}));
}

TEST_F(PlaylistModule, RowsAreReadAndWrittenBack)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> rows;
        bool autoDJ, autoGain, autoCue;
        int fade;
        const char* shown;
        const char* nextLabel;
        std::vector<std::string> saved;
    };
    // The cases show the reading rules: only "1" ticks a box ("true" and "yes" don't), unknown
    // rows are dropped on save, "250ms" gives 250, "abc" gives 0, an unknown list name falls back
    // to First, key "78,1,0,0" shows as Ctrl-N and note_on;1;60 as C3, and an empty trigger row
    // makes no trigger.
    const Case cases[] = {
        {"only 1 ticks a box",
         {{"autodj", "true"}, {"autogain", "yes"}, {"autotrim", "1"}, {"unknown", "1"}},
         false, false, true, 0, "First", "Play next track",
         {"autodj=0", "autogain=0", "autotrim=1", "fadetime=0", "playlist=First"}},
        {"fade time from leading digits, the last playlist row wins",
         {{"fadetime", "250ms"}, {"playlist", "Third"}, {"playlist", "Second"}, {"autodj", "1"}},
         true, false, false, 250, "Second", "Play next track",
         {"autodj=1", "autogain=0", "autotrim=0", "fadetime=250", "playlist=Second"}},
        {"no digits give 0, an unknown playlist the first",
         {{"fadetime", "abc"}, {"playlist", "Nowhere"}},
         false, false, false, 0, "First", "Play next track",
         {"autodj=0", "autogain=0", "autotrim=0", "fadetime=0", "playlist=First"}},
        {"triggers and hotkeys decorate the labels and come first and last",
         {{"hotkey_next", "78,1,0,0"}, {"midi_trigger_next", "note_on;1;60"}, {"midi_trigger_pauseplay", ""},
          {"fadetime", "4000"}},
         false, false, false, 4000, "First", "Play next track\n(Ctrl-N | C3)",
         {"midi_trigger_next=note_on;1;60", "autodj=0", "autogain=0", "autotrim=0", "fadetime=4000",
          "playlist=First", "hotkey_next=78,1,0,0"}},
    };
    // Each case makes and deletes its own module; the checks after the delete show that deleting
    // it unregisters every hotkey and MIDI trigger it registered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows(c.rows);
        Make();
        EXPECT_EQ(module->autoDJCheck->GetValue(), c.autoDJ);
        EXPECT_EQ(module->autoGainCheck->GetValue(), c.autoGain);
        EXPECT_EQ(module->autoCueCheck->GetValue(), c.autoCue);
        EXPECT_EQ(module->fadeTime, c.fade);
        EXPECT_EQ(int(module->fadeChoice->GetFadeTime()), c.fade);
        EXPECT_EQ(S(module->shownPlaylist->name), c.shown);
        EXPECT_EQ(S(module->playlistChoice->GetStringSelection()), c.shown);
        EXPECT_EQ(S(module->nextButton->GetLabel()), c.nextLabel);
        EXPECT_EQ(module->pauseTrigger, nullptr);
        module->SaveModuleData(false);
        EXPECT_EQ(Saved(), c.saved);
        delete module;
        module = nullptr;
        EXPECT_TRUE(app.midiTriggers.empty());
        EXPECT_TRUE(app.hotkeys.empty());
    }
}

TEST_F(PlaylistModule, RemoteCommands)
{
    struct Case
    {
        const char* name;
        const char* command;
        bool flag;
        int intValue;
        float floatValue;
        const char* text;
        const char* shown;  // the playlist shown afterwards
        bool playing, pausing;  // the current player afterwards
    };
    // The module's own fade time is 0, so "pauseplay" with intValue 1 stops at once and leaves
    // nothing playing. Lists count from zero: "2", " +2x" and intValue 2 all pick Third, while
    // "99" lands on First.
    const Case cases[] = {
        {"pauseplay with a fade of its own, flag cleared", "pauseplay", false, 2500, 0.0f, "", "Second", true, true},
        {"pauseplay that is no press", "pauseplay", false, 0, 0.5f, "", "Second", true, false},
        {"pauseplay with 1 takes the crossfade time (0: at once)", "pauseplay", false, 1, 0.0f, "", "Second", false,
         false},
        {"stop that is no press", "stop", false, 0, 0.0f, "", "Second", true, false},
        {"stop", "stop", false, 0, 1.0f, "", "Second", false, false},
        {"switchplaylist needs no press", "switchplaylist", false, 0, 0.0f, "2", "Third", true, false},
        {"switchplaylist with a sign and trailing text", "switchplaylist", false, 0, 0.0f, " +2x", "Third", true,
         false},
        {"switchplaylist with a word changes nothing", "switchplaylist", true, 0, 0.0f, "abc", "Second", true,
         false},
        {"switchplaylist out of range", "switchplaylist", true, 0, 0.0f, "99", "First", true, false},
        {"switchplaylist takes a number", "switchplaylist", true, 2, 0.0f, "", "Third", true, false},
        {"switchplaylist without a number changes nothing", "switchplaylist", true, 0, 0.0f, "", "Second", true,
         false},
        {"an unknown command", "jump", true, 1, 1.0f, "", "Second", true, false},
    };
    // A fresh module per case, so the shown list, the playing player and the labels start from the
    // same state each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        // as the operator's choice of the second does, so that a switch to
        // the first shows
        module->playlistChoice->SetSelection(1);
        // The module shows Second and plays its tone, so every case starts with a playing current
        // player and a switch can be seen against Second.
        module->SelectPlaylistByName(module->playlistChoice->GetStringSelection());
        module->PlayNext();
        ASSERT_NE(module->currentPlayer, nullptr);
        RemoteCommand command;
        command.command = c.command;
        command.flag = c.flag;
        command.intValue = c.intValue;
        command.floatValue = c.floatValue;
        command.stringValue = c.text;
        // Only a switch of the playlist shown sets a value, and only one
        // that acts: of such commands held during a save, the latest waits.
        const bool switches = std::string(c.command) == "switchplaylist" && std::string(c.shown) != "Second";
        EXPECT_EQ(S(module->ValueTarget(command)), switches ? "switchplaylist" : "");
        module->OnRemoteCommand(command);
        EXPECT_EQ(S(module->shownPlaylist->name), c.shown);
        EXPECT_EQ(S(module->playlistChoice->GetStringSelection()), c.shown);
        // A stop at once ends the player: the module is idle again.
        const bassplayer* current = module->currentPlayer;
        // A null current player, as after an immediate stop, makes both expressions false, which
        // matches cases expecting neither playing nor pausing.
        EXPECT_EQ(current && current->IsPlaying(), c.playing);
        EXPECT_EQ(current && current->IsPausing(), c.pausing);
        // While a fade-out pause runs, the button shows "Pausing ..." and is disabled until the
        // pause completes.
        if (c.pausing) {
            EXPECT_EQ(S(module->pauseButton->GetLabel()), "Pausing ...");
            EXPECT_FALSE(module->pauseButton->IsEnabled());
        }
        delete module;
        module = nullptr;
    }
}

TEST_F(PlaylistModule, ButtonLabelsCarryHotkeyAndNote)
{
    struct Case
    {
        const char* name;
        const char* hotkey;  // empty: none
        const char* note;    // empty: no trigger
        const char* next;
        const char* pause;
    };
    // Hotkey strings and notes map to label text: "80,0,0,0" gives P, "38,0,0,1" gives Shift-&,
    // note_on;1;61 gives C#3. When both exist, the label shows "key | note" on a second line.
    const Case cases[] = {
        {"neither", "", "", "Play next track", "Pause"},
        {"hotkey", "78,1,0,0", "", "Play next track\n(Ctrl-N)", "Pause\n(Ctrl-N)"},
        {"note", "", "note_on;1;61", "Play next track\n(C#3)", "Pause\n(C#3)"},
        {"both", "80,0,0,0", "note_on;2;60", "Play next track\n(P | C3)", "Pause\n(P | C3)"},
        // the key's name is shown as it is, never taken as a mnemonic
        {"the ampersand key", "38,0,0,1", "", "Play next track\n(Shift-&)", "Pause\n(Shift-&)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        // The same key is registered for both commands so that both buttons carry the same
        // decoration.
        if (*c.hotkey) {
            app.RegisterHotkey("next", c.hotkey, module);
            app.RegisterHotkey("pauseplay", c.hotkey, module);
        }
        if (*c.note) {
            MidiMessage message;
            message.FromString(c.note);
            module->nextTrigger = new MidiTrigger(message, "next", module, nullptr);
            module->pauseTrigger = new MidiTrigger(message, "pauseplay", module, nullptr);
        }
        // Empty arguments ask for the default label and tooltip, decorated with whatever hotkey
        // and trigger are registered now.
        module->UpdateNextButtonLabel(wxEmptyString);
        module->UpdatePauseButtonLabel(wxEmptyString, wxEmptyString);
        // GetLabelText is compared, so an ampersand in a key name must come through as a visible
        // character and not vanish as a mnemonic marker.
        EXPECT_EQ(S(module->nextButton->GetLabelText()), c.next);
        EXPECT_EQ(S(module->pauseButton->GetLabelText()), c.pause);
        // An empty tooltip keeps the old one; a given label replaces the
        // default one.
        module->UpdatePauseButtonLabel(module->continueLabel, wxEmptyString);
        EXPECT_EQ(S(module->pauseButton->GetToolTipText()), S(module->pauseTooltip));
        EXPECT_EQ(S(module->pauseButton->GetLabel()).rfind("Continue current", 0), 0u);
        // A removed hotkey takes its decoration with it.
        app.RegisterHotkey("next", "", module);
        module->UpdateNextButtonLabel(wxEmptyString);
        EXPECT_EQ(S(module->nextButton->GetLabel()).find("Ctrl-N"), std::string::npos);
        delete module;
        module = nullptr;
    }
}

// The right-click menu of a transport button: the dialog's answer sets or
// removes the hotkey or trigger of that button's command, and the label is
// rebuilt whatever the answer.
TEST_F(PlaylistModule, HotkeyAndMidiMenus)
{
    // The cases run in order on one module, so state carries over: the cancel case keeps the
    // Ctrl-N set by the first case, keyCode -1 then removes it, and the last case removes the
    // trigger learnt just before it.
    struct Case
    {
        const char* name;
        bool pauseButton;
        bool midi;
        int result;
        int keyCode;           // hotkey dialog
        const char* learnt;    // MIDI dialog: the note taken, empty: none (removal)
        const char* label;
    };
    const Case cases[] = {
        {"hotkey set", false, false, wxID_OK, 78, "", "Play next track\n(Ctrl-N)"},
        {"hotkey dialog cancelled keeps the old key", false, false, wxID_CANCEL, 80, "",
         "Play next track\n(Ctrl-N)"},
        {"hotkey removed", false, false, wxID_OK, -1, "", "Play next track"},
        {"trigger learnt for pause", true, true, wxID_OK, 0, "note_on;1;60", "Pause\n(C3)"},
        {"trigger removed", true, true, wxID_OK, 0, "", "Pause"},
    };
    // One module for every case, since each case depends on what the one before it left
    // registered.
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The queued answer is what the hotkey or MIDI dialog opened by OnCommand returns, with
        // the key code or learnt note it reports.
        Scripted().modalAnswers.push_back(frametest::AnswerTriggerDialog(c.keyCode, c.learnt, c.result));
        // menuButton tells OnCommand which button the right-click menu was opened on, and so which
        // command the answer applies to.
        module->menuButton = c.pauseButton ? static_cast<wxWindow*>(module->pauseButton) : module->nextButton;
        wxCommandEvent event(wxEVT_MENU, c.midi ? module->idSelectMidi : module->idSelectHotkey);
        module->OnCommand(event);
        // Whatever the answer, MIDI learning must be over once the dialog closes.
        EXPECT_EQ(app.midiLearnTarget, nullptr);
        wxButton* button = c.pauseButton ? module->pauseButton : module->nextButton;
        EXPECT_EQ(S(button->GetLabel()), c.label);
    }
    // The next trigger was never set, and the last case removed the pause trigger, so both members
    // end null.
    EXPECT_EQ(module->nextTrigger, nullptr);
    EXPECT_EQ(module->pauseTrigger, nullptr);
}

}  // namespace
