// The file commands of the main frame: open, create new, save as and save
// with all audio files. A new file is made beside its name first and takes
// the name only once the open show is closed; a save under a new name is
// written beside it and takes its name only once the save worked (a whole
// save is kept while the show has no other file); a file that cannot be
// opened is refused before the running show is closed; a show whose close
// could not save it stays, unless the operator lets it go.
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/wxsqlite3.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/AudioCopier.h"
#include "app/Playlist.h"
#include "app/ShowdeckRules.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/Track.h"
#include "modules/buttons/ButtonData.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"

namespace
{
// A new show file named in the save dialog: the dialog's answer and the
// show file it stands for.
struct ChosenShowdeck
{
    wxString answer;
    wxString path;
};

// Both empty when the dialog was cancelled.
ChosenShowdeck AskNewShowdeckFile(const wxString& message, const wxString& folder, const wxString& name,
                                  wxWindow* parent)
{
    const wxString answer = vltFileSelector(message, folder, name, "showdeck", "Showdecks|*.showdeck",
                                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT, parent);
    return ChosenShowdeck{answer, answer.empty() ? wxString() : ChosenShowdeckPath(answer)};
}

// The dialog asked before its answer was replaced; a file at another path
// the answer stands for is asked about here.
bool MayReplace(const ChosenShowdeck& chosen)
{
    return chosen.path == chosen.answer || !wxFileName::Exists(chosen.path) ||
           vltMessageBox(wxString::Format(_("The file %s exists already.\nDo you want to replace it?"),
                                          wxFileName(chosen.path).GetFullName()),
                         _("Confirm"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxYES;
}

// The cause of a failure of the file at path in words; SQLite's own text
// goes to the log file.
wxString CauseOf(const wxSQLite3Exception& e, const wxString& path)
{
    LogToFileOnly("main: " + path + ": " + e.GetMessage(), 1);
    return ShowdeckFailureCause(e, 0, path);
}

// The same for a file that was being made at path: not there yet, so it
// cannot be gone, but its folder may refuse it.
wxString CreationCauseOf(const wxSQLite3Exception& e, const wxString& path)
{
    LogToFileOnly("main: " + path + ": " + e.GetMessage(), 1);
    if (!wxFileName::IsDirWritable(wxFileName(path).GetPath())) return _("the file or its folder cannot be written");
    return ShowdeckFailureCause(e, 0, wxEmptyString);
}

// Removes a scratch file with the journal an interrupted write may have
// left beside it.
void RemoveScratch(const wxString& scratch)
{
    wxLogNull quiet;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        if (wxFileName::FileExists(scratch + suffix)) wxRemoveFile(scratch + suffix);
}

// A new show file for a save into target, made beside it under a name of
// its own: target stays as it is until the save has worked. Empty (and
// logged) when it cannot be made.
wxString CreateScratchOrLog(const wxString& target)
{
    wxString scratch = target + ".saving";
    for (int n = 2; wxFileName::Exists(scratch); ++n) scratch = target + wxString::Format(".saving-%d", n);
    try {
        CreateShowdeckFileAt(scratch);
        return scratch;
    } catch (const wxSQLite3Exception& e) {
        Log(_("Could not create showdeck file") + " " + target + ": " + CreationCauseOf(e, scratch), 1);
        RemoveScratch(scratch);
        return wxEmptyString;
    }
}

// What a copy changed, to be put back when the save fails.
typedef std::vector<std::function<void()>> ChangedPaths;

// Copies every track of the file playlists into folder/paylists/<name>/ and
// points the track at its copy. A track whose copy fails keeps its path.
void CopyPlaylistFiles(const std::vector<Playlist*>& playlists, AudioCopier& copier, ChangedPaths& changed)
{
    for (Playlist* playlist : playlists) {
        if (playlist->IsCDPlaylist()) continue;
        const wxString dir = copier.MakeFolder("paylists", playlist->name);
        if (dir.empty()) continue;
        for (vltAudioTrack* track : playlist->tracks) {
            if (track->cdDrive >= 0 || track->path.empty()) continue;
            const wxString source = track->path;
            const wxString copy = copier.Copy(dir, source);
            if (copy.empty()) continue;
            changed.push_back([track, source] { track->SetPath(source); });
            track->SetPath(copy);
        }
    }
}

// Copies the file of every button of every button player into
// folder/buttons/<group title>/ and points the button's record at its copy;
// the reload after the save loads the copies. A button whose copy fails
// keeps its path.
void CopyButtonFiles(AudioCopier& copier, ChangedPaths& changed)
{
    for (VeltamoModule* module : wxGetApp().GetModulesByType("jplayer")) {
        auto* player = dynamic_cast<VeltamoModuleJinglePlayer*>(module);
        if (!player || !player->notebook) continue;
        std::map<wxString, wxString> folders;  // group title -> its folder
        for (const ButtonListEntry& entry : player->notebook->GetAllButtons()) {
            ButtonData* data = entry.data;
            if (!data || data->path.empty()) continue;
            // One folder per group, made (or refused) once.
            auto known = folders.find(entry.groupTitle);
            if (known == folders.end())
                known = folders.emplace(entry.groupTitle, copier.MakeFolder("buttons", entry.groupTitle)).first;
            const wxString& dir = known->second;
            if (dir.empty()) continue;
            const wxString source = data->path;
            const wxString copy = copier.Copy(dir, source);
            if (copy.empty()) continue;
            changed.push_back([data, source] { data->path = source; });
            data->path = copy;
        }
    }
}

// The button players whose stored rows could not be read; a save into
// another file copies their rows from the file they live in.
std::vector<VeltamoModuleJinglePlayer*> UnreadButtonPlayers()
{
    std::vector<VeltamoModuleJinglePlayer*> unread;
    for (VeltamoModule* module : wxGetApp().GetModulesByType("jplayer")) {
        auto* player = dynamic_cast<VeltamoModuleJinglePlayer*>(module);
        if (player && player->notebook && player->notebook->storedRowsUnread) unread.push_back(player);
    }
    return unread;
}

// The buttons of such a player are not in memory: their rows go along as
// stored, naming the files where they are.
void NoteUncopiedButtons(const std::vector<VeltamoModuleJinglePlayer*>& carried, AudioCopier& copier)
{
    for (VeltamoModuleJinglePlayer* player : carried)
        copier.Fail(wxString::Format(_("'%s': its stored buttons could not be loaded; their audio files stay "
                                       "where they are"),
                                     player->GetTitle()));
}

// The schema name under which a save into a new file reads the file the
// show came from.
const char* const kPreviousSchema = "previous_showdeck";

// Attaches the file at path to the open database as kPreviousSchema;
// answers why it cannot be read, empty once it is attached.
wxString AttachPrevious(const wxString& path)
{
    // Attaching a file that is not there would make an empty one.
    if (!wxFileName::FileExists(path)) return _("the file is not there");
    try {
        wxSQLite3Statement attach =
            wxGetApp().database.PrepareStatement(wxString("ATTACH DATABASE ? AS ") + kPreviousSchema + ";");
        attach.Bind(1, path);
        attach.ExecuteUpdate();
        return wxEmptyString;
    } catch (const wxSQLite3Exception& e) {
        return e.GetMessage();
    }
}

void DetachPrevious()
{
    try {
        wxGetApp().database.ExecuteUpdate(wxString("DETACH DATABASE ") + kPreviousSchema + ";");
    } catch (const wxSQLite3Exception& e) {
        // It goes with the connection at the latest.
        Log("main::SaveShowdeckAs: could not detach the previous showdeck: " + e.GetMessage(), 0);
    }
}
} // namespace

void VeltamoWXframeMain::TellShowHasNoFile(const wxString& path, const wxString& cause)
{
    Log(wxString::Format(_("The show has no open file: %s cannot be opened (%s). The show stays as it is until "
                           "it is closed; \"Save showdeck as\" writes it into a file."),
                         path, cause),
        1);
    UpdateTitle();
}

void VeltamoWXframeMain::DropConnectionToMovedFile(bool tell)
{
    VeltamoWXApp& app = wxGetApp();
    if (!app.database.IsOpen() || DatabaseWritesItsPath(app.database)) return;
    app.database.Close();
    if (tell)
        TellShowHasNoFile(app.showdeckPath, _("the file is gone"));
    else
        UpdateTitle();
}

bool VeltamoWXframeMain::SwitchDatabase(const wxString& path, bool readOnly)
{
    VeltamoWXApp& app = wxGetApp();
    const wxString previous = app.showdeckPath;
    const bool previousReadOnly = showdeckReadOnly;
    if (app.database.IsOpen()) app.database.Close();
    try {
        app.database.Open(path, wxEmptyString, readOnly ? WXSQLITE_OPEN_READONLY : WXSQLITE_OPEN_READWRITE);
        app.showdeckPath = path;
        showdeckReadOnly = readOnly;
        return true;
    } catch (const wxSQLite3Exception& e) {
        Log(_("Could not open showdeck file") + " " + path + ": " + CauseOf(e, path), 1);
    }
    app.showdeckPath = previous;
    try {
        if (!previous.empty())
            app.database.Open(previous, wxEmptyString,
                              previousReadOnly ? WXSQLITE_OPEN_READONLY : WXSQLITE_OPEN_READWRITE);
    } catch (const wxSQLite3Exception& e) {
        TellShowHasNoFile(previous, CauseOf(e, previous));
    }
    return false;
}

void VeltamoWXframeMain::OpenShowdeckCommand()
{
    const wxString documents = wxStandardPaths::Get().GetDocumentsDir() + "/" + wxTheApp->GetAppName();
    const wxString path = vltFileSelector(_("Open showdeck ..."), documents, wxEmptyString, wxEmptyString,
                                          "Showdecks|*.showdeck", wxFD_OPEN, this);
    if (path.empty()) return;
    // The running show stays when the chosen file cannot become the next one.
    const wxString problem = ShowdeckFileProblem(path);
    if (!problem.empty()) {
        Log(problem, 1);
        return;
    }
    // Held from here on, so no other copy opens it while this one closes
    // its show.
    ShowdeckLock pathLock;
    if (!pathLock.Take(path)) {
        Log(ShowdeckHeldElsewhereText(path), 1);
        return;
    }
    if (!closeShowdeck()) return;
    showdeckLock = std::move(pathLock);
    LoadShowdeck(path);
}

void VeltamoWXframeMain::NewShowdeckCommand()
{
    VeltamoWXApp& app = wxGetApp();
    const ChosenShowdeck chosen = AskNewShowdeckFile(_("Create new showdeck ..."), "../data", wxEmptyString, this);
    if (chosen.path.empty()) return;
    // Compared as the file it will be: "foo" is "foo.showdeck".
    if (showdeckLock.Covers(chosen.path)) {
        vltMessageBox(_("You cannot overwrite the actually opened showdeck file!"), _("Not allowed!"),
                      wxOK | wxICON_ERROR);
        return;
    }
    if (!MayReplace(chosen)) return;
    // The new show is made beside its name first, so that a file that
    // cannot be made leaves the running show open; it takes the name only
    // once the running show is closed, so a close the operator refuses, or
    // a folder too full for it, leaves every file at that name as it was.
    const wxString target = chosen.path;
    // Held from the check to the load: no other copy opens the file at the
    // name meanwhile, to have it replaced under it.
    ShowdeckLock targetLock;
    if (!targetLock.Take(target)) {
        Log(ShowdeckHeldElsewhereText(target), 1);
        return;
    }
    const wxString scratch = CreateScratchOrLog(target);
    if (scratch.empty()) return;
    const wxString previous = app.showdeckPath;
    if (!closeShowdeck()) {
        RemoveScratch(scratch);
        return;
    }
    try {
        ReplaceShowdeckFile(scratch, target);
    } catch (const wxSQLite3Exception& e) {
        Log(_("Could not create showdeck file") + " " + target + ": " + CauseOf(e, target), 1);
        RemoveScratch(scratch);
        // The running show was closed for nothing: it comes back as its
        // close left it.
        if (!previous.empty() && ShowdeckFileProblem(previous).empty()) LoadShowdeck(previous);
        return;
    }
    showdeckLock = std::move(targetLock);
    LoadShowdeck(target);
}

void VeltamoWXframeMain::SaveShowdeckAsCommand(bool withAudio)
{
    VeltamoWXApp& app = wxGetApp();
    if (app.showdeckPath.empty()) return;
    const wxFileName current(app.showdeckPath);
    const ChosenShowdeck chosen =
        AskNewShowdeckFile(_("Save showdeck as ..."), current.GetPath(), current.GetName(), this);
    if (chosen.path.empty() || !MayReplace(chosen)) return;

    // Onto the open file itself there is nothing to create (and moving it
    // aside would pull it from under the open connection). A show whose file
    // is not open, or is no longer the file at its name, goes through a new
    // file like any other save.
    const wxString target = chosen.path;
    const bool ontoItself = DatabaseWritesItsPath(app.database) && showdeckLock.Covers(target);
    const wxString previous = app.showdeckPath;
    const bool previousReadOnly = showdeckReadOnly;
    // Held before anything is written, so no other copy opens it meanwhile;
    // once the command is done, the show holds the file it is in then (a
    // save makes a new file at the name) and nothing else.
    if (!ontoItself && !showdeckLock.TakeAlso(target)) {
        Log(ShowdeckHeldElsewhereText(target), 1);
        return;
    }
    struct HoldShowsFile
    {
        ShowdeckLock& lock;
        ~HoldShowsFile()
        {
            const wxString& now = wxGetApp().showdeckPath;
            if (!now.empty()) lock.Take(now);
        }
    } holdShowsFile{showdeckLock};
    // The show is written into a file of its own beside the target; a file
    // already at the target and the show's own file stay as they are until
    // that save has worked, so a refused save leaves both.
    const wxString scratch = ontoItself ? wxString() : CreateScratchOrLog(target);
    if (!ontoItself && scratch.empty()) {
        DropConnectionToMovedFile(true);
        return;
    }
    if (!ontoItself && !SwitchDatabase(scratch)) {
        RemoveScratch(scratch);
        DropConnectionToMovedFile(true);
        return;
    }
    // Named as it will be: messages, stored paths and the title are the
    // target's.
    if (!ontoItself) app.showdeckPath = target;
    UpdateTitle();

    // Button rows that could not be read live in the previous file: the save
    // copies them from there, so it reads that file beside the new one. When
    // that file cannot be read at all (a pulled stick), the rest of the show
    // is not held back for them: the new file goes without them.
    const std::vector<VeltamoModuleJinglePlayer*> unread =
        ontoItself ? std::vector<VeltamoModuleJinglePlayer*>() : UnreadButtonPlayers();
    const wxString unreadable = unread.empty() ? wxString() : AttachPrevious(previous);
    const bool attached = !unread.empty() && unreadable.empty();
    const std::vector<VeltamoModuleJinglePlayer*> carried =
        attached ? unread : std::vector<VeltamoModuleJinglePlayer*>();
    const std::vector<VeltamoModuleJinglePlayer*> left =
        attached ? std::vector<VeltamoModuleJinglePlayer*>() : unread;
    // The new file has no rows of theirs; its saves leave them so.
    for (VeltamoModuleJinglePlayer* player : left) player->notebook->storedRowsFile = target;

    ChangedPaths changed;
    AudioCopier copier(wxFileName(target).GetPath());
    if (withAudio) {
        CopyPlaylistFiles(app.playlists, copier, changed);
        CopyButtonFiles(copier, changed);
        NoteUncopiedButtons(carried, copier);
    }

    bool saved = saveShowdeck();
    if (attached) DetachPrevious();
    // The file that holds the show once the save into it has worked.
    wxString written = saved && !ontoItself ? scratch : wxString();
    const bool replacing = !ontoItself && wxFileName::FileExists(target);
    // Why the file that holds the show now cannot be opened; empty while it is.
    wxString unopened;
    if (saved && !ontoItself) {
        // Closed first: the file changes its name under the connection.
        app.database.Close();
        try {
            ReplaceShowdeckFile(scratch, target);
            written = target;
        } catch (const wxSQLite3Exception& e) {
            Log(_("Could not save showdeck") + " " + target + ": " + CauseOf(e, target), 1);
            saved = false;
        }
        // The show is in the target now, whether or not it opens again.
        if (saved) {
            try {
                app.database.Open(target, wxEmptyString, WXSQLITE_OPEN_READWRITE);
            } catch (const wxSQLite3Exception& e) {
                unopened = CauseOf(e, target);
            }
        }
    }
    if (!saved) {
        // The show stays with the file it came from, as it was opened: a
        // read-only one must not be written at its close.
        // What the copies changed is put back where the show goes back to a
        // file that knows nothing of them.
        auto forgetCopies = [&] {
            for (auto& restore : changed) restore();
            copier.RemoveCopies();
        };
        for (VeltamoModuleJinglePlayer* player : left) player->notebook->storedRowsFile = previous;
        if (ontoItself) {
            forgetCopies();
            // The save found the show's connection lost: the next Save as
            // writes a new file, which the operator is told.
            if (!app.database.IsOpen()) TellShowHasNoFile(previous, lastSaveFailure);
        }
        if (!ontoItself) {
            if (app.database.IsOpen()) app.database.Close();
            app.showdeckPath = previous;
            showdeckReadOnly = previousReadOnly;
            bool reopened = false;
            try {
                app.database.Open(previous, wxEmptyString,
                                  previousReadOnly ? WXSQLITE_OPEN_READONLY : WXSQLITE_OPEN_READWRITE);
                reopened = true;
            } catch (const wxSQLite3Exception& e) {
                if (written.empty()) TellShowHasNoFile(previous, CauseOf(e, previous));
            }
            if (reopened || written.empty()) {
                // Not a whole save, or not needed: the show has its file.
                // (Without that the next save reports the closed database.)
                forgetCopies();
                RemoveScratch(scratch);
            } else {
                // The show's own file is gone (a pulled stick): the save just
                // made is the only file that holds the show, so the show
                // stays with it, where it now is, and with the copies of its
                // audio that file refers to.
                app.showdeckPath = written;
                showdeckReadOnly = false;
                // Their rows the file holds, if any, are theirs from now on.
                for (VeltamoModuleJinglePlayer* player : unread) player->notebook->storedRowsFile = written;
                Log(wxString::Format(_("The show is now in %s: %s cannot be opened again"), written, previous), 2);
                try {
                    app.database.Open(written, wxEmptyString, WXSQLITE_OPEN_READWRITE);
                } catch (const wxSQLite3Exception& e) {
                    // The file stays; the show says it has none open.
                    TellShowHasNoFile(written, CauseOf(e, written));
                }
            }
        }
        UpdateTitle();
        return;
    }
    // Those rows live in the new file now; its saves leave them alone.
    for (VeltamoModuleJinglePlayer* player : carried) player->notebook->storedRowsFile = target;

    // One box for what the save could not take along.
    wxString report;
    if (!copier.Failures().empty())
        report = _("Some audio files could not be copied; their tracks and buttons keep their paths:") + "\n" +
                 copier.Failures();
    for (VeltamoModuleJinglePlayer* player : left)
        report += (report.empty() ? "" : "\n") +
                  wxString::Format(_("'%s': its stored buttons could not be loaded and could not be carried into "
                                     "%s: %s cannot be read (%s)"),
                                   player->GetTitle(), target, previous, unreadable);
    // The box tells what did not go along; that the show replaced is not
    // lost belongs with it.
    if (!left.empty() && replacing)
        report += "\n" + wxString::Format(_("The show that was at %s is kept as %s"), target, target + ".old");
    if (!report.empty()) Log(report, 1);
    if (!unopened.empty()) {
        // Saved, with the copies its file refers to; nothing to load from.
        TellShowHasNoFile(target, unopened);
        return;
    }
    if (!withAudio) return;
    if (!closeShowdeck()) return;
    LoadShowdeck(target);
}
