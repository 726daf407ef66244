// The jingle button over real players and files: what each press does in
// each trigger mode and state, what the button shows, the gain it keeps,
// its registrations, the tick, and the actions at the track end.
#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/frame.h>

#include <set>
#include <wx/stattext.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "button_page_standin.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "player_support.h"
#include "remote/Hotkey.h"
#include "remote/MidiTrigger.h"
#include "remote/RemoteServices.h"
#include "remote/vltMidiEvent.h"

using namespace playertest;

namespace {

// The background of a flash and of playback.
const wxColour kRed(255, 0, 0);
// The background of a fade-out in progress.
const wxColour kLightRed(255, 150, 150);

class JingleButton : public ::testing::Test
{
protected:
    // Runs once for the whole suite: the audio system starts before any player, and the tone file
    // is written once and shared by every test through the static member.
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        tone = Tone("jingle", 0.5f, 10.0);
    }

    // Each test gets a new frame, a new page and a reset record of interactions, so no message box
    // or window carries over.
    void SetUp() override
    {
        Scripted().Reset();
        // The main frame routes keys and notes to the buttons once a show is
        // open; the flag stands in for the show.
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        // The application reaches the frame through mainFrame, and showdeckLoaded lets the frame
        // pass keys and notes on to buttons.
        wxGetApp().mainFrame = frame;
        frame->showdeckLoaded = true;
        // Sized and shown so the page has a client area for the buttons to lay out in.
        frame->SetSize(900, 700);
        page = new StandInPage(frame->modulePanel);
        page->SetSize(frame->modulePanel->GetClientSize());
        frame->Show();
    }

    // Destroying the page first takes the buttons and their players down while the frame and the
    // output still exist.
    void TearDown() override
    {
        // The players go with their buttons, before the output they mix to.
        page->Destroy();
        frame->showdeckLoaded = false;
        frame->Destroy();
        // Lets the queued window destroys run while mainFrame still points at the frame.
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
        Scripted().Reset();
    }

    // A key as the main frame's key hook sees it.
    void Key(int code, bool ctrl = false)
    {
        // Calls the frame's OnCharHook directly with a char-hook event carrying the key code, its
        // character and the Ctrl flag.
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.SetEventObject(frame);
        event.m_keyCode = code;
        event.m_uniChar = wxChar(code);
        event.m_controlDown = ctrl;
        frame->OnCharHook(event);
    }

    // A note as the MIDI input delivers it to the application.
    static void Note(const char* text)
    {
        // Parses the text into a MidiMessage and hands it straight to the application's
        // OnMidiEvent, with no device involved.
        vltMidiEvent event(vltEVT_MIDI_MESSAGE, wxID_ANY);
        MidiMessage message;
        message.FromString(text);
        event.SetMessage(message);
        wxGetApp().OnMidiEvent(event);
    }

    // A record of the tone file that reports each action event in a box.
    static ButtonData Record(int mode = Normal)
    {
        // The fade-out is 1000 ms. Each action line starts with three flags that pick start, stop
        // or track end, as the press tests show by which message each input brings. Each line then
        // raises a UserMessage box carrying its word.
        ButtonData record;
        record.path = tone;
        record.description = "jingle";
        record.fadeout = 1000;
        record.triggermode = mode;
        record.actions = "1;0;0;UserMessage;start\n0;1;0;UserMessage;stop\n0;0;1;UserMessage;end";
        return record;
    }

    // Each button goes onto the page and mixes into the fixture's output.
    vltButtonController* Make(const ButtonData& record) { return page->Add(out.output, record); }

    // The action events reported since the last call, in order.
    static std::vector<std::string> Actions()
    {
        // Keeps only message boxes captioned "Message", which the UserMessage actions raise. It
        // then resets the whole record, errors included, so each call returns only what came since
        // the previous call, and a bare call just clears.
        std::vector<std::string> events;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox" && call.caption == "Message") events.push_back(call.message.ToStdString());
        Scripted().Reset();
        return events;
    }

    static std::vector<wxString> BoxCaptions()
    {
        // Unlike Actions, leaves the record untouched, so later checks can still read the same
        // calls.
        std::vector<wxString> captions;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox") captions.push_back(call.caption);
        return captions;
    }

    // The first element of the player's position pair.
    static uint64_t Position(vltButtonController* b) { return b->player->GetPosition().first; }

    // Written once in SetUpTestSuite; the definition follows the class.
    static std::string tone;
    Output out;
    VeltamoWXframeMain* frame = nullptr;
    StandInPage* page = nullptr;
};

std::string JingleButton::tone;

void Click(wxWindow* target, bool down, bool shift = false, bool ctrl = false)
{
    // Sends a left-button down or up event through the target's own event handler, so the button's
    // bindings see it as a click. Shift and Ctrl are set as asked.
    wxMouseEvent event(down ? wxEVT_LEFT_DOWN : wxEVT_LEFT_UP);
    event.SetEventObject(target);
    event.SetShiftDown(shift);
    event.SetControlDown(ctrl);
    target->GetEventHandler()->ProcessEvent(event);
}

Hotkey* HotkeyOf(vltButtonController* button)
{
    // Returns the first hotkey registered for this button, or nullptr when there is none.
    for (Hotkey* hotkey : wxGetApp().hotkeys)
        if (hotkey->button == button) return hotkey;
    return nullptr;
}

MidiTrigger* TriggerOf(vltButtonController* button)
{
    // Returns the first MIDI trigger registered for this button, or nullptr when there is none.
    for (MidiTrigger* trigger : wxGetApp().midiTriggers)
        if (trigger->button == button) return trigger;
    return nullptr;
}

// Starting states for the press table. The setup finds the three states that need playback,
// Playing onwards, with a >= comparison, so the order counts.
enum class State { NotLoaded, Idle, Playing, FadingOut, Paused };
// Release is a mouse-up alone; Hotkey and Midi are the remote inputs.
enum class Input { Click, ShiftClick, Release, Hotkey, Midi };
// What the player does afterwards. Restarted: plays again from its start
// point; Resumed: plays on from where it was.
enum class After { Still, Flashed, Started, Resumed, Restarted, Stopping, Pausing };

// Name lookup by enum value, so the order must match the enum; used for trace messages only.
const char* Name(State s)
{
    static const char* names[] = {"not loaded", "idle", "playing", "fading out", "paused"};
    return names[int(s)];
}

// Same lookup for inputs; the names must stay in Input's order.
const char* Name(Input i)
{
    static const char* names[] = {"click", "shift-click", "release", "hotkey", "midi"};
    return names[int(i)];
}

// Each row runs in modes 0, 1, 2 and 7 on a new button: set up the state, deliver the input, then
// check the player, the icon, the colour and the single action message.
TEST_F(JingleButton, PressTable)
{
    struct Case
    {
        State state;
        Input input;
        After normal, scratch, punch;  // mode 7 behaves as normal
        const char* action;            // "" none
    };
    // Here a fade-out in progress is stopped under Scratch too, not restarted. There are 23 rows,
    // so 92 cases; fading out has no Midi row and paused has no Hotkey row.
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
        {State::FadingOut, Input::Click, After::Stopping, After::Stopping, After::Stopping, "stop"},
        {State::FadingOut, Input::ShiftClick, After::Pausing, After::Pausing, After::Pausing, "stop"},
        {State::FadingOut, Input::Release, After::Still, After::Still, After::Stopping, ""},
        {State::FadingOut, Input::Hotkey, After::Stopping, After::Stopping, After::Stopping, "stop"},
        {State::Paused, Input::Click, After::Resumed, After::Resumed, After::Resumed, "start"},
        {State::Paused, Input::ShiftClick, After::Resumed, After::Resumed, After::Resumed, "start"},
        {State::Paused, Input::Release, After::Still, After::Still, After::Still, ""},
        {State::Paused, Input::Midi, After::Resumed, After::Resumed, After::Resumed, "start"},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1, 2, 7}) {
            SCOPED_TRACE(std::string(Name(c.state)) + ", " + Name(c.input) + ", mode " + std::to_string(mode));
            ButtonData record = Record(mode);
            record.hotkey = "65,1,0,0";
            record.midi_trigger = "note_on;1;60";
            // A path with nothing behind it gives the unloaded state.
            if (c.state == State::NotLoaded) record.path = fixtures::dir() + "/missing.wav";
            vltButtonController* b = Make(record);
            ASSERT_EQ(b->IsLoaded(), c.state != State::NotLoaded);
            // 300 ms of output puts playback past position 0. Stop(-1) then fades over the
            // record's fade-out, and Pause(0) pauses the player at once.
            if (c.state >= State::Playing) {
                b->Play();
                out.Pull(300);
                if (c.state == State::FadingOut) b->Stop(-1);
                if (c.state == State::Paused) b->player->Pause(0);
            }
            // Recorded before the input for the Still, Resumed and Restarted checks.
            const bool wasPlaying = b->player->IsPlaying();
            const uint64_t before = Position(b);
            ASSERT_TRUE(c.state == State::Idle || c.state == State::NotLoaded || before > 0);
            // Clears the messages raised during setup.
            Actions();

            // The first child is the label, so a click and a release land on the label while the
            // shift-click goes to the button itself. Both routes must act as a press on the
            // button.
            wxWindow* label = b->GetChildren().front();  // a click anywhere on the button acts on it
            switch (c.input) {
                case Input::Click: Click(label, true); break;
                case Input::ShiftClick: Click(b, true, true); break;
                case Input::Release: Click(label, false); break;
                // Shift held on the keyboard does not make a hotkey a pause.
                case Input::Hotkey: Key('A', true); break;
                case Input::Midi: Note("note_on;1;60"); break;
            }

            // Scratch and Punch read their own columns; modes 0 and 7 read the normal one.
            const After after = mode == Scratch ? c.scratch : mode == Punch ? c.punch : c.normal;
            bassplayer* p = b->player;
            switch (after) {
                case After::Still:
                    EXPECT_EQ(p->IsPlaying(), wasPlaying);
                    // A press that changes nothing leaves a fading button fading and any other
                    // button not fading.
                    EXPECT_EQ(p->IsStopping(), c.state == State::FadingOut);
                    break;
                case After::Flashed:
                    EXPECT_FALSE(p->IsPlaying());
                    EXPECT_EQ(b->GetBackgroundColour(), kRed);
                    break;
                case After::Started:
                case After::Resumed:
                case After::Restarted:
                    EXPECT_TRUE(p->IsPlaying());
                    EXPECT_FALSE(p->IsStopping());
                    EXPECT_FALSE(p->IsPausing());
                    if (after == After::Resumed) {
                        EXPECT_EQ(Position(b), before);
                    }
                    // A restart shows as a smaller position. The red play icon is checked only for
                    // Started and Resumed.
                    if (after == After::Restarted) {
                        EXPECT_LT(Position(b), before);
                    } else {
                        EXPECT_EQ(b->GetStateArt(), "play_red");
                    }
                    break;
                // Stopping is a fade-out in progress: still playing, with the stop icon and the
                // light red background.
                case After::Stopping:
                    EXPECT_TRUE(p->IsPlaying());
                    EXPECT_TRUE(p->IsStopping());
                    EXPECT_EQ(b->GetStateArt(), "stop");
                    EXPECT_EQ(b->GetBackgroundColour(), kLightRed);
                    break;
                case After::Pausing:
                    EXPECT_TRUE(p->IsPausing());
                    EXPECT_FALSE(p->IsStopping());
                    EXPECT_EQ(b->GetStateArt(), "pause");
                    break;
            }
            // An empty action string means no message box at all.
            const std::vector<std::string> expected =
                *c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{};
            EXPECT_EQ(Actions(), expected);
            // Stops and destroys each case's button before the next one.
            b->player->Stop(0);
            b->Destroy();
        }
    }
}

// A default record has neither file nor actions. The flash must fade back to the page colour
// within RunUntil's 2000 ms limit.
TEST_F(JingleButton, FlashLastsAFewTicksOfTheClock)
{
    ButtonData record;
    vltButtonController* b = Make(record);
    b->OnPress(false);
    EXPECT_EQ(b->GetBackgroundColour(), kRed);
    // Neither a file nor actions: the flash is all there is.
    EXPECT_TRUE(Scripted().calls.empty());
    EXPECT_TRUE(RunUntil([&] { return b->GetBackgroundColour() == page->layout.color; }, 2000));
}

// Each file is a one-second signal, hence "- 00:01". The description comes from the record if
// given, then from artist and title joined by " - ", then the title alone, then the file name. The
// tooltip is that text, a "--" line and the file's comment tag.
TEST_F(JingleButton, ShowsWhatItHolds)
{
    const std::vector<float> samples = fixtures::signal(44100, 2, 44100);
    struct Case
    {
        const char* name;
        std::string path;
        const char* description;  // given in the record
        const char* shown;
        const char* comment;
    };
    const Case cases[] = {
        {"no tags", fixtures::write("plain", fixtures::Format::WavFloat, samples, 2, 44100), "", "plain.wav", ""},
        {"title only",
         fixtures::write("titled", fixtures::Format::Mp3, samples, 2, 44100, "--add-id3v2 --tt 'Opener' --tc 'loud'"),
         "", "Opener", "loud"},
        {"artist and title",
         fixtures::write("both", fixtures::Format::Mp3, samples, 2, 44100, "--add-id3v2 --ta 'Band' --tt 'Song'"), "",
         "Band - Song", ""},
        {"own description wins", fixtures::write("own", fixtures::Format::WavFloat, samples, 2, 44100), "Applause",
         "Applause", ""},
        {"an ampersand is shown as written", fixtures::write("amp", fixtures::Format::WavFloat, samples, 2, 44100),
         "Tom & Jerry", "Tom & Jerry", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record;
        record.path = c.path;
        record.description = c.description;
        vltButtonController* b = Make(record);
        EXPECT_TRUE(b->IsLoaded());
        EXPECT_EQ(b->GetData()->description, c.shown);
        EXPECT_EQ(b->GetLabelText(), c.shown);
        // Even an empty comment keeps the "\n--\n" separator in the tooltip.
        EXPECT_EQ(b->GetToolTipText(), wxString(c.shown) + "\n--\n" + c.comment);
        EXPECT_EQ(b->GetTimeText(), "- 00:01");
        b->Destroy();
    }

    // A file without extension: its name and the dot.
    const std::string bare = fixtures::dir() + "/bare";
    ASSERT_TRUE(wxCopyFile(cases[0].path, bare));
    ButtonData record;
    record.path = bare;
    // This button is not destroyed here; the page takes it down in TearDown.
    EXPECT_EQ(Make(record)->GetData()->description, "bare.");
}

// With a file, the time and the state icon show, and the loop icon shows only while loop is on. A
// missing file hides all three.
TEST_F(JingleButton, ShowsTimeAndIconsOnlyWithAFile)
{
    ButtonData record = Record();
    record.loop = true;
    vltButtonController* b = Make(record);
    // Reads whether the child at that index is shown, through its node in the child list.
    auto shown = [&](int index) { return b->GetChildren().Item(size_t(index))->GetData()->IsShown(); };
    // label, time, info, loop icon, state icon
    EXPECT_TRUE(shown(1));
    EXPECT_TRUE(shown(3));
    EXPECT_TRUE(shown(4));
    record.loop = false;
    // The same file reapplied with loop off hides only the loop icon.
    b->SetData(record);
    EXPECT_FALSE(shown(3));
    EXPECT_TRUE(shown(4));
    record.path = fixtures::dir() + "/missing.wav";
    b->SetData(record);
    EXPECT_FALSE(b->IsLoaded());
    EXPECT_FALSE(shown(1));
    EXPECT_FALSE(shown(3));
    EXPECT_FALSE(shown(4));
    // A load failure found at once leaves the plain description.
    EXPECT_EQ(b->GetLabelText(), "jingle");
}

// The first SelectFile has no scripted answer, which counts as cancelled and leaves the record as
// it was. The second takes the queued path, loads it and renames the button after the file,
// keeping gain and hotkey.
TEST_F(JingleButton, SelectFileKeepsTheRestOfTheRecord)
{
    const std::string other =
        fixtures::write("chosen", fixtures::Format::WavFloat, fixtures::signal(44100, 2, 44100), 2, 44100);
    ButtonData record = Record();
    record.gain = 0.7f;
    record.hotkey = "68,0,0,0";
    vltButtonController* b = Make(record);

    // Cancelled: the record as it was.
    b->SelectFile();
    EXPECT_EQ(b->GetData()->path, tone);
    EXPECT_EQ(b->GetData()->description, "jingle");
    EXPECT_TRUE(b->IsLoaded());

    // Queues the answer the next file dialog returns.
    Scripted().fileAnswers.push_back(other);
    b->SelectFile();
    EXPECT_EQ(b->GetData()->path, other);
    EXPECT_EQ(b->GetData()->description, "chosen.wav");
    EXPECT_TRUE(b->IsLoaded());
    EXPECT_EQ(b->player->GetPath(), other);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.7f);
    // A hotkey without modifiers shows as the bare letter.
    EXPECT_EQ(b->GetInfoText(), "D");
}

TEST_F(JingleButton, RegistersHotkeyAndTriggerOncePerRecord)
{
    // Each case applies the same record twice to one button. The registries may grow by at most
    // one entry each, named "jplayer" and "trigger" with no module, and the info text joins hotkey
    // and note with " | ".
    struct Case
    {
        const char* name;
        const char* hotkey;
        const char* midi;
        const char* info;
        bool hasHotkey, hasTrigger;
    };
    const Case cases[] = {
        {"both", "65,1,0,0", "note_on;1;60", "Ctrl-A | C3", true, true},
        {"hotkey only", "65,1,0,0", "", "Ctrl-A", true, false},
        {"note only", "", "note_on;2;C#2", "C#2", false, true},
        {"a trigger that is no note still registers", "65,1,0,0", "nonsense", "Ctrl-A | ", true, true},
        {"neither", "", "", "", false, false},
    };
    // Baseline counts, since registrations made outside this test are not cleared first.
    const size_t hotkeys = wxGetApp().hotkeys.size(), triggers = wxGetApp().midiTriggers.size();
    vltButtonController* b = Make(ButtonData());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record;
        record.hotkey = c.hotkey;
        record.midi_trigger = c.midi;
        // Applied twice: the second replaces the entries of the first.
        b->SetData(record);
        b->SetData(record);
        EXPECT_EQ(b->GetInfoText(), c.info);
        // Still at most one entry after two applications of the same record.
        EXPECT_EQ(wxGetApp().hotkeys.size(), hotkeys + (c.hasHotkey ? 1 : 0));
        EXPECT_EQ(wxGetApp().midiTriggers.size(), triggers + (c.hasTrigger ? 1 : 0));
        if (c.hasHotkey) {
            EXPECT_EQ(HotkeyOf(b)->name, "jplayer");
            EXPECT_EQ(HotkeyOf(b)->module, nullptr);
        }
        if (c.hasTrigger) {
            EXPECT_EQ(TriggerOf(b)->name, "trigger");
            EXPECT_EQ(TriggerOf(b)->module, nullptr);
        }
    }
    // Registers both again so that destroying the button has entries to remove, bringing both
    // counts back to the baseline.
    ButtonData record;
    record.hotkey = "65,1,0,0";
    record.midi_trigger = "note_on;1;60";
    b->SetData(record);
    b->Destroy();
    EXPECT_EQ(wxGetApp().hotkeys.size(), hotkeys);
    EXPECT_EQ(wxGetApp().midiTriggers.size(), triggers);
}

TEST_F(JingleButton, TwoButtonsOnOneHotkeyOrNoteBothPlay)
{
    // Two buttons on one hotkey and two on one note: a single key press, or a single note, starts
    // both buttons of its pair.
    ButtonData record = Record();
    record.actions.clear();
    record.hotkey = "66,0,0,0";
    vltButtonController* a = Make(record);
    vltButtonController* b = Make(record);
    record.hotkey.clear();
    record.midi_trigger = "note_on;3;D4";
    vltButtonController* c = Make(record);
    vltButtonController* d = Make(record);
    Key('B');
    EXPECT_TRUE(a->player->IsPlaying());
    EXPECT_TRUE(b->player->IsPlaying());
    Note("note_on;3;D4");
    EXPECT_TRUE(c->player->IsPlaying());
    EXPECT_TRUE(d->player->IsPlaying());
}

TEST_F(JingleButton, ColoursFollowTransportAndTicks)
{
    // Colours follow the transport state, and Tick alternates them during playback and fade-out.
    ButtonData record = Record();
    record.actions.clear();
    const wxColour rest = page->layout.color;

    // Stop without fade: the rest colour at once.
    record.fadeout = 0;
    vltButtonController* b = Make(record);
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    b->Play();
    EXPECT_EQ(b->GetBackgroundColour(), kRed);
    // Tick's argument picks the blink phase: 0 shows the rest colour, 1 the playing colour.
    b->Tick(0);
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    b->Tick(1);
    EXPECT_EQ(b->GetBackgroundColour(), kRed);
    // With fadeout 0 the stop is immediate, so the rest colour and stop icon show at once.
    b->Stop(-1);
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    EXPECT_EQ(b->GetStateArt(), "stop");

    // With a fade: light red at once, blinking light red until the stop.
    record.fadeout = 500;
    b->SetData(record);
    b->Play();
    out.Pull(100);
    b->Stop(-1);
    EXPECT_EQ(b->GetBackgroundColour(), kLightRed);
    b->Tick(0);
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    b->Tick(1);
    EXPECT_EQ(b->GetBackgroundColour(), kLightRed);
    // 800 ms outlasts the 500 ms fade, so the player is done and back at rest.
    out.PullFor(800);
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_EQ(b->GetBackgroundColour(), rest);

    // Pause shows the rest colour and its icon; the time stays where it was.
    b->Play();
    // 1.5 s of output, so the remaining time has moved from the full length.
    out.Pull(1500);
    // Tick(1) leaves the button red, so the rest colour after Pause comes from the pause itself.
    b->Tick(1);
    b->Pause();
    EXPECT_EQ(b->GetStateArt(), "pause");
    EXPECT_EQ(b->GetBackgroundColour(), rest);
    out.PullFor(800);
    EXPECT_FALSE(b->player->IsPlaying());
    b->Tick(0);
    // At rest, Tick(0) shows the player's remaining time, which is no longer the full "- 00:10".
    EXPECT_EQ(b->GetTimeText(), b->player->GetRemainingTimeText());
    EXPECT_NE(b->GetTimeText(), "- 00:10");
}

TEST_F(JingleButton, OwnLayoutOrTheGroups)
{
    // A custom layout shows the record's own colours. ApplyLayout(true) drops it for the page's
    // layout colours.
    ButtonData record = Record();
    record.customlayout = true;
    record.color = wxColour(1, 2, 3);
    record.colorlabel = wxColour(4, 5, 6);
    vltButtonController* b = Make(record);
    wxWindow* label = b->GetChildren().front();
    EXPECT_EQ(b->GetBackgroundColour(), wxColour(1, 2, 3));
    EXPECT_EQ(label->GetForegroundColour(), wxColour(4, 5, 6));
    EXPECT_EQ(b->GetRestColour(), wxColour(1, 2, 3));

    b->ApplyLayout(true);
    EXPECT_FALSE(b->GetData()->customlayout);
    EXPECT_EQ(b->GetBackgroundColour(), page->layout.color);
    EXPECT_EQ(label->GetForegroundColour(), page->layout.labelcolor);

    // A group layout changed later shows after ApplyLayout and at rest.
    page->layout.color = wxColour(7, 8, 9);
    // At rest, a tick picks up the group's current colour.
    b->Tick(0);
    EXPECT_EQ(b->GetBackgroundColour(), wxColour(7, 8, 9));
}

TEST_F(JingleButton, KeepsItsGainWithoutAFile)
{
    // Without a file, gain and tempo come back from the record. With a file, the gain read back
    // follows the player.
    ButtonData record = Record();
    record.gain = 0.5f;
    record.tempo = 10.0f;
    record.path = fixtures::dir() + "/missing.wav";
    vltButtonController* b = Make(record);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.5f);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().tempo, 10.0f);

    // With a file, the player's gain is the button's (the automatic gain
    // sets it on the player).
    record.path = tone;
    b->SetData(record);
    EXPECT_FLOAT_EQ(b->player->GetGain(), 0.5f);
    // A gain set on the player later is what GetDataWithGain then reports.
    b->player->SetGain(0.8f);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.8f);
}

TEST_F(JingleButton, SettingsChangedWhilePlayingHoldAfterTheWaitingLoad)
{
    // Changing the record of a playing button applies loop, gain and tempo at once. The reload
    // waits until playback ends, and the settings must still hold after it.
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
    // The new record is queued behind the running playback.
    EXPECT_TRUE(b->player->IsQueued());

    // With fadeout 0 the stop is immediate, so the queued load can run.
    b->Stop(-1);
    ASSERT_TRUE(RunUntil([&] { return !b->player->IsQueued(); }));
    EXPECT_TRUE(b->IsLoaded());
    EXPECT_TRUE(b->player->GetLoop());
    EXPECT_FLOAT_EQ(b->player->GetGain(), 0.5f);
    EXPECT_FLOAT_EQ(b->player->GetTempo(), 20.0f);
    EXPECT_FLOAT_EQ(b->GetDataWithGain().gain, 0.5f);
}

TEST_F(JingleButton, PlayingButtonWhoseFileWentCanStillBeSilenced)
{
    // Scratch would restart a loaded button instead of stopping it.
    ButtonData record = Record(Scratch);
    // A playing Scratch button whose file goes missing is unloaded but still plays, and each input
    // must silence it.
    record.fadeout = 0;
    vltButtonController* b = Make(record);
    b->Play();
    out.Pull(200);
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
        // An earlier case stopped the player, so it restarts directly on the player, bypassing the
        // button.
        if (!b->player->IsPlaying()) b->player->Play(0);
        ASSERT_TRUE(b->player->IsPlaying());
        Actions();
        c.input();
        EXPECT_FALSE(b->player->IsPlaying());
    }
    // Once the playback is over the waiting load fails, in red.
    ASSERT_TRUE(RunUntil([&] { return !b->player->IsQueued(); }));
    EXPECT_EQ(b->GetLabelText(), "jingle\nFile '" + fixtures::dir() + "/gone.wav' could not be loaded!");
    // The label child shows the error text in red.
    EXPECT_EQ(b->GetChildren().front()->GetForegroundColour(), kRed);

    // Without a file and silent, a remote trigger does nothing at all.
    Actions();
    b->RemoteTrigger();
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_NE(b->GetBackgroundColour(), kRed);
    EXPECT_TRUE(Actions().empty());
}

TEST_F(JingleButton, RemoteTriggerIgnoresModesAndActions)
{
    // In modes 0, 1 and 2, the first remote trigger starts playback and the second fades it out,
    // with no action message either time.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        vltButtonController* b = Make(Record(mode));
        Actions();
        b->RemoteTrigger();
        EXPECT_TRUE(b->player->IsPlaying());
        out.Pull(200);
        b->RemoteTrigger();
        EXPECT_TRUE(b->player->IsStopping());
        EXPECT_TRUE(Actions().empty());
        b->player->Stop(0);
        b->Destroy();
    }
}

TEST_F(JingleButton, StartingStopsOthersAtOnceAndPausesAPlaylist)
{
    // Registers a playlist module with a playing current player. A stop-others press stops the
    // plain button at once, spares the unstoppable one, and starts a pause on the playlist.
    VeltamoWXApp& app = wxGetApp();
    auto* listPlayer = new VeltamoModulePlaylistPlayer;
    listPlayer->type = "pplayer";
    listPlayer->fadeTime = 2000;
    app.RegisterModule(listPlayer);
    // The current player is on the stack, so it is detached, stopped and its module unregistered
    // before the test returns.
    bassplayer current(listPlayer, out.output);
    listPlayer->currentPlayer = &current;
    ASSERT_TRUE(current.LoadFile(tone, "list", false, false, false, 0, 0));
    ASSERT_TRUE(current.Play(0));

    ButtonData record = Record();
    record.actions.clear();
    vltButtonController* other = Make(record);
    // The flags change between Make calls so the three buttons differ only in them.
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
    EXPECT_EQ(other->GetBackgroundColour(), page->layout.color);
    EXPECT_TRUE(guarded->player->IsPlaying());
    EXPECT_TRUE(current.IsPausing());

    listPlayer->currentPlayer = nullptr;
    current.Stop(0);
    app.UnregisterModule(listPlayer);
    delete listPlayer;
}

TEST_F(JingleButton, PunchStopsOnReleaseOrOnTheNextRemotePress)
{
    // By mouse, Punch plays while held and fades out on release. By hotkey, each press toggles.
    ButtonData record = Record(Punch);
    record.hotkey = "67,0,0,0";
    vltButtonController* b = Make(record);
    Click(b, true);
    EXPECT_TRUE(b->player->IsPlaying());
    Click(b, false);
    EXPECT_TRUE(b->player->IsStopping());
    EXPECT_EQ(Actions(), std::vector<std::string>{"start"});

    // Stopping the player directly raises no stop message, so only the two hotkey presses add to
    // the list checked at the end.
    b->player->Stop(0);
    Key('C');
    EXPECT_TRUE(b->player->IsPlaying());
    Key('C');
    EXPECT_TRUE(b->player->IsStopping());
    EXPECT_EQ(Actions(), (std::vector<std::string>{"start", "stop"}));
}

TEST_F(JingleButton, CtrlClickIsNoPress)
{
    vltButtonController* b = Make(Record());
    Click(b, true, false, true);
    Click(b, false, false, true);
    EXPECT_FALSE(b->player->IsPlaying());
    EXPECT_TRUE(Actions().empty());
}

// Holds every message box open for a while, as a user reading it would,
// with the program's events going on meanwhile.
class SlowReader : public ScriptedInteraction
{
public:
    // Records the box through the base class, then runs whileOpen before returning, so the caller
    // stays inside MessageBox while whileOpen runs.
    int MessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent) override
    {
        const int answer = ScriptedInteraction::MessageBox(message, caption, style, parent);
        if (whileOpen) whileOpen();
        return answer;
    }
    // Empty means nothing runs while a box is open.
    std::function<void()> whileOpen;
};

TEST_F(JingleButton, TrackEndActionsRunAfterThePlayerIsDone)
{
    // A 0.3 s track whose end action is the only message. The reader pulls 2 s of output while
    // that box is open, yet just one box and one end event may result.
    const std::string shortFile = Tone("short", 0.5f, 0.3);
    ButtonData record = Record();
    record.path = shortFile;
    vltButtonController* b = Make(record);

    int ends = 0;
    b->Bind(vltEVT_PLAYER, [&](wxCommandEvent& e) {
        if (e.GetString() == "end") ++ends;
        e.Skip();
    });
    auto* reader = new SlowReader;
    reader->whileOpen = [&] { out.PullFor(2000); };
    // Set returns the interaction it replaces, which is put back once the checks are done.
    VeltamoInteraction* previous = VeltamoInteraction::Set(reader);

    b->Play();
    // 600 ms outlasts the 0.3 s track.
    out.PullFor(600);
    ASSERT_TRUE(RunUntil([&] { return reader->Count("MessageBox") > 0; }, 3000));
    ProcessEventsFor(200);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(reader->Count("MessageBox"), 1u);
    EXPECT_EQ(reader->calls.front().message, "end");
    EXPECT_EQ(b->GetStateArt(), "stop");
    EXPECT_EQ(b->GetBackgroundColour(), page->layout.color);
    // Putting the previous interaction back hands over the reader, which is deleted.
    delete VeltamoInteraction::Set(previous);

    // A button deleted before its track-end actions run runs none.
    Scripted().Reset();
    // A hand-made end event: the counter shows it arrived, and destroying the button before events
    // run must leave no box.
    wxCommandEvent end(vltEVT_PLAYER);
    end.SetEventObject(b->player);
    end.SetString("end");
    b->GetEventHandler()->ProcessEvent(end);
    EXPECT_EQ(ends, 2);
    b->Destroy();
    ProcessEventsFor(100);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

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

// 200 buttons at rest: the ticks repaint none and leave every colour; a
// playing one is repainted on every tick.
TEST_F(JingleButton, IdleTicksCostNothing)
{
    // 200 buttons on a one-second file. Each counts its paints, and Skip keeps the button's own
    // painting going.
    const std::string shortFile = Tone("idle", 0.5f, 1.0);
    ButtonData record;
    record.path = shortFile;
    std::vector<vltButtonController*> buttons;
    int paints = 0;
    for (int i = 0; i < 200; ++i) {
        vltButtonController* b = Make(record);
        b->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& e) {
            ++paints;
            e.Skip();
        });
        buttons.push_back(b);
    }
    // Lays the buttons out over the frame's client area and lets their first paints happen before
    // counting.
    page->SetSize(frame->GetClientSize());
    page->Layout();
    ProcessEventsFor(300);
    // One tick may still settle a colour; after that nothing changes.
    page->Blink();
    ProcessEventsFor(300);
    // Counting starts only after the settling tick.
    paints = 0;
    for (int i = 0; i < 6; ++i) {
        page->Blink();
        ProcessEventsFor(50);
    }
    // Six ticks at rest must paint nothing.
    EXPECT_EQ(paints, 0);
    for (vltButtonController* b : buttons) EXPECT_EQ(b->GetBackgroundColour(), page->layout.color);

    // With one button playing, each of four ticks repaints it, so at least four paints.
    buttons.front()->Play();
    ProcessEventsFor(100);
    paints = 0;
    for (int i = 0; i < 4; ++i) {
        page->Blink();
        ProcessEventsFor(50);
    }
    EXPECT_GE(paints, 4);
    buttons.front()->player->Stop(0);
}

// The page's own timer ticks loaded buttons only.
TEST_F(JingleButton, PageTimerBlinksAPlayingButton)
{
    // The page's own timer drives the ticks here, not direct Tick calls.
    vltButtonController* b = Make(Record());
    b->Play();
    page->StartBlinking();
    // Each distinct background seen, as RGB values.
    std::set<uint32_t> seen;
    // The result is not asserted; the two counts below fail if the colours never alternate within
    // 2.5 s.
    RunUntil(
        [&] {
            out.Pull(10);
            seen.insert(b->GetBackgroundColour().GetRGB());
            return seen.size() >= 2;
        },
        2500);
    // The two colours seen are exactly red and the page's rest colour.
    EXPECT_EQ(seen.count(kRed.GetRGB()), 1u);
    EXPECT_EQ(seen.count(page->layout.color.GetRGB()), 1u);
    b->player->Stop(0);
}

}  // namespace
