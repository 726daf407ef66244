// The built program run as a child process under the test's display, the way
// a user runs it: started, its main frame awaited, closed through the window
// manager with every box on the way answered, and its exit status taken.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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

// Whether one of the program's menus is open: the window of its entries
// is up, and holds the keyboard.
inline bool MenuOpen()
{
    std::istringstream ids(Shell("xdotool search --onlyvisible --class veltamo 2>/dev/null").out);
    for (std::string id; std::getline(ids, id);)
        if (Shell("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").out.find("_MENU") != std::string::npos)
            return true;
    return false;
}

// Whether the program has handled every event it was sent: its window
// thread sleeps in poll(), which the toolkit's loop enters only with no
// event left to read or dispatch; an event that arrives wakes it, and a
// woken thread reads as running until it sleeps again.
inline bool WaitsForInput(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    std::string first;
    // Where the system does not let this process look (no right to trace
    // the program), the file reads as nothing: there is nothing to wait
    // for, and the keys' effects still judge them.
    if (!(in >> first)) return true;
    // "running" while it works.
    char* end = nullptr;
    const long number = std::strtol(first.c_str(), &end, 10);
    if (end == first.c_str() || *end != '\0') return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// Keys typed into the program, judged by their effect: what follows
// "xdotool" ("key --clearmodifiers alt+m", "type ..."). They go only to the
// window they are for as the active window (a floating pane that took the
// activation would take them), and only once the program waits for input:
// the start's own work done, so the first key after a start is not typed
// into a frame still being laid out. They are typed again only when the
// program has handled all it was sent and no effect came for a while (a
// key lost on the way), never when a repeat could act twice: keys into an
// open menu, which holds the keyboard, cannot be lost, and a toggle typed
// again while the first one is still on its way would undo it.
class Keys
{
public:
    // The window empty: the keys go to what holds the keyboard, an open
    // menu. again: whether they are typed again; a repeat goes only to the
    // window they are for, so none follows once a box they answer is gone.
    Keys(pid_t pid, std::string window, std::string typing, bool again)
        : pid_(pid), window_(std::move(window)), typing_(std::move(typing)), again_(again)
    {
    }

    // One look: types the keys when they are due.
    void Round()
    {
        const auto now = std::chrono::steady_clock::now();
        if (sent_ && !handled_ && WaitsForInput(pid_)) {
            handled_ = true;
            handledAt_ = now;
        }
        const bool due = !sent_ || (again_ && handled_ && now - handledAt_ >= std::chrono::seconds(3));
        if (!due || !WaitsForInput(pid_)) return;
        if (!window_.empty()) {
            Shell("timeout 2 xdotool windowactivate --sync " + window_ + " 2>/dev/null");
            if (std::strtoul(Trim(Shell("xdotool getactivewindow 2>/dev/null").out).c_str(), nullptr, 0) !=
                std::strtoul(window_.c_str(), nullptr, 0))
                return;
        }
        // xdotool's exit waits for the X server to have taken the keys, so
        // the program's next sleep comes after it handled them.
        Shell("xdotool " + typing_ + " 2>/dev/null");
        sent_ = true;
        handled_ = false;
    }

    // Something showed the keys at work (a box of theirs): a repeat waits
    // for the program to have handled everything since.
    void Postpone() { handled_ = false; }

    // Whether the program handled all it was sent since the keys were typed.
    bool Handled() const { return sent_ && handled_; }

private:
    pid_t pid_;
    std::string window_, typing_;
    bool again_;
    bool sent_ = false, handled_ = false;
    std::chrono::steady_clock::time_point handledAt_;
};

// Types the keys (see Keys) until their effect shows; false when it did not
// come by the hang limit. Keys with no effect to be seen (text typed into a
// field) are done once the program has handled them.
inline bool TypeUntil(pid_t pid, const std::string& window, const std::string& keys, bool again,
                      const std::function<bool()>& effect)
{
    Keys typing(pid, window, keys, again);
    const auto done = [&] { return effect ? effect() : typing.Handled(); };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (std::chrono::steady_clock::now() < limit) {
        if (done()) return true;
        typing.Round();
        Sleep(100);
    }
    return done();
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
    // is answered with its default button and noted, only once the
    // program has handled all it was sent: an answer still on its way is
    // not typed again into what comes next.
    std::string WaitForFrame()
    {
        std::string frame;
        std::vector<std::string> answered;
        WaitUntil([&] {
            for (const auto& w : VisibleWindows()) {
                if (w.second.rfind("Veltamo |", 0) == 0) {
                    frame = w.first;
                    return true;
                }
                if ((w.second == "No output possible" || w.second == "Output error" ||
                     w.second == "MIDI error") &&
                    WaitsForInput(pid)) {
                    if (std::find(answered.begin(), answered.end(), w.first) == answered.end()) {
                        answered.push_back(w.first);
                        boxesAnswered.push_back(w.second);
                    }
                    Shell("timeout 2 xdotool windowactivate --sync " + w.first + " key Return 2>/dev/null");
                }
            }
            return false;
        });
        return frame;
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
    // key is typed as Keys types: into the frame as the active window, and
    // again only while no box or end shows that it arrived.
    bool CloseAndWait(const std::string& frame, int* status)
    {
        std::vector<std::string> seen;
        Keys close(pid, frame, "key --clearmodifiers alt+F4", true);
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
                // round tries again. An answer is typed only once the program
                // has handled the one before.
                if (WaitsForInput(pid))
                    Shell("timeout 2 xdotool windowactivate --sync " + w.first + " key Return 2>/dev/null");
            }
            if (box)
                close.Postpone();
            else
                close.Round();
            Sleep(100);
        }
        return Exited(0, status);
    }
};

} // namespace programrun
