// The main frame's showdeck life: loading a showdeck file (checks, upgrade,
// playlists, notes, modules, layout) and closing it with everything it made.
// Saving is in VeltamoFrameShowdeckSave.cpp, the file commands in
// VeltamoFrameShowdeckCommands.cpp, the changes of a read-only show in
// VeltamoFrameShowdeckUnsaved.cpp.
#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/infobar.h>
#include <wx/menu.h>
#include <wx/weakref.h>
#include <wx/wxsqlite3.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "app/VeltamoModule.h"
#include "app/VeltamoModuleFactory.h"
#include "app/Playlist.h"
#include "app/ShowdeckRules.h"
#include "audio/Track.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "controls/vltDialogProgress.h"

namespace
{
// The types a stored module row may name; the mixer and the metadata
// collector come with every showdeck and are never read from rows.
const wxString storedModuleTypes[] = {"fader",    "pplayer", "caster",  "radio",  "stopallsounds",
                                      "talkover", "clock",   "jplayer", "notepad"};

VeltamoModule* ModuleOf(wxWindow* window)
{
    return dynamic_cast<VeltamoModule*>(window);
}

// Long lists update the progress only every so many tracks.
unsigned ProgressStep(size_t tracks)
{
    if (tracks <= 100) return 1;
    if (tracks <= 1000) return 10;
    if (tracks <= 10000) return 100;
    return 1000;
}

struct TrackRow
{
    wxString path, description, comment;
    wxLongLong pointstart, pointend;
    double tempo;
};
} // namespace

void VeltamoWXframeMain::NoteLoadProblem(const wxString& text)
{
    // During a show's load every problem goes into its one message.
    if (showdeckBusy > 0) {
        loadNotes += (loadNotes.empty() ? "" : "\n") + text;
        return;
    }
    ShowInfoMessage(text);
}

wxString VeltamoWXframeMain::TrackProgressText(const wxString& action, const wxString& playlist, size_t done,
                                               size_t total)
{
    return action + " \"" + playlist + "\" (" + _("Track") + " " + wxString::Format("%zu", done + 1) + " " +
           _("of") + " " + wxString::Format("%zu", total) + ")";
}

void VeltamoWXframeMain::LoadPlaylists(const wxString& showdeckPath, wxString& info)
{
    VeltamoWXApp& app = wxGetApp();
    vltDialogProgress* progress = app.progressDialog;
    wxSQLite3Table groups = app.database.GetTable(
        "SELECT groupname, onEnd FROM jinglegroups WHERE type='pplayer' ORDER BY groupname;");
    const unsigned count = static_cast<unsigned>(groups.GetRowCount());
    wxSQLite3Statement select = app.database.PrepareStatement(
        "SELECT path, description, pointstart, pointend, comment, tempo FROM jingles "
        "WHERE type='pplayer' AND grouping=? ORDER BY rowid;");
    for (unsigned i = 0; i < count; ++i) {
        groups.SetRow(i);
        if (progress) progress->UpdateProgress(i, count + 1, wxEmptyString);
        const wxString name = groups.GetString("groupname");
        Log("Try to load playlist " + name, 0);
        if (app.GetPlaylistIndex(name) >= 0) {
            Log("main::LoadShowdeck: playlist " + name + " found twice in database ... ignoring", 0);
            continue;
        }
        std::unique_ptr<Playlist> playlist(new Playlist());
        playlist->name = name;
        playlist->onEnd = groups.GetInt("onEnd", 0);

        // Read completely before any file is opened.
        std::vector<TrackRow> rows;
        select.Bind(1, name);
        {
            wxSQLite3ResultSet result = select.ExecuteQuery();
            while (result.NextRow())
                rows.push_back(TrackRow{result.GetString("path"), result.GetString("description"),
                                        result.GetString("comment"), result.GetInt64("pointstart", 0),
                                        result.GetInt64("pointend", 0), result.GetDouble("tempo", 0.0)});
        }
        select.Reset();
        Log(wxString::Format("Try to load %zu tracks for playlist ", rows.size()) + name, 0);

        const unsigned step = ProgressStep(rows.size());
        size_t lastUpdate = 0;
        playlist->tracks.reserve(rows.size());
        for (const TrackRow& row : rows) {
            vltAudioTrack* track =
                new vltAudioTrack(ResolveTrackPath(row.path, showdeckPath), row.description, &info, false);
            playlist->tracks.push_back(track);
            // Set directly and measured once: the setters would open the file
            // again for each value.
            // below zero only from a file edited elsewhere: the file's own
            // start and end, as the editor and the buttons take them
            track->pointstart = static_cast<uint64_t>(std::max<wxLongLong_t>(0, row.pointstart.GetValue()));
            track->pointend = static_cast<uint64_t>(std::max<wxLongLong_t>(0, row.pointend.GetValue()));
            track->tempo = BoundedTempo(row.tempo);
            track->comment = row.comment;
            if (track->valid && (track->pointstart || track->pointend || track->tempo != 0.0f))
                track->RecalcLength(0);
            const size_t done = playlist->tracks.size();
            if (progress && done - lastUpdate > step) {
                progress->UpdateProgress(static_cast<unsigned>(done), static_cast<unsigned>(rows.size()),
                                         TrackProgressText(_("Loading playlist"), name, done, rows.size()));
                lastUpdate = done;
            }
        }
        app.playlists.push_back(playlist.release());
        Log("Loaded playlist " + name, 0);
    }
    if (app.playlists.empty()) {
        Playlist* fallback = new Playlist();
        fallback->name = _("Default playlist");
        fallback->onEnd = -1;
        app.playlists.push_back(fallback);
    }
}

bool VeltamoWXframeMain::LoadShowdeck(const wxString& path)
{
    const ShowdeckBusy busy(showdeckBusy);
    VeltamoWXApp& app = wxGetApp();
    vltDialogProgress* progress = app.progressDialog;

    Freeze();
    modulePanel->Hide();
    // Hidden again below in every case, before any message is shown.
    if (progress && !progress->IsShown()) progress->ShowProgress();
    auto setProgress = [progress](unsigned value, unsigned range, const wxString& text) {
        if (progress) progress->UpdateProgress(value, range, text);
    };

    setProgress(0, 5, _("Loading showdeck file at") + " " + path);

    bool result = false;
    bool readOnly = false;
    wxString errorText;
    wxString infoText;
    loadNotes.clear();

    if (!wxFileName::FileExists(path)) {
        errorText = "File " + path + " not found.";
    } else if (!showdeckLock.Take(path)) {
        errorText = ShowdeckHeldElsewhereText(path);
        showHeldElsewhere = path;
    } else {
        SetTitle(wxTheApp->GetAppDisplayName() + " | " + _("Loading:") + " " + path);
        setProgress(1, static_cast<unsigned>(-1), wxEmptyString);
        try {
            app.showdeckPath = path;
            // A show on a medium that cannot be written still plays; it is
            // opened for reading only, so nothing can reach its bytes.
            const wxString writeProblem = ShowdeckWriteProblem(path);
            readOnly = !writeProblem.empty();
            if (app.database.IsOpen()) app.database.Close();
            app.database.Open(path, wxEmptyString,
                              readOnly ? WXSQLITE_OPEN_READONLY : WXSQLITE_OPEN_READWRITE | WXSQLITE_OPEN_CREATE);
            const ShowdeckInspection found = InspectShowdeck(app.database);
            errorText = ShowdeckInspectionProblem(path, found);
            int version = found.version;
            // An older file is upgraded in place, which needs writing.
            if (errorText.empty() && version < kShowdeckSchemaVersion && readOnly) errorText = writeProblem;
            if (errorText.empty() && version < kShowdeckSchemaVersion) {
                // The file as it was stays beside it: an older program
                // can still open the copy.
                const wxString copy = BackUpShowdeckFile(path, version);
                if (copy.empty()) {
                    errorText = _("Could not keep a copy of") + " " + path + " " +
                                _("before updating it") + ".";
                } else {
                    Log("main::LoadShowdeck: kept the file as it was in " + copy, 0);
                    setProgress(2, 5, _("Updating showdeck file"));
                    version = app.UpgradeShowdeckDatabase(version);
                }
            }
            if (errorText.empty() && version != kShowdeckSchemaVersion)
                errorText = _("File") + " '" + wxFileName(path).GetFullName() + "' " +
                            _("is not compatible with your program version") + "!";

            if (errorText.empty()) {
                setProgress(3, 5, _("Loading playlists"));
                LoadPlaylists(path, infoText);

                // Notes: every notepad shares the show's notes.
                {
                    wxSQLite3Statement query = app.database.PrepareStatement(
                        "SELECT name, value FROM variables WHERE module=? ORDER BY rowid;");
                    query.Bind(1, wxString("notepad"));
                    wxSQLite3ResultSet rows = query.ExecuteQuery();
                    while (rows.NextRow())
                        app.notes.push_back(Note{rows.GetAsString("name"), rows.GetAsString("value")});
                    if (app.notes.empty()) app.notes.push_back(Note{_("A note"), wxString()});
                }

                app.AddCDDrivePlaylists();
                app.ValidatePlaylistEndActions();

                setProgress(4, 5, _("Loading modules"));

                // A module whose reading of its rows throws is not docked yet:
                // it goes before the failure is passed on.
                auto addLoaded = [this](VeltamoModule* module, const wxString& title,
                                        const wxString& accelerator) {
                    if (!module) return;
                    wxWeakRef<wxWindow> alive(module);
                    try {
                        AddModule(module, title, accelerator, false, false, false);
                    } catch (...) {
                        if (alive && !dockManager.GetPane(module).IsOk()) alive->Destroy();
                        throw;
                    }
                };

                // The collector comes first, so that stored broadcasters find it.
                VeltamoModule* collector = CreateModuleByType("metacollector", modulePanel, 1);
                app.metaCollector = dynamic_cast<VeltamoModuleMetaCollector*>(collector);
                addLoaded(collector, wxEmptyString, wxEmptyString);
                if (!dockManager.GetPane(collector).IsOk()) app.metaCollector = nullptr;

                keptModuleRows.Read(app.database);
                wxSQLite3Table rows = app.database.GetTable("SELECT * FROM modules;");
                const unsigned count = static_cast<unsigned>(rows.GetRowCount());
                for (unsigned i = 0; i < count; ++i) {
                    rows.SetRow(i);
                    const wxString type = rows.GetString("type");
                    const wxString title = rows.GetString("title");
                    long id = 0;
                    if (!rows.GetString("path").ToLong(&id)) id = 0;
                    setProgress(i, count, _("Loading module") + " " + type);
                    if (std::find(std::begin(storedModuleTypes), std::end(storedModuleTypes), type) ==
                        std::end(storedModuleTypes))
                        continue;
                    // A damaged or hand-edited file may name one module twice:
                    // a second one would share the first's pane and rows. The
                    // rows belong to the first; only this entry goes, at the
                    // next save.
                    const wxString key = type + "_" + wxString::Format("%d", static_cast<int>(id));
                    if (id >= 1 && dockManager.GetPane(key).IsOk()) {
                        Log("main::LoadShowdeck: module " + key + " found twice in database ... ignoring", 0);
                        infoText += (infoText.empty() ? "" : "\n") + _("Module") + " " + key + " '" + title + "' " +
                                    _("is stored twice; only the first one is loaded, and this entry is left "
                                      "out when the show is saved") +
                                    ".";
                        continue;
                    }
                    addLoaded(CreateModuleByType(type, modulePanel, static_cast<int>(id)), title,
                              wxEmptyString);
                }
                if (!loadNotes.empty()) infoText += (infoText.empty() ? "" : "\n") + loadNotes;
                loadNotes.clear();

                addLoaded(CreateModuleByType("mixer", modulePanel, 1), wxEmptyString, "ALT+M");

                // Layout. Panes the stored text does not name keep what their
                // modules gave them.
                wxString layout;
                {
                    wxSQLite3Statement query = app.database.PrepareStatement(
                        "SELECT value FROM variables WHERE name=? AND module IS NULL;");
                    query.Bind(1, wxString("layout"));
                    wxSQLite3ResultSet layoutRows = query.ExecuteQuery();
                    if (layoutRows.NextRow()) layout = layoutRows.GetAsString("value");
                }
                wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
                if (!layout.empty()) {
                    std::vector<bool> shown;
                    for (size_t i = 0; i < panes.GetCount(); ++i) shown.push_back(panes[i].IsShown());
                    ApplyLayout(layout, false);
                    for (size_t i = 0; i < panes.GetCount() && i < shown.size(); ++i) {
                        if (layout.Find("name=" + panes[i].name + ";") == wxNOT_FOUND)
                            panes[i].Show(shown[i]);
                    }
                }
                // Floating panes float again only once the frame is on screen.
                for (size_t i = 0; i < panes.GetCount(); ++i) {
                    wxAuiPaneInfo& pane = panes[i];
                    if (!pane.IsFloating()) continue;
                    if (pane.IsShown()) {
                        pane.Hide().Dock();
                        pendingFloatShown.push_back(pane.window);
                    } else {
                        pane.Dock();
                        pendingFloatHidden.push_back(pane.window);
                    }
                }
                if (readOnly)
                    infoText = _("Changes to this show will not be saved: the file or its folder is read-only. "
                                 "\"Save showdeck as\" still works.") +
                               (infoText.empty() ? "" : "\n") + infoText;
                result = true;
            }
        } catch (const wxSQLite3Exception& e) {
            Log("main::LoadShowdeck: " + e.GetMessage(), 0);
            errorText = ShowdeckUnreadableText(path, e);
            result = false;
        } catch (const std::exception& e) {
            Log(wxString("main::LoadShowdeck: ") + e.what(), 0);
            errorText = ShowdeckDamagedText(path);
            result = false;
        }
    }

    if (!result) {
        // Nothing of a half-loaded show stays: the next load would add to it.
        DiscardShow();
        pendingFloatShown.clear();
        pendingFloatHidden.clear();
        pendingFloatPlaced.clear();
        if (app.database.IsOpen()) app.database.Close();
        showdeckLock.Release();
        app.showdeckPath.clear();
        if (errorText.empty()) errorText = ShowdeckDamagedText(path);
    }

    showdeckReadOnly = result && readOnly;
    // Its close asks before changes go that the file cannot take.
    unwritableShowKnown = false;
    if (showdeckReadOnly) NoteUnwritableShow();
    if (result) showHeldElsewhere.clear();
    UpdateModuleMenuChecks();
    UpdateTitle();
    Layout();
    modulePanel->Show();
    showdeckLoaded = result;
    // The channel notices of modules made after a fader or a broadcaster
    // were handled while the load ran the event loop, and were not heeded.
    if (result) app.RefreshChannelLists();
    // Also when start-up showed the dialog: hiding it enables the frame again.
    if (progress) progress->HideProgress();

    if (IsShown()) FloatPendingPanes();
    if (!infoText.empty()) {
        // The bar shows the first lines only, and says the log has them all.
        if (InfoTextIsCut(infoText)) Log(infoText, 0);
        ShowInfoMessage(infoText);
    }
    if (!errorText.empty()) Log(errorText, 1);

    if (result) {
        addModuleItem->Enable(true);
        removeModuleItem->Enable(true);
        GetMenuBar()->Enable(idSaveShowdeckAs, true);
        GetMenuBar()->Enable(idSaveShowdeckWithAudio, true);
    }

    Thaw();
    dockManager.Update();
    MakeRoomForPanes();
    return result;
}

void VeltamoWXframeMain::DiscardShow()
{
    // Commands held for this show go with it.
    heldRemoteCommands.clear();
    VeltamoWXApp& app = wxGetApp();
    vltDialogProgress* progress = app.progressDialog;

    std::vector<VeltamoModule*> closing;
    VeltamoModule* mixer = nullptr;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        VeltamoModule* module = ModuleOf(panes[i].window);
        if (!module) continue;
        if (module->type == "mixer") {
            mixer = module;
            continue;
        }
        if (module->type == "metacollector") app.metaCollector = nullptr;
        closing.push_back(module);
    }

    // The mixer goes first: its strips read the channels of the others.
    if (mixer) {
        if (progress) progress->UpdateProgress(0, 1, _("Closing module") + " " + mixer->GetTitle());
        Log("main::closeShowdeck: Detach and destroy module " + mixer->GetModuleKey(), 0);
        dockManager.DetachPane(mixer);
        mixer->Destroy();
    }
    for (size_t i = 0; i < closing.size(); ++i) {
        VeltamoModule* module = closing[i];
        if (progress)
            progress->UpdateProgress(static_cast<unsigned>(i),
                                     static_cast<unsigned>(dockManager.GetAllPanes().GetCount()),
                                     _("Closing module") + " " + module->GetTitle());
        Log("main::closeShowdeck: Detach and destroy module " + module->GetModuleKey(), 0);
        dockManager.DetachPane(module);
        module->Destroy();
    }

    app.DeleteAllPlaylists();
    app.notes.clear();
    keptModuleRows.Clear();
    // What the bar says is about the show that goes (its load problems, its
    // players): under the next show's title it would name problems that
    // show does not have.
    ShowInfoMessage(wxEmptyString);
    infoBar->Dismiss();

    dockManager.Update();
    Layout();
}

bool VeltamoWXframeMain::closeShowdeck(bool mayKeep)
{
    const ShowdeckBusy busy(showdeckBusy);
    VeltamoWXApp& app = wxGetApp();
    vltDialogProgress* progress = app.progressDialog;

    Freeze();
    const bool panelShown = modulePanel->IsShown();
    modulePanel->Hide();
    const bool progressShownHere = progress && !progress->IsShown();
    if (progressShownHere) progress->ShowProgress();

    if (!app.showdeckPath.empty()) {
        const bool wasLoaded = showdeckLoaded;
        const bool addEnabled = addModuleItem->IsEnabled();
        const bool removeEnabled = removeModuleItem->IsEnabled();
        const bool saveAsEnabled = GetMenuBar()->IsEnabled(idSaveShowdeckAs);
        const bool saveWithAudioEnabled = GetMenuBar()->IsEnabled(idSaveShowdeckWithAudio);
        removeModuleItem->Enable(false);
        addModuleItem->Enable(false);
        showdeckLoaded = false;
        GetMenuBar()->Enable(idSaveShowdeckAs, false);
        GetMenuBar()->Enable(idSaveShowdeckWithAudio, false);

        saveFailureToldByCaller = true;
        const bool saved = saveShowdeck();
        saveFailureToldByCaller = false;
        if (!saved) {
            // What the show holds since its last save is in no file: only
            // the operator may let it go. The show stays in sight behind the
            // box: a frozen frame is not drawn, nor a hidden panel.
            modulePanel->Show(panelShown);
            int frozen = 0;
            for (; IsFrozen(); ++frozen) Thaw();
            Update();
            bool letGo = true;
            if (mayKeep)
                letGo = vltMessageBox(wxString::Format(_("The show could not be saved: %s.\nClose it anyway? What "
                                                         "was changed since it was last saved is lost."),
                                                       lastSaveFailure),
                                      _("Close without saving?"),
                                      wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) == wxYES;
            else
                vltMessageBox(wxString::Format(_("The show could not be saved: %s.\nIt is closed now; what was "
                                                 "changed since it was last saved is lost."),
                                               lastSaveFailure),
                              _("The show could not be saved"), wxOK | wxICON_ERROR);
            for (int i = 0; i < frozen; ++i) Freeze();
            if (letGo) modulePanel->Hide();
            if (!letGo) {
                removeModuleItem->Enable(removeEnabled);
                addModuleItem->Enable(addEnabled);
                GetMenuBar()->Enable(idSaveShowdeckAs, saveAsEnabled);
                GetMenuBar()->Enable(idSaveShowdeckWithAudio, saveWithAudioEnabled);
                showdeckLoaded = wasLoaded;
                // A file gone from under the connection holds nothing of the
                // show any more: the show says it has no open file.
                DropConnectionToMovedFile(false);
                modulePanel->Show(panelShown);
                if (progressShownHere && progress) progress->HideProgress();
                Thaw();
                return false;
            }
        }

        DiscardShow();

        if (app.database.IsOpen()) {
            Log("main::closeShowdeck: close database", 0);
            app.database.Close();
        }
        showdeckLock.Release();
        app.showdeckPath.clear();
        showdeckReadOnly = false;
    }

    if (progressShownHere && progress) progress->HideProgress();
    Thaw();
    return true;
}
