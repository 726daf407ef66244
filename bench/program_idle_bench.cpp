// The whole program as a user starts it: the time from starting the built
// program to its shown main frame, with a configuration that already has its
// (dummy) output and the sample showdeck as the last show, and then the CPU
// the program uses at rest, nothing playing, per thread from /proc.
// Beside it, in the same run, a thread of this process that wakes 100 times
// a second and does nothing: what mere wake-ups cost on this machine now.
//   bench_program_idle [starts] [seconds at rest per start]   (5, 12)
//   bench_program_idle --smoke                   (1 start, 0.5 s settling, 0.5 s)
// Needs a display and a private HOME:
//   tests/support/run-isolated --display build/bench/bench_program_idle
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& v, const char* format)
{
    if (v.empty()) return "-";
    char text[96];
    const auto mm = std::minmax_element(v.begin(), v.end());
    std::string f = std::string(format) + " .. " + format;
    snprintf(text, sizeof text, f.c_str(), *mm.first, *mm.second);
    return text;
}

// The window manager's client whose title starts with prefix, or 0.
Window FindClient(Display* dpy, const char* prefix)
{
    static const Atom clients = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    static const Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), clients, 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success || !data)
        return 0;
    const Window* list = reinterpret_cast<Window*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
        unsigned char* title = nullptr;
        unsigned long n = 0;
        if (XGetWindowProperty(dpy, list[i], name, 0, 256, False, utf8, &type, &format, &n, &after, &title) ==
                Success &&
            title) {
            if (strncmp(reinterpret_cast<char*>(title), prefix, strlen(prefix)) == 0) found = list[i];
            XFree(title);
        }
    }
    XFree(data);
    return found;
}

struct ThreadTime
{
    std::string name;
    double seconds = 0;
};

// On-CPU time of each thread of pid, by thread id.
std::map<int, ThreadTime> Threads(pid_t pid)
{
    std::map<int, ThreadTime> threads;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(base.c_str());
    if (!dir) return threads;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int tid = atoi(entry->d_name);
        ThreadTime t;
        std::ifstream(base + "/" + entry->d_name + "/comm") >> t.name;
        unsigned long long ns = 0;
        std::ifstream(base + "/" + entry->d_name + "/schedstat") >> ns;
        t.seconds = double(ns) / 1e9;
        if (tid == pid) t.name = "gui";
        threads[tid] = t;
    }
    closedir(dir);
    return threads;
}

// Times the thread tid of pid has been switched out (woken again) so far.
long Switches(pid_t pid, int tid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
    long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("ctxt_switches:") != std::string::npos) total += atol(line.substr(line.find(':') + 1).c_str());
    return total;
}

double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Makes HOME look like a user's second start: the sample files in the
// documents folder, the configuration naming the dummy output and the sample
// showdeck as the last show.
void PrepareHome(const std::string& program)
{
    const std::string home = getenv("HOME");
    const std::string samples = program.substr(0, program.rfind("/bin/")) + "/sampledata";
    const std::string command = "mkdir -p '" + home + "/Veltamo' && cp -r '" + samples + "'/. '" + home + "/Veltamo/'";
    if (std::system(command.c_str()) != 0) {
        fprintf(stderr, "cannot copy %s\n", samples.c_str());
        exit(1);
    }
    std::ofstream(home + "/.Veltamo5") << "lastset=" << home << "/Veltamo/sample.showdeck\n"
                                       << "[outputs/0]\ndriver=dummy\nchannelconfig=stereo\ncaption=Main out\n"
                                          "devicecaption=Dummy output\nchannel1=0\nchannel2=1\nsamplerate=44100\n"
                                          "volume=100\nsubdevice=0\nuuid=dummy\n";
}

}  // namespace

int main(int argc, char** argv)
{
    int starts = 5;
    double restSeconds = 12;
    double settleSeconds = 3;
    if (argc > 1 && std::string(argv[1]) == "--smoke") {
        starts = 1;
        restSeconds = 0.5;
        settleSeconds = 0.5;
    } else {
        if (argc > 1) starts = std::max(1, atoi(argv[1]));
        if (argc > 2) restSeconds = std::max(1.0, atof(argv[2]));
    }
    const char* buildDir = getenv("VELTAMO_BUILD_DIR");
    std::string program = buildDir ? std::string(buildDir) + "/bin/veltamo" : std::string();
    if (program.empty()) {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
            program = self;
            program = program.substr(0, program.rfind("/bench/")) + "/bin/veltamo";
        }
    }
    Display* dpy = XOpenDisplay(nullptr);
    // A client of a program just ended can vanish between the list and the
    // look at its title: not an error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!dpy || access(program.c_str(), X_OK) != 0 || !getenv("HOME")) {
        fprintf(stderr, "needs a display, a private HOME and %s\n", program.c_str());
        return 1;
    }
    if (!getenv("LANG")) setenv("LANG", "en_US.UTF-8", 1);
    PrepareHome(program);

    // The wake-up baseline runs through the whole benchmark.
    std::atomic<bool> stop{false};
    std::atomic<double> baselineCpu{0};
    std::thread baseline([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            baselineCpu = ThreadCpu();
        }
    });

    std::vector<double> startup, total, gui, wakeups, guiWakeups;
    std::map<std::string, std::vector<double>> byName;
    bool failed = false;
    for (int run = 0; run < starts && !failed; ++run) {
        pid_t pid = -1;
        char* args[] = {const_cast<char*>(program.c_str()), nullptr};
        const auto t0 = Clock::now();
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return 1;
        bool shown = false;
        while (Clock::now() - t0 < std::chrono::seconds(60)) {
            if (FindClient(dpy, "Veltamo |")) {
                shown = true;
                break;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!shown) {
            fprintf(stderr, "start %d: the main frame did not appear\n", run + 1);
            failed = true;
        } else {
            startup.push_back(seconds);
            // Let the show settle (waveforms drawn, first ticks done).
            std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
            const long s0 = Switches(pid, pid);
            const auto before = Threads(pid);
            const double b0 = baselineCpu;
            const auto w0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(restSeconds));
            const auto after = Threads(pid);
            const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
            wakeups.push_back((baselineCpu - b0) / wall * 100);
            guiWakeups.push_back(double(Switches(pid, pid) - s0) / wall);
            double sum = 0;
            std::map<std::string, double> names;
            for (const auto& t : after) {
                const auto was = before.find(t.first);
                const double used = t.second.seconds - (was == before.end() ? 0 : was->second.seconds);
                sum += used;
                names[t.second.name] += used / wall * 100;
            }
            total.push_back(sum / wall * 100);
            gui.push_back(names["gui"]);
            for (const auto& n : names) byName[n.first].push_back(n.second);
            printf("start %d: main frame after %.3f s; at rest %.2f %% of one core (GUI thread %.2f %%)\n", run + 1,
                   seconds, total.back(), gui.back());
            fflush(stdout);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    stop = true;
    baseline.join();
    XCloseDisplay(dpy);
    if (failed || startup.empty()) return 1;

    double load[3] = {};
    getloadavg(load, 3);
    printf("\nmachine load average %.1f (%ld cores)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
    printf("start-up to the shown main frame: median %.3f s, spread %s s (%zu starts)\n", Median(startup),
           Spread(startup, "%.3f").c_str(), startup.size());
    printf("at rest, whole program: median %.2f %% of one core, spread %s\n", Median(total),
           Spread(total, "%.2f").c_str());
    printf("at rest, GUI thread:    median %.2f %% of one core, spread %s\n", Median(gui),
           Spread(gui, "%.2f").c_str());
    printf("GUI thread wake-ups:    median %.1f a second, spread %s\n", Median(guiWakeups),
           Spread(guiWakeups, "%.1f").c_str());
    printf("baseline, 100 wake-ups a second doing nothing: median %.3f %% of one core, spread %s\n",
           Median(wakeups), Spread(wakeups, "%.3f").c_str());
    printf("threads at rest (median %% of one core):\n");
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& n : byName) rows.push_back({Median(n.second), n.first});
    std::sort(rows.rbegin(), rows.rend());
    for (const auto& r : rows)
        if (r.first >= 0.005) printf("  %-16s %.3f\n", r.second.c_str(), r.first);
    return 0;
}
