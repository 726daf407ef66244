// The show's locks: flock on files of their own, one for the show's file and
// one for its name. Not on the show itself: SQLite keeps POSIX locks on that
// file, and closing any other descriptor of it would drop them.
#include "app/ShowdeckLock.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/stdpaths.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "app/VeltamoLog.h"

namespace
{
// A show's keys: the name a save writes, and the file there where one is.
std::vector<std::string> KeysOf(const ShowFileIdentity& show)
{
    std::vector<std::string> keys{"name:" + show.name};
    if (!show.file.empty()) keys.push_back("file:" + show.file);
    return keys;
}

// The lock file of a key: in the user's own folder of the program, named
// by the key's hash (FNV-1a, which every build computes alike). Not beside
// the show: a show's folder may be read-only, and it holds only what the
// operator put there.
std::string LockPathOf(const std::string& key)
{
    uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    const wxString dir = wxStandardPaths::Get().GetUserDataDir() + "/showlocks";
    wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return std::string(dir.utf8_str()) + "/" + name;
}

// Whether the lock file opened as fd is still the one at its name: a holder
// removes it as it lets go.
bool StillAtItsName(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

enum class Locked { Held, HeldElsewhere, NoLock };

// Takes the lock file at lockPath; fd is its descriptor while Held.
Locked LockFile(const std::string& lockPath, const wxString& path, int& fd)
{
    // A holder lets go by removing the file: one opened just before that is
    // no lock any more, and the next try opens the file at the name.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int opened = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (opened < 0) {
            const int error = errno;
            LogToFileOnly(wxString::Format("showdeck lock: none made for %s: %s", path, wxString(strerror(error))),
                          0);
            return Locked::NoLock;
        }
        if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(opened);
            if (error == EWOULDBLOCK) return Locked::HeldElsewhere;
            LogToFileOnly(wxString::Format("showdeck lock: none taken for %s: %s", path, wxString(strerror(error))),
                          0);
            return Locked::NoLock;
        }
        if (StillAtItsName(opened, lockPath)) {
            fd = opened;
            return Locked::Held;
        }
        close(opened);
    }
    return Locked::HeldElsewhere;
}

void Unlock(int fd, const std::string& lockPath)
{
    // Removed while still held, so no one takes the name's old file.
    unlink(lockPath.c_str());
    close(fd);
}

// The lock files this copy holds, each with the number of its locks that
// have a share in it. A lock file is one per copy: a second descriptor of
// this copy's own would be refused the lock its first one holds.
struct HeldFile
{
    int fd;
    int shares;
};
std::map<std::string, HeldFile>& HeldHere()
{
    static std::map<std::string, HeldFile> held;
    return held;
}

Locked Share(const std::string& lockPath, const wxString& path)
{
    auto held = HeldHere().find(lockPath);
    if (held != HeldHere().end()) {
        ++held->second.shares;
        return Locked::Held;
    }
    int fd = -1;
    const Locked locked = LockFile(lockPath, path, fd);
    if (locked == Locked::Held) HeldHere()[lockPath] = HeldFile{fd, 1};
    return locked;
}

void Unshare(const std::string& lockPath)
{
    auto held = HeldHere().find(lockPath);
    if (held == HeldHere().end() || --held->second.shares > 0) return;
    Unlock(held->second.fd, lockPath);
    HeldHere().erase(held);
}
} // namespace

ShowdeckLock& ShowdeckLock::operator=(ShowdeckLock&& other) noexcept
{
    if (this != &other) {
        Release();
        lockFiles = std::move(other.lockFiles);
        shows = std::move(other.shows);
        other.lockFiles.clear();
        other.shows.clear();
    }
    return *this;
}

bool ShowdeckLock::Hold(const wxString& path, bool keepOthers)
{
    const ShowFileIdentity show = IdentityOf(path);
    std::vector<std::string> next;
    std::vector<std::string> taken;
    for (const std::string& key : KeysOf(show)) {
        const std::string lockPath = LockPathOf(key);
        if (std::find(lockFiles.begin(), lockFiles.end(), lockPath) != lockFiles.end()) {
            next.push_back(lockPath);
            continue;
        }
        switch (Share(lockPath, path)) {
        case Locked::Held:
            taken.push_back(lockPath);
            next.push_back(lockPath);
            break;
        case Locked::NoLock:
            break;
        case Locked::HeldElsewhere:
            for (const std::string& t : taken) Unshare(t);
            return false;
        }
    }
    for (const std::string& h : lockFiles) {
        if (std::find(next.begin(), next.end(), h) != next.end()) continue;
        if (keepOthers)
            next.push_back(h);
        else
            Unshare(h);
    }
    lockFiles = std::move(next);
    if (!keepOthers) shows.clear();
    shows.push_back(show);
    return true;
}

void ShowdeckLock::Release()
{
    for (const std::string& h : lockFiles) Unshare(h);
    lockFiles.clear();
    shows.clear();
}

bool ShowdeckLock::Covers(const wxString& path) const
{
    const ShowFileIdentity named = IdentityOf(path);
    return std::any_of(shows.begin(), shows.end(),
                       [&](const ShowFileIdentity& show) { return SameShowFile(show, named); });
}

wxString ShowdeckHeldElsewhereText(const wxString& path)
{
    return wxString::Format(_("The show %s is open in another running copy of Veltamo. A show is open in one copy "
                              "at a time: close it there first."),
                            path);
}
