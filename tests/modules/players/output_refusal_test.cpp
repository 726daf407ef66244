// Every command that would start or continue sound, given to the button
// player, the list player or the stream player while the player's output
// reaches no open output: its transport buttons, its hotkeys, OSC and MIDI
// (one remote command record for all of them), and the action lines of a
// button on another output that drive it. Each is refused with the one line
// in the information bar and leaves the player as it stood; a pause in
// progress when the output went ends paused, and a paused track stays so
// while the track before it was still fading out; nothing goes back on air
// by itself once the output is back, and the line goes then. The next
// command plays.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArtTestSupport.h"
#include "PulledOutput.h"
#include "app/Playlist.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "frame_fixture.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/StationConnect.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "player_support.h"
#include "station_server.h"
#include "vltaudio.h"

using frametest::S;

namespace {

enum class Kind { Buttons, List, Stream };
// CrossPaused: the list player's current track paused while the track
// before it still fades out.
enum class State { Playing, Pausing, Paused, CrossPaused, Stopped };

const char* Named(State state)
{
    switch (state) {
        case State::Playing: return "playing";
        case State::Pausing: return "pausing";
        case State::Paused: return "paused";
        case State::CrossPaused: return "paused over the fade-out of the track before";
        case State::Stopped: return "stopped";
    }
    return "?";
}

std::string Line(const char* title)
{
    return std::string("Could not start playing: the output of ") + title + " is not open.";
}

class OutputRefusal : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        InstallArtProviders(BuildDir() + "/res/std.art#zip:");
        tone = playertest::Tone("refusal_tone", 0.5f, 6.0);
        station = new stationtest::Station(1000);
    }
    static void TearDownTestSuite()
    {
        delete station;
        station = nullptr;
        RemoveArtProviders();
    }

    void SetUp() override
    {
        FrameTest::SetUp();
        station->Resume();
        Fresh();
    }

    void TearDown() override
    {
        FrameTest::TearDown();
        DeletePulledOutputs();
        EXPECT_TRUE(vlt::StationConnect::WaitForAll(kHangMs));
    }

    // A show of its own for every case: the three players routed to "Main
    // out", a button player for the action lines on "Cue".
    void Fresh()
    {
        if (frame) DropFrame();
        DeletePulledOutputs();
        // No route stored by a module of the case before: module keys are
        // drawn at random and may come again.
        Config()->DeleteGroup("/routes");
        MakeFrame(true);
        device = AddPulledOutput("Main out");
        AddPulledOutput("Cue");
        Playlist* list = wxGetApp().playlists.front();
        for (const char* name : {"A", "B", "C"}) {
            wxString errors;
            list->tracks.push_back(new vltAudioTrack(wxString::FromUTF8(tone), name, &errors, false));
        }
        buttons = dynamic_cast<VeltamoModuleJinglePlayer*>(Add("jplayer"));
        playlist = dynamic_cast<VeltamoModulePlaylistPlayer*>(Add("pplayer"));
        radio = dynamic_cast<VeltamoModuleRadio*>(Add("radio"));
        actions = dynamic_cast<VeltamoModuleJinglePlayer*>(Add("jplayer"));
        ASSERT_TRUE(buttons && playlist && radio && actions);
        ASSERT_TRUE(playlist->preloadedPlayer);
        playlist->fadeTime = 0;
        radio->fadeIn = 0;
        radio->SetUrl(station->Url("/station"));
        button = OnlyButton(buttons, {"Jingle"}, "")[0];
        actions->output->DisconnectAll();
        ASSERT_TRUE(actions->output->ConnectOutput(1));
        const std::vector<vltButtonController*> made =
            OnlyButton(actions, {"next", "pauseplay", "trigger", "startstream"},
                       "1;0;0;InternalOSC;/pplayer_1/next\n1;0;0;InternalOSC;/pplayer_1/pauseplay\n"
                       "1;0;0;InternalOSC;/jplayer_1/trigger/1/1\n1;0;0;InternalOSC;/radio_1/startstream");
        actionButtons = made;
        notices.clear();
        for (outputVirtual* each : {buttons->output, playlist->output, radio->output}) {
            each->Bind(vltEVT_OUTPUT_NOT_OPEN, [this, each](wxCommandEvent& event) {
                event.Skip();
                ++notices[each].notOpen;
            });
            each->Bind(vltEVT_OUTPUT_OPEN, [this, each](wxCommandEvent& event) {
                event.Skip();
                ++notices[each].open;
            });
        }
        ProcessEvents();
        ASSERT_TRUE(buttons->output->ReachesOpenOutput());
        ASSERT_TRUE(actions->output->ReachesOpenOutput());
        Scripted().Reset();
    }

    VeltamoModule* Add(const wxString& type)
    {
        VeltamoModule* module = CreateModuleByType(type, frame->modulePanel, -1);
        frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
        return module;
    }

    // One group of buttons playing the tone, each with only the action line
    // of its own description (the lines selected by their number).
    std::vector<vltButtonController*> OnlyButton(VeltamoModuleJinglePlayer* module,
                                                 const std::vector<const char*>& names, const wxString& lines)
    {
        const wxArrayString each = wxSplit(lines, '\n');
        samplerNotebook* groups = module->notebook;
        groups->DeleteAllPages();
        samplerPanelButtons* page = groups->AddGroupPage("One");
        std::vector<vltButtonController*> made;
        for (size_t i = 0; i < names.size(); ++i) {
            ButtonData record;
            record.description = names[i];
            record.path = wxString::FromUTF8(tone);
            record.fadeout = 0;
            if (i < each.size()) record.actions = each[i];
            auto* made1 = new vltButtonController(page, wxID_ANY, module->output);
            made1->SetData(record);
            page->AddButton(made1);
            made.push_back(made1);
        }
        return made;
    }

    // Pulls every open output one block, 10 ms of sound, as a sound card
    // would, and lets what the block set off be handled. A source routed to
    // an open output moves by exactly the frames pulled.
    void PullBlock()
    {
        std::vector<float> block(size_t(outputVirtual::kRate / 100) * 2);
        for (vltAudioOutput* output : wxGetApp().outputs)
            if (output->IsInitialised() && output->outStream)
                BASS_ChannelGetData(output->outStream, block.data(), DWORD(block.size() * sizeof(float)));
        ProcessEvents();
    }

    // Pulls block after block until condition holds; only a hang reaches
    // the limit.
    bool PullUntil(const std::function<bool()>& condition)
    {
        wxStopWatch watch;
        for (;;) {
            PullBlock();
            if (condition()) return true;
            if (watch.Time() > kHangMs) return condition();
        }
    }

    // Some commands act only in events they queue (an action line's remote
    // command): once a mark queued behind them has come through, those and
    // what they queued in turn have been handled.
    static bool Settled()
    {
        auto through = std::make_shared<bool>(false);
        wxTheApp->CallAfter([through] { *through = true; });
        const bool came = RunUntil([&] { return *through; });
        ProcessEvents();
        return came;
    }

    static void Click(wxWindow* window, int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    static RemoteCommand Remote(const char* name)
    {
        RemoteCommand command;
        command.command = name;
        command.floatValue = 1.0f;
        return command;
    }

    // A button on "Cue" whose start runs its action line; pressed afresh.
    void RunAction(const char* name)
    {
        for (vltButtonController* each : actionButtons) {
            if (each->data.description != name) continue;
            if (each->player->IsPlaying()) each->Stop(0);
            each->OnPress(false);
            ASSERT_TRUE(each->player->IsPlaying()) << "the action's button did not start";
        }
        ProcessEvents();
    }

    // Brings the player into the state the case starts from: what plays has
    // moved, so a pause is seen to keep its place.
    void Reach(Kind kind, State state)
    {
        if (kind == Kind::Stream) {
            if (state != State::Playing) return;
            Click(radio->startButton, radio->startButtonId);
            ASSERT_TRUE(RunUntil([&] { return radio->stream != 0; }));
            return;
        }
        if (state == State::Stopped) return;
        if (kind == Kind::Buttons) {
            const uint64_t start = button->player->GetStartPosition();
            button->OnPress(false);
            ASSERT_TRUE(PullUntil([&] { return button->player->GetPosition().first > start; }));
            if (state == State::Pausing) button->data.fadeout = 20000;
            if (state != State::Playing) button->OnPress(true);
            ASSERT_TRUE(RunUntil([&] {
                return button->player->IsPausing() == (state == State::Pausing) &&
                       button->player->IsPlaying() == (state != State::Paused);
            }));
            return;
        }
        const auto moved = [&] {
            return playlist->currentPlayer && playlist->currentPlayer->GetPosition().first > 0;
        };
        playlist->PlayNext();
        ASSERT_TRUE(PullUntil(moved));
        if (state == State::CrossPaused) {
            const bassplayer* before = playlist->currentPlayer;
            playlist->fadeTime = 20000;
            playlist->PlayNext();
            ASSERT_TRUE(PullUntil([&] { return playlist->currentPlayer != before && moved(); }));
            playlist->fadeTime = 0;
        }
        if (state == State::Pausing) playlist->PauseOrContinue(20000);
        if (state == State::Paused || state == State::CrossPaused) playlist->PauseOrContinue(0);
        ASSERT_TRUE(RunUntil([&] {
            return playlist->currentPlayer &&
                   playlist->currentPlayer->IsPausing() == (state == State::Pausing) &&
                   playlist->currentPlayer->IsPlaying() == (state == State::Playing || state == State::Pausing);
        }));
        if (state == State::CrossPaused) {
            ASSERT_EQ(wxGetApp().playingPlayers.size(), 1u);
        }
    }

    // What the operator sees of the player and where it stands.
    std::string Seen(Kind kind) const
    {
        if (kind == Kind::Buttons) {
            const bassplayer* player = button->player;
            return std::string(player->IsPlaying() ? "playing" : "not playing") + " at " +
                   std::to_string(player->GetPosition().first) + ", art " + S(button->GetStateArt()) + ", time " +
                   S(button->GetTimeText());
        }
        if (kind == Kind::List) {
            const bassplayer* current = playlist->currentPlayer;
            std::string seen = current ? std::string(current->IsPlaying() ? "playing " : "holding ") +
                                             S(current->GetDisplayName()) + " at " +
                                             std::to_string(current->GetPosition().first)
                                       : std::string("no track");
            return seen + ", button '" + S(playlist->pauseButton->GetLabelText()) + "' " +
                   (playlist->pauseButton->IsEnabled() ? "enabled" : "disabled") + ", shows '" +
                   S(playlist->infoLabel->GetLabelText()) + "', preloaded " +
                   (playlist->preloadedTrack ? S(playlist->preloadedTrack->description) : std::string("nothing"));
        }
        return std::string(radio->stream ? "streaming" : "no stream") + (radio->IsConnecting() ? ", connecting" : "") +
               ", start " + (radio->startButton->IsEnabled() ? "enabled" : "disabled") + ", stop " +
               (radio->stopButton->IsEnabled() ? "enabled" : "disabled");
    }

    bool Sounds(Kind kind) const
    {
        if (kind == Kind::Buttons) return button->player->IsPlaying();
        if (kind == Kind::List) return playlist->currentPlayer && playlist->currentPlayer->IsPlaying();
        return radio->IsStreaming();
    }

    // Where the player's sound stands: its position, or for a stream 0.
    uint64_t Position(Kind kind) const
    {
        if (kind == Kind::Buttons) return button->player->GetPosition().first;
        if (kind == Kind::List && playlist->currentPlayer) return playlist->currentPlayer->GetPosition().first;
        return 0;
    }

    // The reach notices each player's output was sent.
    struct Notices
    {
        int notOpen = 0;
        int open = 0;
    };
    std::map<const outputVirtual*, Notices> notices;
    // Blocks pulled with the output back before the player is looked at
    // again: a count of blocks, not a time.
    static constexpr int kBlocksBack = 3;

    static std::string tone;
    static stationtest::Station* station;
    vltAudioOutput* device = nullptr;
    VeltamoModuleJinglePlayer* buttons = nullptr;
    VeltamoModuleJinglePlayer* actions = nullptr;
    VeltamoModulePlaylistPlayer* playlist = nullptr;
    VeltamoModuleRadio* radio = nullptr;
    vltButtonController* button = nullptr;
    std::vector<vltButtonController*> actionButtons;
};
std::string OutputRefusal::tone;
stationtest::Station* OutputRefusal::station = nullptr;

TEST_F(OutputRefusal, NothingStartsOrGoesOnWhileTheOutputIsNotOpen)
{
    struct Command
    {
        Kind kind;
        const char* what;
        std::vector<State> states;
        std::function<void()> give;
    };
    const std::vector<State> all = {State::Playing, State::Pausing, State::Paused, State::Stopped};
    const std::vector<State> listAll = {State::Playing, State::Pausing, State::Paused, State::CrossPaused,
                                        State::Stopped};
    const std::vector<State> held = {State::Pausing, State::Paused, State::CrossPaused};
    const std::vector<State> stream = {State::Playing, State::Stopped};
    const Command commands[] = {
        {Kind::Buttons, "the button clicked", all,
         [this] {
             wxMouseEvent down(wxEVT_LEFT_DOWN);
             down.SetEventObject(button);
             button->GetEventHandler()->ProcessEvent(down);
             wxMouseEvent up(wxEVT_LEFT_UP);
             up.SetEventObject(button);
             button->GetEventHandler()->ProcessEvent(up);
         }},
        {Kind::Buttons, "the button's hotkey or MIDI note", all, [this] { button->OnPress(false); }},
        {Kind::Buttons, "the button by OSC", all, [this] { buttons->OnRemoteCommand(Remote("trigger/1/1")); }},
        {Kind::Buttons, "the button by another button's action", all, [this] { RunAction("trigger"); }},
        {Kind::List, "Next clicked", listAll, [this] { Click(playlist->nextButton, playlist->idNext); }},
        {Kind::List, "Next by OSC, MIDI or hotkey", listAll, [this] { playlist->OnRemoteCommand(Remote("next")); }},
        {Kind::List, "Next by a button's action", listAll, [this] { RunAction("next"); }},
        {Kind::List, "Continue current clicked", held, [this] { Click(playlist->pauseButton, playlist->idPause); }},
        {Kind::List, "Continue by OSC, MIDI or hotkey", held,
         [this] { playlist->OnRemoteCommand(Remote("pauseplay")); }},
        {Kind::List, "Continue by a button's action", held, [this] { RunAction("pauseplay"); }},
        {Kind::Stream, "Start clicked", stream, [this] { Click(radio->startButton, radio->startButtonId); }},
        {Kind::Stream, "Start by OSC, MIDI or hotkey", stream,
         [this] { radio->OnRemoteCommand(Remote("startstream")); }},
        {Kind::Stream, "Start by a button's action", stream, [this] { RunAction("startstream"); }},
    };
    // The ways are asked for the output of the player of the case.
    Kind kind = Kind::Buttons;
    auto output = [&]() -> outputVirtual* {
        return kind == Kind::Buttons ? buttons->output : kind == Kind::List ? playlist->output : radio->output;
    };
    const std::vector<OutputWay> ways =
        WaysTheOutputGoes(output, device, [this] { device = DeleteAsTheMixerDoes(device, "Booth"); });

    for (const OutputWay& way : ways) {
        for (const Command& command : commands) {
            for (const State state : command.states) {
                SCOPED_TRACE(std::string(way.what) + "; " + command.what + " while " + Named(state));
                kind = command.kind;
                const std::string line = Line(kind == Kind::Buttons ? "Button player"
                                              : kind == Kind::List  ? "List player"
                                                                    : "Stream player");
                Reach(kind, state);
                if (HasFatalFailure()) return;
                const uint64_t before = Position(kind);

                Notices& seen = notices[output()];
                const int notOpenBefore = seen.notOpen;
                way.takeAway();
                ASSERT_TRUE(RunUntil([&] { return seen.notOpen > notOpenBefore; })) << "no notice of the output";
                ASSERT_FALSE(output()->ReachesOpenOutput());
                EXPECT_FALSE(Sounds(kind)) << "stands still in the output";
                const bool held = state == State::Pausing || state == State::Paused || state == State::CrossPaused;
                if (held) {
                    EXPECT_GE(Position(kind), before) << "a pause in progress did not end paused";
                    EXPECT_GT(Position(kind), 0u) << "a pause in progress did not end paused";
                    if (kind == Kind::Buttons) {
                        EXPECT_EQ(S(button->GetStateArt()), "pause");
                    }
                    if (kind == Kind::List) {
                        EXPECT_NE(playlist->currentPlayer, nullptr) << "a paused track was stopped";
                        EXPECT_EQ(S(playlist->pauseButton->GetLabelText()).rfind("Continue current", 0), 0u);
                    }
                } else if (kind == Kind::Buttons) {
                    EXPECT_EQ(Position(kind), button->player->GetStartPosition()) << "not rewound";
                    EXPECT_EQ(S(button->GetStateArt()), "stop");
                } else if (kind == Kind::List) {
                    EXPECT_EQ(playlist->currentPlayer, nullptr);
                }
                const std::string standing = Seen(kind);
                frame->ShowInfoMessage(wxEmptyString);
                Scripted().Reset();

                command.give();
                ASSERT_TRUE(Settled()) << "the command's events were not handled";
                EXPECT_EQ(Seen(kind), standing) << "the refused command changed the player";
                EXPECT_EQ(S(frame->shownInfoMessage), line);
                EXPECT_TRUE(Scripted().calls.empty()) << "a box over the information bar";

                const int openBefore = seen.open;
                way.bringBack();
                ASSERT_TRUE(RunUntil([&] { return seen.open > openBefore; })) << "no notice of the output back";
                ASSERT_TRUE(output()->ReachesOpenOutput());
                EXPECT_EQ(S(frame->shownInfoMessage), "") << "the line stays with the output back";
                // Every pulled block moves whatever is in the output's mix,
                // also what the events of the block before set going: a few
                // blocks show a player that went on by itself.
                for (int block = 0; block < kBlocksBack; ++block) PullBlock();
                EXPECT_EQ(Seen(kind), standing) << "went back on air by itself";

                command.give();
                if (kind == Kind::Stream) {
                    ASSERT_TRUE(RunUntil([&] { return radio->stream != 0; })) << "the next start does not play";
                } else {
                    // from where it starts or goes on
                    const uint64_t from = Position(kind);
                    ASSERT_TRUE(RunUntil([&] { return Sounds(kind); })) << "the next command does not play";
                    ASSERT_TRUE(PullUntil([&] { return Position(kind) > from; })) << "its time stands still";
                }
                EXPECT_EQ(S(frame->shownInfoMessage), "");
                Fresh();
            }
        }
    }
}

}  // namespace
