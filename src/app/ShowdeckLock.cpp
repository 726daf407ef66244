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
#include <utility>
#include <vector>

#include "app/VeltamoLog.h"

namespace
{
// The name path stands for: its folder with links and relative parts
// resolved, and its own last part as it is, for a save replaces a link
// there with the file it writes.
std::string NameKey(const wxString& path)
{
    const wxFileName name(path);
    char resolved[PATH_MAX];
    std::string dir(name.GetPath().utf8_str());
    if (dir.empty()) dir = ".";
    if (realpath(dir.c_str(), resolved)) dir = resolved;
    return "name:" + dir + "/" + std::string(name.GetFullName().utf8_str());
}

// The file at path itself, whatever names lead to it (links followed);
// empty where no plain file is there.
std::string FileKey(const wxString& path)
{
    struct stat found {};
    const std::string full(wxFileName(path).GetFullPath().utf8_str());
    if (stat(full.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return std::string();
    return "file:" + std::to_string(static_cast<unsigned long long>(found.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(found.st_ino));
}

std::vector<std::string> KeysOf(const wxString& path)
{
    std::vector<std::string> keys{NameKey(path)};
    const std::string file = FileKey(path);
    if (!file.empty()) keys.push_back(file);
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

bool SameFile(int fd, const std::string& path)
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
        if (SameFile(opened, lockPath)) {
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
} // namespace

ShowdeckLock& ShowdeckLock::operator=(ShowdeckLock&& other) noexcept
{
    if (this != &other) {
        Release();
        held = std::move(other.held);
        other.held.clear();
    }
    return *this;
}

bool ShowdeckLock::Hold(const wxString& path, bool keepOthers)
{
    std::vector<std::string> wanted;
    for (const std::string& key : KeysOf(path)) wanted.push_back(LockPathOf(key));
    std::vector<Held> next;
    std::vector<Held> taken;
    for (const std::string& lockPath : wanted) {
        auto kept = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.lockPath == lockPath; });
        if (kept != held.end()) {
            next.push_back(*kept);
            continue;
        }
        int fd = -1;
        switch (LockFile(lockPath, path, fd)) {
        case Locked::Held:
            taken.push_back(Held{fd, lockPath});
            next.push_back(Held{fd, lockPath});
            break;
        case Locked::NoLock:
            break;
        case Locked::HeldElsewhere:
            for (const Held& h : taken) Unlock(h.fd, h.lockPath);
            return false;
        }
    }
    for (const Held& h : held) {
        if (std::any_of(next.begin(), next.end(), [&](const Held& n) { return n.lockPath == h.lockPath; }))
            continue;
        if (keepOthers)
            next.push_back(h);
        else
            Unlock(h.fd, h.lockPath);
    }
    held = std::move(next);
    return true;
}

void ShowdeckLock::Release()
{
    for (const Held& h : held) Unlock(h.fd, h.lockPath);
    held.clear();
}

bool ShowdeckLock::Covers(const wxString& path) const
{
    const std::string file = FileKey(path);
    const std::string lockPath = LockPathOf(file.empty() ? NameKey(path) : file);
    return std::any_of(held.begin(), held.end(), [&](const Held& h) { return h.lockPath == lockPath; });
}

bool ShowdeckLock::HeldElsewhere(const wxString& path)
{
    for (const std::string& key : KeysOf(path)) {
        const int opened = open(LockPathOf(key).c_str(), O_RDONLY | O_CLOEXEC);
        if (opened < 0) continue;
        const bool busy = flock(opened, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(opened);
        if (busy) return true;
    }
    return false;
}

wxString ShowdeckHeldElsewhereText(const wxString& path)
{
    return wxString::Format(_("The show %s is open in another running copy of Veltamo. A show is open in one copy "
                              "at a time: close it there first."),
                            path);
}
