// A button group page: the grid's rows and columns from its menu and its
// growth, buttons made from files (with the cap and Cancel), by double
// click and by title, renaming, the layout dialog's reach, the tab height,
// and the placeholder of a moving button.
#include "button_player_fixture.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/clrpicker.h>
#include <wx/radiobox.h>

#include <map>
#include <vector>

#include "controls/vltPanelJingleLayout.h"
#include "modules/buttons/vltModuleJinglePlayerDialogDefaultLayout.h"

using namespace buttonplayertest;

namespace {

// Lists the buttons' descriptions in cell order.
std::vector<wxString> Descriptions(samplerPanelButtons* page)
{
    std::vector<wxString> names;
    for (vltButtonController* button : page->GetButtons()) names.push_back(button->data.description);
    return names;
}

// A folder of count short tone files.
wxString ToneFolder(const std::string& name, int count)
{
    // Each folder is made under the fixture directory, with missing parents created. Every file in
    // it is a copy of one short tone.
    const wxString folder = wxString::FromUTF8(fixtures::dir() + "/" + name);
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const std::string one = playertest::Tone(name + "_src", 0.3f, 0.05);
    for (int i = 0; i < count; ++i)
        wxCopyFile(wxString::FromUTF8(one), folder + wxString::Format("/t%03d.wav", i));
    return folder;
}

}  // namespace

// A new group has automatic rows, 2 columns, the matching radio items checked, no custom layout
// and a hidden placeholder.
TEST_F(ButtonPlayer, NewGroupHasTwoColumnsAndAutomaticRows)
{
    samplerPanelButtons* page = notebook->AddGroupPage("New");
    EXPECT_EQ(page->grid->GetRows(), 0);
    EXPECT_EQ(page->grid->GetCols(), 2);
    EXPECT_TRUE(page->menu->IsChecked(page->idRowsAuto));
    EXPECT_TRUE(page->menu->IsChecked(page->idCols[1]));
    EXPECT_FALSE(page->customlayout);
    EXPECT_FALSE(page->placeholder->IsShown());
}

// A fixed grid smaller than the button count is refused with a "Message" box, and the grid is left
// unchanged. For example, 5 buttons in 2 rows × 2 columns is 4 cells, so it is refused; 3 × 2 is
// 6, so it is accepted. Automatic rows (0) always fit, and an empty page takes any choice.
TEST_F(ButtonPlayer, RowsAndColumnsFromTheMenu)
{
    struct Case
    {
        int buttons, rows, cols;
        bool chooseRows;  // else columns
        int value;        // rows 0 = automatic
        int rowsAfter, colsAfter;
        bool refused;
    };
    const Case cases[] = {
        {5, 0, 2, true, 2, 0, 2, true},
        {5, 0, 2, true, 3, 3, 2, false},
        {5, 3, 2, true, 0, 0, 2, false},
        {5, 3, 2, false, 1, 3, 2, true},
        {5, 0, 2, false, 5, 0, 5, false},
        {0, 0, 2, true, 1, 1, 2, false},
        {25, 5, 5, false, 4, 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buttons << " buttons " << c.rows << "x" << c.cols << " choose "
                                        << (c.chooseRows ? "rows " : "cols ") << c.value);
        OnlyGroups({"G"});
        samplerPanelButtons* page = notebook->AddGroupPage("Grid", c.rows, c.cols);
        for (int i = 0; i < c.buttons; ++i) AddButton(page, wxString::Format("b%d", i));
        Scripted().Reset();
        // Menu ids are indexed from value − 1. Value 0 for rows means the automatic item.
        const int id = c.chooseRows ? (c.value == 0 ? page->idRowsAuto : page->idRows[c.value - 1])
                                    : page->idCols[c.value - 1];
        ScriptedInteraction::ChooseItem(*page, id);
        EXPECT_EQ(page->grid->GetRows(), c.rowsAfter);
        EXPECT_EQ(page->grid->GetCols(), c.colsAfter);
        EXPECT_EQ(Count("MessageBox", "Message"), c.refused ? 1u : 0u);
        // The radio items show the grid as it is, also after a refusal.
        const int rowsId = c.rowsAfter == 0 ? page->idRowsAuto : page->idRows[c.rowsAfter - 1];
        EXPECT_TRUE(page->menu->IsChecked(rowsId));
        EXPECT_TRUE(page->menu->IsChecked(page->idCols[c.colsAfter - 1]));
    }
}

// When a fixed grid is full, adding a button switches the rows to automatic (0) and keeps the
// columns. The shown rows become the ceiling of buttons / columns: 10 buttons in 3 columns show 4
// rows, while exactly 9 stay at 3 × 3.
TEST_F(ButtonPlayer, FullGridGrowsByRowsBeforeTakingAButton)
{
    struct Case
    {
        int rows, cols, buttons;
        int rowsAfter, colsAfter, shownRows;
    };
    const Case cases[] = {
        {3, 3, 9, 3, 3, 3},   // exactly full: no growth
        {3, 3, 10, 0, 3, 4},
        {1, 1, 2, 0, 1, 2},
        {5, 5, 26, 0, 5, 6},
        {0, 2, 5, 0, 2, 3},
        {2, 0, 3, 0, 1, 3},   // stored columns of 0 become 1
        {4, 4, 17, 0, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " + " << c.buttons);
        OnlyGroups({"G"});
        samplerPanelButtons* page = notebook->AddGroupPage("Grid", c.rows, c.cols);
        for (int i = 0; i < c.buttons; ++i) AddButton(page, wxString::Format("b%d", i));
        EXPECT_EQ(page->grid->GetRows(), c.rowsAfter);
        EXPECT_EQ(page->grid->GetCols(), c.colsAfter);
        EXPECT_EQ(page->grid->GetEffectiveRowsCount(), c.shownRows);
        // Every added button takes a cell; the grid grows instead of dropping a button.
        EXPECT_EQ(page->GetCellCount(), size_t(c.buttons));
        EXPECT_TRUE(page->menu->IsChecked(c.rowsAfter == 0 ? page->idRowsAuto : page->idRows[c.rowsAfter - 1]));
    }
}

// A folder of 150 files imported into a page with one button yields 100 new buttons and one
// "Warning" box. Exactly one "Creating buttons" progress window is shown, with a range of 100, and
// the page is no longer frozen afterwards.
TEST_F(ButtonPlayer, ImportTakesTheFirstHundredWithAWarning)
{
    OnlyGroups({"G"});
    samplerPanelButtons* page = Page(0);
    AddButton(page, "existing");
    const wxString folder = ToneFolder("import150", 150);
    page->ImportFiles(wxArrayString(1, &folder));
    EXPECT_EQ(Count("MessageBox", "Warning"), 1u);
    ASSERT_EQ(page->GetCellCount(), 101u);
    // New buttons come after the existing ones, each with its file.
    EXPECT_EQ(page->GetButtonAt(0)->data.description, "existing");
    // Cell 0 is the button that was already there; every button from 1 on must have loaded its
    // file.
    for (size_t i = 1; i < page->GetCellCount(); ++i) EXPECT_TRUE(page->GetButtonAt(i)->IsLoaded()) << i;
    size_t windows = 0;
    for (const RecordedInteraction& call : Scripted().calls)
        if (call.kind == "Progress" && call.message == "Creating buttons") {
            ++windows;
            EXPECT_EQ(call.value, 100);
        }
    EXPECT_EQ(windows, 1u);
    EXPECT_FALSE(page->IsFrozen());
}

TEST_F(ButtonPlayer, ImportCancelKeepsTheButtonsMadeSoFar)
{
    OnlyGroups({"G"});
    samplerPanelButtons* page = Page(0);
    const wxString folder = ToneFolder("import6", 6);
    // Cancel pressed during the first update (after two buttons) is seen at
    // the next one, after four of the six.
    Scripted().onProgressUpdate = [](wxProgressDialog& dialog) {
        if (dialog.GetMessage().StartsWith("Creating button")) ScriptedInteraction::PressButton(dialog, wxID_CANCEL);
    };
    page->ImportFiles(wxArrayString(1, &folder));
    // Six files are under the cap, so no warning is shown even though the import stops early.
    EXPECT_EQ(Count("MessageBox", "Warning"), 0u);
    EXPECT_EQ(page->GetCellCount(), 4u);
    EXPECT_FALSE(page->IsFrozen());
}

TEST_F(ButtonPlayer, DroppedFilesBecomeButtonsAfterTheDrop)
{
    OnlyGroups({"G"});
    samplerPanelButtons* page = Page(0);
    const wxString folder = ToneFolder("drop3", 3);
    // Dragging over offers a link whatever the requested effect. The drop reports success, yet it
    // creates nothing until the event loop runs afterwards.
    auto* target = dynamic_cast<samplerPanelButtonsDropTarget*>(page->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->OnDragOver(1, 1, wxDragCopy), wxDragLink);
    EXPECT_TRUE(target->OnDropFiles(1, 1, wxArrayString(1, &folder)));
    EXPECT_EQ(page->GetCellCount(), 0u);
    EXPECT_TRUE(RunUntil([&] { return page->GetCellCount() == 3; }));
}

TEST_F(ButtonPlayer, ButtonsMadeByTitleAndByDoubleClick)
{
    OnlyGroups({"G"});
    samplerPanelButtons* page = Page(0);
    // With no queued text answer the title prompt counts as cancelled, and no button is made.
    page->AddEmptyButton();  // cancelled: nothing
    EXPECT_EQ(page->GetCellCount(), 0u);
    Scripted().textAnswers.push_back("Applause");
    // The "add empty" menu item makes a shown button with the answered title and no file.
    ScriptedInteraction::ChooseItem(*page, page->idAddEmpty);
    ASSERT_EQ(page->GetCellCount(), 1u);
    EXPECT_EQ(page->GetButtonAt(0)->data.description, "Applause");
    EXPECT_TRUE(page->GetButtonAt(0)->data.path.empty());
    EXPECT_TRUE(page->GetButtonAt(0)->IsShown());

    // The button is there before its file is asked for; cancelling keeps it.
    wxMouseEvent click(wxEVT_LEFT_DCLICK);
    click.SetEventObject(page);
    page->HandleWindowEvent(click);
    ASSERT_EQ(page->GetCellCount(), 2u);
    EXPECT_TRUE(page->GetButtonAt(1)->data.path.empty());
    EXPECT_FALSE(page->GetButtonAt(1)->IsLoaded());
}

// Renaming refuses another group's exact title with a "Group exists" box; case counts. Keeping the
// group's own title is allowed, and an empty answer cancels. In every case the first recorded call
// is the text prompt.
TEST_F(ButtonPlayer, RenameKeepsTitlesUnique)
{
    struct Case
    {
        const char* answer;
        const char* titleAfter;
        bool refused;
    };
    const Case cases[] = {
        {"Other", "Mine", true},     // another group's title
        {"other", "other", false},   // letter case counts
        {"Mine", "Mine", false},     // its own title
        {"", "Mine", false},         // cancelled
        {"Intro", "Intro", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        OnlyGroups({"Other", "Mine"});
        notebook->SetSelection(1);
        Scripted().Reset();
        Scripted().textAnswers.push_back(c.answer);
        ScriptedInteraction::ChooseItem(*Page(1), Page(1)->idRename);
        EXPECT_EQ(notebook->GetPageText(1), c.titleAfter);
        EXPECT_EQ(notebook->GetPageText(0), "Other");
        EXPECT_EQ(Count("MessageBox", "Group exists"), c.refused ? 1u : 0u);
        ASSERT_FALSE(Scripted().calls.empty());
        EXPECT_EQ(Scripted().calls[0].kind, "GetTextFromUser");
    }
}

TEST_F(ButtonPlayer, LayoutDialogReach)
{
    const wxColour oldDefault(10, 10, 10), own(20, 20, 20), otherOwn(30, 30, 30), buttonOwn(40, 40, 40),
        chosen(50, 50, 50);
    // Groups: "This" follows the default, "Follower" too, "Custom" has its
    // own layout. Each holds a button that follows its group and one of its
    // own colour.
    struct Look
    {
        // The colour at rest that each button shows after the dialog, plus the default layout's
        // colour and that of a button added later to "This".
        wxColour thisFollowing, thisOwn, follower, custom, defaultAfter, newButtonHere;
    };
    struct Case
    {
        int groups, buttons;
        Look after;
    };
    // groups selects reach: 0 means this page only (the page becomes custom), 1 also sets the
    // default and pages that follow it, 2 covers every page including "Custom". buttons selects
    // which existing buttons are repainted: 0 none, 1 those following their group, 2 all,
    // including own-colour buttons. A later button on "This" always takes the chosen colour.
    const Case cases[] = {
        {0, 0, {oldDefault, buttonOwn, oldDefault, otherOwn, oldDefault, chosen}},
        {0, 1, {chosen, buttonOwn, oldDefault, otherOwn, oldDefault, chosen}},
        {0, 2, {chosen, chosen, oldDefault, otherOwn, oldDefault, chosen}},
        {1, 0, {oldDefault, buttonOwn, oldDefault, otherOwn, chosen, chosen}},
        {1, 1, {chosen, buttonOwn, chosen, otherOwn, chosen, chosen}},
        {2, 0, {oldDefault, buttonOwn, oldDefault, otherOwn, chosen, chosen}},
        {2, 2, {chosen, chosen, chosen, chosen, chosen, chosen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "groups " << c.groups << " buttons " << c.buttons);
        notebook->defaultLayout.color = oldDefault;
        OnlyGroups({"This", "Follower", "Custom"});
        samplerPanelButtons* custom = Page(2);
        custom->layout.color = otherOwn;
        custom->customlayout = true;
        std::vector<vltButtonController*> following, owning;
        for (size_t i = 0; i < 3; ++i) {
            following.push_back(AddButton(Page(i), "follows"));
            // The new button's data is copied, given its own layout and colour, and set back, so
            // it stops following its group.
            ButtonData record = *AddButton(Page(i), "own")->GetData();
            owning.push_back(Page(i)->GetButtons().back());
            record.customlayout = true;
            record.color = buttonOwn;
            owning.back()->SetData(record);
        }
        // The page's own colour is set but not shown; the dialog must still open with it.
        Page(0)->layout.color = own;  // not shown: the page follows the default

        Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
            auto& d = dynamic_cast<vltModuleJinglePlayerDialogDefaultLayout&>(dialog);
            EXPECT_EQ(d.GetLayout().color, own);  // the dialog starts from the page's layout
            d.layoutPanel->colourPicker->SetColour(chosen);
            d.groupsRadioBox->SetSelection(c.groups);
            d.buttonsRadioBox->SetSelection(c.buttons);
            return wxID_OK;
        });
        ScriptedInteraction::ChooseItem(*Page(0), Page(0)->idLayoutOptions);

        EXPECT_EQ(following[0]->GetRestColour(), c.after.thisFollowing);
        EXPECT_EQ(owning[0]->GetRestColour(), c.after.thisOwn);
        EXPECT_EQ(following[1]->GetRestColour(), c.after.follower);
        EXPECT_EQ(following[2]->GetRestColour(), c.after.custom);
        EXPECT_EQ(notebook->defaultLayout.color, c.after.defaultAfter);
        EXPECT_EQ(AddButton(Page(0), "later")->GetRestColour(), c.after.newButtonHere);
        // The page keeps a custom layout only when the dialog's reach is this page alone.
        EXPECT_EQ(Page(0)->customlayout, c.groups == 0);
    }
}

// The second offered item is 80. It is written to the config key and the application, and the stop
// bitmap becomes 80 − 16 = 64 high. The default item stores −1, and applying 77, which is not
// offered, changes neither value.
TEST_F(ButtonPlayer, TabHeightIsStoredAndOnlyOfferedValuesCount)
{
    samplerPanelButtons* page = notebook->AddGroupPage("T");
    wxConfigBase* config = wxConfigBase::Get();
    ScriptedInteraction::ChooseItem(*page, page->idTab[1]);
    EXPECT_EQ(config->ReadLong("/jplayer_tabheight", 0), 80);
    EXPECT_EQ(wxGetApp().jplayerTabHeight, 80);
    EXPECT_EQ(notebook->stopBitmap.GetHeight(), 64);
    ScriptedInteraction::ChooseItem(*page, page->idTabDefault);
    EXPECT_EQ(config->ReadLong("/jplayer_tabheight", 0), -1);
    EXPECT_EQ(wxGetApp().jplayerTabHeight, -1);
    page->ApplyTabHeight(77);
    EXPECT_EQ(config->ReadLong("/jplayer_tabheight", 0), -1);
    EXPECT_EQ(wxGetApp().jplayerTabHeight, -1);
}

TEST_F(ButtonPlayer, MovingAButtonThroughThePlaceholder)
{
    struct Case
    {
        size_t moving, over;  // over: the cell the button is dropped on; npos: outside
        std::vector<wxString> order;
    };
    // size_t(-1) marks a drop outside every cell, matching the −1 that TrackButtonDrag returns.
    const size_t outside = size_t(-1);
    // The moving button is taken out of its cell and inserted at the target cell. For example, b0
    // onto 3 gives b1 b2 b3 b0, and a drop outside every cell puts the button last.
    const Case cases[] = {
        {0, 3, {"b1", "b2", "b3", "b0"}},
        {3, 0, {"b3", "b0", "b1", "b2"}},
        {1, 1, {"b0", "b1", "b2", "b3"}},
        {1, outside, {"b0", "b2", "b3", "b1"}},  // dropped outside every cell: last
        {0, 2, {"b1", "b2", "b0", "b3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moving << " over " << c.over);
        OnlyGroups({"G"});
        samplerPanelButtons* page = Page(0);
        notebook->SetSelection(0);
        // A fixed page size makes Layout give each of the four buttons its own position, so the
        // recorded cell origins can be told apart.
        page->SetSize(400, 400);
        std::vector<vltButtonController*> buttons;
        for (int i = 0; i < 4; ++i) buttons.push_back(AddButton(page, wxString::Format("b%d", i)));
        page->Layout();
        std::vector<wxPoint> cells;
        for (vltButtonController* b : buttons) cells.push_back(b->GetPosition());

        vltButtonController* moving = buttons[c.moving];
        // BeginButtonDrag returns the moving button's cell and shows the placeholder, without
        // changing the cell count.
        EXPECT_EQ(page->BeginButtonDrag(moving), int(c.moving));
        EXPECT_TRUE(page->placeholder->IsShown());
        // The placeholder's cell is still the moving button's.
        EXPECT_EQ(page->GetButtonAt(c.moving), moving);
        EXPECT_EQ(page->GetCellCount(), 4u);
        // The button is placed on a recorded cell origin, or far outside the 400 × 400 page.
        moving->Move(c.over == outside ? wxPoint(1000, 1000) : cells[c.over]);
        const int target = page->TrackButtonDrag(moving);
        EXPECT_EQ(target, c.over == outside ? -1 : int(c.over));
        page->EndButtonDrag(moving, target);
        EXPECT_FALSE(page->placeholder->IsShown());
        EXPECT_EQ(page->GetCellCount(), 4u);
        EXPECT_EQ(Descriptions(page), c.order);
    }
}

TEST_F(ButtonPlayer, IdlePassReachesThePageAndPlaceholderButNoButton)
{
    OnlyGroups({"G"});
    samplerPanelButtons* page = Page(0);
    vltButtonController* button = AddButton(page, "b0");
    AddButton(page, "b1");
    // Even windows that ask for idle events: the page passes its buttons by.
    std::map<wxWindow*, int> idles;
    // The page, its placeholder and one button all ask for idle events. The page must pass the
    // events on to the placeholder but not to its buttons.
    for (wxWindow* window : {static_cast<wxWindow*>(page), static_cast<wxWindow*>(page->placeholder),
                             static_cast<wxWindow*>(button)}) {
        window->SetExtraStyle(window->GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
        window->Bind(wxEVT_IDLE, [&idles, window](wxIdleEvent& event) {
            ++idles[window];
            event.Skip();
        });
    }
    // Several idle passes, so one pass that skips a window cannot explain a zero count.
    for (int i = 0; i < 3; ++i) wxTheApp->ProcessIdle();
    EXPECT_GT(idles[page], 0);
    EXPECT_GT(idles[page->placeholder], 0);
    EXPECT_EQ(idles[button], 0);
}
