// The jingle button's context menu, its move to another group and the drop
// of files, on buttons in the pages of a real group notebook.
#include "button_menu_fixture.h"

#include <wx/filename.h>
#include <wx/weakref.h>

#include <cmath>

#include "LogCapture.h"
#include "modules/buttons/ButtonRows.h"
#include "modules/buttons/samplerEditorDialog.h"

using namespace buttonmenutest;

namespace {

TEST_F(ButtonMenu, ItemsFollowTheLoadedFileAndTheRecord)
{
    samplerPanelButtons* page = Group("A");
    ButtonData scratch = Loaded();
    scratch.triggermode = Scratch;
    scratch.shouldstopothers = true;
    scratch.canbestopped = false;
    ButtonData missing = Loaded();
    missing.path = fixtures::dir() + "/missing.wav";

    struct Case
    {
        const char* name;
        ButtonData record;
        std::vector<std::string> items;
        std::vector<std::string> modes;
    };
    const std::vector<std::string> withoutFile = {
        "Select file ...", "-", "Move button to group>", "Delete button ...", "-", "Copy layout from>",
        "Reset layout to groups default", "-", "Edit ..."};
    const Case cases[] = {
        {"no file", Empty("nothing"), withoutFile, {}},
        {"file missing", missing, withoutFile, {}},
        {"normal",
         Loaded(),
         {"Select file ...", "-", "Trigger mode>", "Stop other sounds on play", "Prevent stopping by other sounds", "-",
          "Apply auto gain", "Reset gain", "-", "Move button to group>", "Delete button ...", "-",
          "Copy layout from>", "Reset layout to groups default", "-", "Edit ..."},
         {"[x] Normal (play/stop)", "Scratch (play/play from start)", "Punch (play while pressed)"}},
        {"scratch, stops others, cannot be stopped",
         scratch,
         {"Select file ...", "-", "Trigger mode>", "[x] Stop other sounds on play",
          "[x] Prevent stopping by other sounds", "-", "Apply auto gain", "Reset gain", "-", "Move button to group>",
          "Delete button ...", "-", "Copy layout from>", "Reset layout to groups default", "-", "Edit ..."},
         {"Normal (play/stop)", "[x] Scratch (play/play from start)", "Punch (play while pressed)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vltButtonController* button = Add(page, c.record);
        button->BuildContextMenu();
        EXPECT_EQ(Items(&button->GetContextMenu()), c.items);
        EXPECT_EQ(Items(button->GetTriggerModeMenu()), c.modes);
        // A right click anywhere on the button builds it again with the
        // same items once: there is no child window to take the click.
        EXPECT_TRUE(button->GetChildren().empty());
        std::vector<std::string> shown;
        RightClick(button, [&](vltButtonController& b, wxMenu& menu) {
            EXPECT_EQ(&b, button);
            shown = Items(&menu);
            return wxNOT_FOUND;
        });
        EXPECT_EQ(shown, c.items);
    }
}

TEST_F(ButtonMenu, SubmenusListTheGroupsAndTheButtonsOfThePage)
{
    samplerPanelButtons* only = Group("Only");
    vltButtonController* alone = Add(only, Loaded("alone"));
    alone->BuildContextMenu();
    EXPECT_EQ(Items(alone->GetMoveMenu()), (std::vector<std::string>{"Only (off)"}));
    EXPECT_EQ(Items(alone->GetCopyLayoutMenu()), (std::vector<std::string>{"alone (off)"}));

    Group("Second");
    samplerPanelButtons* third = Group("Third");
    Add(third, Empty(""));
    vltButtonController* middle = Add(third, Loaded("middle"));
    Add(third, Empty("last"));
    middle->BuildContextMenu();
    EXPECT_EQ(Items(middle->GetMoveMenu()), (std::vector<std::string>{"Only", "Second", "Third (off)"}));
    EXPECT_EQ(Items(middle->GetCopyLayoutMenu()), (std::vector<std::string>{"empty", "middle (off)", "last"}));
}

TEST_F(ButtonMenu, ModeAndFlagItemsApplyTheRecordAgain)
{
    struct Case
    {
        const char* item;
        int mode;
        bool stopsOthers;
        bool canBeStopped;
    };
    // The mode already chosen is applied again all the same.
    const Case cases[] = {
        {"Normal (play/stop)", Normal, false, true},
        {"Scratch (play/play from start)", Scratch, false, true},
        {"Punch (play while pressed)", Punch, false, true},
        {"Stop other sounds on play", Normal, true, true},
        {"Prevent stopping by other sounds", Normal, false, false},
    };
    samplerPanelButtons* page = Group("A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        vltButtonController* button = Add(page, Loaded());
        // Changed behind the button's back: only a new SetData shows it.
        button->data.comment = "applied again";
        Choose(button, c.item);
        EXPECT_EQ(button->data.triggermode, c.mode);
        EXPECT_EQ(button->data.shouldstopothers, c.stopsOthers);
        EXPECT_EQ(button->data.canbestopped, c.canBeStopped);
        EXPECT_EQ(button->player->canBeStopped, c.canBeStopped);
        EXPECT_EQ(S(button->GetToolTipText()), "jingle\n--\napplied again");
        EXPECT_EQ(RegisteredHotkeys(button), 1u);
        EXPECT_EQ(RegisteredTriggers(button), 1u);
        EXPECT_TRUE(button->IsLoaded());
    }
}

TEST_F(ButtonMenu, GainItems)
{
    samplerPanelButtons* page = Group("A");
    ButtonData record = Loaded();
    record.gain = 0.5f;
    vltButtonController* button = Add(page, record);
    ASSERT_FLOAT_EQ(button->player->GetGain(), 0.5f);
    Choose(button, "Reset gain");
    EXPECT_FLOAT_EQ(button->data.gain, 1.0f);
    EXPECT_FLOAT_EQ(button->player->GetGain(), 1.0f);

    // The analysis sets the player's gain; the record reads it when asked.
    Choose(button, "Apply auto gain");
    ASSERT_TRUE(RunUntil([&] { return std::fabs(button->player->GetGain() - 1.0f) > 0.01f; }));
    const float found = button->player->GetGain();
    EXPECT_TRUE(std::isfinite(found));
    EXPECT_FLOAT_EQ(button->data.gain, 1.0f);
    EXPECT_FLOAT_EQ(button->GetDataWithGain().gain, found);
}

TEST_F(ButtonMenu, DeleteAsksAndDestroysTheButtonOnlyAfterItsHandler)
{
    samplerPanelButtons* page = Group("A");
    vltButtonController* first = Add(page, Loaded("first"));
    vltButtonController* doomed = Add(page, Loaded("doomed"));
    wxWeakRef<vltButtonController> alive(doomed);
    doomed->Play();
    out.Pull(100);

    Scripted().messageBoxAnswers = {wxNO};
    Choose(doomed, "Delete button ...");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Delete jingle ...: Do you really want to delete the jingle button?"}));
    ProcessEvents();
    ASSERT_TRUE(alive);
    EXPECT_EQ(page->GetCellCount(), 2u);

    Scripted().messageBoxAnswers = {wxYES};
    RightClick(doomed, [&](vltButtonController& button, wxMenu& menu) {
        ScriptedInteraction::ChooseItem(button, menu.FindItem("Delete button ..."));
        // Still there while the menu and the toolkit around it run.
        EXPECT_TRUE(alive);
        ProcessEvents();
        EXPECT_TRUE(alive);
        return wxNOT_FOUND;
    });
    ASSERT_TRUE(alive);
    EXPECT_EQ(page->GetCellCount(), 2u);
    ProcessEvents();
    EXPECT_FALSE(alive);
    EXPECT_EQ(page->GetButtons(), (std::vector<vltButtonController*>{first}));
    EXPECT_EQ(RegisteredHotkeys(doomed), 0u);
    EXPECT_EQ(RegisteredTriggers(doomed), 0u);
    EXPECT_EQ(RegisteredHotkeys(first), 1u);
    // The one left still plays and keeps its registrations.
    first->Play();
    EXPECT_GT(Peak(out.Pull(200)), 0.1f);

    // A group closed before the deferred destruction runs takes the button
    // with it; nothing runs for it afterwards.
    vltButtonController* late = Add(page, Loaded("late"));
    Scripted().messageBoxAnswers = {wxYES};
    Choose(late, "Delete button ...");
    notebook->DeletePage(size_t(notebook->GetPageIndex(page)));
    ProcessEvents();
    EXPECT_EQ(notebook->GetPageCount(), 0u);
}

TEST_F(ButtonMenu, MoveToAnotherGroupAlsoWhenItIsFull)
{
    struct Case
    {
        const char* name;
        int rows, cols, buttons;  // the target group
        int rowsAfter;
    };
    const Case cases[] = {
        {"automatic rows", 0, 2, 1, 0},
        {"fixed rows with room", 2, 2, 3, 2},
        {"full", 1, 2, 2, 0},
        {"full single cell", 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (notebook->GetPageCount() > 0) notebook->DeletePage(0);
        samplerPanelButtons* from = Group("From");
        samplerPanelButtons* to = Group("To", c.rows, c.cols);
        to->customlayout = true;
        to->layout.color = wxColour(1, 2, 3);
        std::vector<vltButtonController*> there;
        for (int i = 0; i < c.buttons; ++i) there.push_back(Add(to, Empty("there")));
        vltButtonController* stays = Add(from, Loaded("stays"));
        vltButtonController* moved = Add(from, Loaded("moved"));
        notebook->SetSelection(0);

        ChooseAt(moved, &vltButtonController::GetMoveMenu, 1);
        ProcessEvents();
        EXPECT_EQ(moved->GetParent(), to);
        EXPECT_EQ(from->GetButtons(), (std::vector<vltButtonController*>{stays}));
        there.push_back(moved);
        EXPECT_EQ(to->GetButtons(), there);
        EXPECT_EQ(to->grid->GetRows(), c.rowsAfter);
        EXPECT_EQ(notebook->GetSelection(), 1);
        EXPECT_TRUE(moved->IsShown());
        // It shows its new group's layout and still plays with its hotkey.
        EXPECT_EQ(moved->GetBackgroundColour(), wxColour(1, 2, 3));
        EXPECT_EQ(RegisteredHotkeys(moved), 1u);
        moved->Play();
        EXPECT_GT(Peak(out.Pull(200)), 0.1f);
        moved->Stop(0);
        out.Pull(50);
        // At rest a blink gives it the colour its new group has now.
        to->layout.color = wxColour(4, 5, 6);
        to->Blink();
        EXPECT_EQ(moved->GetBackgroundColour(), wxColour(4, 5, 6));

        // Its own group is disabled in its menu now.
        moved->BuildContextMenu();
        EXPECT_EQ(Items(moved->GetMoveMenu()), (std::vector<std::string>{"From", "To (off)"}));
    }
}

TEST_F(ButtonMenu, CopyAndResetLayout)
{
    samplerPanelButtons* page = Group("A");
    page->customlayout = true;
    page->layout.color = wxColour(10, 20, 30);
    ButtonData styled = Loaded("styled");
    styled.customlayout = true;
    styled.color = wxColour(200, 100, 50);
    styled.colorlabel = wxColour(1, 1, 1);
    styled.font = wxFont(wxFontInfo(17).Family(wxFONTFAMILY_TELETYPE).Bold());
    Add(page, styled);
    Add(page, Loaded("plain"));
    vltButtonController* target = Add(page, Loaded("target"));

    // A source without its own layout is refused and nothing changes.
    ChooseAt(target, &vltButtonController::GetCopyLayoutMenu, 1);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Message: Choosen source \"plain\" has no custom layout.\nSo we cannot copy it."}));
    EXPECT_FALSE(target->data.customlayout);
    EXPECT_EQ(target->GetBackgroundColour(), wxColour(10, 20, 30));

    ChooseAt(target, &vltButtonController::GetCopyLayoutMenu, 0);
    EXPECT_TRUE(target->data.customlayout);
    EXPECT_EQ(target->data.color, wxColour(200, 100, 50));
    EXPECT_EQ(target->data.colorlabel, wxColour(1, 1, 1));
    EXPECT_EQ(target->data.font, styled.font);
    EXPECT_EQ(target->GetBackgroundColour(), wxColour(200, 100, 50));

    Choose(target, "Reset layout to groups default");
    EXPECT_FALSE(target->data.customlayout);
    EXPECT_EQ(target->GetBackgroundColour(), wxColour(10, 20, 30));
}

TEST_F(ButtonMenu, EditorGetsTheLiveGainAndItsResultOnlyOnOk)
{
    samplerPanelButtons* page = Group("A");
    vltButtonController* button = Add(page, Loaded("edited"));
    button->player->SetGain(0.25f);

    ButtonData given;
    wxWindow* parent = nullptr;
    auto answer = [&](int result) {
        return [&, result](wxDialog& dialog) {
            auto& editor = dynamic_cast<samplerEditorDialog&>(dialog);
            given = editor.data;
            parent = dialog.GetParent();
            return result;
        };
    };
    Scripted().modalAnswers = {answer(wxID_CANCEL)};
    button->data.comment = "not applied";
    Choose(button, "Edit ...");
    EXPECT_FLOAT_EQ(given.gain, 0.25f);
    EXPECT_EQ(parent, notebook);
    EXPECT_EQ(S(button->GetToolTipText()), "edited\n--\n");

    Scripted().modalAnswers = {answer(wxID_OK)};
    Choose(button, "Edit ...");
    EXPECT_EQ(S(given.description), "edited");
    // OK applies the editor's record: the gain it was given stays.
    EXPECT_FLOAT_EQ(button->data.gain, 0.25f);
    EXPECT_FLOAT_EQ(button->player->GetGain(), 0.25f);
    EXPECT_EQ(S(button->GetToolTipText()), "edited\n--\nnot applied");
}

TEST_F(ButtonMenu, SelectFileTakesTheChosenFileOrAppliesTheRecordAgain)
{
    samplerPanelButtons* page = Group("A");
    ButtonData record = Loaded("kept");
    record.fadeout = 1234;
    vltButtonController* button = Add(page, record);

    button->data.comment = "again";
    Choose(button, "Select file ...");  // cancelled
    EXPECT_EQ(Scripted().Count("FileSelector"), 1u);
    EXPECT_EQ(S(button->data.path), tone);
    EXPECT_EQ(S(button->GetToolTipText()), "kept\n--\nagain");

    Scripted().fileAnswers = {wxString::FromUTF8(other)};
    Choose(button, "Select file ...");
    EXPECT_EQ(S(button->data.path), other);
    EXPECT_EQ(S(button->data.description), S(wxFileName(other).GetFullName()));
    EXPECT_EQ(button->data.fadeout, 1234);
    EXPECT_EQ(RegisteredHotkeys(button), 1u);
    EXPECT_TRUE(button->IsLoaded());
}

TEST_F(ButtonMenu, DroppedFiles)
{
    const wxString missing = fixtures::dir() + "/dropped_missing.wav";
    const wxString folder = fixtures::dir();
    const wxString second = wxString::FromUTF8(other);
    const wxString first = wxString::FromUTF8(tone);
    struct Case
    {
        const char* name;
        bool loaded;
        wxArrayString files;
        std::vector<int> answers;
        std::string pathAfter;  // "" the button's record stays
        std::vector<std::string> boxes;
    };
    auto list = [](std::initializer_list<wxString> paths) {
        wxArrayString files;
        for (const wxString& p : paths) files.Add(p);
        return files;
    };
    const std::string refused = "Message: Only an existing file can be dropped on a button:\n";
    const std::string question =
        "Really?: Panel is not empty. Do you really want to load the new file you dropped here?";
    const std::string many =
        "Message: Cannot add more than one file to this panel. Using the first file in selection.";
    const Case cases[] = {
        {"one file on an empty button", false, list({second}), {}, other, {}},
        {"three files on an empty button", false, list({second, first, first}), {}, other, {many}},
        {"loaded, answered no", true, list({second}), {wxNO}, "", {question}},
        {"loaded, answered yes", true, list({second}), {wxYES}, other, {question}},
        {"loaded, two files, yes", true, list({second, first}), {wxYES}, other, {question, many}},
        // Checked before the question: nothing is asked for what cannot load.
        {"a folder", true, list({folder}), {}, "", {refused + S(folder)}},
        {"a missing file", true, list({missing}), {}, "", {refused + S(missing)}},
        {"a missing file first", false, list({missing, second}), {}, "", {refused + S(missing)}},
        {"nothing", true, wxArrayString(), {}, "", {}},
    };
    samplerPanelButtons* page = Group("A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData before = c.loaded ? Loaded("before") : Empty("before");
        before.fadeout = 4321;
        before.customlayout = true;
        vltButtonController* button = Add(page, before);
        ASSERT_EQ(button->IsLoaded(), c.loaded);
        auto* target = dynamic_cast<vltButtonControllerDropTarget*>(button->GetDropTarget());
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->OnDragOver(1, 1, wxDragCopy), wxDragLink);
        EXPECT_EQ(target->OnDragOver(1, 1, wxDragNone), wxDragLink);

        Scripted().Reset();
        Scripted().messageBoxAnswers.assign(c.answers.begin(), c.answers.end());
        // The drop is taken at once; its boxes and the new record follow
        // once the toolkit's drop handling has returned.
        EXPECT_EQ(target->OnDropFiles(1, 1, c.files), !c.files.empty());
        EXPECT_TRUE(Boxes().empty());
        ProcessEventsFor(50);
        EXPECT_EQ(Boxes(), c.boxes);
        if (c.pathAfter.empty()) {
            EXPECT_EQ(S(button->data.description), "before");
            EXPECT_EQ(button->data.fadeout, 4321);
            EXPECT_EQ(button->IsLoaded(), c.loaded);
            EXPECT_EQ(RegisteredHotkeys(button), c.loaded ? 1u : 0u);
        } else {
            // The whole record is new: defaults with the file's name.
            const ButtonData defaults;
            EXPECT_EQ(S(button->data.path), c.pathAfter);
            EXPECT_EQ(S(button->data.description), S(wxFileName(c.pathAfter).GetFullName()));
            EXPECT_EQ(button->data.fadeout, defaults.fadeout);
            EXPECT_FALSE(button->data.customlayout);
            EXPECT_TRUE(button->data.hotkey.empty());
            EXPECT_EQ(RegisteredHotkeys(button), 0u);
            EXPECT_EQ(RegisteredTriggers(button), 0u);
            EXPECT_TRUE(button->IsLoaded());
        }
    }
}

}  // namespace

// A new file on a button plays whole: the points of the file before belong
// to that file, and a record for the new file waits for it while the old
// one still sounds.
TEST_F(ButtonMenu, ANewFilePlaysWholeAndItsRecordWaitsForIt)
{
    // Bytes of one second of the decoded tones (float stereo at 44.1 kHz).
    constexpr int64_t kSecond = 44100 * 2 * 4;
    // The short file before, the long one after.
    const wxString shortFile = wxString::FromUTF8(other);
    const wxString longFile = wxString::FromUTF8(tone);
    enum How { SelectAfterEditorOk, SelectWithStartPoint, DropOnPlaying };
    struct Case
    {
        const char* name;
        How how;
    };
    const Case cases[] = {
        {"Select file after the editor's OK", SelectAfterEditorOk},
        {"Select file with a start point set", SelectWithStartPoint},
        {"a drop on a playing button", DropOnPlaying},
    };
    samplerPanelButtons* page = Group("A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record = Loaded("before");
        record.path = shortFile;
        record.hotkey.clear();
        record.midi_trigger.clear();
        record.gain = 0.5f;
        record.tempo = 20.0f;
        // A loop would hide where the file ends.
        record.loop = c.how == DropOnPlaying;
        record.canbestopped = false;
        if (c.how == SelectWithStartPoint) record.pointstart = 3 * kSecond / 2;
        vltButtonController* button = Add(page, record);
        ASSERT_TRUE(button->IsLoaded());
        Scripted().Reset();

        if (c.how == SelectAfterEditorOk) {
            Scripted().modalAnswers = {[](wxDialog&) { return int(wxID_OK); }};
            Choose(button, "Edit ...");
            // The file's own end is "to the end", whoever hands it back.
            EXPECT_EQ(button->data.pointend, 0);
        }
        if (c.how == DropOnPlaying) {
            ASSERT_TRUE(button->Play());
            Scripted().messageBoxAnswers = {wxYES};
            wxArrayString files;
            files.Add(longFile);
            auto* target = dynamic_cast<vltButtonControllerDropTarget*>(button->GetDropTarget());
            ASSERT_TRUE(target->OnDropFiles(1, 1, files));
            ASSERT_TRUE(RunUntil([&] { return button->data.path == longFile; }));
            // The old file goes on as it was set while it sounds.
            ASSERT_TRUE(button->player->IsPlaying());
            EXPECT_FLOAT_EQ(button->player->GetGain(), 0.5f);
            EXPECT_FLOAT_EQ(button->player->GetTempo(), 20.0f);
            EXPECT_TRUE(button->player->GetLoop());
            EXPECT_FALSE(button->player->canBeStopped);
            button->Stop(0);
            ASSERT_TRUE(RunUntil([&] { return !button->player->IsQueued(); }));
            // Now the new record holds.
            EXPECT_FLOAT_EQ(button->player->GetGain(), 1.0f);
            EXPECT_FLOAT_EQ(button->player->GetTempo(), 0.0f);
            EXPECT_FALSE(button->player->GetLoop());
            EXPECT_TRUE(button->player->canBeStopped);
        } else {
            Scripted().fileAnswers = {longFile};
            Choose(button, "Select file ...");
        }
        ASSERT_EQ(button->data.path, longFile);
        EXPECT_EQ(button->data.pointstart, 0);
        EXPECT_EQ(button->data.pointend, 0);
        ASSERT_EQ(S(button->player->GetPath()), S(longFile));
        EXPECT_EQ(button->player->GetStartPosition(), 0u);
        EXPECT_EQ(button->player->GetEndPosition(), button->player->GetPosition().second);

        // What sounds: the new file still plays well past the old one's end.
        out.Pull(100);
        ASSERT_TRUE(button->Play());
        const std::vector<float> heard = out.Pull(3000);
        const size_t perSecond = size_t(outputVirtual::kRate) * 2;
        EXPECT_GT(Peak(heard, perSecond * 5 / 2, perSecond * 29 / 10), 0.1f);
        button->Stop(0);
        button->Destroy();
        ProcessEvents();
    }
}

// A file dropped on a playing button waits for the old one to stop; every
// reading of the record meanwhile (a menu change, the editor, a save) gives
// the new file's settings, not the gain the old file plays at: the new file
// plays at its own gain, and its own gain is stored.
TEST_F(ButtonMenu, ADroppedFileKeepsItsOwnGainWhileTheOldOneSounds)
{
    enum Reading { TriggerMode, StopOthers, EditorOk, Save };
    struct Case
    {
        const char* name;
        Reading reading;
    };
    const Case cases[] = {
        {"the trigger mode changed", TriggerMode},
        {"stop others switched", StopOthers},
        {"the editor left with OK", EditorOk},
        {"the show saved", Save},
    };
    const wxString newFile = wxString::FromUTF8(other);
    samplerPanelButtons* page = Group("A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record = Loaded("old");
        record.hotkey.clear();
        record.midi_trigger.clear();
        record.gain = 0.3f;
        vltButtonController* button = Add(page, record);
        ASSERT_TRUE(button->Play());
        DropWithYes(button, newFile);
        ASSERT_TRUE(button->player->IsQueued());
        EXPECT_FLOAT_EQ(button->data.gain, 1.0f);

        switch (c.reading) {
        case TriggerMode:
            ChooseAt(button, &vltButtonController::GetTriggerModeMenu, 1);
            EXPECT_EQ(button->data.triggermode, Scratch);
            break;
        case StopOthers:
            Choose(button, "Stop other sounds on play");
            EXPECT_TRUE(button->data.shouldstopothers);
            break;
        case EditorOk:
            Scripted().modalAnswers = {[](wxDialog&) { return int(wxID_OK); }};
            Choose(button, "Edit ...");
            break;
        case Save:
            ASSERT_TRUE(notebook->SaveSampleSet(false));
            break;
        }
        // The old file still sounds as it was set.
        ASSERT_TRUE(button->player->IsQueued());
        EXPECT_FLOAT_EQ(button->player->GetGain(), 0.3f);
        EXPECT_FLOAT_EQ(button->data.gain, 1.0f);

        button->Stop(0);
        ASSERT_TRUE(RunUntil([&] { return !button->player->IsQueued(); }));
        ASSERT_EQ(S(button->player->GetPath()), S(newFile));
        EXPECT_FLOAT_EQ(button->player->GetGain(), 1.0f);
        EXPECT_FLOAT_EQ(button->GetDataWithGain().gain, 1.0f);
        ASSERT_TRUE(notebook->SaveSampleSet(false));
        const ButtonSet stored = ReadButtonSet(wxGetApp().database, "jplayer_menu_test", wxGetApp().showdeckPath);
        ASSERT_EQ(stored.buttons.size(), 1u);
        EXPECT_EQ(S(wxFileName(stored.buttons[0].data.path).GetFullName()), S(wxFileName(newFile).GetFullName()));
        EXPECT_FLOAT_EQ(stored.buttons[0].data.gain, 1.0f);
        button->Destroy();
        ProcessEvents();
    }
}

// The button a new show's empty player makes greets whoever presses it; once
// it is given a file, by Select file or a drop, it plays without the
// greeting, and any other action line it holds stays.
TEST_F(ButtonMenu, AButtonGivenAFileNoLongerGreets)
{
    enum How { Select, Drop };
    struct Case
    {
        const char* name;
        How how;
        wxString otherLine;  // kept below the greeting
        wxString actionsAfter;
    };
    const wxString greeting = "1;0;0;UserMessage;Hello user! Thanks for pushing the button! :)";
    const wxString kept = "0;0;1;HttpRequest;http://127.0.0.1:9/end";
    const Case cases[] = {
        {"Select file", Select, "", ""},
        {"Select file, another line kept", Select, kept, kept},
        {"a drop", Drop, "", ""},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A player whose show holds no buttons makes the greeting one.
        auto* empty = new samplerNotebook(frame->modulePanel, out.output,
                                          wxString::Format("jplayer_greeting%d", ++made));
        ASSERT_EQ(empty->GetPageCount(), 1u);
        ASSERT_EQ(empty->GetGroupPage(0)->GetButtons().size(), 1u);
        vltButtonController* button = empty->GetGroupPage(0)->GetButtons()[0];
        ASSERT_EQ(S(button->data.actions), S(greeting));
        if (!c.otherLine.empty()) {
            ButtonData record = button->data;
            record.actions += "\n" + c.otherLine;
            button->SetData(record);
            ASSERT_EQ(S(button->data.actions), S(greeting + "\n" + c.otherLine));
        }
        Scripted().Reset();
        if (c.how == Select) {
            Scripted().fileAnswers = {wxString::FromUTF8(ButtonMenu::other)};
            Choose(button, "Select file ...");
        } else {
            wxArrayString files;
            files.Add(wxString::FromUTF8(ButtonMenu::other));
            auto* target = dynamic_cast<vltButtonControllerDropTarget*>(button->GetDropTarget());
            ASSERT_TRUE(target->OnDropFiles(1, 1, files));
            ProcessEvents();
        }
        ASSERT_TRUE(button->IsLoaded());
        EXPECT_EQ(S(button->data.actions), S(c.actionsAfter));
        // A press plays, and no box comes up.
        Scripted().Reset();
        button->OnPress(false);
        EXPECT_TRUE(button->player->IsPlaying());
        EXPECT_EQ(Boxes(), std::vector<std::string>());
        button->Stop(0);
        empty->Destroy();
        ProcessEvents();
    }
}

// A paused button whose settings change stays paused where it was: the next
// press goes on from there, not from the start point.
TEST_F(ButtonMenu, APausedButtonKeepsItsPlaceWhenItsSettingsChange)
{
    samplerPanelButtons* page = Group("A");
    ButtonData record = Loaded("paused");
    record.hotkey.clear();
    record.midi_trigger.clear();
    vltButtonController* button = Add(page, record);
    ASSERT_TRUE(button->Play());
    out.Pull(1000);
    button->Pause(0);
    ASSERT_FALSE(button->player->IsPlaying());
    const uint64_t pausedAt = button->player->GetPosition().first;
    ASSERT_GT(pausedAt, button->player->GetStartPosition());

    Choose(button, "Prevent stopping by other sounds");
    EXPECT_FALSE(button->data.canbestopped);
    EXPECT_FALSE(button->player->canBeStopped);
    EXPECT_EQ(S(button->GetStateArt()), "pause");
    EXPECT_EQ(button->player->GetPosition().first, pausedAt);

    // The press goes on from where it paused.
    button->OnPress(false);
    ASSERT_TRUE(button->player->IsPlaying());
    EXPECT_EQ(button->player->GetPosition().first, pausedAt);
    button->Stop(0);
}

// A file dropped on a playing button changes only what comes next: the
// playback that runs goes on by the whole record it started with, its trigger
// mode, fades and actions among them, until it ends; then the new file
// stands at its start and the next press plays it by the new record. A drop
// on a paused button shows the new file at rest. The old record's message at
// an end that came by itself is told in the log and the bar, not in a box.
TEST_F(ButtonMenu, ADropOnAPlayingButtonChangesOnlyWhatComesNext)
{
    enum How { ItEnds, Press, Release, ShiftPress, PausedBeforeTheDrop };
    struct Case
    {
        const char* name;
        How how;
        int mode;  // the old record's trigger mode
        std::vector<std::string> boxes;  // what the old record's actions show
        const char* told;  // what they tell without a box, or ""
        bool playsOn;  // right after the input, by the old record's mode
    };
    const Case cases[] = {
        {"it ends by itself", ItEnds, Normal, {}, "old end", false},
        {"a press, the old record's Scratch", Press, Scratch, {"Message: old stop"}, "", true},
        {"a press, the old record's fade-out", Press, Normal, {"Message: old stop"}, "", false},
        {"a release, the old record's Punch", Release, Punch, {}, "", false},
        {"a shift press, the old record's fade-out", ShiftPress, Normal, {"Message: old stop"}, "", false},
        {"a drop on a paused button", PausedBeforeTheDrop, Normal, {}, "", false},
    };
    const wxString newFile = wxString::FromUTF8(tone);
    samplerPanelButtons* page = Group("A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonData record = Loaded("old");
        record.path = wxString::FromUTF8(other);
        record.hotkey.clear();
        record.midi_trigger.clear();
        record.triggermode = c.mode;
        record.fadeout = 0;
        record.actions = "0;1;0;UserMessage;old stop\n0;0;1;UserMessage;old end";
        vltButtonController* button = Add(page, record);
        ASSERT_TRUE(button->Play());
        out.Pull(200);
        if (c.how == PausedBeforeTheDrop) {
            button->Pause(0);
            ASSERT_EQ(S(button->GetStateArt()), "pause");
        }

        DropWithYes(button, newFile);
        Scripted().Reset();
        LogCapture log;

        switch (c.how) {
        case ItEnds:
            // The old file's two seconds run out.
            out.PullFor(2300);
            break;
        case Press:
            button->OnPress(false);
            break;
        case Release: {
            wxMouseEvent up(wxEVT_LEFT_UP);
            up.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(up);
            break;
        }
        case ShiftPress:
            button->OnPress(true);
            break;
        case PausedBeforeTheDrop:
            break;
        }
        EXPECT_EQ(button->player->IsPlaying(), c.playsOn);
        // A fade of the new record's would still run.
        EXPECT_FALSE(button->player->IsStopping());
        EXPECT_FALSE(button->player->IsPausing());
        if (c.playsOn) {
            EXPECT_EQ(S(button->player->GetPath()), S(wxString::FromUTF8(other)));
            button->Stop(0);
        }
        ASSERT_TRUE(RunUntil([&] { return !button->player->IsQueued(); }));
        // Actions of a track end run once the toolkit is idle again.
        ProcessEvents();
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(log.Count("old end"), *c.told ? 1u : 0u);

        // The new file waits at its start, shown so, and plays by its record.
        ASSERT_EQ(S(button->player->GetPath()), S(newFile));
        EXPECT_EQ(S(button->GetStateArt()), "stop");
        EXPECT_EQ(button->player->GetPosition().first, button->player->GetStartPosition());
        Scripted().Reset();
        button->OnPress(false);
        EXPECT_TRUE(button->player->IsPlaying());
        button->OnPress(false);
        EXPECT_TRUE(button->player->IsStopping());  // the new record's fade-out
        button->Stop(0);
        EXPECT_EQ(Boxes(), std::vector<std::string>());
        button->Destroy();
        ProcessEvents();
    }
}
