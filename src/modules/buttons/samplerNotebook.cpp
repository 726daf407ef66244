// The button player's notebook of groups: creating and deleting groups, the
// tab menu, the tab images, and the flat list of all buttons.
#include "modules/buttons/samplerNotebook.h"

#include <wx/artprov.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoModule.h"
#include "controls/vltTabArt.h"
#include "audio/bassplayer.h"
#include "modules/buttons/samplerPanelButtons.h"

namespace {
// Scroll buttons come only with kLoadedStyle after loading; LoadedStyle also drops tab moving and
// closing while the notebook takes no changes.
constexpr long kBaseStyle = wxAUI_NB_TAB_MOVE | wxAUI_NB_TAB_FIXED_WIDTH | wxAUI_NB_CLOSE_ON_ACTIVE_TAB;
constexpr long kLoadedStyle = kBaseStyle | wxAUI_NB_SCROLL_BUTTONS;

// The art centred on a canvas 20 pixels wide and tabHeight - 16 high; the
// added area is transparent and nothing is scaled.
wxBitmap FitToTabHeight(const wxBitmap& bitmap, int tabHeight)
{
    // -1 means the art's own size, and a bitmap that failed to load is handed back as it is.
    if (tabHeight == -1 || !bitmap.IsOk()) return bitmap;
    // Example: a tab height of 50 gives a canvas 20 by 34 with the art placed at y = 34 / 2 - 8 =
    // 9, which centres art 16 pixels high.
    const int h = tabHeight - 16;
    const int y = h / 2 - 8;
    wxImage image = bitmap.ConvertToImage();
    // An alpha channel is needed so that the area Resize adds with the -1 colour values comes out
    // transparent.
    if (!image.HasAlpha()) image.InitAlpha();
    image.Resize(wxSize(20, h), wxPoint(0, y), -1, -1, -1);
    return wxBitmap(image);
}
}  // namespace

wxBEGIN_EVENT_TABLE(samplerNotebook, wxAuiNotebook)
    EVT_AUINOTEBOOK_TAB_RIGHT_DOWN(wxID_ANY, samplerNotebook::OnTabRightDown)
    EVT_AUINOTEBOOK_BG_DCLICK(wxID_ANY, samplerNotebook::OnBackgroundDoubleClick)
    EVT_AUINOTEBOOK_PAGE_CLOSE(wxID_ANY, samplerNotebook::DeleteGroup)
    EVT_SIZE(samplerNotebook::OnSize)
    EVT_TIMER(wxID_ANY, samplerNotebook::OnTimer)
wxEND_EVENT_TABLE()

samplerNotebook::samplerNotebook(wxWindow* parent, outputVirtual* output, const wxString& moduleKey)
    : wxAuiNotebook(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, kBaseStyle),
      moduleKey(moduleKey), output(output)
{
    SetArtProvider(new vltTabArt());
    defaultLayout.color = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    defaultLayout.labelcolor = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    defaultLayout.font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // The tab watch runs from a page's first playing button until none
    // plays (WakeTabs).
    tabTimer.SetOwner(this);
    // Only a successful load selects the first group; after a failed load the selection is left as
    // the notebook has it.
    if (LoadSampleSet()) {
        if (GetPageCount() > 0) SetSelection(0);
    }
    UpdateTabBitmaps();
    // Applied after LoadSampleSet, since LoadedStyle depends on storedRowsUnread, which the load
    // may set.
    SetWindowStyleFlag(LoadedStyle());
}

samplerNotebook::~samplerNotebook()
{
    // Stopped here so that no tick reaches a notebook that is being destroyed.
    tabTimer.Stop();
}

samplerPanelButtons* samplerNotebook::AddGroupPage(const wxString& title, int rows, int cols)
{
    auto* page = new samplerPanelButtons(this, output);
    page->grid->SetRows(rows < 0 ? 0 : rows);
    page->grid->SetCols(cols < 1 ? 1 : cols);
    // The menu checks follow the grid set just above, so this call must come after SetRows and
    // SetCols.
    page->UpdateMenuChecks();
    AddPage(page, title, false);
    return page;
}

samplerPanelButtons* samplerNotebook::GetGroupPage(size_t index) const
{
    // dynamic_cast gives null for a page of any other type, so callers test the result.
    if (index >= GetPageCount()) return nullptr;
    return dynamic_cast<samplerPanelButtons*>(GetPage(index));
}

int samplerNotebook::FindGroup(const wxString& title) const
{
    // The comparison is exact and case-sensitive, and the first match wins.
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (GetPageText(i) == title) return int(i);
    return wxNOT_FOUND;
}

long samplerNotebook::LoadedStyle() const
{
    if (TakesChanges()) return kLoadedStyle;
    // Without changes the tabs can neither be dragged nor closed, but the scroll buttons stay.
    return kLoadedStyle & ~(wxAUI_NB_TAB_MOVE | wxAUI_NB_CLOSE_ON_ACTIVE_TAB);
}

wxString samplerNotebook::ModuleName() const
{
    const VeltamoModule* module = dynamic_cast<const VeltamoModule*>(GetParent());
    return module ? module->GetTitle() : moduleKey;
}

bool samplerNotebook::AcceptsChanges()
{
    if (TakesChanges()) return true;
    // The message shows once per notebook; every later refusal is silent.
    if (!refusalTold) {
        refusalTold = true;
        vltMessageBox(wxString::Format(_("'%s' takes no changes: its stored buttons could not be loaded and are kept "
                                         "as they are, so a change could not be saved. Open the showdeck again to "
                                         "load them."),
                                       ModuleName()),
                      _("Not changed"), wxOK | wxICON_INFORMATION);
    }
    return false;
}

void samplerNotebook::CreateGroup()
{
    if (!AcceptsChanges()) return;
    const wxString title = VeltamoInteraction::Get().GetTextFromUser(
        _("Please give a title to create a new button group") + "!",
        _("Create new button group") + " ...", wxEmptyString, nullptr);
    // An empty answer creates nothing.
    if (title.empty()) return;
    if (FindGroup(title) != wxNOT_FOUND) {
        vltMessageBox(_("It is not allowed to have more than one group with the same title."),
                      _("Group exists"), wxOK | wxICON_ERROR);
        return;
    }
    // A new group starts with automatic rows and two columns, and then becomes the selected tab.
    AddGroupPage(title, 0, 2);
    SetSelection(GetPageCount() - 1);
}

// This handler only vetoes; when it does not veto, the notebook's own close handling removes the
// page.
void samplerNotebook::DeleteGroup(wxAuiNotebookEvent& event)
{
    if (!AcceptsChanges()) {
        event.Veto();
        return;
    }
    if (GetPageCount() <= 1) {
        vltMessageBox(_("You cannot delete last button group of a set!"), _("Sorry!"),
                      wxOK | wxICON_ERROR);
        event.Veto();
        return;
    }
    const int answer = vltMessageBox(
        _("Do you really want to delete this button group?\nAll content will be lost!"),
        _("Delete button group ..."), wxYES_NO | wxICON_EXCLAMATION);
    // Any answer but Yes keeps the group.
    if (answer != wxYES) event.Veto();
}

bool samplerNotebook::IsValidTabHeight(int height)
{
    return height == -1 || height == 50 || height == 80 || height == 100 || height == 120;
}

void samplerNotebook::UpdateTabBitmaps()
{
    // A hand-edited configuration may hold any number; a canvas from it
    // could be empty or huge.
    int tabHeight = wxTheApp ? wxGetApp().jplayerTabHeight : -1;
    if (!IsValidTabHeight(tabHeight)) tabHeight = -1;
    stopBitmap = FitToTabHeight(wxArtProvider::GetBitmap("stop", wxART_OTHER), tabHeight);
    playBitmap = FitToTabHeight(wxArtProvider::GetBitmap("play_red", wxART_OTHER), tabHeight);
    // New bundles: every tab takes the new images at the next tick.
    stopBundle = wxBitmapBundle(stopBitmap);
    playBundle = wxBitmapBundle(playBitmap);
    // wxDefaultSize lets each tab use its bitmap's own size instead of one uniform size.
    SetUniformBitmapSize(wxDefaultSize);
}

std::vector<ButtonListEntry> samplerNotebook::GetAllButtons()
{
    std::vector<ButtonListEntry> entries;
    for (size_t i = 0; i < GetPageCount(); ++i) {
        samplerPanelButtons* page = GetGroupPage(i);
        if (!page) continue;
        const wxString title = GetPageText(i);
        // Each entry points at the live record inside its button, so the entry is valid only while
        // that button exists.
        for (vltButtonController* button : page->GetButtons())
            entries.push_back(ButtonListEntry{title, button->GetData()});
    }
    return entries;
}

void samplerNotebook::SetTabImage(size_t index, const wxBitmapBundle& bundle)
{
    // Setting an image relays and repaints the whole tab bar.
    if (m_tabs.GetPage(index).bitmap.IsSameAs(bundle)) return;
    SetPageBitmap(index, bundle);
}

void samplerNotebook::OnTabRightDown(wxAuiNotebookEvent& event)
{
    const int index = event.GetSelection();
    // A click beside the tabs gives wxNOT_FOUND, and the bound check guards against an index past
    // the last page.
    if (index == wxNOT_FOUND || size_t(index) >= GetPageCount()) return;
    SetSelection(size_t(index));
    samplerPanelButtons* page = GetGroupPage(size_t(index));
    // The menu opens at the mouse position, translated into the page's own coordinates.
    if (page && page->menu) page->ShowMenu(page->ScreenToClient(wxGetMousePosition()));
}

void samplerNotebook::OnBackgroundDoubleClick(wxAuiNotebookEvent&)
{
    CreateGroup();
}

void samplerNotebook::OnSize(wxSizeEvent& event)
{
    // The style is reapplied on every resize, and Skip lets the notebook still handle the size
    // event itself.
    SetWindowStyleFlag(LoadedStyle());
    event.Skip();
}

void samplerNotebook::OnTimer(wxTimerEvent&)
{
    // The images update first, so the tick that finds no button playing still switches the last
    // tab to "stop" before the timer stops.
    UpdateTabImages();
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (samplerPanelButtons* page = GetGroupPage(i); page && page->IsAnyPlaying()) return;
    tabTimer.Stop();
}

void samplerNotebook::WakeTabs()
{
    // A call while the timer already runs changes nothing, so every button that starts playing may
    // call it.
    if (!tabTimer.IsRunning()) tabTimer.Start(kTabWatchMs);
}

void samplerNotebook::UpdateTabImages()
{
    for (size_t i = 0; i < GetPageCount(); ++i) {
        samplerPanelButtons* page = GetGroupPage(i);
        if (!page) continue;
        SetTabImage(i, page->IsAnyPlaying() ? playBundle : stopBundle);
    }
}
