// The main frame's showdeck life: loading a showdeck file (schema upgrade,
// notes, modules, layout), saving it and closing it with its modules.
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/weakref.h>
#include <wx/wxsqlite3.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "app/VeltamoModule.h"
#include "app/VeltamoModuleFactory.h"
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
} // namespace

bool VeltamoWXframeMain::LoadShowdeck(const wxString& path)
{
    const ShowdeckBusy busy(showdeckBusy);
    VeltamoWXApp& app = wxGetApp();
    vltDialogProgress* progress = app.progressDialog;

    Freeze();
    modulePanel->Hide();
    const bool progressShownHere = progress && !progress->IsShown();
    if (progressShownHere) progress->ShowProgress();
    auto setProgress = [progress](unsigned value, unsigned range, const wxString& text) {
        if (progress) progress->UpdateProgress(value, range, text);
    };

    setProgress(0, 5, _("Loading showdeck file at") + " " + path);

    bool result = false;
    wxString errorText;

    if (!wxFileName::FileExists(path)) {
        errorText = "File " + path + " not found.";
    } else {
        SetTitle(wxTheApp->GetAppDisplayName() + " | " + _("Loading:") + " " + path);
        setProgress(1, static_cast<unsigned>(-1), wxEmptyString);
        try {
            app.showdeckPath = path;
            app.database.Open(path);

            int version = 0;
            if (app.database.TableExists("variables")) {
                wxSQLite3Statement query =
                    app.database.PrepareStatement("SELECT value FROM variables WHERE name=?;");
                query.Bind(1, wxString("db_version"));
                wxSQLite3ResultSet rows = query.ExecuteQuery();
                if (rows.NextRow()) version = wxAtoi(rows.GetAsString("value"));
            }
            if (version <= kShowdeckSchemaVersion - 1) {
                setProgress(2, 5, _("Updating showdeck file"));
                version = UpgradeShowdeck(app.database, version);
            }

            if (version != kShowdeckSchemaVersion) {
                errorText = _("File") + " '" + wxFileName(path).GetFullName() + "' " +
                            _("is not compatible with your program version") + "!";
            } else {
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
                    addLoaded(CreateModuleByType(type, modulePanel, static_cast<int>(id)), title,
                              wxEmptyString);
                }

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
                    dockManager.LoadPerspective(layout, false);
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
                result = true;
            }
        } catch (const std::exception&) {
            errorText = _("Unknown error with loading showdeck file!") + "\n" + path + " " +
                        _("possibly damaged") + ".";
            result = false;
        } catch (const wxSQLite3Exception&) {
            errorText = _("Unknown error with loading showdeck file!") + "\n" + path + " " +
                        _("possibly damaged") + ".";
            result = false;
        }
    }

    if (!result) {
        if (app.database.IsOpen()) app.database.Close();
        app.showdeckPath.clear();
    }

    UpdateModuleMenuChecks();
    UpdateTitle();
    Layout();
    modulePanel->Show();
    showdeckLoaded = result;
    // Also when start-up showed the dialog: hiding it enables the frame again.
    if (progress) progress->HideProgress();

    if (IsShown()) FloatPendingPanes();
    if (!errorText.empty()) Log(errorText, 1);

    if (result) {
        addModuleItem->Enable(true);
        removeModuleItem->Enable(true);
        GetMenuBar()->Enable(idSaveShowdeckAs, true);
        GetMenuBar()->Enable(idSaveShowdeckWithAudio, true);
    }

    if (progressShownHere && progress) progress->HideProgress();
    modulePanel->Show();
    Thaw();
    dockManager.Update();
    return result;
}

bool VeltamoWXframeMain::saveShowdeck()
{
    const ShowdeckBusy busy(showdeckBusy);
    Log("SaveShowDeck", 0);
    // Writing modules, playlists, notes and the layout comes with showdeck
    // saving; until then the rows in the file stay as they are.
    return true;
}

void VeltamoWXframeMain::closeShowdeck()
{
    const ShowdeckBusy busy(showdeckBusy);
    VeltamoWXApp& app = wxGetApp();
    vltDialogProgress* progress = app.progressDialog;

    Freeze();
    modulePanel->Hide();
    const bool progressShownHere = progress && !progress->IsShown();
    if (progressShownHere) progress->ShowProgress();

    if (!app.showdeckPath.empty()) {
        removeModuleItem->Enable(false);
        addModuleItem->Enable(false);
        showdeckLoaded = false;
        GetMenuBar()->Enable(idSaveShowdeckAs, false);
        GetMenuBar()->Enable(idSaveShowdeckWithAudio, false);

        if (!saveShowdeck()) vltMessageBox("Fatal! Error on saving showdeck", "Message", wxOK | wxCENTRE);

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

        // Playlists with their tracks are emptied with the playlists.
        app.notes.clear();

        dockManager.Update();
        Layout();

        if (app.database.IsOpen()) {
            Log("main::closeShowdeck: close database", 0);
            app.database.Close();
        }
        app.showdeckPath.clear();
    }

    if (progressShownHere && progress) progress->HideProgress();
    Thaw();
}
