// The main frame under a real X server: menus, accelerators, module creation
// and removal, title, close question, showdeck commands and load failures.
// Every test works on a new showdeck file of its own.
#include "frame_fixture.h"

namespace {
using namespace frametest;

// One expected row of a menu, compared by ExpectMenu in position order; a label of "-" marks a
// separator, and then only that the item is a separator is checked, so the other fields of that
// row are placeholders.
struct MenuEntry
{
    std::string label; // "-" for a separator
    long id;
    wxItemKind kind;
    bool enabled;
    bool submenu;
};

// Checks a whole menu against the expected rows: the item count first, then each position for
// label (with its tab-separated accelerator text), id, kind, enabled state and whether it opens a
// submenu. SCOPED_TRACE names the menu and the index, so a failure says which menu and which row.
void ExpectMenu(wxMenu* menu, const std::vector<MenuEntry>& expected, const char* which)
{
    SCOPED_TRACE(which);
    // An assertion rather than an expectation: on a count mismatch the function returns here, so
    // the loop never asks FindItemByPosition for a position past the end.
    ASSERT_EQ(menu->GetMenuItemCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        wxMenuItem* item = menu->FindItemByPosition(i);
        const MenuEntry& e = expected[i];
        if (e.label == "-") {
            EXPECT_TRUE(item->IsSeparator());
            continue;
        }
        EXPECT_EQ(S(item->GetItemLabel()), e.label);
        EXPECT_EQ(item->GetId(), e.id);
        EXPECT_EQ(item->GetKind(), e.kind);
        EXPECT_EQ(item->IsEnabled(), e.enabled);
        EXPECT_EQ(item->GetSubMenu() != nullptr, e.submenu);
        // Every compared entry is expected to carry no bitmap.
        EXPECT_FALSE(item->GetBitmap().IsOk());
    }
}

TEST_F(FrameTest, MenusRightAfterConstruction)
{
    // No showdeck is loaded, so the save entries and both module submenus are expected disabled
    // below.
    MakeFrame(false);
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(S(bar->GetMenuLabel(0)), "&Veltamo");
    EXPECT_EQ(S(bar->GetMenuLabel(1)), "&Display");
    EXPECT_EQ(S(bar->GetMenuLabel(2)), "&Help");
    EXPECT_EQ(bar->GetMenu(0), frame->fileMenu);
    EXPECT_EQ(bar->GetMenu(1), frame->displayMenu);
    EXPECT_FALSE(frame->GetToolBar());
    EXPECT_FALSE(frame->GetStatusBar());

    // Positions matter: Add module sits at 5 and Remove module at 6, counting the separator at 4;
    // the fields of the separator rows are not compared.
    ExpectMenu(frame->fileMenu,
               {{"&Open showdeck ...", frame->idOpenShowdeck, wxITEM_NORMAL, true, false},
                {"Create &new showdeck ...", frame->idNewShowdeck, wxITEM_NORMAL, true, false},
                {"&Save showdeck as ...", frame->idSaveShowdeckAs, wxITEM_NORMAL, false, false},
                {"S&ave showdeck with all audio files as ...", frame->idSaveShowdeckWithAudio,
                 wxITEM_NORMAL, false, false},
                {"-", 0, wxITEM_SEPARATOR, true, false},
                {"&Add module", frame->idAddModule, wxITEM_NORMAL, false, true},
                {"&Remove module", frame->idRemoveModule, wxITEM_NORMAL, false, true},
                {"-", 0, wxITEM_SEPARATOR, true, false},
                {"&Preferences ...\tSHIFT-CTRL-S", wxID_PREFERENCES, wxITEM_NORMAL, true, false},
                {"-", 0, wxITEM_SEPARATOR, true, false},
                {"E&xit\tCTRL-Q", wxID_EXIT, wxITEM_NORMAL, true, false}},
               "file menu");
    EXPECT_EQ(frame->addModuleItem, frame->fileMenu->FindItemByPosition(5));
    EXPECT_EQ(frame->removeModuleItem, frame->fileMenu->FindItemByPosition(6));
    EXPECT_EQ(frame->removeModuleItem->GetSubMenu(), frame->removeModuleMenu);
    // Nothing is loaded yet, so the Remove submenu has no entries.
    EXPECT_EQ(frame->removeModuleMenu->GetMenuItemCount(), 0u);
    EXPECT_EQ(S(frame->addModuleItem->GetHelp()), "Add a new module to the system");
    EXPECT_EQ(S(frame->removeModuleItem->GetHelp()), "Remove a module from the system");

    ExpectMenu(frame->addModuleItem->GetSubMenu(),
               {{"List player", frame->idAddListPlayer, wxITEM_NORMAL, true, false},
                {"Button player", frame->idAddButtonPlayer, wxITEM_NORMAL, true, false},
                {"Stream player", frame->idAddStreamPlayer, wxITEM_NORMAL, true, false},
                {"Broadcaster", frame->idAddBroadcaster, wxITEM_NORMAL, true, false},
                {"Clock", frame->idAddClock, wxITEM_NORMAL, true, false},
                {"Talkover", frame->idAddTalkover, wxITEM_NORMAL, true, false},
                {"Panic", frame->idAddPanic, wxITEM_NORMAL, true, false},
                {"Fader", frame->idAddFader, wxITEM_NORMAL, true, false},
                {"Notepad", frame->idAddNotepad, wxITEM_NORMAL, true, false}},
               "add module menu");

    // The Display menu opens with a separator; the later tests show each module's entry being
    // inserted above it, newest first.
    ExpectMenu(frame->displayMenu,
               {{"-", 0, wxITEM_SEPARATOR, true, false},
                {"&Load default view", frame->idLoadDefaultView, wxITEM_NORMAL, true, false},
                {"-", 0, wxITEM_SEPARATOR, true, false},
                {"&Fullscreen \tF11", frame->idFullscreen, wxITEM_CHECK, true, false}},
               "display menu");
    EXPECT_FALSE(frame->displayMenu->IsChecked(frame->idFullscreen));

    ExpectMenu(bar->GetMenu(2),
               {{"Veltamo-&Help \tSHIFT-F1", wxID_HELP, wxITEM_NORMAL, true, false},
                {"Show &log file", frame->idShowLog, wxITEM_NORMAL, true, false},
                {"&About Veltamo", wxID_ABOUT, wxITEM_NORMAL, true, false}},
               "help menu");

    // Every command id is its own.
    std::set<long> ids = {frame->idAddModule, frame->idFullscreen, frame->idOpenShowdeck,
                          frame->idNewShowdeck, frame->idSaveShowdeckAs,
                          frame->idSaveShowdeckWithAudio, frame->idAddBroadcaster,
                          frame->idAddNotepad, frame->idAddListPlayer, frame->idAddClock,
                          frame->idAddStreamPlayer, frame->idAddPanic, frame->idAddTalkover,
                          frame->idAddFader, frame->idAddButtonPlayer, frame->idRemoveModule,
                          frame->idLoadDefaultView, frame->idShowLog, frame->oscTimerId};
    // The set holds 19 ids; any two equal ids would collapse into one element and leave fewer than
    // 19.
    EXPECT_EQ(ids.size(), 19u);

    EXPECT_EQ(frame->GetMinSize(), wxSize(800, 600));
    EXPECT_EQ(S(frame->GetName()), "frameMain");
    EXPECT_FALSE(frame->showdeckLoaded);
    // The feedback timer runs only while OSC is on (off in these tests).
    EXPECT_FALSE(frame->oscFeedbackTimer.IsRunning());
    // WakeOscFeedback starts the timer only while oscEnabled is set; the fixture turns OSC off in
    // SetUp, so it is switched on here and back off below.
    wxGetApp().oscEnabled = true;
    frame->WakeOscFeedback();
    EXPECT_TRUE(frame->oscFeedbackTimer.IsRunning());
    EXPECT_EQ(frame->oscFeedbackTimer.GetInterval(), 330);
    wxGetApp().oscEnabled = false;
    // A tick of the timer with OSC off stops it, so the timer does not keep firing once OSC goes
    // away.
    frame->oscFeedbackTimer.Notify();
    EXPECT_FALSE(frame->oscFeedbackTimer.IsRunning());
    // The hotkey receiver exists and takes no typing of its own.
    EXPECT_TRUE(frame->hotkeyReceiver && !frame->hotkeyReceiver->IsEditable());
}

TEST_F(FrameTest, LoadingEnablesTheModuleAndSaveEntries)
{
    // keepModules keeps the modules a new file starts with, so the menus below reflect a freshly
    // created show.
    MakeFrame(true, true);
    EXPECT_TRUE(frame->addModuleItem->IsEnabled());
    EXPECT_TRUE(frame->removeModuleItem->IsEnabled());
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(frame->idSaveShowdeckAs));
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(frame->idSaveShowdeckWithAudio));

    // Every showdeck has exactly one mixer and one metadata collector.
    ASSERT_EQ(ModulesOf("mixer").size(), 1u);
    ASSERT_EQ(ModulesOf("metacollector").size(), 1u);
    // Each key is the module's type followed by "_1".
    EXPECT_EQ(S(ModulesOf("mixer")[0]->GetModuleKey()), "mixer_1");
    EXPECT_EQ(S(ModulesOf("metacollector")[0]->GetModuleKey()), "metacollector_1");
    // A removeMenuId of -1 means the module gets no Remove entry, which is why the count below
    // subtracts these two.
    EXPECT_EQ(ModulesOf("mixer")[0]->removeMenuId, -1);
    EXPECT_EQ(ModulesOf("metacollector")[0]->removeMenuId, -1);
    // Every module of the new file but these two can be removed.
    EXPECT_EQ(frame->removeModuleMenu->GetMenuItemCount(), ModulesOf(wxEmptyString).size() - 2);
    // One Display entry per module, plus the four fixed entries seen at construction: two
    // separators, the default view and full screen.
    EXPECT_EQ(frame->displayMenu->GetMenuItemCount(), ModulesOf(wxEmptyString).size() + 4);

    // Closing undoes all of the loading: menus disabled again, modules gone, the database closed
    // and the path cleared.
    frame->closeShowdeck();
    EXPECT_FALSE(frame->showdeckLoaded);
    EXPECT_FALSE(frame->addModuleItem->IsEnabled());
    EXPECT_FALSE(frame->removeModuleItem->IsEnabled());
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(frame->idSaveShowdeckAs));
    EXPECT_TRUE(ModulesOf(wxEmptyString).empty());
    EXPECT_FALSE(wxGetApp().database.IsOpen());
    EXPECT_TRUE(wxGetApp().showdeckPath.empty());
}

TEST_F(FrameTest, AcceleratorListWithAndWithoutMixer)
{
    struct Expected
    {
        int flags;
        int key;
        long command;
    };
    // The ASSERT inside the lambda returns only from the lambda, not from the test; the order of
    // entries follows the menus, from left to right and top to bottom.
    auto check = [](const std::vector<wxAcceleratorEntry>& got, const std::vector<Expected>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].GetFlags(), want[i].flags);
            EXPECT_EQ(got[i].GetKeyCode(), want[i].key);
            EXPECT_EQ(got[i].GetCommand(), want[i].command);
            // The entries are expected without a menu item pointer.
            EXPECT_EQ(got[i].GetMenuItem(), nullptr);
        }
    };

    MakeFrame(false);
    {
        SCOPED_TRACE("no showdeck");
        // Four accelerators with no showdeck: File's two, then Display's full screen, then Help's.
        check(Accelerators(), {{wxACCEL_SHIFT | wxACCEL_CTRL, 'S', wxID_PREFERENCES},
                               {wxACCEL_CTRL, 'Q', wxID_EXIT},
                               {wxACCEL_NORMAL, WXK_F11, frame->idFullscreen},
                               {wxACCEL_SHIFT, WXK_F1, wxID_HELP}});
    }

    // A new file with its starting modules, and with them the mixer whose Display label carries an
    // accelerator.
    showdeck = CreateShowdeckFile(NewShowdeckPath());
    ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    ASSERT_EQ(ModulesOf("mixer").size(), 1u);
    VeltamoModule* mixer = ModulesOf("mixer")[0];
    EXPECT_EQ(S(frame->displayMenu->GetLabel(mixer->displayMenuId)), "Audio mixer\tALT+M");
    {
        SCOPED_TRACE("with the mixer");
        // The mixer's ALT+M lands between Exit and F11 because its Display entry stands above the
        // Fullscreen entry.
        check(Accelerators(), {{wxACCEL_SHIFT | wxACCEL_CTRL, 'S', wxID_PREFERENCES},
                               {wxACCEL_CTRL, 'Q', wxID_EXIT},
                               {wxACCEL_ALT, 'M', mixer->displayMenuId},
                               {wxACCEL_NORMAL, WXK_F11, frame->idFullscreen},
                               {wxACCEL_SHIFT, WXK_F1, wxID_HELP}});
    }
}

TEST_F(FrameTest, AddingModulesThroughTheMenuGivesTitlesOrderAndTicks)
{
    MakeFrame(true);
    // Each add asks for the title through a modal dialog; with no scripted answer queued it is
    // left as offered, and the next line counts three of them.
    ASSERT_TRUE(Choose(frame->idAddListPlayer));
    ASSERT_TRUE(Choose(frame->idAddListPlayer));
    ASSERT_TRUE(Choose(frame->idAddClock));
    // The title question was asked each time and left as offered.
    EXPECT_EQ(Scripted().Count("ShowModal"), 3u);

    std::vector<VeltamoModule*> players = ModulesOf("pplayer");
    ASSERT_EQ(players.size(), 2u);
    ASSERT_EQ(ModulesOf("clock").size(), 1u);
    VeltamoModule* clock = ModulesOf("clock")[0];
    EXPECT_EQ(S(players[0]->GetTitle()), "List player");
    // The second module of a type is offered its type name with " (2)".
    EXPECT_EQ(S(players[1]->GetTitle()), "List player (2)");
    EXPECT_EQ(S(clock->GetTitle()), "Clock");
    // Made with id -1 within the same second, yet keys of their own.
    EXPECT_NE(players[0]->GetModuleKey(), players[1]->GetModuleKey());

    // The newest module stands at the top of the Display menu, above the
    // entries of the collector and the mixer and above the first separator.
    wxMenu* display = frame->displayMenu;
    // The Display menu gets its newest module at position 0, so the clock comes before both
    // players, and the later player before the earlier one.
    EXPECT_EQ(S(display->FindItemByPosition(0)->GetItemLabel()), "Clock");
    EXPECT_EQ(S(display->FindItemByPosition(1)->GetItemLabel()), "List player (2)");
    EXPECT_EQ(S(display->FindItemByPosition(2)->GetItemLabel()), "List player");
    EXPECT_EQ(display->FindItemByPosition(0)->GetId(), clock->displayMenuId);
    EXPECT_EQ(display->FindItemByPosition(1)->GetId(), players[1]->displayMenuId);
    EXPECT_EQ(display->FindItemByPosition(2)->GetId(), players[0]->displayMenuId);
    for (VeltamoModule* module : {players[0], players[1], clock}) {
        SCOPED_TRACE(S(module->GetTitle()));
        // A module's Display entry is a check item ticked while its pane shows, and its pane is
        // named by the module key and captioned with its title.
        EXPECT_TRUE(display->FindItem(module->displayMenuId)->IsCheckable());
        EXPECT_TRUE(display->IsChecked(module->displayMenuId));
        const wxAuiPaneInfo& pane = frame->dockManager.GetPane(module);
        ASSERT_TRUE(pane.IsOk());
        EXPECT_TRUE(pane.IsShown());
        EXPECT_EQ(S(pane.name), S(module->GetModuleKey()));
        EXPECT_EQ(S(pane.caption), S(module->GetTitle()));
    }
    // Collector and mixer are hidden by their own panes: not ticked.
    EXPECT_FALSE(display->IsChecked(ModulesOf("mixer")[0]->displayMenuId));

    // The Remove menu lists them in the order of adding.
    wxMenu* remove = frame->removeModuleMenu;
    // Three entries: MakeFrame(true) removed the starting modules, and the mixer and collector
    // that loading still provides have no Remove entries.
    ASSERT_EQ(remove->GetMenuItemCount(), 3u);
    EXPECT_EQ(S(remove->FindItemByPosition(0)->GetItemLabel()), "List player");
    EXPECT_EQ(S(remove->FindItemByPosition(1)->GetItemLabel()), "List player (2)");
    EXPECT_EQ(remove->FindItemByPosition(2)->GetId(), clock->removeMenuId);

    // The Display entry hides and shows the pane.
    ASSERT_TRUE(Choose(clock->displayMenuId));
    EXPECT_FALSE(frame->dockManager.GetPane(clock).IsShown());
    EXPECT_FALSE(display->IsChecked(clock->displayMenuId));
    ASSERT_TRUE(Choose(clock->displayMenuId));
    EXPECT_TRUE(frame->dockManager.GetPane(clock).IsShown());
    EXPECT_TRUE(display->IsChecked(clock->displayMenuId));

    // After the first list player went, the next one counts 2 again.
    ASSERT_TRUE(Choose(players[0]->removeMenuId));
    // The module itself is destroyed only once pending events run, so the add comes after
    // ProcessEvents.
    ProcessEvents();
    ASSERT_TRUE(Choose(frame->idAddListPlayer));
    players = ModulesOf("pplayer");
    ASSERT_EQ(players.size(), 2u);
    // The number counts the modules of the type that exist: one player is left, so the new one is
    // offered "(2)" as well, and two modules now share a title.
    EXPECT_EQ(S(players[0]->GetTitle()), "List player (2)");
    EXPECT_EQ(S(players[1]->GetTitle()), "List player (2)");
}

TEST_F(FrameTest, TitleTypedInTheQuestionIsUsedExactly)
{
    MakeFrame(true);
    struct Case
    {
        const char* typed;
    };
    // Two titles that could trip up the handling of text: one with quotes, and an empty one.
    for (const Case& c : {Case{"Jingles 'live'"}, Case{""}}) {
        SCOPED_TRACE(c.typed);
        wxString offered, caption, message;
        // Scripted answer for the title dialog: it records the caption and the offered text,
        // replaces the text with the typed one and presses OK. Without a control named "text" it
        // cancels, and the expectations below then fail.
        Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
            caption = dialog.GetTitle();
            wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(dialog.FindWindow("text"));
            if (!text) return wxID_CANCEL;
            offered = text->GetValue();
            text->SetValue(wxString::FromUTF8(c.typed));
            ScriptedInteraction::PressButton(dialog, wxID_OK);
            return wxID_OK;
        });
        ASSERT_TRUE(Choose(frame->idAddNotepad));
        EXPECT_EQ(S(caption), "Module title");
        VeltamoModule* module = ModulesOf("notepad").back();
        // The typed text is used unchanged for both the module title and its pane caption.
        EXPECT_EQ(S(module->GetTitle()), c.typed);
        EXPECT_EQ(S(frame->dockManager.GetPane(module).caption), c.typed);
        // An empty title cannot be a menu label: the entries read " ".
        const std::string label = *c.typed ? c.typed : " ";
        EXPECT_EQ(S(frame->displayMenu->GetLabelText(module->displayMenuId)), label);
        EXPECT_EQ(S(frame->removeModuleMenu->GetLabelText(module->removeMenuId)), label);
        // At this point the new notepad has already been added, so on the first pass only one
        // exists (offered "Notepad"), and on the second pass there are two (offered "Notepad
        // (2)").
        EXPECT_EQ(S(offered), ModulesOf("notepad").size() == 1 ? "Notepad" : "Notepad (2)");
    }
}

TEST_F(FrameTest, RemoveDeletesTheModulesRowsAtOnce)
{
    MakeFrame(true);
    ASSERT_TRUE(Choose(frame->idAddListPlayer));
    ASSERT_TRUE(Choose(frame->idAddFader));
    VeltamoModule* player = ModulesOf("pplayer")[0];
    VeltamoModule* fader = ModulesOf("fader")[0];
    const wxString key = player->GetModuleKey();
    const wxString otherKey = fader->GetModuleKey();
    const long displayId = player->displayMenuId;
    const long removeId = player->removeMenuId;

    wxSQLite3Database& db = wxGetApp().database;
    // The same hotkey row is written for both modules, so the removal can be seen to delete only
    // the removed module's rows.
    for (const wxString& k : {key, otherKey}) {
        wxSQLite3Statement insert =
            db.PrepareStatement("INSERT INTO variables (module, name, value) VALUES (?, ?, ?);");
        insert.Bind(1, k);
        insert.Bind(2, wxString("hotkey_pauseplay"));
        insert.Bind(3, wxString("65,1,0,0"));
        insert.ExecuteUpdate();
    }
    ASSERT_EQ(CountRows(key), 1);

    // Removal runs straight from the menu id; no question is asked, as the message box count at
    // the end confirms.
    ASSERT_TRUE(Choose(removeId));
    // Written at once, before any save and before the module is gone.
    EXPECT_EQ(CountRows(key), 0);
    EXPECT_EQ(CountRows(otherKey), 1);
    // The pane is detached from the dock manager at once, before the deferred destruction runs.
    EXPECT_FALSE(frame->dockManager.GetPane(player).IsOk());

    // Pending events finish the removal: the module and both of its menu entries go.
    ProcessEvents();
    EXPECT_TRUE(ModulesOf("pplayer").empty());
    EXPECT_EQ(frame->displayMenu->FindItem(displayId), nullptr);
    EXPECT_EQ(frame->removeModuleMenu->FindItem(removeId), nullptr);
    // Only the fader's Remove entry is left.
    EXPECT_EQ(frame->removeModuleMenu->GetMenuItemCount(), 1u);
    EXPECT_EQ(ModulesOf("fader").size(), 1u);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(FrameTest, TitleNamesTheShowdeckOrSaysThereIsNone)
{
    MakeFrame(false);
    // No load has happened yet to set the title, so it is refreshed here by hand.
    frame->UpdateTitle();
    EXPECT_EQ(S(frame->GetTitle()), "Veltamo | no showdeck file loaded");

    showdeck = CreateShowdeckFile(NewShowdeckPath());
    ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    EXPECT_EQ(S(frame->GetTitle()), "Veltamo | " + S(wxFileName(showdeck).GetFullName()));

    frame->closeShowdeck();
    // A failed load after a close puts back the no-showdeck title and leaves the module entries
    // disabled.
    EXPECT_FALSE(frame->LoadShowdeck(wxGetHomeDir() + "/missing.showdeck"));
    EXPECT_EQ(S(frame->GetTitle()), "Veltamo | no showdeck file loaded");
    EXPECT_FALSE(frame->showdeckLoaded);
    EXPECT_FALSE(frame->addModuleItem->IsEnabled());
}

TEST_F(FrameTest, AnsweringNoToTheQuitQuestionWritesNothing)
{
    MakeFrame(true);
    frame->ShowFrame();
    ProcessEvents();
    // Exactly one No is queued for the close question.
    Scripted().messageBoxAnswers.push_back(wxNO);
    // Close(false) lets the handler veto the close, which the No answer does.
    frame->Close(false);
    ProcessEvents();

    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    const RecordedInteraction& asked = Scripted().calls.back();
    EXPECT_EQ(S(asked.message), "Do you really want to quit application?");
    EXPECT_EQ(S(asked.caption), "Really?");
    // Only the Yes/No and question-icon bits are checked; any other style bits may differ.
    EXPECT_EQ(asked.style & (wxYES_NO | wxICON_QUESTION), wxYES_NO | wxICON_QUESTION);

    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(frame->showdeckLoaded);
    EXPECT_EQ(frame->oscFeedbackTimer.IsRunning(), wxGetApp().oscEnabled);
    EXPECT_TRUE(wxGetApp().database.IsOpen());
    wxConfigBase* config = Config();
    // SetUp started a fresh config file; a refused quit writes no entries or groups to it.
    EXPECT_EQ(config->GetNumberOfEntries(true), 0u);
    EXPECT_EQ(config->GetNumberOfGroups(true), 0u);
}

TEST_F(FrameTest, ViewAndHelpCommands)
{
    MakeFrame(false);
    frame->ShowFrame();
    ProcessEvents();

    // Fullscreen follows the entry's tick both ways.
    ASSERT_TRUE(Choose(frame->idFullscreen));
    EXPECT_TRUE(frame->IsFullScreen());
    EXPECT_TRUE(frame->displayMenu->IsChecked(frame->idFullscreen));
    ASSERT_TRUE(Choose(frame->idFullscreen));
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_FALSE(frame->displayMenu->IsChecked(frame->idFullscreen));

    ASSERT_TRUE(Choose(wxID_ABOUT));
    ASSERT_EQ(Scripted().Count("AboutBox"), 1u);
    EXPECT_EQ(S(Scripted().calls.back().caption), "Veltamo");

    // The log viewer runs modally; the scripted answer records its message, "Log file viewer", for
    // the check below.
    ASSERT_TRUE(Choose(frame->idShowLog));
    ASSERT_EQ(Scripted().Count("ShowModal"), 1u);
    EXPECT_EQ(S(Scripted().calls.back().message), "Log file viewer");
    ProcessEvents();
    // No dialog is left among the top-level windows once the pending events are processed.
    for (wxWindow* window : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<wxDialog*>(window), nullptr);

    // Without a showdeck the module commands do nothing, even when they arrive.
    wxCommandEvent add(wxEVT_MENU, frame->idAddListPlayer);
    // The event goes straight to the frame's handler, bypassing the menu entry that is disabled
    // without a showdeck, so the check is on the handler itself.
    frame->GetEventHandler()->ProcessEvent(add);
    EXPECT_TRUE(ModulesOf(wxEmptyString).empty());

    // Exit asks the quit question.
    Scripted().messageBoxAnswers.push_back(wxNO);
    ASSERT_TRUE(Choose(wxID_EXIT));
    EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
    // The weak reference is still set: answering No kept the frame alive.
    EXPECT_TRUE(frame);
}

TEST_F(FrameTest, InformationBarMessages)
{
    MakeFrame(false);
    frame->ShowFrame();
    // The bar needs time to show itself, hence the wait after each change.
    frame->ShowInfoMessage("A track could not be opened.");
    ProcessEventsFor(300);
    EXPECT_TRUE(frame->infoBar->IsShown());
    // An empty text leaves an open bar open.
    frame->ShowInfoMessage(wxEmptyString);
    ProcessEventsFor(300);
    EXPECT_TRUE(frame->infoBar->IsShown());
    // Once dismissed, a later empty message does not bring the bar back.
    frame->infoBar->Dismiss();
    ProcessEventsFor(300);
    frame->ShowInfoMessage(wxEmptyString);
    ProcessEventsFor(300);
    EXPECT_FALSE(frame->infoBar->IsShown());
}

TEST_F(FrameTest, OpenAndCreateShowdeckCommands)
{
    MakeFrame(true);
    const wxString first = showdeck;

    // Creating over the open file is refused and changes nothing.
    Scripted().fileAnswers.push_back(first);
    ASSERT_TRUE(Choose(frame->idNewShowdeck));
    // Choosing the open file is answered with one "Not allowed!" box, and the loaded show stays as
    // it was.
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(S(Scripted().calls.back().caption), "Not allowed!");
    EXPECT_EQ(S(wxGetApp().showdeckPath), S(first));
    EXPECT_TRUE(frame->showdeckLoaded);

    // A new file gets its extension and becomes the open showdeck.
    const wxString second = NewShowdeckPath();
    Scripted().fileAnswers.push_back(second);
    ASSERT_TRUE(Choose(frame->idNewShowdeck));
    // The name chosen in the dialog gets ".showdeck" appended, and that path becomes the loaded
    // show and appears in the title.
    EXPECT_EQ(S(wxGetApp().showdeckPath), S(second + ".showdeck"));
    EXPECT_TRUE(frame->showdeckLoaded);
    EXPECT_EQ(S(frame->GetTitle()), "Veltamo | " + S(wxFileName(second).GetName()) + ".showdeck");

    // Open takes the chosen file; a cancelled dialog does nothing.
    Scripted().fileAnswers.push_back(wxEmptyString);
    // An empty answer stands for a cancelled file dialog: the path stays on the second file.
    ASSERT_TRUE(Choose(frame->idOpenShowdeck));
    EXPECT_EQ(S(wxGetApp().showdeckPath), S(second + ".showdeck"));
    Scripted().fileAnswers.push_back(first);
    ASSERT_TRUE(Choose(frame->idOpenShowdeck));
    EXPECT_EQ(S(wxGetApp().showdeckPath), S(first));
    EXPECT_TRUE(frame->showdeckLoaded);
    // One mixer and one collector, not one per showdeck opened.
    EXPECT_EQ(ModulesOf("mixer").size(), 1u);
    EXPECT_EQ(ModulesOf("metacollector").size(), 1u);
}

// A showdeck that cannot be loaded leaves no showdeck open and says why.
TEST_F(FrameTest, LoadFailuresLeaveNoShowdeck)
{
    struct Case
    {
        const char* name;
        std::function<wxString()> make; // returns the path to load
        // A pattern for wxString::Matches, in which * stands for the path or the part of the
        // message that varies.
        std::string error;
    };
    // A fresh showdeck with one statement run on it.
    auto editedShowdeck = [](const char* sql) {
        // A closure, so each file is created only when its case runs, after SetUp has given it a
        // fresh config.
        return [sql] {
            const wxString path = CreateShowdeckFile(NewShowdeckPath());
            wxSQLite3Database db;
            db.Open(path);
            db.ExecuteUpdate(sql);
            db.Close();
            return path;
        };
    };
    const std::vector<Case> cases = {
        {"missing file", [] { return wxGetHomeDir() + "/nothere.showdeck"; }, "File * not found."},
        {"newer schema", editedShowdeck("UPDATE variables SET value='18' WHERE name='db_version';"),
         "File '*' is not compatible with your program version!"},
        {"variables without a version row", editedShowdeck("DELETE FROM variables WHERE name='db_version';"),
         "Unknown error with loading showdeck file!\n* possibly damaged."},
        {"not a database",
         [] {
             // A plain file with the showdeck extension, holding 4096 bytes of 'x', so SQLite
             // cannot open it as a database.
             const wxString path = NewShowdeckPath() + ".showdeck";
             wxFile file(path, wxFile::write);
             file.Write(wxString(std::string(4096, 'x')));
             return path;
         },
         "Unknown error with loading showdeck file!\n* possibly damaged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture: TearDown drops the previous case's frame and config, and
        // SetUp makes a new config file; gtest still runs TearDown once after the test.
        TearDown();
        SetUp();
        MakeFrame(false);
        const wxString path = c.make();
        // The size is taken again after the failed load, which must leave the file as it was; for
        // the missing file both readings agree, since neither can find the file.
        wxULongLong sizeBefore = wxFileName::GetSize(path);

        EXPECT_FALSE(frame->LoadShowdeck(path));
        EXPECT_FALSE(frame->showdeckLoaded);
        EXPECT_FALSE(wxGetApp().database.IsOpen());
        EXPECT_TRUE(wxGetApp().showdeckPath.empty());
        EXPECT_FALSE(frame->addModuleItem->IsEnabled());
        EXPECT_EQ(S(frame->GetTitle()), "Veltamo | no showdeck file loaded");
        EXPECT_EQ(wxFileName::GetSize(path), sizeBefore);

        // The error reaches the scripted log only once pending events run.
        ProcessEvents();
        ASSERT_GE(Scripted().Count("LogMessage") + Scripted().Count("LogMessages"), 1u);
        const RecordedInteraction& shown = Scripted().calls.back();
        // A message may arrive alone or as the last entry of a batch; the newest recorded call
        // supplies the text.
        const wxString text = shown.kind == "LogMessage" ? shown.message : shown.messages.Last();
        EXPECT_TRUE(text.Matches(wxString::FromUTF8(c.error.c_str()))) << S(text);
    }
}

} // namespace
