// A button group: one page of the button player's notebook that lays its
// jingle buttons out in a grid, holds the group's layout, offers the group's
// menu, makes buttons from audio files and stands a placeholder in the cell
// of a button being moved.
#pragma once

#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <vector>

#include "controls/ButtonLayout.h"
#include "modules/buttons/vltButtonController.h"

class outputVirtual;
class samplerNotebook;
class wxStaticText;

// The panel that takes a moving button's cell and shows its description.
class vltButtonControllerBlind : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(vltButtonControllerBlind);

public:
    vltButtonControllerBlind() = default;
    explicit vltButtonControllerBlind(wxWindow* parent);
    // Shows the text wrapped to the placeholder's width.
    void SetLabel(const wxString& label) override;

    wxStaticText* placeholderText = nullptr;
};

// GUI thread only: the timer, the dialogs and the drop target run on it.
class samplerPanelButtons : public wxPanel, public ButtonLayoutSource
{
public:
    // parent is the notebook whose default layout the page starts from;
    // output must outlive the page.
    samplerPanelButtons(samplerNotebook* parent, outputVirtual* output);
    ~samplerPanelButtons() override;

    // Appends a button as the last cell and shows it. A full grid of fixed
    // rows and columns first switches to automatic rows.
    void AddButton(vltButtonController* button);
    // The radio checks of the rows and columns submenus.
    void UpdateMenuChecks();
    // Pops the group menu up at pos (client coordinates); what would change
    // the group is off while the notebook takes no changes.
    void ShowMenu(const wxPoint& pos);
    ButtonLayout GetEffectiveButtonLayout() const override;
    // Asks for a title and appends a button without file.
    void AddEmptyButton();
    // Makes buttons from audio files (folders and playlists expanded, at
    // most 100); an empty list lets the operator choose files.
    void ImportFiles(const wxArrayString& paths);

    // The page's side of a button move: the placeholder takes the button's
    // cell, follows the pointer from cell to cell, and gives its last cell
    // to the button at the end. BeginButtonDrag answers the cell the button
    // held (-1 when it held none), TrackButtonDrag the cell under it or -1.
    // While it moves the button still holds the placeholder's cell for
    // everything that asks by cell (the remote trigger, the feedback).
    int BeginButtonDrag(vltButtonController* button);
    int TrackButtonDrag(vltButtonController* button);
    void EndButtonDrag(vltButtonController* button, int index);

    // Takes a button out of the grid (it stays a child of the page); false
    // when it held no cell.
    bool DetachButton(vltButtonController* button);

    // Sets rows (0 automatic) and columns when they hold the cells; else
    // tells the operator and keeps the grid. Answers whether it applied.
    bool SetGridSize(int rows, int cols);
    // The buttons in grid order, a button on the move in the cell it holds
    // for now.
    std::vector<vltButtonController*> GetButtons() const;
    // The button of cell index (grid order), or null.
    vltButtonController* GetButtonAt(size_t index) const;
    // Every cell in grid order, null where no button sits: one pass, where
    // GetButtonAt walks the grid per call.
    // The page keeps them in a list of its own, read anew after any change
    // of the grid: a blink and a feedback tick read every cell, and the
    // grid's own items lie scattered in memory.
    std::vector<vltButtonController*> GetCells() const;
    // The cells are to be read anew: after each change of the grid, also
    // when a button of the page goes.
    void CellsChanged() { cellsKnown = false; }
    size_t GetCellCount() const;
    // Any button of the page playing.
    bool IsAnyPlaying() const;
    // The page's notebook.
    samplerNotebook* GetNotebook() const { return notebook; }
    // One period of the blink timer, which stops once no button plays.
    void Blink();
    // Starts the blink timer and the notebook's tab watch.
    void WakeButtonTicks() override;
    static constexpr int kBlinkMs = 500;

    // The toolkit's idle pass visits the page and its placeholder but not
    // its buttons. A page of hundreds of buttons at rest was walked after
    // every timer tick for nothing: a button takes no idle or update-UI
    // events, has no children and is never shown late. The page's children
    // are its buttons and the placeholder, nothing else.
    bool SendIdleEvents(wxIdleEvent& event) override;

    // The group menu's actions, reachable without the menu.
    void ApplyTabHeight(int height);
    void RenameGroup();
    void ShowLayoutDialog();
    // The default-layout dialog's answer: layout L, group choice G (0 this
    // group, 1 plus groups without own layout, 2 all groups), button
    // choice B (0 only future, 1 plus those without own layout, 2 all).
    void ApplyDefaultLayout(const ButtonLayout& newLayout, int groupChoice, int buttonChoice);

    ButtonLayout layout;
    bool customlayout = false;
    outputVirtual* output = nullptr;
    wxGridSizer* grid = nullptr;
    wxMenu* menu = nullptr;
    wxTimer blinkTimer;
    int blinkPhase = 0;
    vltButtonControllerBlind* placeholder = nullptr;

    // The menu ids, in menu order.
    int idRowsAuto = wxID_NONE;
    int idRows[5] = {wxID_NONE, wxID_NONE, wxID_NONE, wxID_NONE, wxID_NONE};
    int idCols[5] = {wxID_NONE, wxID_NONE, wxID_NONE, wxID_NONE, wxID_NONE};
    int idTabDefault = wxID_NONE;
    int idTab[4] = {wxID_NONE, wxID_NONE, wxID_NONE, wxID_NONE};
    int idLayoutOptions = wxID_NONE;
    int idRename = wxID_NONE;
    int idCreateGroup = wxID_NONE;
    int idAddEmpty = wxID_NONE;
    int idAddFiles = wxID_NONE;

private:
    // The button a Ctrl-drag moves, out of the grid until it is dropped.
    wxWeakRef<vltButtonController> dragged;

    void BuildMenu();
    void GrowIfFull();
    // The button in a cell of the grid; the placeholder's cell is the moving
    // button's (null when none moves).
    vltButtonController* ButtonOf(const wxSizerItem* cell) const;
    void OnRightDown(wxMouseEvent& event);
    void OnLeftDoubleClick(wxMouseEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    samplerNotebook* notebook = nullptr;
    mutable std::vector<vltButtonController*> cells;
    mutable bool cellsKnown = false;

    wxDECLARE_EVENT_TABLE();
};

// Files dropped on a page become buttons of that page.
class samplerPanelButtonsDropTarget : public wxFileDropTarget
{
public:
    explicit samplerPanelButtonsDropTarget(samplerPanelButtons* page) : page(page) {}
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    samplerPanelButtons* page = nullptr;
};
