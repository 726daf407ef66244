/*
 * Turns a path into the two keys of a show file: the name a save writes, with its folder resolved,
 * and the device and inode of the plain file there. Two names are one show file when either key
 * matches.
 */
#include "app/ShowFileIdentity.h"

#include <wx/filename.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

ShowFileIdentity IdentityOf(const wxString& path)
{
    ShowFileIdentity identity;
    const wxFileName name(path);
    char resolved[PATH_MAX];
    std::string dir(name.GetPath().utf8_str());
    if (dir.empty()) dir = ".";
    // An empty folder stands for the current one. Where realpath fails, the folder stays as
    // written.
    if (realpath(dir.c_str(), resolved)) dir = resolved;
    identity.name = dir + "/" + std::string(name.GetFullName().utf8_str());
    struct stat found {};
    const std::string full(name.GetFullPath().utf8_str());
    if (stat(full.c_str(), &found) == 0 && S_ISREG(found.st_mode))
        identity.file = std::to_string(static_cast<unsigned long long>(found.st_dev)) + ":" +
                        std::to_string(static_cast<unsigned long long>(found.st_ino));
    return identity;
}

bool SameShowFile(const ShowFileIdentity& a, const ShowFileIdentity& b)
{
    // Only the file key can be empty. Two names with no plain file behind them match by name
    // alone.
    return a.name == b.name || (!a.file.empty() && a.file == b.file);
}

bool SameShowFile(const wxString& a, const wxString& b)
{
    if (a.empty() || b.empty()) return false;
    return SameShowFile(IdentityOf(a), IdentityOf(b));
}
