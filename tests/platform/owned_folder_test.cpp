// The temporary folders test runs name after their process: the next run
// takes away those of runs that were killed before they removed their own,
// and never the folder of a process that still runs.
#include "owned_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// A test run in a child process: it makes its folder as a run does and then
// waits to be ended. It ends with this process, so a killed test leaves no
// run behind (and the folders of its runs to the next test run).
struct TestRun {
    pid_t pid = -1;
    std::string folder;
    bool reaped = false;
};

TestRun startRun(const std::string &prefix) {
    TestRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t parent = getpid();
    run.pid = fork();
    if (run.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        const std::string folder = owned::make(prefix);
        if (write(fds[1], folder.data(), folder.size()) != ssize_t(folder.size())) _exit(1);
        close(fds[1]);
        for (;;) pause();
    }
    close(fds[1]);
    char buffer[512];
    for (ssize_t n; run.pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.folder.append(buffer, size_t(n));
    close(fds[0]);
    return run;
}

bool exists(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

enum class End { StillRuns, KilledAndReaped, KilledNotYetReaped, OtherProcess, KilledHoldingReadOnly };

// What a test of a read-only show leaves when it is killed: a folder and a
// file in it read-only for everyone, root included (the immutable flag where
// this process may set it).
void makeReadOnlyInside(const std::string &folder) {
    const std::string inside = folder + "/read-only";
    mkdir(inside.c_str(), 0700);
    std::ofstream(inside + "/show.showdeck") << "x";
    for (const std::string &path : {inside + "/show.showdeck", inside}) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) continue;
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
        chmod(path.c_str(), path == inside ? 0555 : 0444);
    }
}

// A run killed with its parent (a test runner's time limit ends the whole
// group) is a zombie until the system's reaper gets to it, which may be
// seconds, or never where the first process reaps nothing: it is as dead as
// one already reaped.
TEST(OwnedFolders, TheNextRunRemovesTheFoldersOfKilledRunsOnly) {
    const std::string prefix = "vlt-owned-test-" + std::to_string(getpid());
    struct Case {
        const char *what;
        End end;
        bool goes;
        TestRun run;
    };
    std::vector<Case> cases = {
        {"a run that still runs", End::StillRuns, false, {}},
        {"a killed run, reaped", End::KilledAndReaped, true, {}},
        {"a killed run its parent has not reaped yet", End::KilledNotYetReaped, true, {}},
        // a process that runs and is not this test's: the one that started
        // it, whose folder a killed test leaves to the run after its end
        {"the folder of another running process's pid", End::OtherProcess, false, {}},
        {"a killed run that held a read-only folder", End::KilledHoldingReadOnly, true, {}},
    };
    std::vector<std::string> folders;
    // Whatever an assertion leaves, no run and no folder stays.
    struct Cleanup {
        std::vector<Case> &cases;
        std::vector<std::string> &folders;
        ~Cleanup() {
            for (Case &c : cases) {
                if (c.run.pid > 0 && !c.run.reaped) {
                    kill(c.run.pid, SIGKILL);
                    waitpid(c.run.pid, nullptr, 0);
                }
                owned::remove(c.run.folder);
            }
            for (const std::string &f : folders) owned::remove(f);
        }
    } cleanup{cases, folders};

    // Every run has its folder before any of them ends.
    for (Case &c : cases) {
        if (c.end == End::OtherProcess) {
            c.run.folder = owned::tempBase() + "/" + prefix + "-" + owned::pidSpace() + "-" +
                           std::to_string(getppid()) + "-aB3dE6";
            ASSERT_EQ(mkdir(c.run.folder.c_str(), 0700), 0) << c.run.folder;
            continue;
        }
        c.run = startRun(prefix);
        ASSERT_GT(c.run.pid, 0) << c.what;
        ASSERT_TRUE(exists(c.run.folder)) << c.what << ": " << c.run.folder;
        if (c.end == End::KilledHoldingReadOnly) makeReadOnlyInside(c.run.folder);
    }
    for (Case &c : cases) {
        if (c.end == End::StillRuns || c.end == End::OtherProcess) continue;
        ASSERT_EQ(kill(c.run.pid, SIGKILL), 0) << c.what;
        siginfo_t info{};
        // Waits for the end and leaves the process as it is: unreaped.
        ASSERT_EQ(waitid(P_PID, id_t(c.run.pid), &info, WEXITED | WNOWAIT), 0) << c.what;
        if (c.end != End::KilledNotYetReaped) {
            ASSERT_EQ(waitpid(c.run.pid, nullptr, 0), c.run.pid) << c.what;
            c.run.reaped = true;
        }
    }

    const std::string mine = owned::make(prefix);
    folders.push_back(mine);
    for (const Case &c : cases) EXPECT_EQ(exists(c.run.folder), !c.goes) << c.what << ": " << c.run.folder;
    // This run's own folder stays through its next one.
    folders.push_back(owned::make(prefix));
    EXPECT_TRUE(exists(mine)) << "this run's own folder";
}

}  // namespace
