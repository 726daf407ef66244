// The rules of ShowdeckRules.h, kept apart from the frame so they are tested
// on their own.
#include "app/ShowdeckRules.h"

#include <wx/filename.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>


namespace {

// The real path of the longest existing leading part of path, followed by
// the rest as written (already free of "." and "..").
wxString RealPath(const wxString& path)
{
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    wxString existing = name.GetFullPath();
    wxString rest;
    // Drops trailing parts until what is left exists. For /srv/show/new/a.wav where only /srv/show
    // exists, existing ends as /srv/show and rest as /new/a.wav.
    while (!existing.empty() && !wxFileName::Exists(existing)) {
        const int slash = existing.Find('/', true);
        if (slash == wxNOT_FOUND) break;
        rest = existing.Mid(slash) + rest;
        existing = existing.Left(slash);
    }
    if (existing.empty()) existing = "/";
    char resolved[PATH_MAX];
    // Where even the existing part cannot be resolved, the normalized path comes back unresolved.
    if (!realpath(existing.fn_str(), resolved)) return name.GetFullPath();
    wxString result = wxString(resolved, *wxConvFileName);
    // Keeps a rest below the root from becoming "//x".
    if (result == "/" && rest.StartsWith("/")) result.clear();
    return result + rest;
}

} // namespace

wxString StoredTrackPath(const wxString& fullPath, const wxString& folder)
{
    if (!fullPath.StartsWith("/")) return fullPath;
    // The common case without parsing: a plain path below the folder.
    wxString rest;
    // Any empty, "." or ".." part sends the path to wxFileName below, which finds where it really
    // lies.
    if (fullPath.StartsWith(folder + "/", &rest) && !rest.empty() && !rest.StartsWith("/") &&
        !rest.Contains("//") && !rest.Contains("/./") && !rest.Contains("/../") && !rest.StartsWith("./") &&
        !rest.StartsWith("../") && !rest.EndsWith("/.") && !rest.EndsWith("/..") && rest != "." && rest != "..")
        return rest;
    wxFileName file(fullPath);
    if (!file.MakeRelativeTo(folder)) return fullPath;
    const wxString relative = file.GetFullPath();
    // A track outside the folder keeps its full path rather than climbing out with "..". Only
    // tracks below the folder are stored relative to it.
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

wxString SafeFolderName(const wxString& name)
{
    wxString safe;
    bool leading = true;
    for (wxUniChar c : name) {
        if (c == '/' || c == '\\' || c == wxUniChar(0)) c = '_';
        // Only dots before the first other character are replaced, so ".hidden.name" becomes
        // "_hidden.name".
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
    // The extra character shuts out the folder itself: root + "/" alone is not inside it.
    return inside.length() > root.length() + 1 && inside.StartsWith(root + "/");
}

float BoundedTempo(double stored)
{
    if (!std::isfinite(stored)) return 0.0f;
    // NaN and infinities were turned into 0 above. Here 200.0 becomes 150 and -80.0 becomes -50.
    return static_cast<float>(std::clamp(stored, double(kMinTempo), double(kMaxTempo)));
}

wxString ShowdeckPathOf(const wxString& path)
{
    return wxFileName(path).GetExt() == "showdeck" ? path : path + ".showdeck";
}

wxString ChosenShowdeckPath(const wxString& answer)
{
    const wxString twice = ".showdeck.showdeck";
    // Cutting half of the doubled suffix, 9 characters, turns "a.showdeck.showdeck" into
    // "a.showdeck".
    if (answer.EndsWith(twice))
        return answer.Left(answer.length() - twice.length() / 2);
    return ShowdeckPathOf(answer);
}
