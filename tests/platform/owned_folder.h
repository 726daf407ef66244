// Temporary folders of a test process that no run leaves behind: each is
// named after the process that owns it, and a run removes the folders of
// runs that were killed before they could remove their own.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace owned {

// The temporary folder: $TMPDIR, else /tmp.
inline std::string tempBase() {
    const char *base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// Pids name processes only within one pid namespace: a folder made in
// another (a container sharing the temporary folder) is never judged.
inline std::string pidSpace() {
    struct stat st {};
    if (stat("/proc/self/ns/pid", &st) != 0) return "0";
    return std::to_string((unsigned long long)st.st_ino);
}

// True when no process has this pid, or the one that has it has ended and
// waits to be reaped. A run killed with its parent (a time limit that ends
// the whole process group) stays such a zombie until the system's reaper
// gets to it, seconds later or, where the first process reaps nothing,
// never: it still answers kill(pid, 0).
inline bool ownerGone(long pid) {
    if (kill(pid_t(pid), 0) != 0) return errno == ESRCH;
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(status, line)) return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

// Takes off what a test made read-only in the tree, also for root: the
// write bits of folders and the immutable flag, which a killed test had no
// time to take off itself and which would keep its folder for good.
inline void unprotect(const std::filesystem::path &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
    }
    if (!S_ISDIR(st.st_mode)) return;
    chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        unprotect(it->path());
}

inline void remove(const std::string &path) {
    if (path.empty()) return;
    unprotect(path);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Removes <base>/<prefix>-<space>-<pid>-XXXXXX folders of this user whose
// process has ended (ownerGone). A live pid keeps its folder even where it has
// been reused by another program: only a certainly dead owner loses one.
inline void removeDeadRuns(const std::string &base, const std::string &prefix) {
    const std::string head = prefix + "-" + pidSpace() + "-";
    std::error_code ec;
    std::vector<std::filesystem::path> dead;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, head.size(), head) != 0) continue;
        const std::string rest = name.substr(head.size());
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) continue;
        if (rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        struct stat st {};
        if (pid <= 0 || lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        if (!ownerGone(pid)) continue;
        dead.push_back(it->path());
    }
    for (const auto &p : dead) remove(p.string());  // another run may be removing it too
}

// A new folder <base>/<prefix>-<space>-<pid>-XXXXXX for this process, after
// the folders killed runs left with the same prefix are gone.
inline std::string make(const std::string &prefix) {
    const std::string base = tempBase();
    removeDeadRuns(base, prefix);
    std::string tmpl = base + "/" + prefix + "-" + pidSpace() + "-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a folder like " + tmpl);
    return buf.data();
}

}  // namespace owned
