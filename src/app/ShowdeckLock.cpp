// The show's lock: flock on a file of its own. Not on the show itself:
// SQLite keeps POSIX locks on that file, and closing any other descriptor of
// it would drop them.
#include "app/ShowdeckLock.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/stdpaths.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/VeltamoLog.h"

namespace
{
// The show's own name with links and relative parts resolved, so every
// name of one show comes to the same text.
std::string CanonicalPath(const wxString& path)
{
    const wxFileName name(path);
    char resolved[PATH_MAX];
    const std::string full(name.GetFullPath().utf8_str());
    if (realpath(full.c_str(), resolved)) return resolved;
    std::string dir(name.GetPath().utf8_str());
    if (dir.empty()) dir = ".";
    if (realpath(dir.c_str(), resolved)) dir = resolved;
    return dir + "/" + std::string(name.GetFullName().utf8_str());
}

// The lock file of the show at path: in the user's own folder of the
// program, named by the show's canonical path (FNV-1a, which every build
// computes alike). Not beside the show: a show's folder may be read-only,
// and it holds only what the operator put there.
std::string LockPathOf(const wxString& path)
{
    uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : CanonicalPath(path)) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    const wxString dir = wxStandardPaths::Get().GetUserDataDir() + "/showlocks";
    wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return std::string(dir.utf8_str()) + "/" + name;
}

bool SameFile(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
} // namespace

ShowdeckLock& ShowdeckLock::operator=(ShowdeckLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd = std::exchange(other.fd, -1);
        lockPath = std::move(other.lockPath);
        other.lockPath.clear();
    }
    return *this;
}

bool ShowdeckLock::Take(const wxString& path)
{
    const std::string wanted = LockPathOf(path);
    if (fd >= 0 && wanted == lockPath) return true;
    // A holder lets go by removing the file: one opened just before that is
    // no lock any more, and the next try opens the file at the name.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int opened = open(wanted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (opened < 0) {
            const int error = errno;
            LogToFileOnly(wxString::Format("showdeck lock: none made for %s: %s", path, wxString(strerror(error))),
                          0);
            Release();
            return true;
        }
        if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(opened);
            if (error == EWOULDBLOCK) return false;
            LogToFileOnly(wxString::Format("showdeck lock: none taken for %s: %s", path, wxString(strerror(error))),
                          0);
            Release();
            return true;
        }
        if (SameFile(opened, wanted)) {
            Release();
            fd = opened;
            lockPath = wanted;
            return true;
        }
        close(opened);
    }
    return false;
}

void ShowdeckLock::Release()
{
    if (fd < 0) return;
    // Removed while still held, so no one takes the name's old file.
    unlink(lockPath.c_str());
    close(fd);
    fd = -1;
    lockPath.clear();
}

bool ShowdeckLock::Covers(const wxString& path) const
{
    return fd >= 0 && LockPathOf(path) == lockPath;
}

bool ShowdeckLock::HeldElsewhere(const wxString& path)
{
    const std::string lock = LockPathOf(path);
    const int opened = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) return false;
    const bool held = flock(opened, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(opened);
    return held;
}

wxString ShowdeckHeldElsewhereText(const wxString& path)
{
    return wxString::Format(_("The show %s is open in another running copy of Veltamo. A show is open in one copy "
                              "at a time: close it there first."),
                            path);
}
