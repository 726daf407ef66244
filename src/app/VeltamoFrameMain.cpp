// The main frame's construction, menus, module creation, panes and closing;
// the showdeck life is in VeltamoFrameShowdeck.cpp, remote routing in VeltamoFrameRemote.cpp.
#include "app/VeltamoFrameMain.h"

#include <wx/aboutdlg.h>
#include <wx/artprov.h>
#include <wx/config.h>
#include <wx/control.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/infobar.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <wx/wxsqlite3.h>

#include <algorithm>

#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "app/VeltamoModule.h"
#include "app/VeltamoModuleFactory.h"
#include "app/WindowOnScreen.h"
#include "audio/VeltamoAudio.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "controls/vltDialogProgress.h"
#include "controls/vltDockArt.h"
#include "remote/Hotkey.h"
#include "remote/wxOSCThreadEvent.h"

namespace
{
typedef void (wxEvtHandler::*vltOSCThreadEventFunction)(wxOSCThreadEvent&);
#define vltOSCThreadEventHandler(func) wxEVENT_HANDLER_CAST(vltOSCThreadEventFunction, func)

// The title question of a module added from the menu. It has only an OK
// button, and Escape or the window's close button confirm as well: whatever
// stands in the field when the dialog ends becomes the title.
wxString AskModuleTitle(wxWindow* parent, const wxString& initial)
{
    wxDialog dialog(parent, wxID_ANY, _("Module title"), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, _("Please give the new module a title!")), 0,
               wxALL, 10);
    wxTextCtrl* text = new wxTextCtrl(&dialog, wxID_ANY, initial, wxDefaultPosition,
                                      wxSize(320, -1), 0, wxDefaultValidator, "text");
    sizer->Add(text, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 10);
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(wxID_OK);
    dialog.Centre();
    // The toolkit gives the focus to the default button: a typed title
    // would press it at its first space, and the rest of it would go to the
    // show behind. The field takes the keys, its text selected to be typed
    // over.
    text->SetFocus();
    text->SelectAll();
    vltShowModal(dialog);
    return text->GetValue();
}

VeltamoModule* ModuleOf(wxWindow* window)
{
    return dynamic_cast<VeltamoModule*>(window);
}

wxConfigBase* RootConfig()
{
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath("/");
    return config;
}
} // namespace

wxBEGIN_EVENT_TABLE(VeltamoWXframeMain, wxFrame)
    EVT_CLOSE(VeltamoWXframeMain::OnClose)
    EVT_MENU(wxID_ANY, VeltamoWXframeMain::OnMenu)
    EVT_CHAR_HOOK(VeltamoWXframeMain::OnCharHook)
    EVT_IDLE(VeltamoWXframeMain::OnIdle)
    EVT_TIMER(wxID_ANY, VeltamoWXframeMain::OnTimer)
    EVT_SHOW(VeltamoWXframeMain::OnShow)
    wx__DECLARE_EVT1(vltEVT_OSC_MESSAGE, wxID_ANY,
                     vltOSCThreadEventHandler(VeltamoWXframeMain::OnRemoteCommandEvent))
    EVT_MAXIMIZE(VeltamoWXframeMain::SaveGeometry)
wxEND_EVENT_TABLE()

VeltamoWXframeMain::VeltamoWXframeMain(wxWindow* parent, const wxString& title)
    : modulePanel(nullptr), displayMenu(nullptr), removeModuleMenu(nullptr),
      dockManager(nullptr, wxAUI_MGR_DEFAULT), oscTimerId(wxID_ANY), idAddModule(wxID_ANY),
      idFullscreen(wxID_ANY), idOpenShowdeck(wxID_ANY), idNewShowdeck(wxID_ANY),
      idSaveShowdeckAs(wxID_ANY), idSaveShowdeckWithAudio(wxID_ANY), idAddBroadcaster(wxID_ANY),
      idAddNotepad(wxID_ANY), idAddListPlayer(wxID_ANY), idAddClock(wxID_ANY),
      idAddStreamPlayer(wxID_ANY), idAddPanic(wxID_ANY), idAddTalkover(wxID_ANY),
      idAddFader(wxID_ANY), idAddButtonPlayer(wxID_ANY), idRemoveModule(wxID_ANY),
      idLoadDefaultView(wxID_ANY), idShowLog(wxID_ANY), removeModuleItem(nullptr),
      addModuleItem(nullptr), fileMenu(nullptr), hotkeyReceiver(nullptr), showdeckLoaded(false),
      infoBar(nullptr)
{
    // The log shows its messages again: the close of an earlier main frame
    // stopped them.
    VeltamoLogGui::ShowMessages(true);
    UseSpecifiedIdleProcessing();
    Create(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
           (wxDEFAULT_FRAME_STYLE & ~wxCLIP_CHILDREN) | wxFULL_REPAINT_ON_RESIZE, "frame");

    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    SetMinSize(LeastSize());
    RestoreGeometry();
    SetName("frameMain");

    idFullscreen = NewControlId();
    idLoadDefaultView = NewControlId();
    idShowLog = NewControlId();
    oscTimerId = NewControlId();
    idOpenShowdeck = NewControlId();
    idNewShowdeck = NewControlId();
    idSaveShowdeckAs = NewControlId();
    idSaveShowdeckWithAudio = NewControlId();
    showdeckLoaded = false;

    CreateMenus();

    // Outside the sizer it sits at the frame's corner; made before the
    // information bar, it stays beneath the bar and the module panel.
    hotkeyReceiver = new wxTextCtrl(this, wxID_ANY, "this is the hotkey receiver", wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "text");
    hotkeyReceiver->SetEditable(false);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    infoBar = new wxInfoBar(this, wxID_ANY);
    sizer->Add(infoBar, 0, wxEXPAND);
    SetSizer(sizer);

    modulePanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    sizer->Add(modulePanel, 1, wxEXPAND);
    Layout();

    dockManager.SetArtProvider(new vltDockArt());
    dockManager.SetManagedWindow(modulePanel);
    WatchPaneRoom();

    Bind(wxEVT_MOVE, &VeltamoWXframeMain::OnFrameMoved, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // The first size the window manager gives the frame on screen.
        if (awaitingStartSize) ReachedStartSize();
    });
    dockManager.Bind(wxEVT_AUI_PANE_CLOSE, &VeltamoWXframeMain::OnPaneClose, this);
    dockManager.Bind(wxEVT_AUI_PANE_BUTTON, &VeltamoWXframeMain::CheckPaneClose, this);

    oscFeedbackTimer.SetOwner(this, oscTimerId);
    WakeOscFeedback();
    StartFocusWatch();
}

void VeltamoWXframeMain::WakeOscFeedback()
{
    // Without OSC there is nobody to tell: the timer sleeps until OSC is
    // switched on (the application's OSC start wakes it).
    if (wxGetApp().oscEnabled && !oscFeedbackTimer.IsRunning()) oscFeedbackTimer.Start(330, wxTIMER_CONTINUOUS);
}

void VeltamoWXframeMain::CreateMenus()
{
    const wxString appName = wxTheApp->GetAppName();
    wxMenuBar* menuBar = new wxMenuBar();

    fileMenu = new wxMenu();
    menuBar->Append(fileMenu, "&" + appName);

    fileMenu->Append(idOpenShowdeck, _("&Open showdeck") + " ...");
    fileMenu->Append(idNewShowdeck, _("Create &new showdeck") + " ...");
    fileMenu->Append(idSaveShowdeckAs, _("&Save showdeck as") + " ...")->Enable(false);
    fileMenu->Append(idSaveShowdeckWithAudio, _("S&ave showdeck with all audio files as") + " ...")
        ->Enable(false);
    fileMenu->AppendSeparator();

    removeModuleMenu = new wxMenu();
    idAddBroadcaster = NewControlId();
    idAddNotepad = NewControlId();
    idAddListPlayer = NewControlId();
    idAddClock = NewControlId();
    idAddStreamPlayer = NewControlId();
    idAddPanic = NewControlId();
    idAddTalkover = NewControlId();
    idAddFader = NewControlId();
    idAddButtonPlayer = NewControlId();
    wxMenu* addMenu = new wxMenu();
    addMenu->Append(idAddListPlayer, _("List player"));
    addMenu->Append(idAddButtonPlayer, _("Button player"));
    addMenu->Append(idAddStreamPlayer, _("Stream player"));
    addMenu->Append(idAddBroadcaster, _("Broadcaster"));
    addMenu->Append(idAddClock, _("Clock"));
    addMenu->Append(idAddTalkover, _("Talkover"));
    addMenu->Append(idAddPanic, _("Panic"));
    addMenu->Append(idAddFader, _("Fader"));
    addMenu->Append(idAddNotepad, _("Notepad"));

    idAddModule = NewControlId();
    addModuleItem =
        fileMenu->Append(idAddModule, _("&Add module"), addMenu, _("Add a new module to the system"));
    addModuleItem->Enable(false);
    idRemoveModule = NewControlId();
    removeModuleItem = fileMenu->Append(idRemoveModule, _("&Remove module"), removeModuleMenu,
                                        _("Remove a module from the system"));
    removeModuleItem->Enable(false);
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_PREFERENCES, _("&Preferences") + " ...\tSHIFT-CTRL-S",
                     _("Configure the applications settings"));
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, _("E&xit") + "\tCTRL-Q", _("Exit application"));

    displayMenu = new wxMenu();
    displayMenu->AppendSeparator();
    displayMenu->Append(idLoadDefaultView, _("&Load default view"), _("Reset the interface to defaults"));
    displayMenu->AppendSeparator();
    displayMenu->AppendCheckItem(idFullscreen, _("&Fullscreen") + " \tF11",
                                 _("Set main window in fullscreen mode"));
    menuBar->Append(displayMenu, _("&Display"));

    wxMenu* helpMenu = new wxMenu();
    helpMenu->Append(wxID_HELP, appName + "-" + _("&Help") + " \tSHIFT-F1", _("Open online help"));
    helpMenu->Append(idShowLog, _("Show &log file"), "Show log file");
    helpMenu->Append(wxID_ABOUT, _("&About") + " " + appName, _("Show about dialog"));
    menuBar->Append(helpMenu, _("&Help"));

    SetMenuBar(menuBar);
}

VeltamoWXframeMain::~VeltamoWXframeMain()
{
    Log("main: start destructor of main frame", 0);
    StopFocusWatch();
    oscFeedbackTimer.Stop();
    dockManager.UnInit();

    VeltamoWXApp& app = wxGetApp();
    if (app.progressDialog) {
        app.progressDialog->Destroy();
        app.progressDialog = nullptr;
    }
    if (app.mainFrame == this) app.mainFrame = nullptr;
}

// ---------------------------------------------------------------------------
// Menus and docking layout

void VeltamoWXframeMain::CollectMenuAccelerators(std::vector<wxAcceleratorEntry>& entries, wxMenu* menu)
{
    if (!menu) return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->GetSubMenu()) {
            CollectMenuAccelerators(entries, item->GetSubMenu());
            continue;
        }
        const wxString label = item->GetItemLabel();
        if (label.empty() || label.Find('\t') == wxNOT_FOUND) continue;
        wxAcceleratorEntry* entry = wxAcceleratorEntry::Create(label);
        if (!entry) continue;
        entries.emplace_back(entry->GetFlags(), entry->GetKeyCode(), item->GetId());
        delete entry;
    }
}

int VeltamoWXframeMain::MenuCommandOfKey(int key, unsigned char modifiers)
{
    wxMenuBar* bar = GetMenuBar();
    // A menu's key names no Meta.
    if (!bar || (modifiers & 8)) return wxID_NONE;
    int flags = 0;
    if (modifiers & 1) flags |= wxACCEL_CTRL;
    if (modifiers & 2) flags |= wxACCEL_SHIFT;
    if (modifiers & 4) flags |= wxACCEL_ALT;
    std::vector<wxAcceleratorEntry> entries;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) CollectMenuAccelerators(entries, bar->GetMenu(i));
    for (const wxAcceleratorEntry& entry : entries) {
        if (!Hotkey::SameKey(entry.GetKeyCode(), key) ||
            (entry.GetFlags() & (wxACCEL_ALT | wxACCEL_CTRL | wxACCEL_SHIFT)) != flags)
            continue;
        const wxMenuItem* item = bar->FindItem(entry.GetCommand());
        if (item && item->IsEnabled()) return entry.GetCommand();
    }
    return wxID_NONE;
}

void VeltamoWXframeMain::LoadDefaultView()
{
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        VeltamoModule* module = ModuleOf(panes[i].window);
        if (module && !module->GetPaneInfo().IsFloating()) panes[i].Dock();
    }
    dockManager.Update();
    // The default view is one to work in, also for a layout stored too full.
    MakeRoomForPanes();
}

void VeltamoWXframeMain::ShowFrame()
{
    // The toolkit holds a frame's first show back until the window manager
    // has told the size of its decorations, and then lays the frame out
    // once at a width of a few pixels: the menu bar, given less than its
    // titles need, made the toolkit complain on the terminal. It joins the
    // layout once the frame is on screen (OnShow).
    if (!IsShown() && !shownOnce && GetMenuBar()) {
        GetMenuBar()->Hide();
        menuBarHeldBack = true;
    }
    if (!IsShown() && !shownOnce) {
        firstShowPending = true;
        // The toolkit makes the window of a frame whose first show waits
        // for the window manager at a size of a few pixels, and the window
        // manager maps it at the frame's least size before the toolkit's
        // own size comes: the panes were laid out in that, and the toolkit
        // complained of controls with less than no room. Held as the least
        // size until then, the frame's size is the one it is mapped at.
        if (startPlace != wxDefaultPosition && !IsMaximized() && !IsFullScreen()) {
            startSize = GetSize();
            holdingLeastSize = true;
            SetMinSize(startSize);
        }
    }
    shownOnce = true;
    Show();
    dockManager.Update();
    MakeRoomForPanes();
    UpdateModuleMenuChecks();
}

void VeltamoWXframeMain::FloatPendingPanes()
{
    if (firstShowPending) return;
    for (wxWindow* window : pendingFloatShown) {
        wxAuiPaneInfo& pane = dockManager.GetPane(window);
        if (pane.IsOk()) pane.Show().Float();
    }
    pendingFloatShown.clear();
    for (wxWindow* window : pendingFloatHidden) {
        wxAuiPaneInfo& pane = dockManager.GetPane(window);
        if (pane.IsOk()) pane.Float();
    }
    pendingFloatHidden.clear();
    dockManager.Update();
    // The ticks follow also while the frame's first layout is too small
    // for the panes to be looked at.
    UpdateModuleMenuChecks();
    MakeRoomForPanes();
}

void VeltamoWXframeMain::OnShow(wxShowEvent&)
{
    // Hiding or showing, the frame stays on screen: start-up hides it before
    // it switches to full screen, which does not show a hidden window. Only
    // the toolkit's hide of a frame that waits to be destroyed is left alone.
    if (IsBeingDeleted() || wxPendingDelete.Member(this)) return;
    const bool first = firstShowPending;
    firstShowPending = false;
    if (menuBarHeldBack && GetMenuBar()) {
        menuBarHeldBack = false;
        GetMenuBar()->Show();
    }
    Show();
    // Before the floating panes come: they lie beside the frame's place.
    if (first && (!holdingLeastSize || GetSize() == startSize))
        ReachedStartSize();
    else if (first)
        awaitingStartSize = true;
    FloatPendingPanes();
}

void VeltamoWXframeMain::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() != oscTimerId) return;
    if (!wxGetApp().oscEnabled) {
        oscFeedbackTimer.Stop();
        return;
    }
    // While a showdeck is loaded, saved or closed its modules may be half
    // made or half gone: the surfaces wait for the next tick.
    if (!showdeckLoaded || showdeckBusy > 0) return;
    wxGetApp().SendOSCFeedback();
}

// OnCharHook, the keyboard focus and OnRemoteCommandEvent: VeltamoFrameRemote.cpp.

// ---------------------------------------------------------------------------
// Module creation

wxString VeltamoWXframeMain::AddModuleType(long id) const
{
    if (id == idAddListPlayer) return "pplayer";
    if (id == idAddButtonPlayer) return "jplayer";
    if (id == idAddStreamPlayer) return "radio";
    if (id == idAddBroadcaster) return "caster";
    if (id == idAddClock) return "clock";
    if (id == idAddTalkover) return "talkover";
    if (id == idAddPanic) return "stopallsounds";
    if (id == idAddFader) return "fader";
    if (id == idAddNotepad) return "notepad";
    return wxString();
}

void VeltamoWXframeMain::AddModule(VeltamoModule* module, wxString title, wxString accelerator,
                                   bool show, bool updateLayout, bool askTitle)
{
    if (!module) return;
    VeltamoWXApp& app = wxGetApp();

    if (title.empty()) {
        title = module->GetTitle();
        const size_t count = app.GetModulesByType(module->type).size();
        if (count > 1) title += wxString::Format(" (%u)", static_cast<unsigned>(count));
    }
    if (askTitle) title = AskModuleTitle(this, title);
    module->SetTitle(title);

    if (!module->LoadModuleData()) {
        const wxString text = "Could not load module " + module->GetModuleKey() + "!";
        Log(text, 0);
        vltMessageBox(text, "Message", wxOK | wxCENTRE);
        module->Destroy();
        return;
    }

    wxAuiPaneInfo pane = module->GetPaneInfo();
    if (show) pane.Show();
    pane.Name(module->GetModuleKey()).Caption(title);
    const int level =
        (pane.dock_direction == wxAUI_DOCK_CENTER || pane.dock_direction == wxAUI_DOCK_RIGHT)
            ? wxAUI_INSERT_ROW
            : wxAUI_INSERT_PANE;
    dockManager.InsertPane(module, pane, level);
    if (updateLayout) {
        dockManager.Update();
        MakeRoomForPanes(module);
    }

    // The toolkit refuses empty labels for its own menu items; a typed "&"
    // is no mnemonic.
    wxString label = title.empty() ? wxString(" ") : wxControl::EscapeMnemonics(title);
    if (!accelerator.empty()) label += "\t" + accelerator;
    module->displayMenuId = NewControlId();
    displayMenu->InsertCheckItem(0, module->displayMenuId, label, wxEmptyString);
    displayMenu->Check(module->displayMenuId, pane.IsShown());

    if (module->type != "mixer" && module->type != "metacollector") {
        module->removeMenuId = NewControlId();
        removeModuleMenu->Append(module->removeMenuId, label);
    } else {
        module->removeMenuId = -1;
    }

    Log("Loaded module '" + title + "' as " + module->GetModuleKey() + "!", 0);
}

void VeltamoWXframeMain::RemoveModule(VeltamoModule* module)
{
    // Stored rows the module could not show are not deleted unasked.
    if (!showdeckReadOnly && !module->ConfirmRemoval()) return;
    dockManager.DetachPane(module);
    // A read-only show keeps its rows; the load said so.
    if (!showdeckReadOnly) {
        try {
            module->SaveModuleData(true);
        } catch (const wxSQLite3Exception& e) {
            Log("main::RemoveModule: could not delete the stored settings of " + module->GetModuleKey() + ": " +
                    e.GetMessage(),
                1);
        }
    }
    // The module's menu entries go with it, and this runs inside the command
    // of one of them: destroy it once the command has returned.
    module->Hide();
    wxWeakRef<wxWindow> pending(module);
    CallAfter([pending]() {
        if (pending) pending->Destroy();
    });
    dockManager.Update();
    MakeRoomForPanes();
}

void VeltamoWXframeMain::OnMenu(wxCommandEvent& event)
{
    VeltamoWXApp& app = wxGetApp();
    const int id = event.GetId();

    const wxString addType = AddModuleType(id);
    if (!addType.empty()) {
        if (!showdeckLoaded) return;
        VeltamoModule* module = CreateModuleByType(addType, modulePanel, -1);
        if (!module) return;
        wxWeakRef<wxWindow> alive(module);
        try {
            AddModule(module, wxEmptyString, wxEmptyString, true, true, true);
        } catch (const wxSQLite3Exception& e) {
            // Only the module's own reading of its rows can fail, before it
            // is docked: it goes again.
            Log("main::OnMenu: could not add module " + addType + ": " + e.GetMessage(), 1);
            if (alive) alive->Destroy();
        }
        return;
    }

    if (id == idOpenShowdeck) {
        OpenShowdeckCommand();
        return;
    }
    if (id == idNewShowdeck) {
        NewShowdeckCommand();
        return;
    }
    if (id == idSaveShowdeckAs || id == idSaveShowdeckWithAudio) {
        SaveShowdeckAsCommand(id == idSaveShowdeckWithAudio);
        return;
    }
    if (id == idFullscreen) {
        SetFullscreen(!IsFullScreen());
        return;
    }
    if (id == wxID_HELP) {
        if (!app.helpController) return;
        // Read on first use; a missing book leaves the help empty, without a
        // message.
        const wxString book = app.helpDir + "/help.htb";
        if (app.helpController->GetHelpData()->GetBookRecArray().empty() && wxFileExists(book))
            app.helpController->Initialize(book);
        app.helpController->Display(0);
        return;
    }
    if (id == idLoadDefaultView) {
        LoadDefaultView();
        return;
    }
    if (id == wxID_ABOUT) {
        ShowAbout();
        return;
    }
    if (id == wxID_EXIT) {
        Close(false);
        return;
    }
    if (id == wxID_PREFERENCES) {
        app.ShowPreferences();
        return;
    }
    if (id == idShowLog) {
        vltlogLogFileViewer* viewer = new vltlogLogFileViewer();
        viewer->CentreOnScreen();
        vltShowModal(*viewer);
        viewer->Destroy();
        return;
    }

    if (id == wxID_ANY) return;
    for (VeltamoModule* module : app.GetModulesByType(wxEmptyString)) {
        if (module->displayMenuId == id) {
            wxAuiPaneInfo& pane = dockManager.GetPane(module);
            if (!pane.IsOk()) return; // removed, waiting to be destroyed
            if (pane.IsShown()) {
                pane.Hide();
                GetMenuBar()->Check(id, false);
            } else {
                pane.Show();
                module->Show();
                GetMenuBar()->Check(id, true);
            }
            dockManager.Update();
            MakeRoomForPanes(pane.IsShown() ? module : nullptr);
            return;
        }
        if (module->removeMenuId == id) {
            RemoveModule(module);
            return;
        }
    }
}

// LoadShowdeck and closeShowdeck: VeltamoFrameShowdeck.cpp; saveShowdeck:
// VeltamoFrameShowdeckSave.cpp; the file commands: VeltamoFrameShowdeckCommands.cpp.

// ---------------------------------------------------------------------------
// Panes, title, geometry, about box and close

void VeltamoWXframeMain::UpdateModuleMenuChecks()
{
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        VeltamoModule* module = ModuleOf(panes[i].window);
        if (!module || !displayMenu->FindItem(module->displayMenuId)) continue;
        displayMenu->Check(module->displayMenuId, panes[i].IsShown());
    }
}

void VeltamoWXframeMain::OnPaneClose(wxAuiManagerEvent& event)
{
    wxAuiPaneInfo* pane = event.GetPane();
    VeltamoModule* module = pane ? ModuleOf(pane->window) : nullptr;
    if (module && GetMenuBar()->FindItem(module->displayMenuId))
        GetMenuBar()->Check(module->displayMenuId, false);
    event.Skip();
}

void VeltamoWXframeMain::CheckPaneClose(wxAuiManagerEvent& event)
{
    wxAuiPaneInfo* pane = event.GetPane();
    VeltamoModule* module = pane ? ModuleOf(pane->window) : nullptr;
    if (!module || module->type != "jplayer" || pane->dock_direction != wxAUI_DOCK_CENTER) {
        event.Skip();
        return;
    }
    int centred = 0;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        const wxAuiPaneInfo& p = panes[i];
        if (p.dock_direction == wxAUI_DOCK_CENTER && !p.IsFloating() && p.IsShown()) ++centred;
    }
    if (centred >= 2) {
        event.Skip();
        return;
    }
    vltMessageBox(_("Operation not allowed with the only one centered button player in the system!"),
                  "Message", wxOK | wxCENTRE, nullptr);
    event.Veto();
}

bool VeltamoWXframeMain::InfoTextIsCut(const wxString& text)
{
    return static_cast<size_t>(text.Freq('\n')) >= kInfoLines;
}

void VeltamoWXframeMain::ShowInfoMessage(const wxString& whole)
{
    wxString text = whole;
    if (InfoTextIsCut(whole)) {
        const wxArrayString lines = wxSplit(whole, '\n', '\0');
        text.clear();
        for (size_t i = 0; i < kInfoLines; ++i) text += lines[i] + "\n";
        text += wxString::Format(_("... and %zu more, listed in the log file."), lines.size() - kInfoLines);
    }
    shownInfoMessage = text;
    if (!text.empty()) {
        infoBar->ShowMessage(text, wxICON_INFORMATION);
    } else if (infoBar->IsShown()) {
        infoBar->ShowMessage(wxEmptyString, wxICON_INFORMATION);
    } else {
        infoBar->SetLabel(wxEmptyString);
    }
}

void VeltamoWXframeMain::UpdateTitle()
{
    VeltamoWXApp& app = wxGetApp();
    wxString title = wxTheApp->GetAppDisplayName() + " | ";
    if (app.database.IsOpen())
        title += wxFileName(app.showdeckPath).GetFullName();
    else if (!app.showdeckPath.empty())
        title += wxFileName(app.showdeckPath).GetFullName() + " | " + _("the show has no open file");
    else
        title += _("no showdeck file loaded");
    SetTitle(title);
}

void VeltamoWXframeMain::RestoreGeometry()
{
    wxConfigBase* config = RootConfig();
    const long x = config->ReadLong("posx", -1);
    const long y = config->ReadLong("posy", -1);
    // The screen of a first start is the primary monitor, not the desktop
    // of all monitors: a frame as wide as two monitors came up with its
    // caption and menu bar off the screen.
    const wxSize screen = wxDisplay().GetClientArea().GetSize();
    const long width = config->ReadLong("width", screen.x - 200);
    const long height = config->ReadLong("height", screen.y - 200);

    wxSize size(static_cast<int>(width), static_cast<int>(height));
    size.IncTo(LeastSize());
    const wxPoint stored = x == -1 || y == -1 ? wxDefaultPosition : wxPoint(static_cast<int>(x), static_cast<int>(y));
    const wxRect place = PlaceOnMonitors(stored, size);
    SetSize(place.GetSize());
    Move(place.GetPosition());
    // A frame that was on screen before (start-up hides it to maximize it
    // or to switch it to full screen) is left to the window manager.
    startPlace = shownOnce ? wxDefaultPosition : GetPosition();
    if (shownOnce) {
        followingStart = false;
        awaitingStartSize = false;
        if (holdingLeastSize) SetMinSize(LeastSize());
        holdingLeastSize = false;
    }
}

void VeltamoWXframeMain::WriteGeometry()
{
    wxConfigBase* config = RootConfig();
    const wxPoint position = WindowOnScreen(*this).GetPosition();
    const wxSize size = GetSize();
    config->Write("posx", static_cast<long>(position.x));
    config->Write("posy", static_cast<long>(position.y));
    config->Write("width", static_cast<long>(size.GetWidth()));
    config->Write("height", static_cast<long>(size.GetHeight()));
}

void VeltamoWXframeMain::SaveGeometry(wxMaximizeEvent&)
{
    WriteGeometry();
}

void VeltamoWXframeMain::SetFullscreen(bool on)
{
    if (on) {
        WriteGeometry();
        ShowFullScreen(true, wxFULLSCREEN_ALL);
    } else {
        ShowFullScreen(false, wxFULLSCREEN_ALL);
    }
    GetMenuBar()->Check(idFullscreen, on);
}

void VeltamoWXframeMain::ShowAbout()
{
    VeltamoWXApp& app = wxGetApp();
    wxAboutDialogInfo info;
    info.SetName(wxTheApp->GetAppDisplayName());
    info.SetVersion(app.GetVersionString(true, false));
    info.SetDescription("\n" + GetSupportedFormatsText());
    info.SetWebSite("https://veltamo.korvane.example/");
    info.SetCopyright("Veltamo is made by korvane");
    info.SetIcon(wxArtProvider::GetIcon("audio-card-2_128", wxART_OTHER));
    vltAboutBox(info, this);
}

void VeltamoWXframeMain::OnClose(wxCloseEvent& event)
{
    VeltamoWXApp& app = wxGetApp();

    if (event.CanVeto() &&
        vltMessageBox(_("Do you really want to quit application?"), _("Really?"),
                      wxYES_NO | wxICON_QUESTION, nullptr) != wxYES) {
        event.Veto();
        return;
    }

    app.DismissPreferences();

    // The show stays in sight until its close: a box of that close shows
    // it behind itself.
    Freeze();
    const bool maximized = IsMaximized();

    if (app.progressDialog) {
        app.progressDialog->ShowProgress();
        app.progressDialog->UpdateProgress(1, 20, _("Cleaning up"));
    }

    oscFeedbackTimer.Stop();
    app.StopOSCServer();

    if (!IsFullScreen() && !maximized) WriteGeometry();
    wxConfigBase* config = RootConfig();
    config->Write("maximized", maximized);
    config->Write("fullscreen", IsFullScreen());
    config->Write("lastset", app.showdeckPath.empty() && !showHeldElsewhere.empty() ? showHeldElsewhere
                                                                                   : app.showdeckPath);

    if (!closeShowdeck(event.CanVeto())) {
        // The operator keeps the show whose save failed: the program goes on.
        if (app.progressDialog) app.progressDialog->HideProgress();
        if (app.oscEnabled) app.StartOSCServer();
        modulePanel->Show();
        Thaw();
        event.Veto();
        return;
    }

    if (app.pflOutput) {
        app.RemoveVirtualOutput(app.pflOutput, false);
        app.pflOutput = nullptr;
    }
    app.UnInitSoundHardware();

    // What the close logged is shown now, while the frame still stands; from
    // here on the log goes to its file only. A box shown once the frame is
    // being destroyed is parented to windows that go while it is open, and
    // closing it then touched them.
    // A frozen frame is not drawn: behind the box it would be black.
    while (IsFrozen()) Thaw();
    FlushThreadLogs();
    wxLog::FlushActive();
    VeltamoLogGui::ShowMessages(false);

    event.Skip();
}
