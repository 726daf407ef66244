// The jingle button's presses over real players: each trigger mode, state
// and input, the remote trigger, stop-others, Punch, a button whose file
// went, settings changed while playing, and the actions of the track end.
#include "jingle_button_fixture.h"

using namespace playertest;
using namespace jingletest;

namespace {

// The starting state a press-table row sets up before its input. The order matters: the setup
// tests `state >= State::Playing` to find the three states that need playback started first
// (Playing, FadingOut, Paused), so a new state must be placed with that comparison in mind.
enum class State { NotLoaded, Idle, Playing, FadingOut, Paused };
// How a row's press arrives. Click and ShiftClick are a left mouse-down, the second with Shift
// held. Release is a left mouse-up with no press before it. Hotkey goes through the main frame's
// key hook, and Midi through the application's MIDI handler.
enum class Input { Click, ShiftClick, Release, Hotkey, Midi };
// What the player does afterwards. Restarted: plays again from its start
// point; Resumed: plays on from where it was.
enum class After { Still, Flashed, Started, Resumed, Restarted, Stopping, Pausing };

// Indexes the array by the enumerator's value, so the names must stay in the enum's order; it only
// feeds each case's trace message.
const char* Name(State s)
{
    static const char* names[] = {"not loaded", "idle", "playing", "fading out", "paused"};
    return names[int(s)];
}

// Same indexing as for State: the five names follow Input's order, and a new enumerator needs its
// name at the same place.
const char* Name(Input i)
{
    static const char* names[] = {"click", "shift-click", "release", "hotkey", "midi"};
    return names[int(i)];
}

// Runs every row of the table in trigger modes 0, 1, 2 and 7, each time on a freshly made button.
// It drives one input, then checks the player, the button's art and colour, and the action message
// boxes that followed.
TEST_F(JingleButton, PressTable)
{
    // One row: a starting state, an input, the expected outcome for each trigger mode, and the one
    // action message the input should raise.
    struct Case
    {
        State state;
        Input input;
        After normal, scratch, punch;  // mode 7 behaves as normal
        const char* action;            // "" none
    };
    // Not every state and input pair has a row: fading out has no Midi row and paused has no
    // Hotkey row. Every Release row expects no action message, even where Punch stops the track.
    const Case cases[] = {
        // Without a file every press flashes and runs the start actions.
        {State::NotLoaded, Input::Click, After::Flashed, After::Flashed, After::Flashed, "start"},
        {State::NotLoaded, Input::ShiftClick, After::Flashed, After::Flashed, After::Flashed, "start"},
        {State::NotLoaded, Input::Release, After::Still, After::Still, After::Still, ""},
        {State::NotLoaded, Input::Hotkey, After::Flashed, After::Flashed, After::Flashed, "start"},
        {State::NotLoaded, Input::Midi, After::Flashed, After::Flashed, After::Flashed, "start"},
        {State::Idle, Input::Click, After::Started, After::Started, After::Started, "start"},
        {State::Idle, Input::ShiftClick, After::Started, After::Started, After::Started, "start"},
        {State::Idle, Input::Release, After::Still, After::Still, After::Still, ""},
        {State::Idle, Input::Hotkey, After::Started, After::Started, After::Started, "start"},
        {State::Idle, Input::Midi, After::Started, After::Started, After::Started, "start"},
        {State::Playing, Input::Click, After::Stopping, After::Restarted, After::Stopping, "stop"},
        {State::Playing, Input::ShiftClick, After::Pausing, After::Pausing, After::Pausing, "stop"},
        {State::Playing, Input::Release, After::Still, After::Still, After::Stopping, ""},
        // Remote presses never pause: Shift counts only for the mouse.
        {State::Playing, Input::Hotkey, After::Stopping, After::Restarted, After::Stopping, "stop"},
        {State::Playing, Input::Midi, After::Stopping, After::Restarted, After::Stopping, "stop"},
        // Scratch plays on from its start: a fade-out is taken back.
        {State::FadingOut, Input::Click, After::Stopping, After::Restarted, After::Stopping, "stop"},
        {State::FadingOut, Input::ShiftClick, After::Pausing, After::Pausing, After::Pausing, "stop"},
        {State::FadingOut, Input::Release, After::Still, After::Still, After::Stopping, ""},
        {State::FadingOut, Input::Hotkey, After::Stopping, After::Restarted, After::Stopping, "stop"},
        {State::Paused, Input::Click, After::Resumed, After::Resumed, After::Resumed, "start"},
        {State::Paused, Input::ShiftClick, After::Resumed, After::Resumed, After::Resumed, "start"},
        {State::Paused, Input::Release, After::Still, After::Still, After::Still, ""},
        {State::Paused, Input::Midi, After::Resumed, After::Resumed, After::Resumed, "start"},
    };
    // 23 rows times 4 modes gives 92 buttons. Each is made, driven and destroyed within one pass,
    // so no player state carries into the next case.
    for (const Case& c : cases) {
        for (int mode : {0, 1, 2, 7}) {
            // Names the failing case in the test output, for example "fading out, click, mode 1".
            SCOPED_TRACE(std::string(Name(c.state)) + ", " + Name(c.input) + ", mode " + std::to_string(mode));
            ButtonData record = Record(mode);
            // The Ctrl-A hotkey that Key('A', true) delivers and the note that Note() sends. Both
            // are set on every row so the remote inputs have something to match.
            record.hotkey = "65,1,0,0";
            record.midi_trigger = "note_on;1;60";
            // A path with no file behind it leaves the button unloaded, which the assertion below
            // confirms before any input.
            if (c.state == State::NotLoaded) record.path = fixtures::dir() + "/missing.wav";
            vltButtonController* b = Make(record);
            ASSERT_EQ(b->IsLoaded(), c.state != State::NotLoaded);
            // Pulling 300 ms of output moves the position past the start. That keeps "before > 0"
            // true and lets a restart show up as a smaller position.
            if (c.state >= State::Playing) {
                b->Play();
                out.Pull(300);
                // Stop(-1) fades over the record's own fade-out, so the button is still fading
                // when the input comes; Pause(0) pauses the player directly, without a fade.
                if (c.state == State::FadingOut) b->Stop(-1);
                if (c.state == State::Paused) b->player->Pause(0);
            }
            // Taken before the input: Still compares playing against this flag, Resumed expects
            // the same position, and Restarted expects a smaller one.
            const bool wasPlaying = b->player->IsPlaying();
            const uint64_t before = Position(b);
            // Every started state must have moved past position 0, or a Restarted check could not
            // see a lower position.
            ASSERT_TRUE(c.state == State::Idle || c.state == State::NotLoaded || before > 0);
            // Drops any message boxes raised so far, so the final comparison sees only what the
            // input caused.
            Actions();

            // The button has no child windows: a click anywhere on it reaches
            // it and nothing else.
            ASSERT_TRUE(b->GetChildren().empty());
            // Each input reaches the button as a user's would: mouse events through the button's
            // own handler, the key through the frame's hook, the note through the application.
            switch (c.input) {
                case Input::Click: Click(b, true); break;
                case Input::ShiftClick: Click(b, true, true); break;
                case Input::Release: Click(b, false); break;
                // Shift held on the keyboard does not make a hotkey a pause.
                case Input::Hotkey: Key('A', true); break;
                case Input::Midi: Note("note_on;1;60"); break;
            }

            // Picks the column for the mode under test. Scratch and Punch have their own columns;
            // every other mode, here 0 and 7, takes the normal column.
            const After after = mode == Scratch ? c.scratch : mode == Punch ? c.punch : c.normal;
            bassplayer* p = b->player;
            switch (after) {
                case After::Still:
                    EXPECT_EQ(p->IsPlaying(), wasPlaying);
                    // A press that changes nothing leaves a fading button fading and any other
                    // button not fading.
                    EXPECT_EQ(p->IsStopping(), c.state == State::FadingOut);
                    break;
                // A flash means no playback and a red background. How long the flash lasts is
                // timed by a separate test.
                case After::Flashed:
                    EXPECT_FALSE(p->IsPlaying());
                    EXPECT_EQ(b->GetBackgroundColour(), kRed);
                    break;
                case After::Started:
                case After::Resumed:
                case After::Restarted:
                    // Started, Resumed and Restarted all end in plain playback, with neither a
                    // fade-out nor a pause under way.
                    EXPECT_TRUE(p->IsPlaying());
                    EXPECT_FALSE(p->IsStopping());
                    EXPECT_FALSE(p->IsPausing());
                    if (after == After::Resumed) {
                        EXPECT_EQ(Position(b), before);
                    }
                    if (after == After::Restarted) {
                        EXPECT_LT(Position(b), before);
                    }
                    EXPECT_EQ(b->GetStateArt(), "play_red");
                    break;
                // Stopping is a fade-out in progress: the player still plays, while the stop icon
                // and the light red background already show.
                case After::Stopping:
                    EXPECT_TRUE(p->IsPlaying());
                    EXPECT_TRUE(p->IsStopping());
                    EXPECT_EQ(b->GetStateArt(), "stop");
                    EXPECT_EQ(b->GetBackgroundColour(), kLightRed);
                    break;
                // Pausing means the player reports a pause in progress rather than a stop, and the
                // pause icon shows at once.
                case After::Pausing:
                    EXPECT_TRUE(p->IsPausing());
                    EXPECT_FALSE(p->IsStopping());
                    EXPECT_EQ(b->GetStateArt(), "pause");
                    break;
            }
            // An empty action string expects no message box at all; otherwise it expects exactly
            // the one named message.
            const std::vector<std::string> expected =
                *c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{};
            EXPECT_EQ(Actions(), expected);
            // Stops at once and destroys the button, so nothing from this case still plays into
            // the shared output when the next case starts.
            b->player->Stop(0);
            b->Destroy();
        }
    }
}

// A default record has no path and no actions, so a press only flashes. RunUntil polls until the
// background is back to the page's layout colour.
TEST_F(JingleButton, FlashLastsAFewTicksOfTheClock)
{
    ButtonData record;
    vltButtonController* b = Make(record);
    b->OnPress(false);
    EXPECT_EQ(b->GetBackgroundColour(), kRed);
    // Neither a file nor actions: the flash is all there is.
    EXPECT_TRUE(Scripted().calls.empty());
    EXPECT_TRUE(RunUntil([&] { return b->GetBackgroundColour() == page->layout.color; }));
}

// Changing the record of a playing button applies loop, gain and tempo to the running player at
// once. The reload of the record waits until playback ends, and after that load the same settings
// must still hold.
TEST_F(JingleButton, SettingsChangedWhilePlayingHoldAfterTheWaitingLoad)
{
    ButtonData record = Record();
    record.actions.clear();
    record.fadeout = 0;
    vltButtonController* b = Make(record);
    b->Play();
    out.Pull(200);

    record.loop = true;
    record.gain = 0.5f;
    record.tempo = 20.0f;
    b->SetData(record);
    // Playback goes on with the new settings at once.
    EXPECT_TRUE(b->player->IsPlaying());
    EXPECT_TRUE(b->player->GetLoop());
    EXPECT_FLOAT_EQ(b->player->GetGain(), 0.5f);
    EXPECT_FLOAT_EQ(b->player->GetTempo(), 20.0f);
    // The reload is queued behind the running playback instead of replacing it.
    EXPECT_TRUE(b->player->IsQueued());

    // With fadeout 0 the stop is immediate, which lets the queued load run; RunUntil waits for the
    // queue to empty.
    b->Stop(-1);
    ASSERT_TRUE(RunUntil([&] { return !b->player->IsQueued(); }));
    EXPECT_TRUE(b->IsLoaded());
    EXPECT_TRUE(b->player->GetLoop());
    EXPECT_FLOAT_EQ(b->player->GetGain(), 0.5f);
    EXPECT_FLOAT_EQ(b->player->GetTempo(), 20.0f);
    // The gain the button reports back still matches the record after the reload.
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.5f);
}

// Replaces the file of a playing Scratch button with a missing one. The button becomes unloaded
// while its player plays on, and each of three inputs must stop it rather than flash or restart.
TEST_F(JingleButton, PlayingButtonWhoseFileWentCanStillBeSilenced)
{
    // Scratch would restart a loaded button instead of stopping it.
    ButtonData record = Record(Scratch);
    record.fadeout = 0;
    vltButtonController* b = Make(record);
    b->Play();
    out.Pull(200);
    // SetData with a missing path makes the button unloaded at once, while the old track keeps
    // playing.
    record.path = fixtures::dir() + "/gone.wav";
    b->SetData(record);
    EXPECT_FALSE(b->IsLoaded());
    EXPECT_TRUE(b->player->IsPlaying());

    struct Case
    {
        const char* name;
        std::function<void()> input;
    };
    const Case cases[] = {
        {"press", [&] { b->OnPress(false); }},
        {"shift press", [&] { b->OnPress(true); }},
        {"remote trigger", [&] { b->RemoteTrigger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case has stopped the player, so it is restarted directly on the player,
        // bypassing the button and its actions.
        if (!b->player->IsPlaying()) b->player->Play(0);
        ASSERT_TRUE(b->player->IsPlaying());
        Actions();
        c.input();
        EXPECT_FALSE(b->player->IsPlaying());
    }
    // Once the playback is over the waiting load fails, in red.
    ASSERT_TRUE(RunUntil([&] { return !b->player->IsQueued(); }));
    EXPECT_EQ(b->GetLabelText(), "jingle\nFile '" + fixtures::dir() + "/gone.wav' could not be loaded!");
    EXPECT_EQ(b->GetLabelColour(), kRed);

    // Without a file and silent, a remote trigger does nothing at all.
    Actions();
    // Once unloaded and silent, a remote trigger neither flashes red nor runs start actions,
    // unlike a press in the press table.
    b->RemoteTrigger();
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_NE(b->GetBackgroundColour(), kRed);
    EXPECT_TRUE(Actions().empty());
}

// For modes 0, 1 and 2, the first remote trigger starts playback and the second fades it out, and
// neither raises an action message.
TEST_F(JingleButton, RemoteTriggerIgnoresModesAndActions)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        vltButtonController* b = Make(Record(mode));
        Actions();
        b->RemoteTrigger();
        EXPECT_TRUE(b->player->IsPlaying());
        // 200 ms of output, so the second trigger finds the track under way.
        out.Pull(200);
        b->RemoteTrigger();
        EXPECT_TRUE(b->player->IsStopping());
        EXPECT_TRUE(Actions().empty());
        // Each mode gets its own button, stopped at once and destroyed before the next.
        b->player->Stop(0);
        b->Destroy();
    }
}

// Registers a playlist module with a playing current player next to three buttons. Pressing the
// button that stops others stops the plain one at once, leaves the unstoppable one playing, and
// starts a pause in progress on the playlist.
TEST_F(JingleButton, StartingStopsOthersAtOnceAndPausesAPlaylist)
{
    VeltamoWXApp& app = wxGetApp();
    auto* listPlayer = new VeltamoModulePlaylistPlayer;
    listPlayer->type = "pplayer";
    listPlayer->fadeTime = 2000;
    app.RegisterModule(listPlayer);
    // The current player lives on the stack, so the end of the test detaches it from the module
    // and stops it before the test returns.
    bassplayer current(listPlayer, out.output);
    listPlayer->currentPlayer = &current;
    ASSERT_TRUE(current.LoadFile(tone, "list", false, false, false, 0, 0));
    ASSERT_TRUE(current.Play(0));

    ButtonData record = Record();
    record.actions.clear();
    vltButtonController* other = Make(record);
    // The flags change between Make calls, so the three buttons differ only in them: other is
    // stoppable, guarded is not, and starter stops others.
    record.canbestopped = false;
    vltButtonController* guarded = Make(record);
    record.canbestopped = true;
    record.shouldstopothers = true;
    vltButtonController* starter = Make(record);
    other->Play();
    guarded->Play();

    starter->OnPress(false);
    EXPECT_TRUE(starter->player->IsPlaying());
    EXPECT_FALSE(other->player->IsPlaying());
    // Stopped at once rather than faded: the background is already back at the page's rest colour.
    EXPECT_EQ(other->GetBackgroundColour(), page->layout.color);
    EXPECT_TRUE(guarded->player->IsPlaying());
    EXPECT_TRUE(current.IsPausing());

    // Teardown order: detach the player, stop it, unregister the module, then delete it.
    listPlayer->currentPlayer = nullptr;
    current.Stop(0);
    app.UnregisterModule(listPlayer);
    delete listPlayer;
}

// With the mouse, Punch plays while held: down starts, up fades out, and only the start message
// appears. A hotkey has no release, so each press toggles: the first starts, the second fades out
// with its stop message.
TEST_F(JingleButton, PunchStopsOnReleaseOrOnTheNextRemotePress)
{
    ButtonData record = Record(Punch);
    // Key 'C' without Ctrl, matched by Key('C') below.
    record.hotkey = "67,0,0,0";
    vltButtonController* b = Make(record);
    Click(b, true);
    EXPECT_TRUE(b->player->IsPlaying());
    Click(b, false);
    EXPECT_TRUE(b->player->IsStopping());
    EXPECT_EQ(Actions(), std::vector<std::string>{"start"});

    // Stops at once so the first hotkey press finds the button idle.
    b->player->Stop(0);
    Key('C');
    EXPECT_TRUE(b->player->IsPlaying());
    EXPECT_EQ(Actions(), std::vector<std::string>{"start"});
    Key('C');
    EXPECT_TRUE(b->player->IsStopping());
    EXPECT_EQ(Actions(), std::vector<std::string>{"stop"});
}

// A whole shift-click (press and release) on a playing Punch button pauses
// it, with or without a fade-out: the release does not stop and rewind it,
// and the next click goes on from the pause.
TEST_F(JingleButton, PunchShiftClickPausesThroughItsRelease)
{
    // Runs once with a 1000 ms fade-out and once with none; only the first makes the pause a fade
    // in progress.
    for (int fadeout : {1000, 0}) {
        SCOPED_TRACE(fadeout);
        ButtonData record = Record(Punch);
        record.fadeout = fadeout;
        vltButtonController* b = Make(record);
        Click(b, true);
        // A second of output puts the position well past the start point, so a rewind would show.
        out.Pull(1000);
        // Shift is held on both the press and the release, as in a real shift-click.
        Click(b, true, true);
        Click(b, false, true);
        EXPECT_FALSE(b->player->IsStopping());
        EXPECT_EQ(b->GetStateArt().ToStdString(), "pause");
        EXPECT_EQ(b->player->IsPausing(), fadeout > 0);
        // The fade runs as the output is pulled, and the player's own timer
        // halts it at its end.
        ASSERT_TRUE(RunUntil([&] {
            out.Pull(10);
            return !b->player->IsPlaying();
        }));
        EXPECT_EQ(b->GetStateArt().ToStdString(), "pause");
        const uint64_t pausedAt = Position(b);
        // The pause kept the place it reached rather than going back to the start point.
        EXPECT_GT(pausedAt, b->player->GetStartPosition());
        Click(b, true);
        EXPECT_TRUE(b->player->IsPlaying());
        // A plain click resumes from exactly where the pause halted.
        EXPECT_EQ(Position(b), pausedAt);
        // Stops at once and drops this pass's messages before the next fade-out value.
        b->Stop(0);
        Actions();
    }
}

// A press and release with Ctrl held neither start playback nor run actions.
TEST_F(JingleButton, CtrlClickIsNoPress)
{
    vltButtonController* b = Make(Record());
    Click(b, true, false, true);
    Click(b, false, false, true);
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_TRUE(Actions().empty());
}

// The actions of a track end run once the player is done, and once: what
// they say comes by itself, so it is a line in the information bar, and the
// show goes on meanwhile.
TEST_F(JingleButton, TrackEndActionsRunAfterThePlayerIsDone)
{
    // A 0.3 s track, so its end comes soon; the record's actions give it an "end" message.
    const std::string shortFile = Tone("short", 0.5f, 0.3);
    ButtonData record = Record();
    record.path = shortFile;
    vltButtonController* b = Make(record);

    int ends = 0;
    // Counts the player's "end" events as they reach the button; Skip lets the button's own
    // handler still receive them.
    b->Bind(vltEVT_PLAYER, [&](wxCommandEvent& e) {
        if (e.GetString() == "end") ++ends;
        e.Skip();
    });

    b->Play();
    Actions();
    // Pulls output in 10 ms steps until the end action's text reaches the information bar.
    ASSERT_TRUE(RunUntil([&] {
        out.Pull(10);
        return frame->shownInfoMessage == "end";
    }));
    // A further second of output shows that the end is not reported again and its actions do not
    // run twice.
    out.PullFor(1000);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    EXPECT_EQ(Actions(), std::vector<std::string>{"end"});
    EXPECT_EQ(b->GetStateArt(), "stop");
    EXPECT_EQ(b->GetBackgroundColour(), page->layout.color);

    // A button deleted before its track-end actions run runs none.
    wxCommandEvent end(vltEVT_PLAYER);
    end.SetEventObject(b->player);
    end.SetString("end");
    b->GetEventHandler()->ProcessEvent(end);
    EXPECT_EQ(ends, 2);
    b->Destroy();
    ProcessEventsFor(100);
    EXPECT_TRUE(Actions().empty());
}

// One line names an unknown action and the other names none. Together they raise a single error
// box with the error icon, and playback still starts.
TEST_F(JingleButton, FailingActionsShowOneErrorBox)
{
    ButtonData record = Record();
    record.actions = "1;0;0;Nonsense\n1;0;0";
    vltButtonController* b = Make(record);
    b->OnPress(false);
    ASSERT_EQ(BoxCaptions(), std::vector<wxString>{"Error executing actions"});
    EXPECT_NE(Scripted().calls.front().style & wxICON_ERROR, 0);
    EXPECT_TRUE(b->player->IsPlaying());
}

}  // namespace
