// The built program run as a child process under the test's display, the way
// a user runs it: started, its main frame awaited, closed through the window
// manager with every box on the way answered, and its exit status taken.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace programrun {

inline const std::string kProgram = std::string(getenv("VELTAMO_BUILD_DIR")) + "/bin/veltamo";
inline const std::string kHome = getenv("HOME");

struct Result
{
    int status = -1;
    std::string out;
};

// Runs a shell command and returns its exit status and standard output.
inline Result Shell(const std::string& command)
{
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

inline bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

inline std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

inline void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A wait gives up only here: nothing but a hang takes this long.
const int kHangMs = 30000;

// The limit is read from the clock: a look that runs other programs takes
// long on a loaded machine, and counted looks made a hang take many minutes.
inline bool WaitUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (std::chrono::steady_clock::now() < limit) {
        if (done()) return true;
        Sleep(100);
    }
    return done();
}

// Names of the visible windows, one "id name" per line.
inline std::vector<std::pair<std::string, std::string>> VisibleWindows()
{
    std::vector<std::pair<std::string, std::string>> windows;
    std::istringstream ids(Shell("xdotool search --onlyvisible --name . 2>/dev/null").out);
    for (std::string id; std::getline(ids, id);) {
        const std::string name = Trim(Shell("xdotool getwindowname " + id + " 2>/dev/null").out);
        windows.emplace_back(id, name);
    }
    return windows;
}

class ProgramRun : public ::testing::Test
{
protected:
    // The window manager's close, the quit question answered with yes (see
    // CloseAndWait).
    void Quit(const std::string& frame)
    {
        int status = -1;
        ASSERT_TRUE(CloseAndWait(frame, &status)) << "the program did not end";
        EXPECT_EQ(status, 0);
    }

    pid_t pid = -1;

    void Start()
    {
        char* argv[] = {const_cast<char*>(kProgram.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), nullptr, nullptr, argv, environ), 0);
    }

    // Starts the program with its standard error going to the given file;
    // false when it could not be started.
    bool StartWithErrorsTo(const std::string& errors)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char* argv[] = {const_cast<char*>(kProgram.c_str()), nullptr};
        const int started = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return started == 0;
    }

    bool Exited(int timeoutMs, int* status)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 50) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                pid = -1;
                return true;
            }
            Sleep(50);
        }
        return false;
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Titles of the boxes WaitForFrame answered.
    std::vector<std::string> boxesAnswered;

    // Waits for the main frame and returns its window id. A start-up box
    // about the sound output (none on a machine that has one) or about MIDI
    // is answered with its default button and noted.
    std::string WaitForFrame()
    {
        for (int i = 0; i < 200; ++i) {
            for (const auto& w : VisibleWindows()) {
                if (w.second.rfind("Veltamo |", 0) == 0) return w.first;
                if (w.second == "No output possible" || w.second == "Output error" ||
                    w.second == "MIDI error") {
                    boxesAnswered.push_back(w.second);
                    Shell("xdotool windowactivate --sync " + w.first + " key Return 2>/dev/null");
                }
            }
            Sleep(100);
        }
        return std::string();
    }

    // Titles of the windows CloseAndWait answered, once each.
    std::vector<std::string> closeBoxes;

    // A dialog: a box to answer. The frames and their floating panes are
    // none, also a pane that comes up only after the frame (a start shows a
    // show's floating panes once its frame is on screen).
    static bool IsDialog(const std::string& window)
    {
        return Shell("xprop -id " + window + " _NET_WM_WINDOW_TYPE 2>/dev/null").out.find("_DIALOG") !=
               std::string::npos;
    }

    // Closes the frame as the window manager's close does, answering every
    // box on the way (the quit question among them) with its default
    // button; true when the program ended, with its exit status. The close
    // key goes only to the frame as the active window: a floating pane that
    // took the activation would be closed instead. Until a box or the end
    // shows that it arrived, it is sent again, every two seconds.
    bool CloseAndWait(const std::string& frame, int* status)
    {
        std::vector<std::string> seen;
        auto lastClose = std::chrono::steady_clock::now() - std::chrono::hours(1);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
        while (std::chrono::steady_clock::now() < limit) {
            if (Exited(0, status)) return true;
            bool box = false;
            for (const auto& w : VisibleWindows()) {
                if (w.first == frame || !IsDialog(w.first)) continue;
                box = true;
                if (std::find(seen.begin(), seen.end(), w.first) == seen.end()) {
                    seen.push_back(w.first);
                    closeBoxes.push_back(w.second);
                }
                // A window the window manager never activates (the progress
                // window of the save) would hold xdotool for 15 s: the next
                // round tries again.
                Shell("timeout 2 xdotool windowactivate --sync " + w.first + " key Return 2>/dev/null");
            }
            if (!box && std::chrono::steady_clock::now() - lastClose >= std::chrono::seconds(2)) {
                Shell("timeout 2 xdotool windowactivate --sync " + frame + " 2>/dev/null");
                if (Trim(Shell("xdotool getactivewindow 2>/dev/null").out) == frame) {
                    Shell("xdotool key --clearmodifiers alt+F4 2>/dev/null");
                    lastClose = std::chrono::steady_clock::now();
                }
            }
            Sleep(100);
        }
        return Exited(0, status);
    }
};

} // namespace programrun
