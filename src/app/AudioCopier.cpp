// Copies a show's audio files into folders below one target folder, for a
// save that takes the audio along.
#include "app/AudioCopier.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "app/ShowdeckRules.h"

namespace
{
bool SameFile(const wxString& a, const wxString& b)
{
    if (a.empty() || b.empty()) return false;
    // Compares the files themselves where both exist (links included).
    return wxFileName(a).SameAs(wxFileName(b));
}
} // namespace

wxString AudioCopier::MakeFolder(const wxString& root, const wxString& name)
{
    const wxString dir = folder + "/" + root + "/" + SafeFolderName(name);
    if (!IsInsideFolder(dir, folder) ||
        (!wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))) {
        Fail(_("Could not make folder") + " " + dir);
        return wxEmptyString;
    }
    return dir;
}

wxString AudioCopier::Copy(const wxString& dir, const wxString& source)
{
    // wxCopyFile reports each failure itself; they are reported once.
    wxLogNull quiet;
    auto known = copies.find(std::make_pair(dir, source));
    if (known != copies.end()) return known->second;
    const wxFileName name(source);
    wxString copy = dir + "/" + name.GetFullName();
    for (int n = 2; claimed.count(copy); ++n)
        copy = dir + "/" + name.GetName() + wxString::Format(" (%d)", n) +
               (name.HasExt() ? "." + name.GetExt() : wxString());
    if (!IsInsideFolder(copy, folder)) {
        Fail(_("Could not copy") + " " + source);
        return wxEmptyString;
    }
    // Saving again into the same folder: the file is already there,
    // and copying it onto itself would empty it.
    const bool alreadyThere = SameFile(source, copy);
    if (!alreadyThere && !wxCopyFile(source, copy, true)) {
        Fail(_("Could not copy") + " " + source);
        return wxEmptyString;
    }
    claimed.insert(copy);
    copies[std::make_pair(dir, source)] = copy;
    return copy;
}
