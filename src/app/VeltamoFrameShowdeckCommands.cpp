// The file commands of the main frame: open, create new, save as and save
// with all audio files. A new file is made first and the open show switches
// to it only once that worked; a file that cannot be opened is refused
// before the running show is closed.
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/wxsqlite3.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/Playlist.h"
#include "app/ShowdeckRules.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/Track.h"

namespace
{
// The path a chosen name gets as a showdeck file.
wxString WithShowdeckExtension(const wxString& path)
{
    return wxFileName(path).GetExt() == "showdeck" ? path : path + ".showdeck";
}

bool SameFile(const wxString& a, const wxString& b)
{
    if (a.empty() || b.empty()) return false;
    // Compares the files themselves where both exist (links included).
    return wxFileName(a).SameAs(wxFileName(b));
}

wxString CreateFileOrLog(const wxString& path)
{
    try {
        return CreateShowdeckFile(path);
    } catch (const wxSQLite3Exception& e) {
        Log(_("Could not create showdeck file") + " " + WithShowdeckExtension(path) + ": " + e.GetMessage(), 1);
        return wxEmptyString;
    }
}

// The tracks whose path a copy changed, with their old paths.
typedef std::vector<std::pair<vltAudioTrack*, wxString>> ChangedPaths;

// Copies every track of the file playlists into folder/paylists/<name>/ and
// points the track at its copy. One file used by several tracks is copied
// once; different files of one name get distinct names (a.mp3, a (2).mp3).
// A track whose copy fails keeps its path; the failures come back as one text.
wxString CopyPlaylistFiles(const std::vector<Playlist*>& playlists, const wxString& folder, ChangedPaths& changed)
{
    // wxCopyFile reports each failure itself; they are reported once below.
    wxLogNull quiet;
    wxString failures;
    auto fail = [&failures](const wxString& line) { failures += (failures.empty() ? "" : "\n") + line; };
    std::map<wxString, wxString> copies; // source -> copy
    std::set<wxString> claimed;          // copies made by this run
    const wxString root = folder + "/paylists";
    for (Playlist* playlist : playlists) {
        if (playlist->IsCDPlaylist()) continue;
        const wxString dir = root + "/" + SafeFolderName(playlist->name);
        if (!IsInsideFolder(dir, folder) ||
            (!wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))) {
            fail(_("Could not make folder") + " " + dir);
            continue;
        }
        for (vltAudioTrack* track : playlist->tracks) {
            if (track->cdDrive >= 0 || track->path.empty()) continue;
            const wxString source = track->path;
            auto known = copies.find(source);
            if (known != copies.end()) {
                changed.emplace_back(track, source);
                track->SetPath(known->second);
                continue;
            }
            const wxFileName name(source);
            wxString copy = dir + "/" + name.GetFullName();
            for (int n = 2; claimed.count(copy); ++n)
                copy = dir + "/" + name.GetName() + wxString::Format(" (%d)", n) +
                       (name.HasExt() ? "." + name.GetExt() : wxString());
            if (!IsInsideFolder(copy, folder)) {
                fail(_("Could not copy") + " " + source);
                continue;
            }
            // Saving again into the same folder: the file is already there,
            // and copying it onto itself would empty it.
            const bool alreadyThere = SameFile(source, copy);
            if (!alreadyThere && !wxCopyFile(source, copy, true)) {
                fail(_("Could not copy") + " " + source);
                continue;
            }
            claimed.insert(copy);
            copies[source] = copy;
            changed.emplace_back(track, source);
            track->SetPath(copy);
        }
    }
    return failures;
}
} // namespace

bool VeltamoWXframeMain::SwitchDatabase(const wxString& path)
{
    VeltamoWXApp& app = wxGetApp();
    const wxString previous = app.showdeckPath;
    if (app.database.IsOpen()) app.database.Close();
    try {
        app.database.Open(path, wxEmptyString, WXSQLITE_OPEN_READWRITE);
        app.showdeckPath = path;
        return true;
    } catch (const wxSQLite3Exception& e) {
        Log(_("Could not open showdeck file") + " " + path + ": " + e.GetMessage(), 1);
    }
    try {
        if (!previous.empty()) app.database.Open(previous, wxEmptyString, WXSQLITE_OPEN_READWRITE);
    } catch (const wxSQLite3Exception& e) {
        // The next save reports the closed database.
        Log(_("Could not open showdeck file") + " " + previous + ": " + e.GetMessage(), 1);
    }
    app.showdeckPath = previous;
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
    closeShowdeck();
    LoadShowdeck(path);
}

void VeltamoWXframeMain::NewShowdeckCommand()
{
    VeltamoWXApp& app = wxGetApp();
    const wxString path = vltFileSelector(_("Create new showdeck ..."), "../data", wxEmptyString, "showdeck",
                                          "Showdecks|*.showdeck", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    if (path.empty()) return;
    // Compared as the file it will be: "foo" is "foo.showdeck".
    if (SameFile(WithShowdeckExtension(path), app.showdeckPath)) {
        vltMessageBox(_("You cannot overwrite the actually opened showdeck file!"), _("Not allowed!"),
                      wxOK | wxICON_ERROR);
        return;
    }
    const wxString created = CreateFileOrLog(path);
    if (created.empty()) return;
    closeShowdeck();
    LoadShowdeck(created);
}

void VeltamoWXframeMain::SaveShowdeckAsCommand(bool withAudio)
{
    VeltamoWXApp& app = wxGetApp();
    if (app.showdeckPath.empty()) return;
    const wxFileName current(app.showdeckPath);
    const wxString path =
        vltFileSelector(_("Save showdeck as ..."), current.GetPath(), current.GetName(), "showdeck",
                        "Showdecks|*.showdeck", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    if (path.empty()) return;

    // Onto the open file itself there is nothing to create (and moving it
    // aside would pull it from under the open connection).
    const bool ontoItself = SameFile(WithShowdeckExtension(path), app.showdeckPath);
    const wxString previous = app.showdeckPath;
    const wxString target = ontoItself ? previous : CreateFileOrLog(path);
    if (target.empty()) return;

    ChangedPaths changed;
    if (withAudio) {
        const wxString failures = CopyPlaylistFiles(app.playlists, wxFileName(target).GetPath(), changed);
        if (!failures.empty())
            Log(_("Some audio files could not be copied; their tracks keep their paths:") + "\n" + failures, 1);
    }
    auto restorePaths = [&changed] {
        for (auto& entry : changed) entry.first->SetPath(entry.second);
    };

    if (!ontoItself && !SwitchDatabase(target)) {
        restorePaths();
        return;
    }
    UpdateTitle();
    if (!saveShowdeck()) {
        // The show stays with the file it came from.
        restorePaths();
        if (!ontoItself) SwitchDatabase(previous);
        UpdateTitle();
        return;
    }
    if (!withAudio) return;
    closeShowdeck();
    LoadShowdeck(target);
}
