// Saving the open showdeck: every module's own rows and the frame's rows
// (modules, playlists with their tracks, notes, layout) in one transaction, so
// the file holds either the last saved show or the new one, never a mix.
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/wxsqlite3.h>

#include <functional>
#include <vector>

#include "app/Playlist.h"
#include "app/ShowdeckRules.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "app/VeltamoModule.h"
#include "audio/Track.h"
#include "controls/vltDialogProgress.h"

namespace
{
unsigned SaveProgressStep(size_t tracks)
{
    if (tracks <= 100) return 1;
    if (tracks <= 1000) return 10;
    if (tracks <= 10000) return 100;
    return 1000;
}

void InsertPlaylist(wxSQLite3Database& database, const wxString& showdeckPath, const Playlist& playlist,
                    int storedEndAction, vltDialogProgress* progress,
                    const std::function<wxString(size_t, size_t)>& progressText)
{
    wxSQLite3Statement group =
        database.PrepareStatement("INSERT INTO jinglegroups (type, groupname, onEnd) VALUES (?,?,?);");
    group.Bind(1, wxString("pplayer"));
    group.Bind(2, playlist.name);
    group.Bind(3, storedEndAction);
    group.ExecuteUpdate();

    wxSQLite3Statement insert = database.PrepareStatement(
        "INSERT INTO jingles (path, grouping, grouppos, type, pointstart, pointend, comment, description, tempo) "
        "VALUES (?,?,?,?,?,?,?,?,?);");
    const wxString type("pplayer");
    const wxString folder = wxFileName(showdeckPath).GetPath();
    const size_t count = playlist.tracks.size();
    const unsigned step = SaveProgressStep(count);
    size_t lastUpdate = 0;
    for (size_t i = 0; i < count; ++i) {
        const vltAudioTrack& track = *playlist.tracks[i];
        insert.Bind(1, StoredTrackPath(track.path, folder));
        insert.Bind(2, playlist.name);
        insert.Bind(3, static_cast<int>(i));
        insert.Bind(4, type);
        insert.Bind(5, wxLongLong(static_cast<wxLongLong_t>(track.pointstart)));
        insert.Bind(6, wxLongLong(static_cast<wxLongLong_t>(track.pointend)));
        insert.Bind(7, track.comment);
        insert.Bind(8, track.description);
        insert.Bind(9, static_cast<double>(track.tempo));
        insert.ExecuteUpdate();
        insert.Reset();
        const size_t done = i + 1;
        if (progress && done - lastUpdate > step) {
            progress->UpdateProgress(static_cast<unsigned>(done), static_cast<unsigned>(count),
                                     progressText(done, count));
            lastUpdate = done;
        }
    }
}
} // namespace

void VeltamoWXframeMain::WriteShow(const wxString& layout)
{
    VeltamoWXApp& app = wxGetApp();
    wxSQLite3Database& database = app.database;
    vltDialogProgress* progress = app.progressDialog;

    InOneTransaction(database, [&] {
        // The modules write their own rows inside the same transaction: a
        // failure anywhere leaves the file as the last save left it.
        std::vector<VeltamoModule*> modules;
        wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
        for (size_t i = 0; i < panes.GetCount(); ++i) {
            VeltamoModule* module = dynamic_cast<VeltamoModule*>(panes[i].window);
            if (!module || module->type == "mixer") continue;
            modules.push_back(module);
            Log(wxString::Format("SaveShowDeck: SaveModuleData for %s", module->GetModuleKey()), 0);
            module->SaveModuleData(false);
        }

        database.ExecuteUpdate("DELETE FROM modules;");
        {
            wxSQLite3Statement insert =
                database.PrepareStatement("INSERT INTO modules (type, path, title) VALUES (?,?,?);");
            for (VeltamoModule* module : modules) {
                insert.Bind(1, module->type);
                insert.Bind(2, module->idText);
                insert.Bind(3, module->GetTitle());
                insert.ExecuteUpdate();
                insert.Reset();
            }
        }
        keptModuleRows.Write(database);

        Log("main::saveShowdeck: Deleting all playlists in " + app.showdeckPath, 0);
        database.ExecuteUpdate("DELETE FROM jinglegroups WHERE type='pplayer';");
        database.ExecuteUpdate("DELETE FROM jingles WHERE type='pplayer';");
        for (size_t m = 0; m < app.playlists.size(); ++m) {
            const Playlist& playlist = *app.playlists[m];
            if (playlist.IsCDPlaylist()) continue;
            Log("main::closeShowdeck: Saving playlist \"" + playlist.name + "\" in " + app.showdeckPath, 0);
            if (progress)
                progress->UpdateProgress(static_cast<unsigned>(m), static_cast<unsigned>(app.playlists.size()),
                                         _("Saving playlist") + " \"" + playlist.name + "\"");
            InsertPlaylist(database, app.showdeckPath, playlist, app.GetStoredEndAction(&playlist), progress,
                           [&playlist](size_t done, size_t total) {
                               return TrackProgressText(_("Saving playlist"), playlist.name, done, total);
                           });
        }

        {
            wxSQLite3Statement remove = database.PrepareStatement("DELETE FROM variables WHERE module=?;");
            remove.Bind(1, wxString("notepad"));
            remove.ExecuteUpdate();
            wxSQLite3Statement insert =
                database.PrepareStatement("INSERT INTO variables (module, name, value) VALUES (?,?,?);");
            for (const Note& note : app.notes) {
                insert.Bind(1, wxString("notepad"));
                insert.Bind(2, note.title);
                insert.Bind(3, note.content);
                insert.ExecuteUpdate();
                insert.Reset();
            }
        }
        // Only the row without a module: a note titled "layout" is not it.
        database.ExecuteUpdate("DELETE FROM variables WHERE name='layout' AND module IS NULL;");
        {
            wxSQLite3Statement insert =
                database.PrepareStatement("INSERT INTO variables (module, name, value) VALUES (NULL,?,?);");
            insert.Bind(1, wxString("layout"));
            insert.Bind(2, layout);
            insert.ExecuteUpdate();
        }
    });
}

bool VeltamoWXframeMain::saveShowdeck()
{
    const ShowdeckBusy busy(showdeckBusy);
    VeltamoWXApp& app = wxGetApp();
    vltDialogProgress* progress = app.progressDialog;

    Log("SaveShowDeck", 0);
    const bool progressShownHere = progress && !progress->IsShown();
    if (progressShownHere) progress->ShowProgress();

    bool result = true;
    lastSaveFailure.clear();
    // A caller that tells the operator itself keeps the line for the log.
    const auto tellFailure = [&] {
        const wxString line = _("Could not save showdeck") + " " + app.showdeckPath + ": " + lastSaveFailure;
        if (saveFailureToldByCaller)
            LogToFileOnly(line, 1);
        else
            Log(line, 1);
    };
    if (!app.showdeckPath.empty() && showdeckReadOnly && UnwritableShowChanged()) {
        // Changes the file cannot take: a failed save like any other, so
        // nothing goes without the operator's word.
        lastSaveFailure = _("the file or its folder is read-only");
        tellFailure();
        result = false;
    } else if (!app.showdeckPath.empty() && showdeckReadOnly) {
        // Said at the load already, and nothing was lost: the close is
        // quiet, the log keeps that this show was not written.
        LogToFileOnly(_("The show was not saved") + ": " + app.showdeckPath + ": " +
                          _("the file or its folder is read-only") + ".",
                      1);
    } else if (!app.showdeckPath.empty()) {
        const wxString layout = LayoutText();
        if (progress) progress->UpdateProgress(1, 2, _("Writing module config to database"));
        if (!app.database.IsOpen()) {
            // The show's file could not be opened again: nothing of the show
            // is written, which its caller must hear as any failed save.
            lastSaveFailure = _("the show has no open file");
            if (saveFailureToldByCaller)
                LogToFileOnly(_("Could not save showdeck") + " " + app.showdeckPath + ": DB not open!?", 1);
            else
                vltMessageBox("DB not open!?", "Message", wxOK | wxCENTRE);
            result = false;
        } else {
            bool failed = true;
            bool lost = false;
            wxString reason;
            try {
                WriteShow(layout);
                failed = false;
            } catch (const wxSQLite3Exception& e) {
                reason = e.GetMessage();
                int systemError = 0;
                try {
                    systemError = app.database.GetSystemErrorCode();
                } catch (const wxSQLite3Exception&) {
                    // Without it the code alone tells the cause.
                }
                lastSaveFailure = ShowdeckFailureCause(e, systemError, app.showdeckPath);
                lost = ShowdeckConnectionLost(e);
            } catch (const std::exception& e) {
                reason = e.what();
                lastSaveFailure = _("the file could not be written");
            }
            if (failed) {
                // SQLite's text names the step that failed, not the cause:
                // it is kept for the log file.
                LogToFileOnly("main::saveShowdeck: " + app.showdeckPath + ": " + reason, 1);
                tellFailure();
                result = false;
            }
            if (lost) {
                // A medium that stopped answering (a stick pulled and put
                // back keeps the file at its path, yet this connection
                // never reaches it again) or a file moved from under it:
                // nothing more of the show can go there. The show has no
                // open file from now on, and Save as writes a new one.
                LogToFileOnly("main::saveShowdeck: " + app.showdeckPath + ": the connection is lost", 1);
                try {
                    app.database.Close();
                } catch (const wxSQLite3Exception& e) {
                    LogToFileOnly("main::saveShowdeck: " + app.showdeckPath + ": " + e.GetMessage(), 1);
                }
                UpdateTitle();
            }
        }
    }

    if (progressShownHere) progress->HideProgress();
    return result;
}
