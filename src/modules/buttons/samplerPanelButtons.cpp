// The button group page: its grid of buttons, the blink timer, making
// buttons (empty ones, from files, from a drop), the placeholder of a moving
// button and the placeholder panel itself.
#include "modules/buttons/samplerPanelButtons.h"

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>

#include "app/OperatorMessages.h"
#include "app/VeltamoInteraction.h"
#include "audio/AudioImport.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "controls/WrapText.h"
#include "modules/buttons/samplerNotebook.h"

namespace {
// Every cell insertion, whether adding a button, placing the placeholder or dropping a button,
// uses these flags and border, so a button looks the same in whatever cell it lands. Replace keeps
// the flags of the cell it swaps into.
constexpr int kCellFlags = wxEXPAND | wxALL;
constexpr int kCellBorder = 5;
// More at once would leave the operator waiting on a full modal window.
constexpr size_t kImportLimit = 100;

// Thaws the page on every way out of an import.
class FreezeGuard
{
public:
    // Freeze happens in the constructor and Thaw in the destructor. Copying is deleted so that
    // each Freeze is matched by exactly one Thaw.
    explicit FreezeGuard(wxWindow* window) : window(window) { window->Freeze(); }
    ~FreezeGuard() { window->Thaw(); }
    FreezeGuard(const FreezeGuard&) = delete;
    FreezeGuard& operator=(const FreezeGuard&) = delete;

private:
    wxWindow* window;
};
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(vltButtonControllerBlind, wxPanel);

vltButtonControllerBlind::vltButtonControllerBlind(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN, "panel")
{
    auto* box = new wxBoxSizer(wxVERTICAL);
    // The text fills the sunken panel with a 5 px border and shows "Marker" until a move sets the
    // moving button's description.
    placeholderText = new wxStaticText(this, wxID_ANY, "Marker", wxDefaultPosition, wxDefaultSize, 0,
                                       "staticText");
    placeholderText->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    box->Add(placeholderText, 1, wxEXPAND | wxALL, 5);
    SetSizer(box);
    Layout();
}

void vltButtonControllerBlind::SetLabel(const wxString& label)
{
    // A placeholder made by the default constructor, which the dynamic class needs, has no text
    // control and ignores labels.
    if (!placeholderText) return;
    placeholderText->SetLabelText(gui::WrapText(this, label, placeholderText->GetClientSize().GetWidth() - 5));
}

// A right click or double click on the page's free area reaches these handlers. Every menu id goes
// to OnMenu, and the blink timer, owned by the page, goes to OnTimer.
wxBEGIN_EVENT_TABLE(samplerPanelButtons, wxPanel)
    EVT_RIGHT_DOWN(samplerPanelButtons::OnRightDown)
    EVT_LEFT_DCLICK(samplerPanelButtons::OnLeftDoubleClick)
    EVT_MENU(wxID_ANY, samplerPanelButtons::OnMenu)
    EVT_TIMER(wxID_ANY, samplerPanelButtons::OnTimer)
wxEND_EVENT_TABLE()

samplerPanelButtons::samplerPanelButtons(samplerNotebook* parent, outputVirtual* output)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(200, 200), wxCLIP_CHILDREN, "panel"),
      output(output), notebook(parent)
{
    // A new page copies the notebook default and is not custom. GetEffectiveButtonLayout then
    // keeps following the notebook's default until the page gets a layout of its own.
    layout = parent->defaultLayout;
    customlayout = false;
    // Zero rows means automatic: rows are added as cells come. The page starts with 0 rows and 2
    // columns, so the menu first checks "automatic" and "2".
    grid = new wxGridSizer(0, 2, 0, 0);
    SetSizer(grid);
    BuildMenu();
    UpdateMenuChecks();
    // Started by the first button that moves (WakeButtonTicks).
    blinkTimer.SetOwner(this);
    // There is one placeholder per page. It is hidden and outside the grid except while a button
    // moves.
    placeholder = new vltButtonControllerBlind(this);
    placeholder->Hide();
    SetDropTarget(new samplerPanelButtonsDropTarget(this));
}

samplerPanelButtons::~samplerPanelButtons()
{
    // The buttons go while the page is whole: each tells it that its cell
    // goes.
    DestroyChildren();
    // The popup menu belongs to no menu bar or window, so the page deletes it itself.
    blinkTimer.Stop();
    delete menu;
    menu = nullptr;
}

void samplerPanelButtons::BuildMenu()
{
    // Each of the 21 ids is a fresh control id, so the menus of two pages never share ids in
    // OnMenu.
    for (int* id : {&idRowsAuto, &idRows[0], &idRows[1], &idRows[2], &idRows[3], &idRows[4], &idCols[0],
                    &idCols[1], &idCols[2], &idCols[3], &idCols[4], &idTabDefault, &idTab[0], &idTab[1],
                    &idTab[2], &idTab[3], &idLayoutOptions, &idRename, &idCreateGroup, &idAddEmpty, &idAddFiles})
        *id = int(wxWindow::NewControlId());

    menu = new wxMenu("Optionen");
    auto* rows = new wxMenu();
    rows->AppendRadioItem(idRowsAuto, _("automatic"));
    // Item i stands for i+1 rows; UpdateMenuChecks reads it back as idRows[rows-1]. Columns have
    // no automatic item.
    for (int i = 0; i < 5; ++i) rows->AppendRadioItem(idRows[i], wxString::Format("%d", i + 1));
    menu->AppendSubMenu(rows, _("Rows") + ":");
    auto* cols = new wxMenu();
    for (int i = 0; i < 5; ++i) cols->AppendRadioItem(idCols[i], wxString::Format("%d", i + 1));
    menu->AppendSubMenu(cols, _("Columns") + ":");
    auto* tabs = new wxMenu();
    tabs->Append(idTabDefault, _("default"));
    // The tab heights are plain items, not radio items, so the menu keeps no check for them.
    const char* heights[] = {"50px", "80px", "100px", "120px"};
    for (int i = 0; i < 4; ++i) tabs->Append(idTab[i], heights[i]);
    menu->AppendSubMenu(tabs, _("Tab height") + ":");
    menu->Append(idLayoutOptions, _("Button layout options") + " ...");
    menu->AppendSeparator();
    menu->Append(idRename, _("Rename this button group ..."));
    menu->AppendSeparator();
    menu->Append(idCreateGroup, _("Create new button group ..."));
    menu->AppendSeparator();
    menu->Append(idAddEmpty, _("Add empty button"));
    menu->Append(idAddFiles, _("Add buttons(s) from audio file(s)") + " ...");
}

void samplerPanelButtons::UpdateMenuChecks()
{
    const int rows = grid->GetRows();
    const int cols = grid->GetCols();
    // A count outside 1..5, such as 7 columns set through SetGridSize, leaves that submenu's check
    // where it was.
    if (rows == 0)
        menu->Check(idRowsAuto, true);
    else if (rows >= 1 && rows <= 5)
        menu->Check(idRows[rows - 1], true);
    if (cols >= 1 && cols <= 5) menu->Check(idCols[cols - 1], true);
}

ButtonLayout samplerPanelButtons::GetEffectiveButtonLayout() const
{
    // Returning the notebook's default instead of a copy means a change to that default reaches
    // every non-custom page at once.
    if (customlayout || !notebook) return layout;
    return notebook->defaultLayout;
}

void samplerPanelButtons::GrowIfFull()
{
    // A grid of fixed rows and columns cannot take a cell beyond them; it
    // grows by rows instead, and the rows submenu says so at once.
    const int rows = grid->GetRows();
    const int cols = grid->GetCols();
    // Example: with 3 rows by 3 columns and 9 cells, rows become 0, and a 10th cell opens a fourth
    // row of 3. A grid already on automatic rows is never changed here.
    if (rows > 0 && cols > 0 && grid->GetItemCount() >= size_t(rows) * size_t(cols)) {
        grid->SetRows(0);
        UpdateMenuChecks();
    }
}

void samplerPanelButtons::AddButton(vltButtonController* button)
{
    GrowIfFull();
    grid->Add(button, 1, kCellFlags, kCellBorder);
    // The cell cache must be marked stale before anything calls GetCells again, or the debug check
    // there fails.
    CellsChanged();
    Layout();
    button->Show();
}

bool samplerPanelButtons::DetachButton(vltButtonController* button)
{
    // The moving button is forgotten first, so the placeholder's cell stops answering for it. A
    // moving button holds no cell of its own, so Detach then answers false.
    if (button == dragged.get()) dragged = nullptr;
    if (!grid->Detach(button)) return false;
    CellsChanged();
    Layout();
    return true;
}

bool samplerPanelButtons::SetGridSize(int rows, int cols)
{
    // Columns are at least 1 and negative rows mean automatic. Example: with 10 cells, 3 by 3 (9)
    // is refused, 2 by 5 applies, and rows 0 always applies.
    if (cols < 1) cols = 1;
    if (rows < 0) rows = 0;
    const size_t cells = grid->GetItemCount();
    if (rows == 0 || size_t(rows) * size_t(cols) >= cells) {
        grid->SetRows(rows);
        grid->SetCols(cols);
        Layout();
        UpdateMenuChecks();
        return true;
    }
    vltMessageBox(_("Could not apply choosed layout. Too many items?"), _("Message"), wxOK | wxCENTRE, nullptr);
    // The radio item the operator picked is checked already; show the grid
    // as it stays.
    UpdateMenuChecks();
    return false;
}

std::vector<vltButtonController*> samplerPanelButtons::GetButtons() const
{
    std::vector<vltButtonController*> buttons = GetCells();
    // Nulls come from the placeholder's cell when no button is on the move, including a moving
    // button that was destroyed, since dragged is a weak reference.
    buttons.erase(std::remove(buttons.begin(), buttons.end(), nullptr), buttons.end());
    return buttons;
}

vltButtonController* samplerPanelButtons::ButtonOf(const wxSizerItem* cell) const
{
    // The grid holds nothing but buttons and the placeholder (every insertion
    // is in this file), so no run-time type check is needed: a blink or a
    // feedback tick asks this of every cell, and a dynamic_cast through the
    // toolkit's class tree cost more than all else they do at rest.
    // A button on the move is still the page's: it plays, blinks, counts,
    // answers its trigger and is saved in the cell it would drop into.
    wxWindow* window = cell->GetWindow();
    // dragged.get() is null once the moving button is gone or dropped.
    return window == placeholder ? dragged.get() : static_cast<vltButtonController*>(window);
}

vltButtonController* samplerPanelButtons::GetButtonAt(size_t index) const
{
    if (index >= grid->GetItemCount()) return nullptr;
    return ButtonOf(grid->GetItem(index));
}

std::vector<vltButtonController*> samplerPanelButtons::GetCells() const
{
    // The list is rebuilt only after CellsChanged. A debug build walks the grid on every other
    // call and asserts the cached list still matches it. Callers get a copy.
    if (!cellsKnown) {
        cells.clear();
        cells.reserve(grid->GetItemCount());
        for (const wxSizerItem* item : grid->GetChildren()) cells.push_back(ButtonOf(item));
        cellsKnown = true;
    }
#ifndef NDEBUG
    else {
        std::vector<vltButtonController*> walked;
        for (const wxSizerItem* item : grid->GetChildren()) walked.push_back(ButtonOf(item));
        wxASSERT_MSG(walked == cells, "the grid changed without CellsChanged()");
    }
#endif
    return cells;
}

size_t samplerPanelButtons::GetCellCount() const
{
    return grid->GetItemCount();
}

bool samplerPanelButtons::IsAnyPlaying() const
{
    for (vltButtonController* button : GetButtons())
        if (button->player && button->player->IsPlaying()) return true;
    return false;
}

void samplerPanelButtons::Blink()
{
    // The phase flips between 0 and 1 each kBlinkMs (500 ms). Only loaded buttons tick, but any
    // playing button keeps the timer alive.
    blinkPhase = 1 - blinkPhase;
    bool playing = false;
    for (vltButtonController* button : GetButtons()) {
        if (button->IsLoaded()) button->Tick(blinkPhase);
        if (button->player && button->player->IsPlaying()) playing = true;
    }
    // This tick showed every stopped button at rest; nothing moves until a
    // button wakes the page again.
    if (!playing) blinkTimer.Stop();
}

void samplerPanelButtons::WakeButtonTicks()
{
    // A timer that is already running is left alone, so repeated wakes do not push back the next
    // tick.
    if (!blinkTimer.IsRunning()) blinkTimer.Start(kBlinkMs);
    if (notebook) notebook->WakeTabs();
}

void samplerPanelButtons::OnTimer(wxTimerEvent&)
{
    Blink();
}

bool samplerPanelButtons::SendIdleEvents(wxIdleEvent& event)
{
#ifndef NDEBUG
    for (wxWindow* child : GetChildren())
        wxASSERT_MSG(child == placeholder || dynamic_cast<vltButtonController*>(child),
                     "a button page holds only buttons and the placeholder");
#endif
    // This mirrors the toolkit's own idle pass for the page: internal idle, then the event when
    // the idle mode or the page's extra style asks for it. It then descends into the placeholder
    // alone. A true answer asks for more idle events.
    OnInternalIdle();
    bool more = false;
    if (wxIdleEvent::GetMode() == wxIDLE_PROCESS_ALL || HasExtraStyle(wxWS_EX_PROCESS_IDLE)) {
        event.SetEventObject(this);
        HandleWindowEvent(event);
        more = event.MoreRequested();
    }
    if (placeholder && placeholder->SendIdleEvents(event)) more = true;
    return more;
}

void samplerPanelButtons::AddEmptyButton()
{
    ButtonData record;
    record.description = VeltamoInteraction::Get().GetTextFromUser(
        _("Please give the new button a title!"), _("Create a new button"), wxEmptyString, nullptr);
    // A cancelled or empty title makes no button.
    if (record.description.empty()) return;
    auto* button = new vltButtonController(this, wxID_ANY, output);
    button->SetData(record);
    AddButton(button);
}

void samplerPanelButtons::ImportFiles(const wxArrayString& paths)
{
    FreezeGuard frozen(this);
    std::vector<std::unique_ptr<vltAudioTrack>> tracks;
    // The page owns each returned track. Trimming to kImportLimit frees the rest, and so does an
    // abort, since every track left unused is freed when the function returns.
    for (vltAudioTrack* track : ImportAudioFiles(paths, false, true)) tracks.emplace_back(track);
    if (tracks.empty()) return;
    if (tracks.size() > kImportLimit) {
        vltMessageBox(_("Only importing the first 100 items. No more is allowed here at once!"), _("Warning"),
                      wxOK | wxICON_EXCLAMATION, nullptr);
        tracks.resize(kImportLimit);
    }
    const int used = int(tracks.size());
    std::unique_ptr<wxProgressDialog> progress = VeltamoInteraction::Get().MakeProgressDialog(
        _("Please wait"), _("Creating buttons"), used,
        wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME |
            wxPD_REMAINING_TIME);
    int lastUpdate = 0;
    for (int i = 0; i < used; ++i) {
        auto* button = new vltButtonController(this, wxID_ANY, output);
        // The record starts from a new button's own data, so only the path and description come
        // from the track. A button whose file would not load is destroyed and never gets a cell.
        ButtonData record = button->GetDataWithGain();
        record.path = tracks[size_t(i)]->path;
        record.description = tracks[size_t(i)]->description;
        button->SetData(record);
        if (button->IsLoaded())
            AddButton(button);
        else
            button->Destroy();
        tracks[size_t(i)].reset();
        if (i + 1 == used) break;
        // The dialog is updated after every second button and names the next one. Example: at i=1
        // it gets value 2 with "Creating button 3 of N". The last button gets no update, because
        // the loop has already ended. An update answering false (Abort) stops making buttons.
        if (progress && i + 1 - lastUpdate >= 2) {
            lastUpdate = i + 1;
            const wxString message = wxString::Format("%s %d %s %d", _("Creating button"), i + 2, _("of"), used);
            if (!progress->Update(i + 1, message)) break;
        }
    }
    Layout();
}

int samplerPanelButtons::BeginButtonDrag(vltButtonController* button)
{
    const wxSizerItemList& items = grid->GetChildren();
    // held counts the cells before the button. If the button holds no cell, Replace fails and -1
    // is returned.
    int held = 0;
    for (const wxSizerItem* cell : items) {
        if (cell->GetWindow() == button) break;
        ++held;
    }
    // The placeholder takes the button's cell with the cell's flags. The button stays a child of
    // the page and is moved freely.
    if (!grid->Replace(button, placeholder)) return -1;
    dragged = button;
    CellsChanged();
    Layout();
    placeholder->Show();
    placeholder->SetLabel(button->data.description);
    // The moving button stays on top of the cells it passes.
    button->Raise();
    return held;
}

int samplerPanelButtons::TrackButtonDrag(vltButtonController* button)
{
    const wxPoint at = button->GetPosition();
    const wxSizerItemList& cells = grid->GetChildren();
    int index = 0;
    for (wxSizerItem* cell : cells) {
        wxWindow* window = cell->GetWindow();
        if (window) {
            const wxRect r(window->GetPosition(), window->GetSize());
            // The hit test uses the button's top-left corner against each cell widened by 5 px on
            // the left and top and 7 px on the right and bottom. Example: a cell at x=100, 80
            // wide, takes x from 95 to 186.
            if (r.x - 5 <= at.x && at.x < r.x + r.width + 7 && r.y - 5 <= at.y && at.y < r.y + r.height + 7) {
                if (window == placeholder) return index;
                // Removing the placeholder shifts later cells down by one before the insert.
                // Example: placeholder at 2 and pointer over cell 5: it lands after that button,
                // at 5. Moving backwards, it lands before the cell pointed at. The index is
                // clamped to the shortened list.
                grid->Detach(placeholder);
                GrowIfFull();
                grid->Insert(size_t(std::min<size_t>(size_t(index), grid->GetItemCount())), placeholder, 1,
                             kCellFlags, kCellBorder);
                CellsChanged();
                placeholder->Show();
                // The placeholder is kept beneath the button, which was raised when the move
                // began.
                placeholder->Lower();
                grid->Layout();
                return index;
            }
        }
        ++index;
    }
    return -1;
}

void samplerPanelButtons::EndButtonDrag(vltButtonController* button, int index)
{
    // dragged is cleared first so ButtonOf stops mapping the placeholder's cell to the button. An
    // index of -1, or one past the last cell, appends the button.
    dragged = nullptr;
    grid->Detach(placeholder);
    placeholder->Hide();
    // A button that never left the grid keeps its cell.
    grid->Detach(button);
    GrowIfFull();
    if (index < 0 || size_t(index) >= grid->GetItemCount())
        grid->Add(button, 1, kCellFlags, kCellBorder);
    else
        grid->Insert(size_t(index), button, 1, kCellFlags, kCellBorder);
    CellsChanged();
    Refresh();
    Layout();
}

void samplerPanelButtons::ShowMenu(const wxPoint& pos)
{
    // The tab height is the program's, not the show's: it stays on, and
    // so does the title the toolkit shows as an item.
    const bool changes = !notebook || notebook->TakesChanges();
    // The rows and columns submenus are found by an item they contain, since the submenu entries
    // carry ids of their own. The tab height submenu is never switched off.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        const wxMenu* submenu = item->GetSubMenu();
        const int id = item->GetId();
        if ((submenu && (submenu->FindChildItem(idRowsAuto) || submenu->FindChildItem(idCols[0]))) ||
            id == idLayoutOptions || id == idRename || id == idCreateGroup || id == idAddEmpty || id == idAddFiles)
            item->Enable(changes);
    }
    VeltamoInteraction::Get().PopupMenu(*this, *menu, pos);
}

void samplerPanelButtons::OnRightDown(wxMouseEvent& event)
{
    ShowMenu(event.GetPosition());
}

void samplerPanelButtons::OnLeftDoubleClick(wxMouseEvent&)
{
    // The new button takes its cell before the file dialog opens.
    if (notebook && !notebook->AcceptsChanges()) return;
    auto* button = new vltButtonController(this, wxID_ANY, output);
    AddButton(button);
    button->SelectFile();
}

wxDragResult samplerPanelButtonsDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult)
{
    // Any drag over the page shows the link cursor, whatever lies under it.
    return wxDragLink;
}

bool samplerPanelButtonsDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
    // Without a page the drop is claimed and nothing happens.
    if (!page) return true;
    // The import and the refusal run modal windows: not inside the window
    // system's drop.
    samplerNotebook* notebook = page->GetNotebook();
    if (notebook && !notebook->TakesChanges()) {
        // The drop is refused at once, and the refusal is shown through AcceptsChanges once the
        // drop has returned.
        OperatorMessages::Later(*notebook, [notebook] { notebook->AcceptsChanges(); });
        return false;
    }
    // The names are copied, because the lambda runs after this call returns and the referenced
    // array is no longer there.
    const wxArrayString paths = filenames;
    OperatorMessages::Later(*page, [page = page, paths] { page->ImportFiles(paths); });
    return true;
}
