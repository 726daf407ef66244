// The jingle button: one cell of a button group that plays one file through
// a player of its own, shows what it holds and does, and runs its action
// lines when it is started, stopped by a press, and when its track ends.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dnd.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <optional>

#include "controls/ButtonLayout.h"
#include "modules/buttons/ButtonData.h"

class bassplayer;
class outputVirtual;
class Hotkey;
class MidiTrigger;
class samplerNotebook;
class samplerPanelButtons;

// What a button asks of the page it sits on. A button whose parent is not
// such a page shows the defaults of a new record.
class ButtonLayoutSource
{
public:
    virtual ~ButtonLayoutSource() = default;
    // The layout shown by the buttons of the page that have none of their own.
    virtual ButtonLayout GetEffectiveButtonLayout() const = 0;
    // A button of the page started to move (plays, or shows a time that a
    // transport step changed): the page ticks its buttons until none plays.
    virtual void WakeButtonTicks() {}
};

// One window without children that paints its label, time, info text and
// icons itself: a page holds hundreds of buttons, and every window costs the
// toolkit's idle walk and event routing even at rest.
// GUI thread only: presses, player notifications and both timers arrive as
// events of the GUI thread.
class vltButtonController : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(vltButtonController);

public:
    // Builds the members but no window.
    vltButtonController();
    // Created hidden; the page shows it when it places it in its grid.
    // output is where the button's player mixes to and must outlive it.
    vltButtonController(wxWindow* parent, int id, outputVirtual* output);
    ~vltButtonController() override;

    vltButtonController(const vltButtonController&) = delete;
    vltButtonController& operator=(const vltButtonController&) = delete;

    // Moves the button to another page and takes its layout source.
    bool Reparent(wxWindowBase* newParent) override;

    // Applies a record: registrations, the file, the label and the look; a
    // record with a file drops the empty placeholder's greeting (see
    // ButtonActions::WithoutGreeting). Always true.
    bool SetData(const ButtonData& record);
    // The button's own record (the listing and the storage read it).
    ButtonData* GetData() { return &data; }
    // The record with the player's current gain while the player holds the
    // load made for this record, whatever its path was rewritten to since (a
    // copy of the show's audio files), so a gain found by the automatic gain
    // is saved; otherwise (no file, a file that would not load, or a new
    // file waiting for the old one to stop) the record's own.
    ButtonData GetDataWithGain();

    // A press of the mouse (shift: pause), the hotkey or the MIDI trigger.
    void OnPress(bool shift);
    // fadeMs -1: the record's fade-out. Play and Stop run no actions.
    // Play refuses to start into an output that reaches no open output and
    // says so in the information bar; false then.
    bool Play();
    void Stop(int fadeMs = -1);
    void Pause(int fadeMs = -1);
    // The button player's remote trigger: stops a playing button, starts a
    // loaded one, and leaves one without file alone. No actions, no modes.
    void RemoteTrigger();
    // Red for ms, then the rest colour: the press on a button without file.
    void Flash(int ms);
    // Has the page tick the button: it plays or its time is stale.
    void WakePage();
    // Shows the own layout, or the page's; resetToGroup drops the own one.
    void ApplyLayout(bool resetToGroup);
    // Every 500 ms from the page while `loaded`; blinkPhase alternates 1/0.
    // Costs nothing for an idle button whose colour is already right.
    void Tick(int blinkPhase);

    // Runs the action lines for event 0 (start click), 1 (stop click) or
    // 2 (track end) of the record that rules what sounds (see Sounding);
    // appends one entry per failing line to errors and answers whether no
    // line failed.
    bool ExecuteActions(int event, wxString& errors);
    // Asks for the button's file and applies the record with it, the
    // description to be read from the file; cancelled, the record as it is.
    void SelectFile();

    // Empties the context menu and fills it for the button as it is now; a
    // right click builds it and pops it up, and its items arrive as menu
    // events of the button.
    void BuildContextMenu();
    wxMenu& GetContextMenu() { return contextMenu; }
    // The submenus of the last menu built.
    wxMenu* GetMoveMenu() const { return moveMenu; }
    wxMenu* GetCopyLayoutMenu() const { return copyLayoutMenu; }
    wxMenu* GetTriggerModeMenu() const { return triggerModeMenu; }

    // Whether a Ctrl-drag inside the page runs.
    bool IsMoving() const { return moving; }

    // The background a button shows at rest.
    wxColour GetRestColour() const;
    bool IsLoaded() const { return loaded; }
    // The button's file could not be loaded (the label says so).
    bool LoadFailed() const { return !loadFailure.empty(); }
    // What the button shows: the label, the remaining time, the hotkey and
    // trigger, and the art of its state icon ("stop", "play_red", "pause").
    wxString GetLabelText() const;
    wxString GetTimeText() const;
    wxString GetInfoText() const;
    wxString GetStateArt() const { return stateArt; }
    // The colour the label is painted in, and which parts are shown.
    wxColour GetLabelColour() const { return labelColour; }
    bool IsTimeShown() const { return partsShown; }
    bool IsLoopIconShown() const { return partsShown && loopShown; }
    bool IsStateIconShown() const { return partsShown; }

    // Read directly by the application's OSC feedback.
    bassplayer* player = nullptr;
    ButtonData data;

private:
    void Build(wxWindow* parent, int id);
    ButtonLayout PageLayout() const;
    wxColour LabelColour() const;
    wxFont LabelFont() const;
    void ReadDescription();
    void ShowRemainingTime();
    void SetBackground(const wxColour& colour);
    void SetStateIcon(const wxString& art);
    void ShowAtRest();
    void ShowLoadedParts(bool shown);
    void ShowLabel(const wxString& text);
    // The description, and under it why the file could not be loaded.
    wxString LabelText() const;

    // The parts painted, each in a rectangle of the client area.
    enum Part { LabelPart, TimePart, InfoPart, LoopPart, StatePart, PartCount };
    // Places the parts as the column of the label over the bottom row of
    // time, info text and icons; repaints the parts that moved and those
    // named in changed (a bit per Part), nothing else.
    void Arrange(unsigned changed);
    wxSize MinimumClientSize() const;
    void OnPaint(wxPaintEvent& event);
    void Rewind();
    // Runs the lines given, shows their errors in one box.
    void RunActions(int event, const wxString& actions);
    bool ExecuteActionLines(const wxString& actions, int event, wxString& errors);
    void ApplyPlayerSettings();
    void ForgetEndAtFileEnd();
    // The record what sounds now plays by: the carried one while the
    // playback of an earlier record goes on, else the button's own.
    const ButtonData& Sounding() const { return carried ? *carried : data; }
    // The player holds the load made for the record (not an earlier record's
    // file still sounding, not a file that failed).
    bool HoldsRecord() const { return loaded && !carried; }
    // The carried playback stopped or ended.
    void EndCarriedPlayback();

    // The group page the button sits on and that page's notebook, or null.
    samplerPanelButtons* Page() const;
    samplerNotebook* Notebook() const;
    void OnMenu(wxCommandEvent& event);
    void AskDelete();
    void DestroyNow();
    void MoveToGroup(size_t pageIndex);
    void CopyLayoutFrom(size_t buttonIndex);
    void OpenEditor();
    void ReleaseSubmenuIds();

    void StartMove();
    void MoveTo();
    void EndMove(bool releaseCapture);

    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void OnPlayerState(wxCommandEvent& event);
    void OnFlashTimer(wxTimerEvent& event);
    void OnSize(wxSizeEvent& event);

    Hotkey* hotkeyEntry = nullptr;
    MidiTrigger* midiTrigger = nullptr;

    // The fixed items of the context menu.
    int idDelete = wxID_NONE;
    int idAutoGain = wxID_NONE;
    int idSelectFile = wxID_NONE;
    int idStopOthers = wxID_NONE;
    int idModeNormal = wxID_NONE;
    int idModeScratch = wxID_NONE;
    int idModePunch = wxID_NONE;
    int idPreventStop = wxID_NONE;
    int idResetGain = wxID_NONE;
    int idEdit = wxID_NONE;
    int idResetLayout = wxID_NONE;

    outputVirtual* output = nullptr;
    // The parent as a layout source, found once per parent: a blink asks
    // every button of a page for its rest colour twice a second, and a
    // cross-cast through the toolkit's class tree each time cost more than
    // the rest of an idle tick.
    ButtonLayoutSource* layoutSource = nullptr;
    // A file the player accepted; false without file or after a failed load.
    bool loaded = false;
    // The whole record of a playback that goes on while a record for another
    // file waits for it (a drop, Select file, the editor): that playback
    // keeps every setting of its own, its fades, trigger mode and actions
    // among them, until it ends and the waiting file loads; the new record
    // applies from then on. Empty while the player holds the record's load.
    std::optional<ButtonData> carried;
    // Why the last load failed, shown under the label in red until a file
    // loads; empty while nothing failed.
    wxString loadFailure;

    // What is painted. The label is the description wrapped to the width,
    // in the label colour and the window's font, which is the label font so
    // that the wrapping measures in it; time and info text use the
    // toolkit's default font and text colour.
    wxString labelShown;
    wxString timeShown = "-00:00";
    wxString infoShown;
    wxColour labelColour;
    wxFont smallFont;
    wxBitmap loopBitmap;
    wxBitmap stateBitmap;
    wxString stateArt;  // the art the state icon shows, to skip needless sets
    // Time and icons go with a loaded file; the loop icon also with the
    // record's loop.
    bool partsShown = true;
    bool loopShown = true;
    wxRect parts[PartCount];
    // The time shown may be behind the player's: an idle tick looks at the
    // player only then.
    bool timeStale = false;

    wxMenu contextMenu;
    wxMenu* moveMenu = nullptr;
    wxMenu* copyLayoutMenu = nullptr;
    wxMenu* triggerModeMenu = nullptr;

    wxColour playColour{255, 0, 0};
    wxColour fadeColour{255, 150, 150};
    wxTimer flashTimer;

    bool moving = false;
    int moveTarget = -1;
    // The menu handler runs inside the popup: a deletion it asks for waits
    // until the popup has returned, and then until the handlers have.
    bool inPopup = false;
    bool deleteAsked = false;
};

// Loads a file dropped on a button in place of the button's whole record.
class vltButtonControllerDropTarget : public wxFileDropTarget
{
public:
    explicit vltButtonControllerDropTarget(vltButtonController* button_) : button(button_) {}
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

    vltButtonController* button = nullptr;  // not owned
};
