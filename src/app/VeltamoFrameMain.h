// The main frame of the program: the one top-level window. It holds the menus,
// the information bar and the module panel in which every module of the open
// showdeck lives as a pane of the docking manager, and it loads, saves and
// closes showdecks.
#pragma once

#include <wx/accel.h>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <cstdint>
#include <vector>

#include "app/KeptModuleRows.h"
#include "app/ShowdeckLock.h"
#include "remote/MidiMessage.h"
#include "remote/OSCMessage.h"
#include "controls/vltDockManager.h"

class wxAuiFloatingFrame;
class wxEventFilter;
class wxInfoBar;
class wxMenu;
class wxMenuItem;
class wxPanel;
class wxTextCtrl;
class wxOSCThreadEvent;
class VeltamoModule;
struct RemoteCommand;

class VeltamoWXframeMain : public wxFrame
{
public:
    VeltamoWXframeMain(wxWindow* parent, const wxString& title);
    ~VeltamoWXframeMain() override;

    // --- construction, menus and docking layout ---------------------------
    // Appends the accelerators of the menu's items (submenus included) in
    // menu order; labels without a tab or with an unreadable accelerator
    // give nothing.
    void CollectMenuAccelerators(std::vector<wxAcceleratorEntry>& entries, wxMenu* menu);
    // The command id of the enabled menu item whose accelerator is this key
    // (as Hotkey::KeyOf reads it) with exactly these modifiers (the hotkey
    // bits); wxID_NONE when there is none.
    int MenuCommandOfKey(int key, unsigned char modifiers);
    // Docks every floating module pane again whose module docks by default,
    // as far as every docked pane stays usable.
    void LoadDefaultView();
    void ShowFrame();
    // Floats the panes the loaded layout had floating; only once the frame is
    // on screen, floating panes land where they belong.
    void FloatPendingPanes();

    // --- module creation ------------------------------------------------------
    // Takes over a freshly constructed module: afterwards it is docked with
    // its menu entries, or deleted.
    void AddModule(VeltamoModule* module, wxString title, wxString accelerator, bool show,
                   bool updateLayout, bool askTitle);

    // --- showdeck loading, saving and closing ---------------------------------
    bool LoadShowdeck(const wxString& path);
    bool saveShowdeck();
    // False when the save failed and the operator kept the show open (only
    // asked when mayKeep, else told why in a box); the show is then as it
    // was before the call. A show whose file cannot be written fails to save
    // only when it holds changes since its load.
    bool closeShowdeck(bool mayKeep = true);

    // --- panes, title, geometry, about box ------------------------------------
    void UpdateModuleMenuChecks();
    // The information bar lays out its whole text: thousands of missing
    // tracks would hold the program for seconds. It shows the first
    // kInfoLines lines and how many more there are, listed in the log file;
    // whoever shows a text that is cut (InfoTextIsCut) logs it whole.
    void ShowInfoMessage(const wxString& text);
    static constexpr size_t kInfoLines = 10;
    static bool InfoTextIsCut(const wxString& text);
    void UpdateTitle();
    void RestoreGeometry();
    void SetFullscreen(bool on);
    void ShowAbout();

    wxPanel* modulePanel;
    wxMenu* displayMenu;
    wxMenu* removeModuleMenu;
    vltDockManager dockManager;
    long oscTimerId;
    long idAddModule, idFullscreen, idOpenShowdeck, idNewShowdeck, idSaveShowdeckAs,
        idSaveShowdeckWithAudio, idAddBroadcaster, idAddNotepad, idAddListPlayer, idAddClock,
        idAddStreamPlayer, idAddPanic, idAddTalkover, idAddFader, idAddButtonPlayer,
        idRemoveModule, idLoadDefaultView, idShowLog;
    wxMenuItem* removeModuleItem;
    wxMenuItem* addModuleItem;
    wxMenu* fileMenu;
    // Runs while OSC is on; stops itself on the first tick with OSC off.
    wxTimer oscFeedbackTimer;
    void WakeOscFeedback();
    wxTextCtrl* hotkeyReceiver;
    bool showdeckLoaded;
    // Above 0 while a showdeck is being loaded, saved or closed (nested
    // calls count). Remote commands wait for a loaded showdeck that is not
    // busy: a command must never reach a module half made or half gone.
    int showdeckBusy = 0;
    struct ShowdeckBusy
    {
        explicit ShowdeckBusy(int& counter) : counter(counter) { ++counter; }
        ~ShowdeckBusy() { --counter; }
        ShowdeckBusy(const ShowdeckBusy&) = delete;
        ShowdeckBusy& operator=(const ShowdeckBusy&) = delete;
        int& counter;
    };
    bool AcceptsRemoteCommands() const;
    // Commands (OSC from a surface or a button's own action, MIDI notes)
    // that came while the loaded showdeck was busy being saved or closed, in
    // arrival order: they run once it is free again, before any that comes
    // later, and go with a show that was closed meanwhile
    // (VeltamoFrameRemote.cpp).
    // A command that sets a value waits only as the latest for its module
    // and thing (VeltamoModule::ValueTarget); every other counts as a press.
    struct HeldRemoteCommand
    {
        bool isMidi = false;
        OSCMessage osc;
        MidiMessage midi;
        const VeltamoModule* valueModule = nullptr;
        wxString valueTarget;
    };
    std::vector<HeldRemoteCommand> heldRemoteCommands;
    // The presses held at most; values are held one per thing they set.
    static constexpr size_t kMostHeldPresses = 1000;
    // True when a command that comes now has to wait (and was kept to run
    // later, or dropped and said so): the show is busy, or older ones wait.
    bool HoldRemoteCommand(HeldRemoteCommand command);
    void RunHeldRemoteCommands();
    void RunRemoteCommand(OSCMessage message);
    // The module an OSC message addresses and the command it carries; false
    // (and a log line) when it names no module.
    bool ReadRemoteCommand(OSCMessage& message, VeltamoModule*& module, RemoteCommand& command);
    // A problem a module met while loading its rows: shown with the show's
    // other load problems in the information bar once the load is done, or
    // at once outside a load.
    void NoteLoadProblem(const wxString& text);
    wxString loadNotes;
    wxInfoBar* infoBar;
    // What the information bar was last asked to show (its native label
    // cannot be read back).
    wxString shownInfoMessage;
    // The open show's file or folder cannot be written: saves write nothing.
    bool showdeckReadOnly = false;
    std::vector<wxWindow*> pendingFloatShown;
    std::vector<wxWindow*> pendingFloatHidden;
    // Panes that float for want of room, to be placed once the frame is on
    // screen.
    std::vector<wxWindow*> pendingFloatPlaced;
    // The window of the frame that last had the keyboard focus.
    wxWeakRef<wxWindow> lastFocus;
    // The window of the frame that has the keyboard focus as the window
    // system gives it, or null: the toolkit's own answer names a window it
    // only asked for the focus, also when it never got it.
    wxWeakRef<wxWindow> focusHolder;
    // The physical key of the last key that went down in any window of the
    // program and has not come up yet, or -1, and its toolkit key code. The
    // window system repeats only the last key pressed, and the toolkit does
    // not say which key-downs are repeats.
    int heldKey = -1;
    int heldKeyCode = 0;
    void HoldKey(const wxKeyEvent& event);
    // After the keyboard was elsewhere (another program, a menu): forgets
    // the held key when it is up now.
    void ForgetHeldKeyIfUp();

    // Event handlers; public so that the key hook and tests can run a menu
    // command or a close the way the toolkit does.
    void OnClose(wxCloseEvent& event);
    void OnMenu(wxCommandEvent& event);
    // The one place where a key typed in the frame or one of its floating
    // panes is decided (VeltamoFrameKeys.cpp).
    void OnCharHook(wxKeyEvent& event);
    // Whether a key-down is the window system's repeat of a held key.
    bool IsRepeat(const wxKeyEvent& event);
    // The window manager has placed the frame at its start, or the
    // operator acts: the frame's place is settled (VeltamoFramePlace.cpp).
    void EndStartPlacing();
    // Keep the keyboard focus inside the frame, so the key hook hears every
    // key (VeltamoFrameRemote.cpp).
    void OnIdle(wxIdleEvent& event);
    void StartFocusWatch();
    void StopFocusWatch();
    void OnTimer(wxTimerEvent& event);
    void OnShow(wxShowEvent& event);
    void OnRemoteCommandEvent(wxOSCThreadEvent& event);
    void SaveGeometry(wxMaximizeEvent& event);
    void OnPaneClose(wxAuiManagerEvent& event);
    void CheckPaneClose(wxAuiManagerEvent& event);

private:
    // Showdeck life (VeltamoFrameShowdeck*.cpp).
    // Destroys every module (the mixer first), playlist and note of the show;
    // leaves the database alone.
    void DiscardShow();
    // Appends the stored file playlists with their tracks, then the default
    // playlist when there is none; problems of single tracks go to info.
    void LoadPlaylists(const wxString& showdeckPath, wxString& info);
    // The frame's rows and every module's own rows into the open database, in
    // one transaction; a failure rolls back and is passed on.
    void WriteShow(const wxString& layout);
    // For a show whose file cannot be written (VeltamoFrameShowdeckUnsaved.cpp):
    // a digest of what a save would write now, the layout aside, written into
    // temporary tables and never into the file; false when it cannot be told.
    bool UnwritableShowDigest(uint64_t& digest);
    // Notes what a save would write right after the load.
    void NoteUnwritableShow();
    // Whether the show holds what its file does not since the load (also
    // when that cannot be told).
    bool UnwritableShowChanged();
    bool unwritableShowKnown = false;
    uint64_t unwritableShowDigest = 0;
    // Set while the close saves: the close tells a failed save in its own
    // box, so the save's reason goes to the log file only.
    bool saveFailureToldByCaller = false;
    // Why the last save failed, in the operator's words; empty after one
    // that worked.
    wxString lastSaveFailure;
    // The show's rows of modules this build cannot create, for every save.
    KeptModuleRows keptModuleRows;
    // Holds the show's file for this running copy while the show is open.
    ShowdeckLock showdeckLock;
    // The show the last load was refused because another copy holds it;
    // empty once a show is loaded. A close without a show leaves it as the
    // show to open at the next start.
    wxString showHeldElsewhere;
    // The show is left without an open file (path could not be opened, for
    // cause): said once in a box and from now on in the title.
    void TellShowHasNoFile(const wxString& path, const wxString& cause);
    // A connection whose file was moved or deleted under it (a pulled stick)
    // holds nothing of the show any more: it is closed and the title says
    // so at once; with tell, a box too.
    void DropConnectionToMovedFile(bool tell);
    static wxString TrackProgressText(const wxString& action, const wxString& playlist, size_t done,
                                      size_t total);
    // The file commands: each returns when done or refused.
    void OpenShowdeckCommand();
    void NewShowdeckCommand();
    void SaveShowdeckAsCommand(bool withAudio);
    // Points the application's database at path (created before); false, with
    // the previous file open again, when it does not open. A read-only file
    // is opened for reading, and the show's saves then write nothing.
    bool SwitchDatabase(const wxString& path, bool readOnly = false);

    // The module type an "Add module" command id creates; empty for any other id.
    wxString AddModuleType(long id) const;
    void WriteGeometry();
    void RemoveModule(VeltamoModule* module);
    void CreateMenus();
    // The menu bar waits for the frame's first show to end (ShowFrame).
    bool shownOnce = false;
    bool menuBarHeldBack = false;
    // From the frame's first show until the window manager has put it on
    // screen: the toolkit knows no place on the screen for it or its panes
    // yet, and a window that floats now comes up beneath the frame.
    bool firstShowPending = false;
    // Sees every focus change of the program (VeltamoFrameRemote.cpp).
    wxEventFilter* focusWatch = nullptr;
    // Room for module panes (VeltamoFramePanes.cpp). Whether every shown
    // docked module pane has at least its own minimum size and none lies
    // over another.
    bool DockedPanesUsable();
    // After any change of the layout: while a docked pane is too small, a
    // pane (the newcomer first, else the last docked) goes into a row beside
    // another pane of its side, or else floats clear of the docked panes.
    void MakeRoomForPanes(wxWindow* newcomer = nullptr);
    // Gives the module panel the room the information bar leaves it as the
    // bar is now; the room for the panes is measured after that.
    void FitPanelToInformationBar();
    bool DockInRowBeside(wxAuiPaneInfo& pane);
    void FloatClearOfDockedPanes(wxAuiPaneInfo& pane);
    // Whether a floating pane lies wholly on one of the monitors and clear
    // of the frame's caption and menu bar; and a place found for it that
    // is, on the frame's monitor or, for one that floats already, on the
    // monitor that shows the most of it.
    bool FloatingPlaced(const wxAuiPaneInfo& pane);
    void PlaceFloating(wxAuiPaneInfo& pane, bool onItsMonitor = false);
    // Every shown floating pane that is not so placed gets a place, and so
    // does one floated for want of room that lies over a docked pane.
    void PlaceMisplacedFloats();
    bool OverDockedPane(const wxAuiPaneInfo& pane);
    // The side docks shrink, each down to what its panes need, while the
    // pane docked in the centre has less than its minimum; whether any did.
    bool SideDocksGiveWay();
    // Makes room again whenever the module panel changes its size, once the
    // toolkit has finished laying the window out.
    void WatchPaneRoom();
    bool makingRoom = false;
    bool roomAfterResize = false;
    // The frame's place at the start (VeltamoFramePlace.cpp): where
    // RestoreGeometry put it, asked of the window manager again once the
    // frame is on screen. Until the window manager has answered that (or
    // the operator acts), the floating panes go along with every place it
    // gives the frame, and no pane is placed against those; floatsLaidFor is the
    // frame's place the floating panes lie beside.
    wxPoint startPlace = wxDefaultPosition;
    // The frame's size at the start: its least size until the window
    // manager has given it that size (see ShowFrame).
    wxSize startSize;
    bool holdingLeastSize = false;
    bool awaitingStartSize = false;
    void ReachedStartSize();
    static wxSize LeastSize() { return wxSize(800, 600); }
    bool followingStart = false;
    wxPoint floatsLaidFor;
    // Where the frame was when its start place was asked.
    wxPoint askedFrom;
    bool movingFrame = false;
    bool clearingBars = false;
    void AskForStartPlace();
    void OnFrameMoved(wxMoveEvent& event);
    // Where a frame stored at the given place (wxDefaultPosition: none) and
    // size goes: there where one monitor shows it; else moved onto the
    // monitor that shows the most of it; else, and for a size no monitor
    // holds (reduced to fit), onto the primary monitor, centred.
    wxRect PlaceOnMonitors(const wxPoint& stored, const wxSize& size) const;
    // Panes floated for want of room: they dock again once the panel has
    // grown and holds them. Their panes carry a mark of their own in the
    // layout, so that a start docks them again where there is room: the
    // room of an entry that comes from a stored layout is none.
    struct FloatedForRoom
    {
        wxWeakRef<wxWindow> window;
        wxSize room;  // of the module panel when the pane floated
        // The panes after it in its row when it floated, where known: it
        // goes back in front of them.
        bool orderKnown = false;
        std::vector<wxWeakRef<wxWindow>> followers;
    };
    FloatedForRoom FloatingForRoom(wxWindow* window);
    std::vector<FloatedForRoom> floatedForRoom;
    // Panes in the order they last came into view, the latest last: the
    // latest gives way first.
    std::vector<wxWeakRef<wxWindow>> shownOrder;
    void DockAgainWhereRoom();
    // Floats the operator has dragged: his to place, no layout pass moves or
    // docks them. A move of a float's frame, with a pointer button held, to
    // a place the program did not ask for is his (VeltamoFramePanes.cpp).
    std::vector<wxWeakRef<wxWindow>> operatorPlaced;
    // The places the program last asked for floats: the window manager's
    // answers to older asks may come after a newer one was made.
    struct AskedFloatPlace
    {
        wxWeakRef<wxWindow> window;
        wxPoint place;
    };
    std::vector<AskedFloatPlace> askedFloatPlaces;
    void NoteFloatPlace(wxWindow* window, const wxPoint& place);
    bool PlacedByOperator(const wxWindow* window) const;
    void WatchFloatMoves(wxAuiFloatingFrame* floater);
    void OnFloatMoved(wxAuiFloatingFrame* floater);
    // The marks and the list brought in line: a marked pane that floats is
    // listed, a docked pane loses its mark.
    void NoteFloatedForRoom();

public:
    // The layout as text, to store or to go back to, floating panes with
    // their places; and a layout applied. Captions are the modules' titles
    // and stay as they are.
    wxString LayoutText();
    void ApplyLayout(const wxString& text, bool update);

private:
    wxDECLARE_EVENT_TABLE();
};
