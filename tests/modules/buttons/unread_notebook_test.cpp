// The button player's groups and buttons while the notebook's stored rows
// are unread: every route that would change them is refused, and what the
// notebook shows still plays.
#include "button_menu_fixture.h"

#include <wx/aui/auibook.h>

#include <iterator>

using namespace buttonmenutest;

namespace {

// A notebook whose stored rows could not be read (here: the showdeck is not
// open) keeps them as stored at every save, so it takes no change that a
// save would drop: every menu item that changes a group or a button is off,
// and a double click, a drop, a Ctrl-drag or a tab close is refused, the
// first of them saying why. The groups are the test's own, to reach every
// route; the buttons play.
TEST_F(ButtonMenu, NotebookWithUnreadRowsRefusesEveryChange)
{
    // The fixture's notebook is destroyed and the database closed before a new notebook is built
    // under the name in the box text. Because the database is closed, the new notebook cannot read
    // its stored rows, so it starts with zero pages.
    notebook->Destroy();
    wxGetApp().database.Close();
    notebook = new samplerNotebook(frame->modulePanel, out.output, "jplayer_unread");
    notebook->SetSize(frame->modulePanel->GetClientSize());
    ASSERT_EQ(notebook->GetPageCount(), 0u);
    // Group A is made with 3 rows and 2 columns. The rows are checked in unchanged after every
    // case, so a refused layout change that still took effect would show there.
    samplerPanelButtons* page = Group("A", 3, 2);
    Group("B");
    vltButtonController* loaded = Add(page, Loaded("one"));
    vltButtonController* empty = Add(page, Empty("two"));
    notebook->SetSelection(0);
    ProcessEventsFor(50);
    // Clearing the scripted calls here means the counts checked below see only what the menus and
    // the cases cause, not what the setup did.
    Scripted().Reset();
    const wxString dropped = wxString::FromUTF8(other);
    // A copy of the page's buttons in order. Any button added, removed or moved by a case makes
    // the comparison in unchanged fail.
    const std::vector<vltButtonController*> cells = page->GetCells();
    auto unchanged = [&] {
        EXPECT_EQ(notebook->GetPageCount(), 2u);
        EXPECT_EQ(page->GetCells(), cells);
        EXPECT_EQ(page->grid->GetRows(), 3);
        EXPECT_EQ(S(loaded->data.description), "one");
        EXPECT_EQ(S(loaded->data.path), tone);
        EXPECT_TRUE(loaded->IsLoaded());
        EXPECT_EQ(S(empty->data.path), "");
    };
    // Items are written as the scripted menu hook renders them: "-" is a separator, a trailing ">"
    // a submenu, and " (off)" a disabled item. Tab height is the only entry left enabled.
    const std::string pageMenu[] = {"Optionen",  // the title, as the toolkit holds it
                                    "-",
                                    "Rows:> (off)",
                                    "Columns:> (off)",
                                    "Tab height:>",
                                    "Button layout options ... (off)",
                                    "-",
                                    "Rename this button group ... (off)",
                                    "-",
                                    "Create new button group ... (off)",
                                    "-",
                                    "Add empty button (off)",
                                    "Add buttons(s) from audio file(s) ... (off)"};
    const std::string buttonMenu[] = {"Select file ... (off)",
                                      "-",
                                      "Trigger mode> (off)",
                                      "Stop other sounds on play (off)",
                                      "Prevent stopping by other sounds (off)",
                                      "-",
                                      "Apply auto gain (off)",
                                      "Reset gain (off)",
                                      "-",
                                      "Move button to group> (off)",
                                      "Delete button ... (off)",
                                      "-",
                                      "Copy layout from> (off)",
                                      "Reset layout to groups default (off)",
                                      "-",
                                      "Edit ... (off)"};

    // The menus, from the page, its tab and the button.
    std::vector<std::vector<std::string>> shown;
    // The scripted popup hook records each menu instead of showing it. The three right clicks
    // below therefore leave three lists in order: the page's, the tab's, then the button's.
    Scripted().onPopupMenu = [&shown](wxWindow&, wxMenu& menu) { shown.push_back(Items(&menu)); };
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    right.SetEventObject(page);
    page->GetEventHandler()->ProcessEvent(right);
    wxAuiNotebookEvent tab(wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN, notebook->GetId());
    tab.SetEventObject(notebook);
    tab.SetSelection(0);
    notebook->HandleWindowEvent(tab);
    right.SetEventObject(loaded);
    loaded->GetEventHandler()->ProcessEvent(right);
    Scripted().onPopupMenu = nullptr;
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], std::vector<std::string>(std::begin(pageMenu), std::end(pageMenu)));
    // The tab's right click opens the same menu as the page, so one expected list checks both.
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], std::vector<std::string>(std::begin(buttonMenu), std::end(buttonMenu)));
    // Opening disabled menus alone must not say why; the explanation is reserved for an attempted
    // change.
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    // Tabs neither move nor offer to close.
    EXPECT_FALSE(notebook->HasFlag(wxAUI_NB_TAB_MOVE));
    EXPECT_FALSE(notebook->HasFlag(wxAUI_NB_CLOSE_ON_ACTIVE_TAB));

    // Each route is named for SCOPED_TRACE, so a failure reports which refusal let a change
    // through.
    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"double click on the page",
         [&] {
             wxMouseEvent click(wxEVT_LEFT_DCLICK);
             click.SetEventObject(page);
             page->GetEventHandler()->ProcessEvent(click);
         }},
        {"files dropped on the page",
         [&] {
             auto* target = dynamic_cast<samplerPanelButtonsDropTarget*>(page->GetDropTarget());
             ASSERT_NE(target, nullptr);
             // OnDropFiles returning false refuses the drop. The point 1,1 is just some place
             // inside the target.
             EXPECT_FALSE(target->OnDropFiles(1, 1, wxArrayString(1, &dropped)));
         }},
        {"a file dropped on a button",
         [&] {
             for (vltButtonController* button : {loaded, empty}) {
                 auto* target = dynamic_cast<vltButtonControllerDropTarget*>(button->GetDropTarget());
                 ASSERT_NE(target, nullptr);
                 EXPECT_FALSE(target->OnDropFiles(1, 1, wxArrayString(1, &dropped)));
             }
         }},
        {"Ctrl and the left button on a button",
         [&] {
             wxMouseEvent down(wxEVT_LEFT_DOWN);
             down.SetEventObject(empty);
             down.SetControlDown(true);
             empty->GetEventHandler()->ProcessEvent(down);
             // A Ctrl press would start moving the button and show the placeholder; neither may
             // happen. The release is still sent so no press is left open for the next case.
             EXPECT_FALSE(empty->IsMoving());
             EXPECT_FALSE(page->placeholder->IsShown());
             wxMouseEvent up(wxEVT_LEFT_UP);
             up.SetEventObject(empty);
             empty->GetEventHandler()->ProcessEvent(up);
         }},
        {"a tab closed",
         [&] {
             wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, notebook->GetId());
             close.SetEventObject(notebook);
             close.SetSelection(1);
             notebook->HandleWindowEvent(close);
             // The handler must veto the close, which leaves the event not allowed.
             EXPECT_FALSE(close.IsAllowed());
         }},
        {"double click on the tab bar",
         [&] {
             wxAuiNotebookEvent click(wxEVT_AUINOTEBOOK_BG_DCLICK, notebook->GetId());
             click.SetEventObject(notebook);
             notebook->HandleWindowEvent(click);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every dialog a route could open is given an answer that would go ahead: a name, the
        // dropped file, Yes. A route that slipped past the refusal would then change something,
        // and unchanged would catch it.
        Scripted().textAnswers.assign({"new"});
        Scripted().fileAnswers.assign({dropped});
        Scripted().messageBoxAnswers.assign({wxYES});
        c.act();
        // Fifty milliseconds of event handling lets anything the action queued run before the
        // checks.
        ProcessEventsFor(50);
        unchanged();
        EXPECT_EQ(Scripted().Count("GetTextFromUser"), 0u);
        EXPECT_EQ(Scripted().Count("FileSelector") + Scripted().Count("MultipleFileSelector"), 0u);
    }
    // Across all six routes exactly one box appears: only the first refusal explains itself, the
    // later ones stay silent.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Not changed: 'jplayer_unread' takes no changes: its stored buttons could not be "
                           "loaded and are kept as they are, so a change could not be saved. Open the showdeck "
                           "again to load them."}));

    // What it shows plays.
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(loaded);
    loaded->GetEventHandler()->ProcessEvent(press);
    // A plain press on the loaded button still starts its player. Stop(0) ends it so it does not
    // go on sounding after the test.
    EXPECT_TRUE(loaded->player->IsPlaying());
    loaded->Stop(0);
}

}  // namespace
