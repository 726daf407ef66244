// The notebook of button groups: creating and closing groups, the tab
// images of playing groups (set only when they change), their size for each
// tab height, the list of all buttons and the tab's menu.
#include "button_player_fixture.h"
#include "Repaints.h"

#include <wx/artprov.h>
#include <wx/aui/auibook.h>

using namespace buttonplayertest;

namespace {

// The tab row windows of a notebook.
std::vector<wxWindow*> TabRows(wxWindow* notebook)
{
    // Only wxAuiTabCtrl children are collected: these are the windows that paint the tabs, as
    // opposed to the pages.
    std::vector<wxWindow*> rows;
    for (wxWindow* child : notebook->GetChildren())
        if (dynamic_cast<wxAuiTabCtrl*>(child)) rows.push_back(child);
    return rows;
}

}  // namespace

// A double click on the empty tab bar asks for a title. An empty answer cancels, and an exact
// existing title is refused with a "Group exists" box; the check is case-sensitive, so "first" is
// accepted. A new group is selected and starts with automatic rows (0) and 2 columns.
TEST_F(ButtonPlayer, CreateGroupFromTheTabBar)
{
    struct Case
    {
        const char* answer;
        size_t pagesAfter;
        bool refused;
    };
    const Case cases[] = {
        {"", 1, false},        // cancelled
        {"First", 1, true},    // exists
        {"first", 2, false},   // letter case counts
        {"Jingles", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case starts again from the single group "First" with one queued text answer.
        OnlyGroups({"First"});
        Scripted().Reset();
        Scripted().textAnswers.push_back(c.answer);
        // The event carries the notebook's id and object so the notebook handles it as one of its
        // own.
        wxAuiNotebookEvent click(wxEVT_AUINOTEBOOK_BG_DCLICK, notebook->GetId());
        click.SetEventObject(notebook);
        notebook->HandleWindowEvent(click);
        ASSERT_EQ(notebook->GetPageCount(), c.pagesAfter);
        EXPECT_EQ(Count("MessageBox", "Group exists"), c.refused ? 1u : 0u);
        if (c.pagesAfter == 2) {
            EXPECT_EQ(notebook->GetSelection(), 1);
            EXPECT_EQ(notebook->GetPageText(1), c.answer);
            EXPECT_EQ(Page(1)->grid->GetRows(), 0);
            EXPECT_EQ(Page(1)->grid->GetCols(), 2);
        }
    }
}

// The last group cannot be closed: the case is answered with a "Sorry!" box whatever the answer.
// With two groups a confirmation is asked, and only wxYES lets the close go on.
TEST_F(ButtonPlayer, ClosingAGroup)
{
    struct Case
    {
        size_t pages;
        int answer;
        bool allowed;
        const char* caption;
    };
    const Case cases[] = {
        {1, wxYES, false, "Sorry!"},
        {2, wxNO, false, "Delete button group ..."},
        {2, wxYES, true, "Delete button group ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, answer " << c.answer);
        if (c.pages == 1)
            OnlyGroups({"A"});
        else
            OnlyGroups({"A", "B"});
        Scripted().Reset();
        Scripted().messageBoxAnswers.push_back(c.answer);
        wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, notebook->GetId());
        close.SetEventObject(notebook);
        // Selection 0 names the page being closed.
        close.SetSelection(0);
        notebook->HandleWindowEvent(close);
        // IsAllowed shows whether the handler vetoed the close.
        EXPECT_EQ(close.IsAllowed(), c.allowed);
        EXPECT_EQ(Count("MessageBox", c.caption), 1u);
    }
}

TEST_F(ButtonPlayer, TabShowsWhetherItsGroupPlays)
{
    OnlyGroups({"Quiet", "Loud"});
    // Group 0 holds a loaded button that never plays, so its tab must stay on the stop image.
    AddButton(Page(0), "idle", true);
    AddButton(Page(1), "first");
    vltButtonController* playing = AddButton(Page(1), "second", true);
    const wxBitmap stop = wxArtProvider::GetBitmap("stop", wxART_OTHER);
    const wxBitmap play = wxArtProvider::GetBitmap("play_red", wxART_OTHER);
    // The two images must differ, or the pixel checks below could pass for either state.
    ASSERT_FALSE(SamePixels(stop, play));

    // The notebook's own timer shows it.
    playing->Play();
    out.Pull(50);
    // Nothing here calls UpdateTabImages, so the change must come from the notebook's own timer.
    EXPECT_TRUE(RunUntil([&] { return SamePixels(notebook->GetPageBitmap(1), play); }));
    EXPECT_TRUE(SamePixels(notebook->GetPageBitmap(0), stop));

    playing->Stop(0);
    out.Pull(50);
    EXPECT_TRUE(RunUntil([&] { return SamePixels(notebook->GetPageBitmap(1), stop); }));
}

TEST_F(ButtonPlayer, IdleTicksDoNotRepaintTheTabBar)
{
    OnlyGroups({"A", "B", "C"});
    vltButtonController* button = AddButton(Page(2), "b", true);
    // One update first, so the images already match the idle state before counting starts.
    notebook->UpdateTabImages();
    int paints = 0;
    // The handler calls Skip, so normal painting still happens while every tab-row paint is
    // counted.
    for (wxWindow* row : TabRows(notebook))
        row->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& e) { ++paints; e.Skip(); });
    // The first showing and the new pages are painted before the count starts.
    ASSERT_TRUE(RepaintsSettle(paints, notebook->GetCurrentPage())) << "the tab bar does not stop repainting";
    paints = 0;

    for (int tick = 0; tick < 4; ++tick) {
        notebook->UpdateTabImages();
        ProcessEvents();
    }
    // The current page must have been painted after the ticks. This shows paints did run while the
    // tab rows got none.
    ASSERT_TRUE(PaintedAfterwards(notebook->GetCurrentPage()));
    EXPECT_EQ(paints, 0);

    // A change is shown: the count sees repaints.
    button->Play();
    out.Pull(50);
    notebook->UpdateTabImages();
    // Playing changes group C's image, so the tab rows must repaint at least once.
    EXPECT_TRUE(RunUntil([&] { return paints > 0; }));
    button->Stop(0);
}

// Offered heights 50, 80, 100 and 120 give bitmaps 20 wide and 16 shorter than the tab; other
// values, including -1, 77 and 0, keep the art's own size. The icon is centred vertically: the
// tops imply an icon 16 rows tall, since (34 − 16) / 2 = 9 and (64 − 16) / 2 = 24.
TEST_F(ButtonPlayer, TabImagesFitTheTabHeight)
{
    const wxBitmap art = wxArtProvider::GetBitmap("stop", wxART_OTHER);
    struct Case
    {
        int height;
        wxSize size;
        int top;  // first row of the icon
    };
    const Case cases[] = {
        {-1, art.GetSize(), 0},  {50, wxSize(20, 34), 9},   {80, wxSize(20, 64), 24},
        {100, wxSize(20, 84), 34}, {120, wxSize(20, 104), 44}, {77, art.GetSize(), 0},  // not offered
        {0, art.GetSize(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        wxGetApp().jplayerTabHeight = c.height;
        notebook->UpdateTabBitmaps();
        EXPECT_EQ(notebook->stopBitmap.GetSize(), c.size);
        EXPECT_EQ(notebook->playBitmap.GetSize(), c.size);
        // An unscaled image has no padding to check.
        if (c.size == art.GetSize()) continue;
        // Transparent around the unscaled icon.
        const wxImage image = notebook->stopBitmap.ConvertToImage();
        ASSERT_TRUE(image.HasAlpha());
        EXPECT_EQ(image.GetAlpha(0, 0), 0);
        // The bottom-right pixel of the 20-wide bitmap lies in the padding, so it must be fully
        // transparent.
        EXPECT_EQ(image.GetAlpha(19, c.size.y - 1), 0);
        const wxImage icon = art.ConvertToImage();
        bool same = true;
        for (int y = 0; y < icon.GetHeight(); ++y)
            for (int x = 0; x < icon.GetWidth(); ++x)
                same = same && icon.GetRed(x, y) == image.GetRed(x, c.top + y) &&
                       (!icon.HasAlpha() || icon.GetAlpha(x, y) == image.GetAlpha(x, c.top + y));
        EXPECT_TRUE(same);
    }
}

// GetAllButtons walks the tabs in their current order and then each group's cells in order. After
// A's tab is moved to the front, A's buttons come first.
TEST_F(ButtonPlayer, AllButtonsInTabAndGridOrder)
{
    OnlyGroups({"B", "A"});
    for (const char* name : {"b1", "b2"}) AddButton(Page(0), name);
    for (const char* name : {"a1", "a2", "a3"}) AddButton(Page(1), name);
    // Dragging A's tab to the front is a page move.
    wxWindow* a = notebook->GetPage(1);
    const wxString title = notebook->GetPageText(1);
    // Removing a page keeps its window, so inserting it at 0 moves the group's tab without
    // rebuilding it.
    notebook->RemovePage(1);
    notebook->InsertPage(0, a, title);

    std::vector<ButtonListEntry> all = notebook->GetAllButtons();
    ASSERT_EQ(all.size(), 5u);
    const char* expected[][2] = {{"A", "a1"}, {"A", "a2"}, {"A", "a3"}, {"B", "b1"}, {"B", "b2"}};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].groupTitle, expected[i][0]);
        EXPECT_EQ(all[i].data->description, expected[i][1]);
    }
    // The entries are the buttons' own records.
    all[4].data->path = "/elsewhere/b2.wav";
    EXPECT_EQ(Page(1)->GetButtonAt(1)->data.path, "/elsewhere/b2.wav");
}

TEST_F(ButtonPlayer, TabMenuActsOnTheClickedGroup)
{
    OnlyGroups({"A", "B"});
    notebook->SetSelection(0);
    // The menu must open on the clicked page (B, not the selected A), and that page must already
    // be selected when the menu appears.
    Scripted().onPopupMenu = [this](wxWindow& window, wxMenu&) {
        EXPECT_EQ(&window, Page(1));
        EXPECT_EQ(notebook->GetSelection(), 1);
        ScriptedInteraction::ChooseItem(window, Page(1)->idRename);
    };
    Scripted().textAnswers.push_back("Renamed");
    // A right press on tab 1 while tab 0 is selected; the rename must reach only B.
    wxAuiNotebookEvent click(wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN, notebook->GetId());
    click.SetEventObject(notebook);
    click.SetSelection(1);
    notebook->HandleWindowEvent(click);
    EXPECT_EQ(Scripted().Count("PopupMenu"), 1u);
    EXPECT_EQ(notebook->GetPageText(0), "A");
    EXPECT_EQ(notebook->GetPageText(1), "Renamed");
}
