// The notebook of a button player: one page per button group, the module's
// default button layout, the groups' storage in the showdeck, and the tab
// images that show which group has a playing button.
#pragma once

#include <wx/aui/auibook.h>
#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/timer.h>

#include <vector>

#include "controls/ButtonLayout.h"

class outputVirtual;
class samplerPanelButtons;
struct ButtonData;

// One button of the notebook as the showdeck's audio copy sees it.
struct ButtonListEntry
{
    wxString groupTitle;  // the tab text of the button's group
    ButtonData* data = nullptr;  // the live record inside the button; not owned
};

// GUI thread only.
class samplerNotebook : public wxAuiNotebook
{
public:
    // Loads the module's groups and buttons from the open showdeck. output
    // is handed to every page and must outlive the notebook.
    samplerNotebook(wxWindow* parent, outputVirtual* output, const wxString& moduleKey);
    ~samplerNotebook() override;

    // Asks for a title and appends a new, selected group page.
    void CreateGroup();
    // The close of a tab: refused for the last page, otherwise asked.
    void DeleteGroup(wxAuiNotebookEvent& event);
    // The tab images for the application's tab height.
    void UpdateTabBitmaps();
    // Every button of every page, pages in tab order, buttons in grid order.
    std::vector<ButtonListEntry> GetAllButtons();

    // The showdeck rows of the module's groups and buttons. LoadSampleSet
    // answers false when the database failed, and tells the operator so;
    // SaveSampleSet deletes the rows and, unless removeOnly, writes them
    // anew, except for rows that were never read: those stay as stored, or
    // are copied as stored into a file they do not live in yet.
    bool LoadSampleSet();
    bool SaveSampleSet(bool removeOnly);

    // Whether the groups and buttons may change. Not while the stored rows
    // are unread: the saves keep those, so a change would be lost without a
    // word. AcceptsChanges tells the operator why the first time it
    // refuses; TakesChanges only answers (menus, and drops, which tell
    // after the toolkit's drop handling).
    bool AcceptsChanges();
    bool TakesChanges() const { return !storedRowsUnread; }

    // A new group page appended as a tab (not selected) with the given grid
    // and the default layout; columns below 1 become 1, rows below 0 become
    // 0 (automatic). Used by group creation and the showdeck loader.
    samplerPanelButtons* AddGroupPage(const wxString& title, int rows = 0, int cols = 2);

    // The tab heights the group menu offers: -1 (the art's own) and 50,
    // 80, 100, 120 pixels. Any other value counts as -1.
    static bool IsValidTabHeight(int height);

    // The page at index, or null.
    samplerPanelButtons* GetGroupPage(size_t index) const;
    // The index of a tab with exactly this text, or wxNOT_FOUND.
    int FindGroup(const wxString& title) const;

    wxString moduleKey;
    outputVirtual* output = nullptr;
    // The stored rows could not be read: nothing here stands for them.
    bool storedRowsUnread = false;
    // The showdeck those unread rows live in. A save into it leaves them
    // alone; a save into another file copies them from this one, which the
    // saver attaches to the database for that (see CarryButtonRows), and
    // fails when it is not attached. The saver moves it to the new file once
    // that holds them.
    wxString storedRowsFile;
    ButtonLayout defaultLayout;
    wxBitmap stopBitmap;
    wxBitmap playBitmap;
    // Runs while a button of the notebook plays, and ticks once more after.
    wxTimer tabTimer;
    static constexpr int kTabWatchMs = 500;

    // One tick of the tab timer: "play_red" on every tab with a playing
    // button, "stop" on the others.
    void UpdateTabImages();
    // Starts the tab timer unless it runs: a button of a page plays.
    void WakeTabs();

private:
    // Sets the image of tab index when it differs from what it shows, so an
    // idle show does not repaint its tab bar on every tick.
    void SetTabImage(size_t index, const wxBitmapBundle& bundle);
    // The notebook's style once loaded: tabs neither move nor close while
    // it takes no changes.
    long LoadedStyle() const;
    // The module's title, or the key without a module.
    wxString ModuleName() const;

    // The operator was told why the notebook takes no changes.
    bool refusalTold = false;

    // The two images as the tabs hold them, to see which one a tab shows.
    wxBitmapBundle stopBundle;
    wxBitmapBundle playBundle;

    void OnTabRightDown(wxAuiNotebookEvent& event);
    void OnBackgroundDoubleClick(wxAuiNotebookEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxDECLARE_EVENT_TABLE();
};
