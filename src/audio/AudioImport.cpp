// The file import: the operator's paths to entries (folders walked, M3U
// lists read), entries to tracks, progress shown and problems collected.
#include "audio/AudioImport.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/M3uReader.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"

namespace {

void AddProblem(wxString& problems, const wxString& line)
{
    if (!problems.empty()) problems += "\n";
    problems += line;
}

using FolderId = std::pair<dev_t, ino_t>;

bool Identify(const wxString& folder, FolderId& id)
{
    struct stat st {};
    const wxCharBuffer name = folder.fn_str();
    if (!name.data() || ::stat(name.data(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Subfolders first, depth first, then the folder's own files, each group in
// the order the system lists it. above holds the folders on the way down.
void WalkFolder(const wxString& folder, std::vector<FolderId>& above, wxArrayString& files,
                wxString& problems)
{
    wxDir dir;
    // A folder that does not open is reported with the other problems, not
    // by a toolkit message box in the middle of the import.
    wxLogNull quiet;
    if (!dir.Open(folder)) {
        AddProblem(problems, _("Could not read folder") + " " + folder);
        return;
    }
    const wxString prefix = folder.EndsWith("/") ? folder : folder + "/";
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_DIRS | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name)) {
        const wxString sub = prefix + name;
        FolderId id;
        if (!Identify(sub, id)) continue;
        bool loop = false;
        for (const FolderId& a : above) loop = loop || a == id;
        if (loop) continue;
        above.push_back(id);
        WalkFolder(sub, above, files, problems);
        above.pop_back();
    }
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        files.Add(prefix + name);
}

// A plain path as an entry: a line feed in a file name is legal, and the
// backslash keeps it from being read as the start of a title.
wxString PathEntry(const wxString& path)
{
    wxString entry = path;
    entry.Replace("\n", "\\\n");
    return entry;
}

void SplitEntry(const wxString& entry, wxString& path, wxString& title)
{
    std::vector<wxString> parts(1);
    for (size_t i = 0; i < entry.length(); ++i) {
        const wxUniChar c = entry[i];
        if (c == '\\' && i + 1 < entry.length() && entry[i + 1] == '\n') {
            parts.back() += '\n';
            ++i;
        } else if (c == '\n') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    path = parts[0];
    title = parts.size() > 1 ? parts[1] : wxString();
}

// Files chosen by the operator; empty when the dialog was cancelled.
wxArrayString AskForFiles(bool singleFile, bool allowPlaylists)
{
    wxString filter = GetAudioFileWildcard();
    if (allowPlaylists) filter += "|" + _("Playlist files") + " (*.m3u)|*.m3u";
    const wxString message = _("Open audio or playlist file(s)");
    if (!singleFile)
        return VeltamoInteraction::Get().MultipleFileSelector(message, wxEmptyString, filter,
                                                              nullptr);
    wxArrayString chosen;
    const wxString file = vltFileSelector(message, wxEmptyString, wxEmptyString, wxEmptyString,
                                          filter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (!file.empty()) chosen.Add(file);
    return chosen;
}

// While shown, each window keeps the operator's input to itself; hiding it
// gives the other windows their input back. So each is made when it is
// first needed, shown: the scan window at the start, the file window when
// the scan is over. The scan window goes then instead of staying hidden.
struct ProgressWindows
{
    ProgressWindows()
        : scan(VeltamoInteraction::Get().MakeProgressDialog(
              _("Please wait"), _("Trying to import files"), 100, wxPD_APP_MODAL | wxPD_AUTO_HIDE))
    {
    }
    void EndScan() { scan.reset(); }
    void ShowFileWindow(int range)
    {
        EndScan();
        files = VeltamoInteraction::Get().MakeProgressDialog(
            _("Please wait"), _("Trying to import files"), 0,
            wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME |
                wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
        files->SetRange(range);
    }
    std::unique_ptr<wxProgressDialog> scan;
    std::unique_ptr<wxProgressDialog> files;
};

}  // namespace

std::vector<vltAudioTrack*> ImportAudioFiles(const wxArrayString& paths, bool singleFile,
                                             bool allowPlaylists)
{
    std::vector<vltAudioTrack*> result;
    wxArrayString entries = paths;
    // What the operator hands over is tested for a playable extension;
    // what the dialog returned was chosen through its filter already.
    bool checkExtension = true;
    if (entries.empty()) {
        entries = AskForFiles(singleFile, allowPlaylists);
        if (entries.empty()) return result;
        checkExtension = false;
    }

    wxString problems;
    ProgressWindows windows;

    windows.scan->Update(0, _("Checking for subdirectories"));
    wxArrayString expanded;
    for (const wxString& path : entries) {
        if (!wxDirExists(path)) {
            expanded.Add(path);
            continue;
        }
        std::vector<FolderId> above(1);
        if (!Identify(path, above[0])) above.clear();
        WalkFolder(path, above, expanded, problems);
    }

    windows.scan->Update(0, _("Checking if files are playlists"));
    entries.clear();
    for (const wxString& path : expanded) {
        const wxFileName file(path);
        // The entries of a list are not examined again: a list naming itself
        // or another list, or a folder, becomes a failing track.
        if (file.GetExt() != "m3u") {
            entries.Add(PathEntry(file.GetFullPath()));
            continue;
        }
        for (const wxString& entry : ReadM3uPlaylist(path, &problems)) entries.Add(entry);
    }

    const size_t count = entries.size();
    if (count == 0) windows.EndScan();
    else windows.ShowFileWindow(int(count));
    const size_t step = count <= 100 ? 1 : count <= 1000 ? 10 : count <= 10000 ? 100 : 1000;
    size_t lastUpdate = 0;
    for (size_t i = 0; i < count; ++i) {
        wxString path, title;
        SplitEntry(entries[i], path, title);
        vltAudioTrack* track = new vltAudioTrack(path, title, &problems, checkExtension);
        if (track->valid)
            result.push_back(track);
        else
            delete track;

        const size_t done = i + 1;
        if (done == count || done - lastUpdate <= step) continue;
        const wxString message = _("Trying to import file") + " " + wxString::Format("%zu", i + 2) +
                                 " " + _("of") + " " + wxString::Format("%zu", count);
        if (!windows.files->Update(int(done), message)) break;
        lastUpdate = done;
    }

    if (!problems.empty()) {
        Log(problems, 0);
        wxGetApp().ShowInfoMessage(problems);
    }
    return result;
}
