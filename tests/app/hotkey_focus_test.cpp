// Hotkeys in a whole start of the program, after everything an operator does
// in the main window: files chosen or dropped, dialogs and editors opened and
// closed, shows opened and saved, modules added and removed, the layout
// reset. The keys are typed through the X server's test extension, so they
// reach the program the way an operator's keys do, with whatever window holds
// the focus then; no click goes between an action and its key. The start is
// on a read-only show, whose information bar is up from the first moment.
// The cases run in order and share the one start.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/filefn.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/infobar.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio_fixtures.h"
#include "in_process_program.h"
#include "mixer/audioMixer.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/playlistCtrl.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "modules/show/VeltamoModuleTalkover.h"
#include "remote/Hotkey.h"
#include "remote/RemoteServices.h"
#include "test_files.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The sample show with its audio files, copied into folder.
bool CopySampleShow(const wxString& folder)
{
    const std::string samples = std::string(std::getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    return std::system(("cp -R '" + samples + "/.' '" + S(folder) + "'").c_str()) == 0;
}

std::string WriteTone(const std::string& name)
{
    return fixtures::write(name, fixtures::Format::Wav16, fixtures::signal(44100, 2, 44100), 2, 44100);
}

std::string WriteNoise(const std::string& name)
{
    const std::string path = fixtures::dir() + "/" + name;
    std::ofstream(path) << "this is no audio";
    return path;
}

VeltamoWXframeMain* Frame()
{
    return wxGetApp().mainFrame;
}

template <class T> T* FirstModule(const char* type)
{
    const std::vector<VeltamoModule*> modules = wxGetApp().GetModulesByType(type);
    return modules.empty() ? nullptr : dynamic_cast<T*>(modules.front());
}

// The button of the button player's group with that description.
vltButtonController* Button(const wxString& group, const wxString& description)
{
    auto* jingles = FirstModule<VeltamoModuleJinglePlayer>("jplayer");
    if (!jingles || !jingles->notebook) return nullptr;
    const int index = jingles->notebook->FindGroup(group);
    if (index == wxNOT_FOUND) return nullptr;
    for (vltButtonController* button : jingles->notebook->GetGroupPage(size_t(index))->GetButtons())
        if (button->GetData()->description == description) return button;
    return nullptr;
}

VeltamoModulePlaylistPlayer* ListPlayer()
{
    return FirstModule<VeltamoModulePlaylistPlayer>("pplayer");
}

bool AnythingPlays()
{
    for (bassplayer* player : wxGetApp().players)
        if (player->IsPlaying()) return true;
    return false;
}

// A real right click in the middle of the window; the context menu it opens
// chooses the item with that label.
void ChooseFromContextMenu(wxWindow* window, const wxString& label)
{
    Scripted().onPopupMenu = [label](wxWindow& owner, wxMenu& menu) {
        const int id = menu.FindItem(label);
        EXPECT_NE(id, wxNOT_FOUND) << S(label);
        if (id != wxNOT_FOUND) ScriptedInteraction::ChooseItem(owner, id);
    };
    const wxRect rect = window->GetScreenRect();
    wxUIActionSimulator mouse;
    mouse.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
    ProcessEventsFor(100);
    mouse.MouseClick(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(RunUntil([] { return Scripted().Count("PopupMenu") > 0; })) << "no context menu";
    ProcessEventsFor(300);
    Scripted().onPopupMenu = nullptr;
}

// The next modal dialog runs its real modal loop, shown on screen, and act
// ends it.
void RunNextDialog(std::function<void(wxDialog&)> act)
{
    Scripted().modalAnswers.push_back(
        [act](wxDialog& dialog) { return ScriptedInteraction::RunModal(dialog, act); });
}

void RunMenuCommand(long id)
{
    ASSERT_TRUE(Frame()->ProcessCommand(int(id)));
    ProcessEventsFor(300);
}

class HotkeyFocus : public ::testing::Test
{
protected:
    static std::unique_ptr<TempFolder> place;
    static std::unique_ptr<ReadOnly> locked;
    static bool started;

    // The start: its last show is a read-only copy of the sample show.
    static void SetUpTestSuite()
    {
        place = std::make_unique<TempFolder>();
        wxFileName::Mkdir(place->Path("locked"), wxS_DIR_DEFAULT, 0);
        wxFileName::Mkdir(place->Path("open"), wxS_DIR_DEFAULT, 0);
        if (!CopySampleShow(place->Path("locked")) || !CopySampleShow(place->Path("open"))) return;
        locked = std::make_unique<ReadOnly>(LockedShow());
        std::ofstream(S(wxFileName::GetHomeDir() + "/.Veltamo5")) << "lastset=" << S(LockedShow()) << "\n";
        started = inprocess::StartProgram(fixtures::dir() + "/default.raw");
    }

    static void TearDownTestSuite()
    {
        inprocess::CloseProgram();
        locked.reset();
        place.reset();
    }

    static wxString LockedShow() { return place->Path("locked/sample.showdeck"); }
    static wxString WritableShow() { return place->Path("open/sample.showdeck"); }

    void SetUp() override
    {
        ASSERT_TRUE(started);
        ASSERT_NE(Frame(), nullptr);
        ASSERT_TRUE(RunUntil([&] { return Frame()->IsShownOnScreen() && Frame()->IsActive(); }));
        Scripted().Reset();
    }

    // Presses F6, the hotkey of the stinger "Drop", on the keyboard; true
    // when the stinger then plays. It is stopped again afterwards.
    static bool HotkeyPlays()
    {
        vltButtonController* stinger = Button("Stingers", "Drop");
        EXPECT_NE(stinger, nullptr);
        if (!stinger || !stinger->IsLoaded()) return false;
        if (stinger->player->IsPlaying()) stinger->Stop(0);
        RunUntil([&] { return !stinger->player->IsPlaying(); });
        wxUIActionSimulator keys;
        keys.Char(WXK_F6);
        const bool played = RunUntil([&] { return stinger->player->IsPlaying(); });
        if (played) stinger->Stop(0);
        ProcessEventsFor(100);
        return played;
    }

    // A mouse click in the middle of window, as the operator gives it.
    static void Click(wxWindow* window)
    {
        Frame()->Raise();
        ProcessEventsFor(200);
        ASSERT_TRUE(window->IsShownOnScreen());
        ClickInTheMiddle(window);
        ProcessEventsFor(300);
    }
};

std::unique_ptr<TempFolder> HotkeyFocus::place;
std::unique_ptr<ReadOnly> HotkeyFocus::locked;
bool HotkeyFocus::started = false;

TEST_F(HotkeyFocus, EveryActionLeavesTheHotkeysWorking)
{
    struct Case
    {
        const char* what;
        // Does it and checks that it was done.
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a start on a read-only show",
         [] {
             // Where this process writes into read-only files, the show is
             // just another show.
             if (!locked->Holds()) return;
             EXPECT_TRUE(Frame()->showdeckReadOnly);
             EXPECT_TRUE(Frame()->infoBar->IsShown());
         }},
        {"a click on a jingle button",
         [] {
             vltButtonController* button = Button("Jingles", "Station ID");
             ASSERT_NE(button, nullptr);
             Click(button);
             EXPECT_TRUE(RunUntil([&] { return button->player->IsPlaying(); }));
             button->Stop(0);
             ProcessEventsFor(200);
         }},
        {"Open showdeck, to a show that can be written",
         [] {
             Scripted().fileAnswers.push_back(WritableShow());
             RunMenuCommand(Frame()->idOpenShowdeck);
             EXPECT_EQ(S(wxGetApp().showdeckPath), S(WritableShow()));
             EXPECT_FALSE(Frame()->showdeckReadOnly);
         }},
        {"Select file on a jingle button",
         [] {
             vltButtonController* button = Button("Jingles", "Welcome");
             ASSERT_NE(button, nullptr);
             const std::string file = WriteTone("chosen.wav");
             Scripted().fileAnswers.push_back(wxString::FromUTF8(file.c_str()));
             ChooseFromContextMenu(button, _("Select file ..."));
             EXPECT_EQ(S(button->GetData()->path), file);
             EXPECT_TRUE(button->IsLoaded());
         }},
        {"Add files, a playable file",
         [] {
             Frame()->infoBar->Dismiss();
             ProcessEventsFor(300);
             VeltamoModulePlaylistPlayer* player = ListPlayer();
             const size_t before = player->shownPlaylist->tracks.size();
             Scripted().multipleFileAnswers.push_back(wxArrayString(1, wxString::FromUTF8(WriteTone("added.wav"))));
             Click(player->addFilesButton);
             EXPECT_EQ(Scripted().Count("MultipleFileSelector"), 1u);
             EXPECT_EQ(player->shownPlaylist->tracks.size(), before + 1);
             EXPECT_FALSE(Frame()->infoBar->IsShown());
         }},
        {"Add files, a file that is no audio",
         [] {
             VeltamoModulePlaylistPlayer* player = ListPlayer();
             const size_t before = player->shownPlaylist->tracks.size();
             Scripted().multipleFileAnswers.push_back(
                 wxArrayString(1, wxString::FromUTF8(WriteNoise("broken.wav"))));
             Click(player->addFilesButton);
             EXPECT_EQ(Scripted().Count("MultipleFileSelector"), 1u);
             EXPECT_EQ(player->shownPlaylist->tracks.size(), before);
             // Its problem goes to the information bar.
             EXPECT_TRUE(Frame()->infoBar->IsShown());
         }},
        {"files dropped onto the list",
         [] {
             VeltamoModulePlaylistPlayer* player = ListPlayer();
             const size_t before = player->shownPlaylist->tracks.size();
             auto* target = dynamic_cast<vltPlaylistCtrlDropTarget*>(player->listCtrl->GetDropTarget());
             ASSERT_NE(target, nullptr);
             const wxArrayString files(1, wxString::FromUTF8(WriteTone("dropped.wav")));
             EXPECT_EQ(target->OnDragOver(5, 5, wxDragCopy), wxDragCopy);
             EXPECT_EQ(target->TakeFiles(5, 5, files), wxDragLink);
             ProcessEventsFor(300);
             EXPECT_EQ(player->shownPlaylist->tracks.size(), before + 1);
         }},
        {"the button editor, closed with OK",
         [] {
             vltButtonController* button = Button("Jingles", "Station ID");
             ASSERT_NE(button, nullptr);
             RunNextDialog([](wxDialog& dialog) { ScriptedInteraction::PressButton(dialog, wxID_OK); });
             ChooseFromContextMenu(button, _("Edit") + " ...");
             EXPECT_EQ(Scripted().Count("ShowModal"), 1u);
         }},
        {"the hotkey dialog of the panic button",
         [] {
             auto* panic = FirstModule<VeltamoModuleStopAll>("stopallsounds");
             ASSERT_NE(panic, nullptr);
             RunNextDialog([](wxDialog& dialog) {
                 RunUntil([&] { return dialog.IsActive(); });
                 wxUIActionSimulator keys;
                 keys.Char(WXK_F11);
             });
             ScriptedInteraction::ChooseItem(*panic, int(panic->hotkeyMenuId));
             ProcessEventsFor(300);
             EXPECT_EQ(S(wxGetApp().GetHotkeyText("stopall", panic)), "F11");
         }},
        {"the preferences, opened and closed",
         [] {
             RunMenuCommand(wxID_PREFERENCES);
             wxGetApp().DismissPreferences();
             ProcessEventsFor(300);
         }},
        {"the help, opened and closed",
         [] {
             RunMenuCommand(wxID_HELP);
             wxHtmlHelpFrame* help = wxGetApp().helpController->GetFrame();
             ASSERT_NE(help, nullptr);
             ASSERT_TRUE(RunUntil([&] { return help->IsShownOnScreen(); }));
             ProcessEventsFor(300);
             help->Close();
             ProcessEventsFor(300);
         }},
        {"Save as",
         [] {
             const wxString copy = place->Path("open/saved.showdeck");
             Scripted().fileAnswers.push_back(copy);
             RunMenuCommand(Frame()->idSaveShowdeckAs);
             EXPECT_TRUE(wxFileExists(copy));
         }},
        {"Add module, a list player",
         [] {
             RunNextDialog([](wxDialog& dialog) { ScriptedInteraction::PressButton(dialog, wxID_OK); });
             RunMenuCommand(Frame()->idAddListPlayer);
             EXPECT_EQ(wxGetApp().GetModulesByType("pplayer").size(), 2u);
         }},
        {"Remove module, the list player added, with the focus in its list",
         [] {
             const std::vector<VeltamoModule*> lists = wxGetApp().GetModulesByType("pplayer");
             ASSERT_EQ(lists.size(), 2u);
             auto* added = dynamic_cast<VeltamoModulePlaylistPlayer*>(lists.back());
             Click(added->listCtrl);
             RunMenuCommand(added->removeMenuId);
             EXPECT_EQ(wxGetApp().GetModulesByType("pplayer").size(), 1u);
         }},
        {"Load default view", [] { RunMenuCommand(Frame()->idLoadDefaultView); }},
        {"Open showdeck, to a read-only show",
         [] {
             Scripted().fileAnswers.push_back(LockedShow());
             RunMenuCommand(Frame()->idOpenShowdeck);
             EXPECT_EQ(S(wxGetApp().showdeckPath), S(LockedShow()));
             EXPECT_EQ(Frame()->showdeckReadOnly, locked->Holds());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        Scripted().Reset();
        const bool played = HotkeyPlays();
        EXPECT_TRUE(played);
        // A dead key must not hide what the cases after it do: the operator's
        // way back, a click into the playlist.
        if (!played) Click(ListPlayer()->listCtrl);
    }
}

// The title of a module added from the menu, typed on the keyboard with
// spaces and an ampersand, and confirmed with Return: every key goes to the
// dialog's field, none to the show behind it.
int keysAtTheFrame = 0;
void CountKey(wxKeyEvent& event)
{
    ++keysAtTheFrame;
    event.Skip();
}

TEST_F(HotkeyFocus, ATitleTypedForAnAddedModuleIsItsTitle)
{
    ASSERT_FALSE(AnythingPlays());
    keysAtTheFrame = 0;
    Frame()->Bind(wxEVT_CHAR_HOOK, &CountKey);
    const size_t before = wxGetApp().GetModulesByType("pplayer").size();
    wxString field;
    RunNextDialog([&field](wxDialog& dialog) {
        RunUntil([&] { return dialog.IsActive(); });
        ProcessEventsFor(200);
        wxUIActionSimulator keys;
        keys.Text("Rock & Roll list");
        ProcessEventsFor(200);
        if (auto* text = dynamic_cast<wxTextCtrl*>(dialog.FindWindow("text"))) field = text->GetValue();
        keys.Char(WXK_RETURN);
        RunUntil([&] { return !dialog.IsModal(); });
    });
    RunMenuCommand(Frame()->idAddListPlayer);
    ProcessEventsFor(500);
    Frame()->Unbind(wxEVT_CHAR_HOOK, &CountKey);
    EXPECT_EQ(keysAtTheFrame, 0) << "keys typed for the title reached the main window";
    EXPECT_EQ(S(field), "Rock & Roll list");
    const std::vector<VeltamoModule*> lists = wxGetApp().GetModulesByType("pplayer");
    ASSERT_EQ(lists.size(), before + 1);
    EXPECT_EQ(S(lists.back()->GetTitle()), "Rock & Roll list");
    EXPECT_FALSE(AnythingPlays());
}

// Presses of jingle buttons by hotkey, counted on their way to the button.
int hotkeyPresses = 0;
void (*pressForReal)(vltButtonController*, bool) = nullptr;
void CountPress(vltButtonController* button, bool shift)
{
    ++hotkeyPresses;
    pressForReal(button, shift);
}

// Sees every key the program gets: the key-downs, as many as come while a
// key is held, and the releases.
class KeyWatch : public wxEventFilter
{
public:
    KeyWatch() { wxEvtHandler::AddFilter(this); }
    ~KeyWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_KEY_UP) ++releases;
        if (type == wxEVT_CHAR_HOOK) ++downs;
        return Event_Skip;
    }
    int releases = 0;
    int downs = 0;
};

template <class T> T* FirstChildOf(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* found = FirstChildOf<T>(child)) return found;
    }
    return nullptr;
}

bool AnyChannelMuted()
{
    for (outputVirtual* output : wxGetApp().virtualOutputs)
        if (output->IsMuted()) return true;
    return false;
}

// A key held down fires its hotkey once until it comes up, whatever comes
// between: a click elsewhere in the window, or a hotkey dialog that took the
// key down and closed on it, so that its repeats reach the window.
TEST_F(HotkeyFocus, AHeldKeyFiresOnceWhateverComesBetween)
{
    vltButtonController* jingle = Button("Stingers", "Drop"); // F6
    auto* panic = FirstModule<VeltamoModuleStopAll>("stopallsounds");
    ASSERT_NE(jingle, nullptr);
    ASSERT_NE(panic, nullptr);
    ASSERT_TRUE(jingle->IsLoaded());
    ASSERT_FALSE(AnythingPlays());
    pressForReal = RemoteServices::pressButton;
    RemoteServices::pressButton = &CountPress;
    wxUIActionSimulator keyboard;
    // Until the window system has repeated the held key a few more times.
    auto repeats = [](KeyWatch& watch) {
        const int downs = watch.downs;
        EXPECT_TRUE(RunUntil([&] { return watch.downs >= downs + 3; })) << "the held key never repeated";
    };
    auto letGo = [&](KeyWatch& watch, int code) {
        keyboard.KeyUp(code);
        EXPECT_TRUE(RunUntil([&] { return watch.releases > 0; }));
        ProcessEvents();
    };

    {
        SCOPED_TRACE("a click while F6 is held");
        hotkeyPresses = 0;
        KeyWatch watch;
        keyboard.KeyDown(WXK_F6);
        repeats(watch);
        Click(ListPlayer()->listCtrl);
        repeats(watch);
        letGo(watch, WXK_F6);
        EXPECT_EQ(hotkeyPresses, 1);
    }

    {
        SCOPED_TRACE("the panic's hotkey dialog takes F12, held on");
        Hotkey* stored = nullptr;
        for (Hotkey* hotkey : wxGetApp().hotkeys)
            if (hotkey->module == panic && hotkey->name == "stopall") stored = hotkey;
        const wxString before = stored ? stored->ToString() : wxString();
        // What the panic's hotkey would do: pause the playing list.
        VeltamoModulePlaylistPlayer* list = ListPlayer();
        list->PlayNext();
        ASSERT_TRUE(RunUntil([&] { return list->currentPlayer && list->currentPlayer->IsPlaying(); }));
        auto listPlays = [&] { return list->currentPlayer->IsPlaying() && !list->currentPlayer->IsPausing(); };
        KeyWatch watch;
        RunNextDialog([&](wxDialog& dialog) {
            RunUntil([&] { return dialog.IsActive(); });
            keyboard.KeyDown(WXK_F12);
            RunUntil([&] { return !dialog.IsModal(); });
        });
        ScriptedInteraction::ChooseItem(*panic, int(panic->hotkeyMenuId));
        EXPECT_EQ(S(wxGetApp().GetHotkeyText("stopall", panic)), "F12");
        repeats(watch);
        letGo(watch, WXK_F12);
        EXPECT_TRUE(listPlays()) << "the held key fired the hotkey it had just been made";
        // Pressed anew, it is the panic's hotkey.
        keyboard.Char(WXK_F12);
        EXPECT_TRUE(RunUntil([&] { return !listPlays(); }));
        wxGetApp().RegisterHotkey("stopall", before, panic);
    }

    {
        SCOPED_TRACE("F6 let go while another program had the keyboard");
        hotkeyPresses = 0;
        KeyWatch watch;
        keyboard.KeyDown(WXK_F6);
        ASSERT_TRUE(RunUntil([&] { return watch.downs > 0; }));
        ProcessEvents();
        const int held = Frame()->heldKey;
        ASSERT_NE(held, -1);
        wxActivateEvent back(wxEVT_ACTIVATE_APP, true);
        // Back with the key still down: it is still held.
        wxTheApp->ProcessEvent(back);
        EXPECT_EQ(Frame()->heldKey, held);
        letGo(watch, WXK_F6);
        // The release went to the other program: back, the key is up.
        Frame()->heldKey = held;
        wxActivateEvent backAgain(wxEVT_ACTIVATE_APP, true);
        wxTheApp->ProcessEvent(backAgain);
        keyboard.Char(WXK_F6);
        EXPECT_TRUE(RunUntil([&] { return hotkeyPresses == 2; }));
        ProcessEvents();
        EXPECT_EQ(hotkeyPresses, 2);
    }

    RemoteServices::pressButton = pressForReal;
    for (bassplayer* player : std::vector<bassplayer*>(wxGetApp().playingPlayers)) player->Stop(0);
    ASSERT_TRUE(RunUntil([] { return !AnythingPlays(); }));
}

// A hotkey taken in the hotkey dialog is fired by the same key at the
// window on any keyboard layout: a Latin letter, a German umlaut, a Cyrillic
// letter (for which the toolkit has no key code), a keypad digit and a
// function key. The panic's dialog takes each; the jingle "Drop" is given
// the hotkey it made, and its presses are counted. The two letters the test
// keyboard lacks are put on two of its spare keys for the test.
TEST_F(HotkeyFocus, AHotkeyTakenInTheDialogFiresOnAnyLayout)
{
    vltButtonController* jingle = Button("Stingers", "Drop");
    auto* panic = FirstModule<VeltamoModuleStopAll>("stopallsounds");
    ASSERT_NE(jingle, nullptr);
    ASSERT_NE(panic, nullptr);
    ASSERT_EQ(std::system("xmodmap -e 'keycode 248 = adiaeresis Adiaeresis' -e 'keycode 249 = Cyrillic_ef "
                          "Cyrillic_EF'"),
              0);
    ProcessEventsFor(300);
    auto panicHotkey = [&]() -> wxString {
        for (Hotkey* hotkey : wxGetApp().hotkeys)
            if (hotkey->module == panic && hotkey->name == "stopall") return hotkey->ToString();
        return wxString();
    };
    const wxString panicBefore = panicHotkey();
    const ButtonData jingleBefore = *jingle->GetData();
    pressForReal = RemoteServices::pressButton;
    RemoteServices::pressButton = &CountPress;
    auto type = [](const std::string& key) {
        EXPECT_EQ(std::system(("xdotool key " + key).c_str()), 0) << key;
    };
    // The keypad's digits with Num Lock on, as an operator has them.
    ASSERT_TRUE(RunUntil([] { return Frame()->IsActive(); }));
    if (!wxGetKeyState(WXK_NUMLOCK)) type("Num_Lock");
    ASSERT_TRUE(RunUntil([] { return wxGetKeyState(WXK_NUMLOCK); }));
    for (const char* key : {"a", "adiaeresis", "Cyrillic_ef", "KP_1", "F9"}) {
        SCOPED_TRACE(key);
        RunNextDialog([&](wxDialog& dialog) {
            RunUntil([&] { return dialog.IsActive(); });
            type(key);
            RunUntil([&] { return !dialog.IsModal(); });
        });
        ScriptedInteraction::ChooseItem(*panic, int(panic->hotkeyMenuId));
        const wxString taken = panicHotkey();
        wxGetApp().RegisterHotkey("stopall", panicBefore, panic);
        int code = -1;
        unsigned char modifiers = 0;
        Hotkey::Parse(taken, code, modifiers);
        EXPECT_GT(code, 0) << S(taken);
        ButtonData record = jingleBefore;
        record.hotkey = taken;
        jingle->SetData(record);

        hotkeyPresses = 0;
        ASSERT_TRUE(RunUntil([] { return Frame()->IsActive(); }));
        type(key);
        EXPECT_TRUE(RunUntil([] { return hotkeyPresses > 0; })) << "the hotkey " << S(taken) << " did not fire";
        ProcessEventsFor(100);
        EXPECT_EQ(hotkeyPresses, 1);
        jingle->Stop(0);
        ASSERT_TRUE(RunUntil([&] { return !jingle->player->IsPlaying(); }));
    }
    RemoteServices::pressButton = pressForReal;
    jingle->SetData(jingleBefore);
    EXPECT_EQ(std::system("xmodmap -e 'keycode 248 =' -e 'keycode 249 ='"), 0);
    if (wxGetKeyState(WXK_NUMLOCK)) type("Num_Lock");
}

// A key that fires a jingle's hotkey does that and nothing else: the control
// that has the keyboard focus does not take it as its own, and a key held
// down presses the jingle once.
TEST_F(HotkeyFocus, AKeyThatFiresAHotkeyDoesNothingElse)
{
    vltButtonController* jingle = Button("Stingers", "Drop");
    ASSERT_NE(jingle, nullptr);
    ASSERT_TRUE(jingle->IsLoaded());
    auto* talkover = FirstModule<VeltamoModuleTalkover>("talkover");
    auto* panic = FirstModule<VeltamoModuleStopAll>("stopallsounds");
    VeltamoModulePlaylistPlayer* list = ListPlayer();
    ASSERT_NE(talkover, nullptr);
    ASSERT_NE(panic, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(wxGetApp().mixer, nullptr);
    wxWindow* talkoverButton = FirstChildOf<wxButton>(talkover);
    wxWindow* panicButton = FirstChildOf<wxButton>(panic);
    wxWindow* mute = FirstChildOf<wxBitmapToggleButton>(wxGetApp().mixer->GetSourcesWindow());
    ASSERT_NE(talkoverButton, nullptr);
    ASSERT_NE(panicButton, nullptr);
    ASSERT_NE(mute, nullptr);
    for (VeltamoModule* module : {static_cast<VeltamoModule*>(talkover), static_cast<VeltamoModule*>(panic),
                                  static_cast<VeltamoModule*>(list), static_cast<VeltamoModule*>(wxGetApp().mixer)})
        Frame()->dockManager.GetPane(module).Show();
    Frame()->dockManager.Update();
    ASSERT_FALSE(AnythingPlays());

    pressForReal = RemoteServices::pressButton;
    RemoteServices::pressButton = &CountPress;
    const ButtonData before = *jingle->GetData();
    struct Key
    {
        const char* name;
        int code;
        const char* hotkey;
    };
    const Key keys[] = {{"Space", WXK_SPACE, "32,0,0,0"}, {"Return", WXK_RETURN, "13,0,0,0"}};
    struct Focus
    {
        const char* name;
        wxWindow* control;
    };
    const Focus focuses[] = {{"Talkover", talkoverButton},
                             {"Panic", panicButton},
                             {"the list's Next", list->nextButton},
                             {"a mixer strip's mute", mute}};

    // The key goes down and up as the operator's does; held, it goes down
    // again and again until it is let go.
    auto type = [&](int code, bool held) {
        KeyWatch watch;
        wxUIActionSimulator keyboard;
        keyboard.KeyDown(code);
        if (held) {
            // Held past the keyboard's repeat delay: the repeats come from
            // the X server as they come from a real keyboard.
            EXPECT_TRUE(RunUntil([&] { return watch.downs >= 3; })) << "the held key never repeated";
        }
        keyboard.KeyUp(code);
        // Whatever the focused control does with the key, it has done
        // once the release is through.
        EXPECT_TRUE(RunUntil([&] { return watch.releases > 0; }));
        ProcessEvents();
    };

    for (const Key& key : keys) {
        ButtonData record = before;
        record.hotkey = key.hotkey;
        jingle->SetData(record);
        for (const Focus& focus : focuses) {
            for (const bool held : {false, true}) {
                SCOPED_TRACE(std::string(key.name) + " on " + focus.name + (held ? ", held" : ""));
                ASSERT_TRUE(focus.control->IsShownOnScreen());
                // Asked again until the window system has given it (the
                // mixer may float in a window of its own): the frame puts
                // the focus back where it was while it has none.
                auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(focus.control));
                ASSERT_NE(top, nullptr);
                top->Raise();
                ASSERT_TRUE(RunUntil([&] {
                    if (wxWindow::FindFocus() != focus.control) focus.control->SetFocus();
                    return top->IsActive() && wxWindow::FindFocus() == focus.control;
                }));
                hotkeyPresses = 0;
                type(key.code, held);
                EXPECT_EQ(hotkeyPresses, 1);
                EXPECT_TRUE(jingle->player->IsPlaying() && !jingle->player->IsStopping());
                EXPECT_EQ(S(talkover->GetOscColour()), "blue") << "talkover switched on";
                EXPECT_FALSE(AnyChannelMuted());
                EXPECT_EQ(wxGetApp().playingPlayers.size(), 1u) << "something else started";

                if (talkover->GetOscColour() == "red") talkover->Toggle();
                for (outputVirtual* output : wxGetApp().virtualOutputs) output->SetMute(false);
                for (bassplayer* player : std::vector<bassplayer*>(wxGetApp().playingPlayers)) player->Stop(0);
                ASSERT_TRUE(RunUntil([] { return !AnythingPlays(); }));
                jingle->Stop(0);
            }
        }
    }
    RemoteServices::pressButton = pressForReal;
    jingle->SetData(before);
}

} // namespace
