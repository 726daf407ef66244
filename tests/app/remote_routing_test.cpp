// Routing of remote triggers under a real X server: OSC addresses and
// arguments to modules, keys to floating-pane accelerators, jingle buttons
// and modules, MIDI notes to triggers; nothing while no showdeck is ready.
#include <gtest/gtest.h>

#include <wx/aui/floatpane.h>
#include <wx/button.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"
#include "app/VeltamoModule.h"
#include "remote/Hotkey.h"
#include "remote/MidiTrigger.h"
#include "remote/RemoteServices.h"
#include "remote/vltMidiEvent.h"
#include "remote/wxOSCThreadEvent.h"

namespace {

// A module that records the commands it gets.
class StandInModule : public VeltamoModule
{
public:
    StandInModule(wxWindow* parent, const wxString& moduleType) : VeltamoModule(parent, 0)
    {
        type = moduleType;
    }
    void OnRemoteCommand(RemoteCommand command) override { got.push_back(command); }
    // "vol/<n>" with a number sets the n-th fader of the stand-in.
    wxString ValueTarget(const RemoteCommand& command) const override
    {
        return command.command.StartsWith("vol/") && command.Value() ? command.command : wxString();
    }
    std::vector<RemoteCommand> got;
};

// Stand-in buttons are plain tags: the press service records which one.
std::vector<int> pressed;
vltButtonController* Button(int& tag)
{
    return reinterpret_cast<vltButtonController*>(&tag);
}

class RoutingTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        // Stands in for a loaded showdeck: routing needs only the flag.
        frame->showdeckLoaded = true;
        pressed.clear();
        RemoteServices::pressButton = [](vltButtonController* b, bool shift) {
            EXPECT_FALSE(shift);
            pressed.push_back(*reinterpret_cast<int*>(b));
        };
        Scripted().Reset();
    }
    void TearDown() override
    {
        for (Hotkey* h : std::list<Hotkey*>(wxGetApp().hotkeys)) delete h;
        for (MidiTrigger* t : std::list<MidiTrigger*>(wxGetApp().midiTriggers)) delete t;
        frame->showdeckLoaded = false;
        frame->Destroy();
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
    }

    StandInModule* Add(const wxString& type)
    {
        return new StandInModule(frame->modulePanel, type);
    }

    void Osc(const std::string& address, const std::function<void(OSCMessage&)>& args = {})
    {
        wxOSCThreadEvent event(vltEVT_OSC_MESSAGE, wxID_ANY);
        OSCMessage m;
        m.Init(address, 1);
        if (args) args(m);
        event.SetMessage(m);
        frame->OnRemoteCommandEvent(event);
    }

    // Sends a key through the hook; true when it was passed on.
    bool Key(wxWindow* target, int code, bool ctrl = false, bool alt = false, bool shift = false)
    {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.SetEventObject(target);
        event.m_keyCode = code;
        event.m_uniChar = code < 256 ? wxChar(code) : 0;
        event.m_controlDown = ctrl;
        event.m_altDown = alt;
        event.m_shiftDown = shift;
        frame->OnCharHook(event);
        return event.GetSkipped();
    }

    void Note(const char* text)
    {
        vltMidiEvent event(vltEVT_MIDI_MESSAGE, wxID_ANY);
        MidiMessage m;
        m.FromString(text);
        event.SetMessage(m);
        wxGetApp().OnMidiEvent(event);
    }

    VeltamoWXframeMain* frame = nullptr;
};

// Collects what is logged on the GUI thread while it lives.
struct LogCapture : wxLog
{
    LogCapture() { previous = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { text += message; }
    wxLog* previous;
    wxString text;
};

// OSCMessage has no int pusher of its own: the routing reads wire bytes.
void PushInt(OSCMessage& m, int32_t v)
{
    m.typeTags += 'i';
    m.argIndex.emplace_back(m.storage.size(), 4);
    for (int i = 0; i < 4; ++i) m.storage.push_back(uint8_t(uint32_t(v) >> (24 - 8 * i)));
}
void PushFlag(OSCMessage& m, bool on)
{
    m.typeTags += on ? 'T' : 'F';
    m.argIndex.emplace_back(m.storage.size(), 0);
}

} // namespace

TEST_F(RoutingTest, OscAddressesAndArguments)
{
    StandInModule* p1 = Add("pplayer");
    StandInModule* j1 = Add("jplayer");
    StandInModule* p2 = Add("pplayer");

    Osc("/pplayer_2/next");
    ASSERT_EQ(p2->got.size(), 1u);
    EXPECT_EQ(p2->got[0].command, "next");
    EXPECT_TRUE(p2->got[0].flag);
    EXPECT_EQ(p2->got[0].intValue, 0);
    EXPECT_EQ(p2->got[0].floatValue, 0.0f);
    EXPECT_EQ(p2->got[0].stringValue, "");

    Osc("/jplayer_1/trigger/2/5", [](OSCMessage& m) { m.PushFloat(1.0f); });
    ASSERT_EQ(j1->got.size(), 1u);
    EXPECT_EQ(j1->got[0].command, "trigger/2/5");
    EXPECT_EQ(j1->got[0].floatValue, 1.0f);

    Osc("/pplayer_1/vol", [](OSCMessage& m) {
        PushFlag(m, false);
        m.PushFloat(1.0f);
        PushInt(m, 3);
        PushInt(m, -7); // a later one of the same kind wins
        m.PushString("h\xc3\xa9");
    });
    ASSERT_EQ(p1->got.size(), 1u);
    EXPECT_FALSE(p1->got[0].flag);
    EXPECT_EQ(p1->got[0].floatValue, 1.0f);
    EXPECT_EQ(p1->got[0].intValue, -7);
    EXPECT_EQ(p1->got[0].stringValue, wxString::FromUTF8("h\xc3\xa9"));

    Osc("/_1/x"); // any type: the first module
    ASSERT_EQ(p1->got.size(), 2u);
    EXPECT_EQ(p1->got[1].command, "x");
    Osc("/pplayer_1"); // no command segment
    ASSERT_EQ(p1->got.size(), 3u);
    EXPECT_EQ(p1->got[2].command, "");

    // Addresses that name no module are logged with their own text.
    for (const char* bad : {"/pplayer_3/next", "/pplayer/next", "/pplayer_0/next", "/PPLAYER_1/next"}) {
        LogCapture capture;
        Osc(bad);
        EXPECT_TRUE(capture.text.EndsWith(wxString("app: ould not execute OSC command '") + bad +
                                          "' because no suitable module found"))
            << capture.text;
    }
    EXPECT_EQ(p1->got.size() + p2->got.size() + j1->got.size(), 5u);

    // Nothing reaches a module while no showdeck is loaded.
    frame->showdeckLoaded = false;
    Osc("/pplayer_1/next");
    frame->showdeckLoaded = true;
    ProcessEvents();
    EXPECT_EQ(p1->got.size(), 3u);
}

// A surface that floods an address naming no module does not fill the log:
// the line is written once and its repeats are counted in the next one.
TEST_F(RoutingTest, RepeatsOfAnAddressThatNamesNoModuleAreCounted)
{
    Add("pplayer");
    std::chrono::steady_clock::time_point now{};
    SetLogRepeatClock([&] { return now; });
    LogCapture capture;
    for (int i = 0; i < 1000; ++i) Osc("/flood_1/x");
    const wxString line = "app: ould not execute OSC command '/flood_1/x' because no suitable module found";
    auto lines = [&] {
        size_t n = 0;
        for (size_t at = capture.text.find(line); at != wxString::npos; at = capture.text.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(lines(), 1u) << capture.text;
    now += std::chrono::minutes(2);
    Osc("/flood_1/x");
    EXPECT_EQ(lines(), 2u) << capture.text;
    EXPECT_TRUE(capture.text.EndsWith(line + " (repeated 999 times)")) << capture.text;
    SetLogRepeatClock(std::chrono::steady_clock::now);
}

// A save's progress window runs the event loop: commands that come while the
// showdeck is saved, over OSC or as MIDI notes, wait for the save and then
// run in the order they came, also one that comes after the save but before
// they have run. A show closed meanwhile takes them with it.
TEST_F(RoutingTest, CommandsThatComeWhileTheShowIsBusyRunAfterItInOrder)
{
    StandInModule* module = Add("pplayer");
    int b1 = 1;
    MidiMessage m;
    m.FromString("note_on;1;60");
    new MidiTrigger(m, "m", module, nullptr);
    new MidiTrigger(m, "trigger", nullptr, Button(b1));
    auto commands = [&] {
        std::string names;
        for (const RemoteCommand& command : module->got) names += std::string(command.command.utf8_str()) + " ";
        return names;
    };

    frame->showdeckBusy = 1;
    Osc("/pplayer_1/a");
    Note("note_on;1;60");
    Osc("/pplayer_1/b");
    ProcessEvents(); // idle while the save runs
    EXPECT_EQ(commands(), "");
    EXPECT_TRUE(pressed.empty());
    frame->showdeckBusy = 0;
    Osc("/pplayer_1/c");
    Note("note_on;1;60");
    EXPECT_EQ(commands(), "");
    EXPECT_TRUE(RunUntil([&] { return module->got.size() >= 5; }));
    ProcessEvents();
    EXPECT_EQ(commands(), "a m b c m ");
    EXPECT_EQ(pressed, (std::vector<int>{1, 1}));

    frame->showdeckBusy = 1;
    Osc("/pplayer_1/d");
    Note("note_on;1;60");
    frame->showdeckBusy = 0;
    frame->showdeckLoaded = false;
    ProcessEvents();
    frame->showdeckLoaded = true;
    ProcessEvents();
    EXPECT_EQ(commands(), "a m b c m ");
    EXPECT_EQ(pressed, (std::vector<int>{1, 1}));
}

// While the show is busy, a surface's fader pulled through a long save
// waits only with its latest value, behind everything that came before it,
// so it ends where the surface shows it; every press waits in its order, up
// to a bound beyond which presses are dropped and counted in the log, and
// the latest value is never dropped.
TEST_F(RoutingTest, WhileTheShowIsBusyOnlyTheLatestValueOfAThingWaits)
{
    StandInModule* module = Add("pplayer");
    auto send = [&](const std::string& command, std::optional<float> value) {
        Osc("/pplayer_1/" + command, [&](OSCMessage& m) {
            if (value) m.PushFloat(*value);
        });
    };
    using Sent = std::vector<std::pair<std::string, std::optional<float>>>;
    // A fader pulled from 100 to 0 in steps, a press between every step.
    Sent pulled;
    for (int step = 1500; step >= 0; --step) {
        pulled.emplace_back("vol/1", float(step) / 15.0f);
        pulled.emplace_back("next", std::nullopt);
    }
    struct Row
    {
        const char* what;
        Sent sent;
        std::string ran; // the commands run after the save, with their values
        size_t presses;  // of which presses
    };
    const Row rows[] = {
        {"values of two faders between presses",
         {{"vol/1", 100.0f}, {"next", std::nullopt}, {"vol/1", 80.0f}, {"vol/2", 50.0f}, {"stop", 1.0f},
          {"vol/1", 0.0f}},
         "next vol/2=50 stop vol/1=0 ", 2},
        {"a value that is no number is a command like any other",
         {{"vol/1", 10.0f}, {"vol/1", std::nullopt}, {"vol/1", 20.0f}},
         "vol/1 vol/1=20 ", 1},
        {"a fader pulled through a long save, a press between every step", pulled, "", 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        module->got.clear();
        LogCapture capture;
        frame->showdeckBusy = 1;
        for (const auto& [command, value] : row.sent) send(command, value);
        ProcessEvents();
        EXPECT_TRUE(module->got.empty());
        frame->showdeckBusy = 0;
        EXPECT_TRUE(RunUntil([&] { return frame->heldRemoteCommands.empty(); }));
        std::string ran;
        size_t presses = 0;
        for (const RemoteCommand& command : module->got) {
            const std::string name(command.command.utf8_str());
            if (name.rfind("vol/", 0) == 0 && command.Value())
                ran += name + "=" + std::to_string(int(*command.Value())) + " ";
            else
                ++presses, ran += name + " ";
        }
        EXPECT_EQ(presses, row.presses);
        if (row.presses == VeltamoWXframeMain::kMostHeldPresses) {
            // the latest value, last: the fader at 0
            ASSERT_FALSE(module->got.empty());
            EXPECT_EQ(module->got.back().command, "vol/1");
            EXPECT_EQ(module->got.back().Value(), 0.0);
            EXPECT_EQ(module->got.size(), presses + 1) << "one value of the fader";
            // The dropped presses: one line, which counts the rest.
            const wxString dropped = "dropped: too many commands wait for the showdeck";
            size_t lines = 0;
            for (size_t at = capture.text.find(dropped); at != wxString::npos; at = capture.text.find(dropped, at + 1))
                ++lines;
            EXPECT_EQ(lines, 1u) << capture.text;
        } else {
            EXPECT_EQ(ran, row.ran);
        }
    }
}

TEST_F(RoutingTest, HotkeysPressButtonsAndReachModules)
{
    StandInModule* module = Add("stopall");
    int b1 = 1, b2 = 2, b3 = 3;
    new Hotkey("65,1,0,0", "jplayer", nullptr, Button(b1));
    new Hotkey("65,1,0,0", "jplayer", nullptr, Button(b2));
    wxGetApp().RegisterHotkey("stopall", "65,1,0,0", module);
    new Hotkey("65,1,0,0", "jplayer", nullptr, Button(b3)); // after the module: never reached
    wxTextCtrl* text = new wxTextCtrl(frame->modulePanel, wxID_ANY);

    EXPECT_FALSE(Key(text, 'A', true)); // a key that fired is not passed on
    EXPECT_EQ(pressed, (std::vector<int>{1, 2}));
    ASSERT_EQ(module->got.size(), 1u);
    EXPECT_EQ(module->got[0].command, "stopall");
    EXPECT_EQ(module->got[0].intValue, 1);
    EXPECT_TRUE(module->got[0].flag);

    // Other modifiers, another key: nothing.
    pressed.clear();
    EXPECT_TRUE(Key(text, 'A', true, false, true));
    EXPECT_TRUE(Key(text, 'B', true));
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(module->got.size(), 1u);

    // Rich text keeps its keys from the hotkeys: what is typed into it and
    // its own keys (Ctrl+A selects all there).
    auto* rich = new wxRichTextCtrl(frame->modulePanel, wxID_ANY);
    EXPECT_TRUE(Key(rich, 'A'));
    EXPECT_TRUE(Key(rich, 'A', true));
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(module->got.size(), 1u);

    // A busy showdeck fires nothing.
    frame->showdeckBusy = 1;
    EXPECT_TRUE(Key(text, 'A', true));
    frame->showdeckBusy = 0;
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(module->got.size(), 1u);

    // On any other control a key that fired is the hotkeys' alone; a key
    // that fired nothing goes on.
    auto* plain = new wxButton(frame->modulePanel, wxID_ANY, "plain");
    EXPECT_FALSE(Key(plain, 'A', true));
    EXPECT_EQ(pressed, (std::vector<int>{1, 2}));
    EXPECT_EQ(module->got.size(), 2u);
    EXPECT_TRUE(Key(plain, 'B', true));
    EXPECT_EQ(pressed, (std::vector<int>{1, 2}));

    // RegisterHotkey changes, shows and removes the module's entry.
    EXPECT_EQ(wxGetApp().GetHotkeyText("stopall", module), "Ctrl-A");
    wxGetApp().RegisterHotkey("stopall", "340,0,0,1", module);
    EXPECT_EQ(wxGetApp().GetHotkeyText("stopall", module), "Shift-F1");
    wxGetApp().RegisterHotkey("stopall", "", module);
    EXPECT_EQ(wxGetApp().GetHotkeyText("stopall", module), "");
    EXPECT_EQ(wxGetApp().hotkeys.size(), 3u);
    wxGetApp().RegisterHotkey("other", "", module); // nothing to remove, nothing made
    EXPECT_EQ(wxGetApp().hotkeys.size(), 3u);
}

// A menu's key runs its command from the key hook wherever it is typed: in
// a floating pane, whose keys never reach the frame's menus, and in the
// frame itself, where the toolkit's own handling lost the first key after a
// start. Its modifiers are the accelerator's exactly; a hotkey on the same
// key of the frame keeps it.
TEST_F(RoutingTest, MenuAcceleratorsRunFromTheKeyHookWhereverTyped)
{
    wxAuiPaneInfo pane;
    pane.Name("floating").Float();
    auto* floating = new wxAuiFloatingFrame(frame, &frame->dockManager, pane);
    wxTextCtrl* docked = new wxTextCtrl(frame->modulePanel, wxID_ANY);
    auto* plain = new wxButton(frame->modulePanel, wxID_ANY, "plain");
    struct Case
    {
        const char* what;
        wxWindow* target;
        bool shift;
        bool showLoaded;
        bool runs;
    };
    const Case cases[] = {
        {"a floating pane", floating, false, true, true},
        {"a text field of the frame", docked, false, true, true},
        {"a control of the frame", plain, false, true, true},
        {"the frame without a show", docked, false, false, true},
        {"a floating pane, another modifier", floating, true, true, false},
        {"the frame, another modifier", docked, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->showdeckLoaded = c.showLoaded;
        ASSERT_FALSE(frame->IsFullScreen());
        EXPECT_EQ(Key(c.target, WXK_F11, false, false, c.shift), !c.runs) << "passed on";
        EXPECT_EQ(frame->IsFullScreen(), c.runs);
        frame->SetFullscreen(false);
    }
    frame->showdeckLoaded = true;

    // A hotkey of the frame on the same key is the key's alone.
    int b1 = 1;
    new Hotkey(wxString::Format("%d,0,0,0", WXK_F11), "jplayer", nullptr, Button(b1));
    EXPECT_FALSE(Key(plain, WXK_F11));
    EXPECT_EQ(pressed, std::vector<int>{1});
    EXPECT_FALSE(frame->IsFullScreen());
    floating->Destroy();
}

TEST_F(RoutingTest, MidiNotesFireEveryMatchingTrigger)
{
    StandInModule* module = Add("stopall");
    int b1 = 1, b2 = 2;
    MidiMessage m;
    m.FromString("note_on;1;60;100");
    new MidiTrigger(m, "trigger", nullptr, Button(b1));
    new MidiTrigger(m, "stopall", module, nullptr);
    new MidiTrigger(m, "trigger", nullptr, Button(b2));
    m.FromString("note_off;1;60");
    new MidiTrigger(m, "trigger", nullptr, Button(b1));
    m.FromString("note_on;0;60");
    new MidiTrigger(m, "trigger", nullptr, Button(b1));

    Note("note_on;1;60;1");
    EXPECT_EQ(pressed, (std::vector<int>{1, 2}));
    ASSERT_EQ(module->got.size(), 1u);
    EXPECT_EQ(module->got[0].command, "stopall");
    EXPECT_EQ(module->got[0].floatValue, 1.0f);
    EXPECT_EQ(module->got[0].intValue, 0);

    pressed.clear();
    {
        vltMidiEvent event(vltEVT_MIDI_MESSAGE, wxID_ANY);
        MidiMessage zero;
        zero.FromBytes({0x90, 60, 0}); // velocity 0: a note off
        event.SetMessage(zero);
        wxGetApp().OnMidiEvent(event);
    }
    Note("note_off;1;60"); // a note off never fires
    Note("note_on;2;60"); // another channel
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(module->got.size(), 1u);

}

TEST_F(RoutingTest, PressThatDeletesALaterTriggerAndReentersTheWalk)
{
    int b1 = 1, b2 = 2, b3 = 3;
    MidiMessage m;
    m.FromString("note_on;1;60");
    new MidiTrigger(m, "trigger", nullptr, Button(b1));
    static MidiTrigger* doomed;
    doomed = new MidiTrigger(m, "trigger", nullptr, Button(b2));
    new MidiTrigger(m, "trigger", nullptr, Button(b3));
    static RoutingTest* self;
    self = this;
    RemoteServices::pressButton = [](vltButtonController* b, bool) {
        const int tag = *reinterpret_cast<int*>(b);
        pressed.push_back(tag);
        if (tag == 1 && doomed) {
            delete doomed; // the button's action removes another trigger
            doomed = nullptr;
            self->Note("note_on;1;60"); // and a modal box lets the next note in
        }
    };
    Note("note_on;1;60");
    EXPECT_EQ(pressed, (std::vector<int>{1, 1, 3, 3}));
}

TEST_F(RoutingTest, WideNumbersTakeTheFieldOfTheirKindAndABlobIsSkipped)
{
    StandInModule* module = Add("pplayer");
    // 64-bit int, double and blob between the narrow kinds; a later one of
    // the same kind wins, and the blob, which no field takes, is passed over.
    auto raw = [](OSCMessage& m, char tag, std::vector<uint8_t> bytes) {
        m.typeTags += tag;
        m.argIndex.emplace_back(m.storage.size(), bytes.size());
        m.storage.insert(m.storage.end(), bytes.begin(), bytes.end());
    };
    Osc("/pplayer_1/vol", [&](OSCMessage& m) {
        raw(m, 'h', {0, 0, 0, 0, 0, 0, 0, 9});
        PushInt(m, 4);
        raw(m, 'd', {0x40, 0x24, 0, 0, 0, 0, 0, 0});
        raw(m, 'b', {0, 0, 0, 2, 0xAB, 0xCD, 0, 0});
        m.PushFloat(0.5f);
        m.PushString("end");
    });
    ASSERT_EQ(module->got.size(), 1u);
    EXPECT_EQ(module->got[0].intValue, 4);
    EXPECT_EQ(module->got[0].floatValue, 0.5f);
    EXPECT_EQ(module->got[0].number, 0.5);
    EXPECT_EQ(module->got[0].stringValue, "end");
}

TEST_F(RoutingTest, OpenLearnDialogTakesTheNoteInsteadOfTheTriggers)
{
    int b1 = 1, dialogTag = 0;
    MidiMessage m;
    m.FromString("note_on;1;60");
    new MidiTrigger(m, "trigger", nullptr, Button(b1));
    static std::vector<wxString> learned;
    learned.clear();
    auto* savedLearn = RemoteServices::setLearnTrigger;
    RemoteServices::setLearnTrigger = [](vltDialogMidiTriggerSelect*, const MidiMessage& got) {
        learned.push_back(got.ToString());
    };
    wxGetApp().midiLearnTarget = reinterpret_cast<vltDialogMidiTriggerSelect*>(&dialogTag);
    Note("note_on;1;60");
    Note("note_off;1;60"); // the dialog learns note ons only
    wxGetApp().midiLearnTarget = nullptr;
    RemoteServices::setLearnTrigger = savedLearn;
    EXPECT_EQ(learned, std::vector<wxString>{"note_on;1;60"});
    EXPECT_TRUE(pressed.empty());
    Note("note_on;1;60"); // still the learned chord
    EXPECT_TRUE(pressed.empty());
    wxMilliSleep(VeltamoWXApp::midiChordWindowMs + 50);
    Note("note_on;1;60"); // closed again: the trigger fires
    EXPECT_EQ(pressed, std::vector<int>{1});
}

// Reading the arguments stops at the message's first error, also one it
// carried before reading began.
TEST_F(RoutingTest, ArgumentReadingStopsAtTheMessagesError)
{
    StandInModule* module = Add("pplayer");
    struct Row
    {
        const char* what;
        std::function<void(OSCMessage&)> args;
        bool flag;
        int intValue;
        float floatValue;
        const char* text;
    };
    const Row rows[] = {
        {"all read", [](OSCMessage& m) { PushFlag(m, false); PushInt(m, 5); m.PushFloat(0.5f); m.PushString("s"); },
         false, 5, 0.5f, "s"},
        {"error before reading",
         [](OSCMessage& m) {
             PushFlag(m, false);
             PushInt(m, 5);
             m.error = kOscBadArguments;
         },
         true, 0, 0.0f, ""},
        {"error while reading: an \"i\" tag without its argument",
         [](OSCMessage& m) {
             PushFlag(m, false);
             m.typeTags += "if";
         },
         false, 0, 0.0f, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        module->got.clear();
        Osc("/pplayer_1/vol", row.args);
        ASSERT_EQ(module->got.size(), 1u);
        EXPECT_EQ(module->got[0].command, "vol");
        EXPECT_EQ(module->got[0].flag, row.flag);
        EXPECT_EQ(module->got[0].intValue, row.intValue);
        EXPECT_EQ(module->got[0].floatValue, row.floatValue);
        EXPECT_EQ(module->got[0].stringValue, row.text);
    }
}

// Each step registers on the same list; the row gives the module's entries
// after it. Parsing the text adds nothing to the list, so a name and owner
// that a parsed record would carry (empty, none) are matched only by a real
// entry.
TEST_F(RoutingTest, RegisterHotkeyMakesChangesAndRemovesOneEntry)
{
    StandInModule* module = Add("stopall");
    struct Row
    {
        const char* what;
        const char* name;
        const char* text;
        VeltamoModule* owner;
        std::vector<std::string> entries; // name:stored text:owned by the module
    };
    const Row rows[] = {
        {"new", "stopall", "65,1,0,0", module, {"stopall:65,1,0,0:1"}},
        {"changed", "stopall", "340,0,0,1", module, {"stopall:340,0,0,1:1"}},
        {"no name, no owner", "", "66,0,0,0", nullptr, {"stopall:340,0,0,1:1", ":66,0,0,0:0"}},
        {"no name, no owner, changed", "", "67,0,0,0", nullptr, {"stopall:340,0,0,1:1", ":67,0,0,0:0"}},
        {"unknown name, no key", "other", "", module, {"stopall:340,0,0,1:1", ":67,0,0,0:0"}},
        {"removed", "stopall", "", module, {":67,0,0,0:0"}},
        {"no name removed", "", "", nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        wxGetApp().RegisterHotkey(row.name, row.text, row.owner);
        std::vector<std::string> entries;
        for (const Hotkey* h : wxGetApp().hotkeys)
            entries.push_back(std::string(h->name.utf8_str()) + ":" + std::string(h->ToString().utf8_str()) + ":" +
                              (h->module == module ? "1" : "0"));
        EXPECT_EQ(entries, row.entries);
    }
}
