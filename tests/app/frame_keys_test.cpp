// What a key typed on the keyboard does in the main window, wherever the
// focus is: the operator's hotkey, a menu's command, or the focused
// control's own use of it, and only one of them for one press. The keys go
// through the X server's test extension, as an operator's keys do, so the
// toolkit's own ways with a key take their part too.
#include <gtest/gtest.h>

#include <wx/aui/floatpane.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "remote/Hotkey.h"
#include "remote/RemoteServices.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A module that records the commands it gets.
class StandInModule : public VeltamoModule
{
public:
    StandInModule(wxWindow* parent, const wxString& moduleType) : VeltamoModule(parent, 0) { type = moduleType; }
    void OnRemoteCommand(RemoteCommand command) override { got.push_back(command); }
    std::vector<RemoteCommand> got;
};

// Stand-in jingle buttons are plain tags: the press service records which.
std::vector<int> pressed;
vltButtonController* Button(int& tag)
{
    return reinterpret_cast<vltButtonController*>(&tag);
}

// Sees the releases of keys, wherever they go.
class KeyWatch : public wxEventFilter
{
public:
    KeyWatch() { wxEvtHandler::AddFilter(this); }
    ~KeyWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_KEY_UP) ++releases;
        if (event.GetEventType() == wxEVT_CHAR_HOOK) ++downs;
        return Event_Skip;
    }
    int releases = 0;
    int downs = 0;
};

// A key with its modifiers, typed: down and up, or held past the keyboard's
// repeat delay until the window system has repeated it a few times. Returns
// once its releases are through, and with them whatever the key did.
void Type(int code, int modifiers = wxMOD_NONE, bool held = false)
{
    KeyWatch watch;
    wxUIActionSimulator keyboard;
    int keys = 1;
    for (const int modifier : {wxMOD_CONTROL, wxMOD_SHIFT, wxMOD_ALT})
        if (modifiers & modifier) ++keys;
    if (!held) {
        keyboard.Char(code, modifiers);
    } else {
        keyboard.KeyDown(code, modifiers);
        EXPECT_TRUE(RunUntil([&] { return watch.downs >= 4; })) << "the held key never repeated";
        keyboard.KeyUp(code, modifiers);
    }
    EXPECT_TRUE(RunUntil([&] { return watch.releases >= keys; })) << "the key never came up";
    ProcessEvents();
}

// An X keysym typed with xdotool, for the keys the toolkit has no code of.
void TypeKeysym(const std::string& keysym)
{
    KeyWatch watch;
    EXPECT_EQ(std::system(("xdotool key " + keysym).c_str()), 0) << keysym;
    EXPECT_TRUE(RunUntil([&] { return watch.releases >= 1; })) << keysym << " never came up";
    ProcessEvents();
}

class FrameKeys : public ::testing::Test
{
public:
    void SetUp() override
    {
        pressed.clear();
        pressForReal = RemoteServices::pressButton;
        RemoteServices::pressButton = [](vltButtonController* b, bool) {
            pressed.push_back(*reinterpret_cast<int*>(b));
        };
        Scripted().Reset();
        frame = new VeltamoWXframeMain(nullptr, "Veltamo");
        wxGetApp().mainFrame = frame;
        // Stands in for a loaded showdeck: the keys need only the flag.
        frame->showdeckLoaded = true;
        module = new StandInModule(frame->modulePanel, "stopallsounds");
        module->Hide();

        button = new wxButton(frame->modulePanel, wxID_ANY, "Talkover");
        list = new wxListCtrl(frame->modulePanel, wxID_ANY, wxDefaultPosition, wxSize(200, 120), wxLC_REPORT);
        list->AppendColumn("Title");
        for (const char* title : {"Opener", "Bed", "Closer"}) list->InsertItem(list->GetItemCount(), title);
        list->SetItemState(0, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                           wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
        fader = new wxSlider(frame->modulePanel, wxID_ANY, 50, 0, 100, wxDefaultPosition, wxSize(40, 120),
                             wxSL_VERTICAL | wxSL_INVERSE);
        notes = new wxRichTextCtrl(frame->modulePanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, 120));
        field = new wxTextCtrl(frame->modulePanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, 30));
        floatPanel = new wxPanel(frame->modulePanel, wxID_ANY, wxDefaultPosition, wxSize(200, 100));
        floatButton = new wxButton(floatPanel, wxID_ANY, "Panic", wxPoint(10, 10));
        auto dock = [&](wxWindow* window, const char* name, int row) {
            frame->dockManager.AddPane(
                window, wxAuiPaneInfo().Name(name).Caption(name).Left().Row(row).BestSize(window->GetSize()));
        };
        dock(button, "button", 0);
        dock(list, "list", 1);
        dock(fader, "strip", 2);
        dock(field, "field", 3);
        frame->dockManager.AddPane(notes, wxAuiPaneInfo().Name("notes").Caption("Notes").CenterPane());
        frame->dockManager.AddPane(floatPanel, wxAuiPaneInfo()
                                                   .Name("floating")
                                                   .Caption("Floating")
                                                   .Float()
                                                   .FloatingPosition(700, 100)
                                                   .FloatingSize(240, 140));
        frame->dockManager.Update();
        frame->ShowFrame();
        ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
        ASSERT_TRUE(RunUntil([&] { return floatButton->IsShownOnScreen(); }));
        ASSERT_NE(dynamic_cast<wxAuiFloatingFrame*>(wxGetTopLevelParent(floatButton)), nullptr);
        ProcessEventsFor(200);
    }

    void TearDown() override
    {
        for (Hotkey* h : std::list<Hotkey*>(wxGetApp().hotkeys)) delete h;
        RemoteServices::pressButton = pressForReal;
        frame->showdeckLoaded = false;
        frame->Destroy();
        ProcessEvents();
        wxGetApp().mainFrame = nullptr;
        Scripted().Reset();
    }

    // Gives the control the keyboard focus, as the window system has it.
    static void Focus(wxWindow* control)
    {
        auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(control));
        ASSERT_NE(top, nullptr);
        top->Raise();
        ASSERT_TRUE(RunUntil([&] {
            if (wxWindow::FindFocus() != control) control->SetFocus();
            return top->IsActive() && wxWindow::FindFocus() == control;
        })) << "the focus never came";
        ProcessEventsFor(50);
    }

    // Answers the quit question with No, also when it is asked more often
    // than it should be, and counts the times it was.
    static void AnswerNoToQuit()
    {
        for (int i = 0; i < 100; ++i) Scripted().messageBoxAnswers.push_back(wxNO);
    }
    static size_t QuitQuestions()
    {
        size_t asked = 0;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox" && call.message == "Do you really want to quit application?") ++asked;
        return asked;
    }

    VeltamoWXframeMain* frame = nullptr;
    StandInModule* module = nullptr;
    wxButton* button = nullptr;
    wxListCtrl* list = nullptr;
    wxSlider* fader = nullptr;
    wxRichTextCtrl* notes = nullptr;
    wxTextCtrl* field = nullptr;
    wxPanel* floatPanel = nullptr;
    wxButton* floatButton = nullptr;
    void (*pressForReal)(vltButtonController*, bool) = nullptr;
};

} // namespace

// Every place the focus can be, every kind of key: one press does one thing.
// Where the focus is in a floating pane, whose keys never reach the frame's
// menus, a menu's key runs its command before any hotkey; everywhere else
// the operator's hotkey wins over a menu's key. What is typed into a text
// field stays text there; any other key is the show's there too, but in the
// notepad's field, which keeps every key for itself but the menus' keys.
TEST_F(FrameKeys, OneKeyPressDoesOneThingWhereverTheFocusIs)
{
    int jingle = 1, letterJingle = 3;
    struct Place
    {
        const char* name;
        wxWindow* control;
        bool floating;
        bool takesText;
        bool keepsHotkeys = false;
    };
    const Place places[] = {
        {"the hotkey receiver", frame->hotkeyReceiver, false, false},
        {"a button", button, false, false},
        {"a list", list, false, false},
        {"a strip's fader", fader, false, false},
        {"a button of a floating pane", floatButton, true, false},
        {"the notepad's field", notes, false, true, true},
        {"a text field", field, false, true},
    };
    enum Kind { HotkeyAlone, MenuKeyAlone, HotkeyOnAMenuKey, Letter };
    struct KeyKind
    {
        Kind kind;
        const char* name;
        int code;
        int modifiers;
    };
    const KeyKind kinds[] = {
        {HotkeyAlone, "a hotkey alone (F6)", WXK_F6, wxMOD_NONE},
        {MenuKeyAlone, "a menu key alone (Ctrl+Q)", 'Q', wxMOD_CONTROL},
        {HotkeyOnAMenuKey, "a module's hotkey on a menu key (Ctrl+Q)", 'Q', wxMOD_CONTROL},
        {Letter, "a letter that is a hotkey (A)", 'a', wxMOD_NONE},
    };

    for (const KeyKind& kind : kinds) {
        for (Hotkey* h : std::list<Hotkey*>(wxGetApp().hotkeys)) delete h;
        new Hotkey(wxString::Format("%d,0,0,0", WXK_F6), "jplayer", nullptr, Button(jingle));
        new Hotkey("65,0,0,0", "jplayer", nullptr, Button(letterJingle));
        if (kind.kind == HotkeyOnAMenuKey) wxGetApp().RegisterHotkey("stopall", "81,1,0,0", module);
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(kind.name) + " in " + place.name);
            notes->Clear();
            field->Clear();
            pressed.clear();
            module->got.clear();
            Scripted().Reset();
            AnswerNoToQuit();
            Focus(place.control);
            Type(kind.code, kind.modifiers);

            std::vector<int> presses;
            size_t commands = 0, questions = 0;
            bool typed = false;
            switch (kind.kind) {
            case HotkeyAlone:
                if (!place.keepsHotkeys) presses = {jingle};
                break;
            case MenuKeyAlone: questions = 1; break;
            case HotkeyOnAMenuKey: (place.floating || place.keepsHotkeys ? questions : commands) = 1; break;
            case Letter:
                if (place.takesText)
                    typed = true;
                else
                    presses = {letterJingle};
                break;
            }
            EXPECT_EQ(pressed, presses);
            EXPECT_EQ(module->got.size(), commands) << "commands of the module";
            EXPECT_EQ(QuitQuestions(), questions) << "quit questions";
            if (place.takesText) {
                auto* entry = dynamic_cast<wxTextEntryBase*>(place.control);
                EXPECT_EQ(S(entry->GetValue()), typed ? "a" : "");
            }
            ASSERT_TRUE(frame->IsShown());
        }
    }
}

// A key held down does its one thing once, until it comes up: a hotkey and
// a menu's key alike, in the frame and in a floating pane.
TEST_F(FrameKeys, AHeldKeyDoesItsThingOnce)
{
    int jingle = 1;
    new Hotkey(wxString::Format("%d,0,0,0", WXK_F6), "jplayer", nullptr, Button(jingle));
    struct Row
    {
        const char* name;
        wxWindow* control;
        int code;
        int modifiers;
        size_t presses;
        size_t questions;
    };
    const Row rows[] = {
        {"a hotkey in the frame", frame->hotkeyReceiver, WXK_F6, wxMOD_NONE, 1, 0},
        {"a hotkey in a floating pane", floatButton, WXK_F6, wxMOD_NONE, 1, 0},
        {"a menu key in the frame", frame->hotkeyReceiver, 'Q', wxMOD_CONTROL, 0, 1},
        {"a menu key in a floating pane", floatButton, 'Q', wxMOD_CONTROL, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pressed.clear();
        Scripted().Reset();
        AnswerNoToQuit();
        Focus(row.control);
        Type(row.code, row.modifiers, true);
        EXPECT_EQ(pressed.size(), row.presses);
        EXPECT_EQ(QuitQuestions(), row.questions);
    }
}

// A letter hotkey fires with Caps Lock on as with it off, in any script:
// the toolkit reports a Latin letter upper-case either way, a Cyrillic one
// as the lock makes it. A spare key of the test keyboard carries the
// Cyrillic letter.
TEST_F(FrameKeys, ALetterHotkeyFiresWhateverCapsLockSays)
{
    ASSERT_EQ(std::system("xmodmap -e 'keycode 248 = Cyrillic_shorti Cyrillic_SHORTI'"), 0);
    ProcessEventsFor(300);
    int latin = 1, cyrillic = 2;
    // As the hotkey dialog stores them, typed without the lock.
    new Hotkey("65,0,0,0", "jplayer", nullptr, Button(latin));
    new Hotkey("1081,0,0,0", "jplayer", nullptr, Button(cyrillic));
    auto locked = [] { return wxGetKeyState(WXK_CAPITAL); };
    for (const bool capsLock : {false, true}) {
        Focus(frame->hotkeyReceiver);
        if (locked() != capsLock) TypeKeysym("Caps_Lock");
        ASSERT_TRUE(RunUntil([&] { return locked() == capsLock; }));
        for (const auto& [keysym, tag] : {std::pair<const char*, int>{"a", latin}, {"Cyrillic_shorti", cyrillic}}) {
            SCOPED_TRACE(std::string(keysym) + (capsLock ? " with Caps Lock" : ""));
            pressed.clear();
            Focus(frame->hotkeyReceiver);
            TypeKeysym(keysym);
            EXPECT_EQ(pressed, std::vector<int>{tag});
        }
    }
    if (locked()) TypeKeysym("Caps_Lock");
    EXPECT_EQ(std::system("xmodmap -e 'keycode 248 ='"), 0);
}

// In full screen, the full-screen key leaves it wherever the focus is, also
// in the notepad's field, which takes every key it can use.
TEST_F(FrameKeys, TheFullScreenKeyLeavesFullScreenWhereverTheFocusIs)
{
    const std::pair<const char*, wxWindow*> places[] = {
        {"the hotkey receiver", frame->hotkeyReceiver}, {"a list", list},
        {"a floating pane", floatButton},               {"the notepad's field", notes},
        {"a text field", field},
    };
    for (const auto& [name, control] : places) {
        SCOPED_TRACE(name);
        frame->SetFullscreen(true);
        ASSERT_TRUE(RunUntil([&] { return frame->IsFullScreen(); }));
        ProcessEventsFor(200);
        Focus(control);
        Type(WXK_F11);
        EXPECT_FALSE(frame->IsFullScreen());
        frame->SetFullscreen(false);
        ProcessEventsFor(200);
    }
}
