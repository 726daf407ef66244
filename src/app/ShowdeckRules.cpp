// The rules of ShowdeckRules.h, kept apart from the frame so they are tested
// on their own.
#include "app/ShowdeckRules.h"

#include <wx/filename.h>

#include <climits>
#include <cstdlib>
#include <set>

#include "app/Playlist.h"

namespace {

// The real path of the longest existing leading part of path, followed by
// the rest as written (already free of "." and "..").
wxString RealPath(const wxString& path)
{
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    wxString existing = name.GetFullPath();
    wxString rest;
    while (!existing.empty() && !wxFileName::Exists(existing)) {
        const int slash = existing.Find('/', true);
        if (slash == wxNOT_FOUND) break;
        rest = existing.Mid(slash) + rest;
        existing = existing.Left(slash);
    }
    if (existing.empty()) existing = "/";
    char resolved[PATH_MAX];
    if (!realpath(existing.fn_str(), resolved)) return name.GetFullPath();
    wxString result = wxString(resolved, *wxConvFileName);
    if (result == "/" && rest.StartsWith("/")) result.clear();
    return result + rest;
}

} // namespace

wxString StoredTrackPath(const wxString& fullPath, const wxString& showdeckPath)
{
    if (!fullPath.StartsWith("/")) return fullPath;
    const wxString folder = wxFileName(showdeckPath).GetPath();
    // The common case without parsing: a plain path below the folder.
    wxString rest;
    if (fullPath.StartsWith(folder + "/", &rest) && !rest.empty() && !rest.StartsWith("/") &&
        !rest.Contains("//") && !rest.Contains("/./") && !rest.Contains("/../") && !rest.StartsWith("./") &&
        !rest.StartsWith("../") && !rest.EndsWith("/.") && !rest.EndsWith("/..") && rest != "." && rest != "..")
        return rest;
    wxFileName file(fullPath);
    if (!file.MakeRelativeTo(folder)) return fullPath;
    const wxString relative = file.GetFullPath();
    if (relative == ".." || relative.StartsWith("../")) return fullPath;
    return relative;
}

wxString ResolveTrackPath(const wxString& storedPath, const wxString& showdeckPath)
{
    if (storedPath.empty() || storedPath.StartsWith("/")) return storedPath;
    wxFileName file(storedPath);
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE,
                   wxFileName(showdeckPath).GetPath());
    return file.GetFullPath();
}

std::vector<int> StoredEndActions(const std::vector<Playlist*>& playlists)
{
    // wxString compares by code point, which is the byte order of UTF-8
    // that the loader's ORDER BY uses.
    std::set<wxString> names;
    for (const Playlist* playlist : playlists)
        if (!playlist->IsCDPlaylist()) names.insert(playlist->name);

    std::vector<int> stored;
    for (const Playlist* playlist : playlists) {
        if (playlist->IsCDPlaylist()) continue;
        int action = -1;
        const int target = playlist->onEnd;
        if (target >= 0 && static_cast<size_t>(target) < playlists.size() &&
            !playlists[static_cast<size_t>(target)]->IsCDPlaylist())
            action = static_cast<int>(
                std::distance(names.begin(), names.find(playlists[static_cast<size_t>(target)]->name)));
        stored.push_back(action);
    }
    return stored;
}

wxString SafeFolderName(const wxString& name)
{
    wxString safe;
    bool leading = true;
    for (wxUniChar c : name) {
        if (c == '/' || c == '\\' || c == wxUniChar(0)) c = '_';
        if (leading && c == '.') c = '_';
        else leading = false;
        safe += c;
    }
    return safe.empty() ? wxString("_") : safe;
}

bool IsInsideFolder(const wxString& path, const wxString& folder)
{
    const wxString inside = RealPath(path);
    const wxString root = RealPath(folder);
    return inside.length() > root.length() + 1 && inside.StartsWith(root + "/");
}
