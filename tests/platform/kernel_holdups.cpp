#include "kernel_holdups.h"
#include "others_held_up.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kernelholdups {

namespace {

const std::string kTracing = "/sys/kernel/tracing";
const std::string kPrefix = "veltamo-holdups-";

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool put(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An instance left by a run that died keeps its events and buffer.
void removeDeadInstances() {
    DIR *d = opendir((kTracing + "/instances").c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
        const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) rmdir((kTracing + "/instances/" + name).c_str());
    }
    closedir(d);
}

const char *const kEvents[] = {"sched/sched_switch", "sched/sched_waking", "timer/hrtimer_start",
                               "timer/hrtimer_expire_entry"};

// A private trace of the thread's switches, wake-ups and timer starts, or
// empty with `why` said; `mounted` says whether tracefs was mounted for it.
std::string openTrace(long tid, std::string &why, bool &mounted) {
    struct stat st{};
    mounted = false;
    if (stat((kTracing + "/instances").c_str(), &st) != 0) {
        if (mount("nodev", kTracing.c_str(), "tracefs", 0, nullptr) != 0) {
            why = "tracefs cannot be mounted: " + std::string(std::strerror(errno));
            return "";
        }
        mounted = true;
    }
    removeDeadInstances();
    static std::atomic<int> made{0};
    const std::string dir = kTracing + "/instances/" + kPrefix + std::to_string(getpid()) + "-" + std::to_string(made++);
    if (mkdir(dir.c_str(), 0700) != 0) {
        why = "no trace instance: " + std::string(std::strerror(errno));
        if (mounted) umount2(kTracing.c_str(), 0);
        mounted = false;
        return "";
    }
    // a thread not started yet is followed among this process's threads,
    // which share its name, and picked out when the trace is read
    std::string comm = slurp("/proc/self/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '"')) comm.pop_back();
    const std::string t = std::to_string(tid), c = "\"" + comm + "\"";
    bool ok = put(dir + "/trace_clock", "mono") && put(dir + "/buffer_size_kb", "2048") &&
              put(dir + "/events/sched/sched_switch/filter",
                  tid ? "prev_pid == " + t + " || next_pid == " + t : "prev_comm == " + c + " || next_comm == " + c) &&
              put(dir + "/events/sched/sched_waking/filter", tid ? "pid == " + t : "comm == " + c) &&
              put(dir + "/events/timer/hrtimer_start/filter", tid ? "common_pid == " + t : "comm == " + c) &&
              put(dir + "/events/sched/sched_switch/enable", "1") && put(dir + "/events/sched/sched_waking/enable", "1") &&
              put(dir + "/events/timer/hrtimer_start/enable", "1");
    // the scheduler tick of every processor, by the name of its handler in
    // this kernel or an older one; a kernel that cannot filter it by name
    // goes without it, and without the stalls it shows
    const std::string tickFilter = dir + "/events/timer/hrtimer_expire_entry/filter";
    if (put(tickFilter, "function.function == tick_nohz_handler") || put(tickFilter, "function.function == tick_sched_timer"))
        put(dir + "/events/timer/hrtimer_expire_entry/enable", "1");
    ok = ok && put(dir + "/tracing_on", "1");
    if (!ok) {
        why = "the trace instance cannot be set up: " + std::string(std::strerror(errno));
        rmdir(dir.c_str());
        if (mounted) umount2(kTracing.c_str(), 0);
        mounted = false;
        return "";
    }
    return dir;
}

// Undoes what was set up in the kernel once this process is gone, if it
// did not say first that it undid it itself (a line on the pipe): a test
// killed by a timeout or a crash must not leave the machine tracing. It runs
// in a session of its own, so that what kills this process's group spares
// it. Returns the pipe's end that keeps it waiting (-1: none), and its pid.
int spawnWatcher(const std::string &dir, bool unmount, int &pid) {
    std::string script = "read said && exit 0; d='" + dir + "'; echo 0 > \"$d/tracing_on\";";
    for (const char *e : kEvents) script += " echo 0 > \"$d/events/" + std::string(e) + "/enable\";";
    script += " rmdir \"$d\";";
    if (unmount) script += " umount " + kTracing + ";";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // spawned, not forked: a fork write-protects every page of this process,
    // and the device thread would then fault on each page it writes as the
    // sound starts, held up by the measure itself where the kernel shows no
    // hold-up
    posix_spawn_file_actions_t acts;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&acts);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_adddup2(&acts, fds[0], 0);
    posix_spawn_file_actions_addopen(&acts, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&acts, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&acts, 3);
    const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
    const int failed = posix_spawn(&pid, "/bin/sh", &acts, &attr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&acts);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (failed != 0) {
        pid = 0;
        close(fds[1]);
        return -1;
    }
    return fds[1];
}

// The number after `key` in `line` (key included, e.g. " next_pid="), or -1.
long long field(const std::string &line, const char *key) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return -1;
    return std::strtoll(line.c_str() + at + std::strlen(key), nullptr, 10);
}

// The line's time stamp (seconds with a fraction, before ": event: "), in ns.
bool stamp(const std::string &line, size_t eventAt, int64_t &ns) {
    size_t end = eventAt, begin = line.rfind(' ', end == 0 ? 0 : end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    const std::string s = line.substr(begin, end - begin);
    const size_t dot = s.find('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string frac = s.substr(dot + 1);
    if (frac.empty() || frac.size() > 9) return false;
    frac.append(9 - frac.size(), '0');
    ns = std::strtoll(s.substr(0, dot).c_str(), nullptr, 10) * 1000000000LL + std::strtoll(frac.c_str(), nullptr, 10);
    return true;
}

}  // namespace

double Verdict::heldMsWithin(int64_t from, int64_t to) const {
    int64_t held = 0;
    for (const HoldUp &h : holdUps) held += std::max<int64_t>(0, std::min(h.at, to) - std::max(h.at - h.ns, from));
    return double(held) / 1e6;
}

int64_t runQueueWaitNs() { return int64_t(ownRunQueueWaitNs()); }

std::vector<long> threadIds() {
    std::vector<long> ids;
    DIR *d = opendir("/proc/self/task");
    if (!d) return ids;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') ids.push_back(std::strtol(e->d_name, nullptr, 10));
    closedir(d);
    std::sort(ids.begin(), ids.end());
    return ids;
}

Verdict judge(std::vector<HoldUp> holdUps, int64_t cushionNs, int64_t slackNs) {
    std::sort(holdUps.begin(), holdUps.end(), [](const HoldUp &a, const HoldUp &b) { return a.at < b.at; });
    Verdict v;
    int64_t sum = 0, most = 0;
    for (size_t i = 0, j = 0; i < holdUps.size(); ++i) {
        sum += holdUps[i].ns;
        while (holdUps[i].at - holdUps[j].at > cushionNs + slackNs) sum -= holdUps[j++].ns;
        most = std::max(most, sum);
        if (sum < cushionNs) continue;
        ++v.pastCushion;
        Span span{holdUps[i].at - holdUps[i].ns, holdUps[i].at};
        for (size_t k = j; k < i; ++k) span.from = std::min(span.from, holdUps[k].at - holdUps[k].ns);
        // what follows without a break is the same hold-up, read in pieces
        while (i + 1 < holdUps.size() && holdUps[i + 1].at - holdUps[i].at <= slackNs) {
            most = std::max(most, sum += holdUps[++i].ns);
            span.to = holdUps[i].at;
        }
        v.past.push_back(span);
        j = i + 1;
        sum = 0;
    }
    v.longestMs = double(most) / 1e6;
    v.holdUps = std::move(holdUps);
    return v;
}

int unexplained(const std::vector<Span> &past, std::vector<Span> mishaps, int64_t slackNs, int each,
                std::vector<Span> *which) {
    std::sort(mishaps.begin(), mishaps.end(), [](const Span &a, const Span &b) { return a.to < b.to; });
    std::vector<Span> spans = past;
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.to < b.to; });
    std::vector<int> used(spans.size(), 0);
    int left = 0;
    // the earliest hold-up that can still explain each, in time order
    for (const Span &m : mishaps) {
        size_t k = 0;
        while (k < spans.size() &&
               (m.from > spans[k].to + slackNs || m.to < spans[k].from - slackNs || (each > 0 && used[k] >= each)))
            ++k;
        if (k < spans.size()) {
            ++used[k];
        } else {
            ++left;
            if (which) which->push_back(m);
        }
    }
    return left;
}

namespace {

// The processor a trace line was recorded on ("[003]" before its flags).
int cpuOf(const std::string &line) {
    const size_t open = line.find(" [");
    return open == std::string::npos ? -1 : int(std::strtol(line.c_str() + open + 2, nullptr, 10));
}

// The thread a trace line was recorded on ("name-1234" before the processor).
long taskOf(const std::string &line) {
    const size_t open = line.find(" [");
    if (open == std::string::npos) return -1;
    size_t end = open;
    while (end > 0 && line[end - 1] == ' ') --end;
    const size_t dash = line.rfind('-', end);
    return dash == std::string::npos ? -1 : std::strtol(line.c_str() + dash + 1, nullptr, 10);
}

// The period of the scheduler tick, in ns, from when it fired: its expiries
// lie on a grid of whole periods, so nearly every firing comes just after a
// multiple of the true period and of none longer. 0 when the trace does not
// show one (too few ticks, or a kernel whose tick is not on that grid).
int64_t tickPeriod(const std::vector<int64_t> &fired) {
    if (fired.size() < 20) return 0;
    for (const int64_t hz : {100, 250, 300, 1000}) {
        const int64_t period = (1000000000 + hz / 2) / hz;
        const auto near = std::count_if(fired.begin(), fired.end(), [&](int64_t t) { return t % period < 250000; });
        if (4 * size_t(near) >= 3 * fired.size()) return period;
    }
    return 0;
}

}  // namespace

bool holdUpsInTrace(const std::string &trace, long tid, std::vector<HoldUp> &out) {
    const int64_t none = INT64_MAX;
    // the ticks first: a tick late on the thread's processor while it ran
    // there is a stall of that processor, as a hypervisor makes them
    std::vector<int64_t> ticks;
    {
        std::istringstream in(trace);
        std::string line;
        while (std::getline(in, line))
            if (line.find(": hrtimer_expire_entry: ") != std::string::npos) {
                const long long now = field(line, " now=");
                if (now > 0) ticks.push_back(now);
            }
    }
    const int64_t period = tickPeriod(ticks);
    std::vector<int64_t> lastTick;
    bool off = false, preempted = false, running = false;
    int runCpu = -1;
    int64_t offAt = 0, expiry = none, sleepExpiry = none, wokenAt = none, runSince = 0;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("[LOST ") != std::string::npos) return false;
        if (line.rfind("# entries-in-buffer/entries-written:", 0) == 0) {
            long long kept = 0, written = 0;
            if (std::sscanf(line.c_str(), "# entries-in-buffer/entries-written: %lld/%lld", &kept, &written) == 2 &&
                kept != written)
                return false;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        int64_t t = 0;
        size_t at;
        if ((at = line.find(": hrtimer_expire_entry: ")) != std::string::npos) {
            const int cpu = cpuOf(line);
            const long long now = field(line, " now=");
            if (cpu < 0 || now <= 0 || period == 0) continue;
            if (size_t(cpu) >= lastTick.size()) lastTick.resize(size_t(cpu) + 1, 0);
            if (running && cpu == runCpu) {
                // the tick was due at the first whole period after it last
                // fired there and after the thread came on (a processor
                // that idled had its tick stopped)
                const int64_t from = std::max(lastTick[size_t(cpu)], runSince);
                const int64_t due = (from / period + 1) * period;
                if (now > due) out.push_back({now, now - due});
            }
            lastTick[size_t(cpu)] = now;
        } else if ((at = line.find(": hrtimer_start: ")) != std::string::npos) {
            // only the timers of its own sleeps
            if (line.find(" function=hrtimer_wakeup ") == std::string::npos || taskOf(line) != tid) continue;
            const long long e = field(line, " expires=");
            if (e > 0) expiry = e;
        } else if ((at = line.find(": sched_waking: ")) != std::string::npos) {
            if (field(line, " pid=") != tid || !stamp(line, at, t)) continue;
            if (off && wokenAt == none) wokenAt = t;
        } else if ((at = line.find(": sched_switch: ")) != std::string::npos) {
            if (!stamp(line, at, t)) continue;
            if (field(line, " prev_pid=") == tid) {
                off = true;
                running = false;
                offAt = t;
                // preempted, or blocked in the kernel where it cannot be
                // woken (memory reclaim, a page of the file it writes):
                // either way the machine keeps it, from then on
                const size_t s = line.find(" prev_state=");
                preempted = s != std::string::npos && (line.compare(s + 12, 1, "R") == 0 || line.compare(s + 12, 1, "D") == 0);
                sleepExpiry = expiry;
                expiry = none;
                wokenAt = none;
            } else if (field(line, " next_pid=") == tid) {
                if (off) {
                    // ready since it was preempted, or since its sleep was to end
                    int64_t ready = preempted ? offAt : std::min(sleepExpiry, wokenAt);
                    if (ready != none) {
                        ready = std::max(ready, offAt);
                        if (t > ready) out.push_back({t, t - ready});
                    }
                }
                off = false;
                running = true;
                runCpu = cpuOf(line);
                runSince = t;
            }
        }
    }
    return true;
}

KernelHoldUps::KernelHoldUps(long tid, std::function<uint64_t()> count) : tid_(tid), count_(std::move(count)) {
    instance_ = openTrace(tid, verdict_.measured, mounted_);
    if (instance_.empty()) {
        verdict_.measured = "the run-queue wait in its schedstat (" + verdict_.measured + ")";
    } else {
        verdict_.measured = "the kernel's trace of its switches";
        watcher_ = spawnWatcher(instance_, mounted_, watcherPid_);
    }
    samples_.reserve(60000);  // a minute: never grown while it samples
    verdict_.watched.from = monotonicNs();
    const bool withRunQueue = instance_.empty();
    sampler_ = std::thread([this, withRunQueue] {
        // real-time where the process may: a sampler the machine holds up
        // cannot tell when the count rose; below the device thread's
        // priority it never holds that up
        sched_param sp{};
        sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
        sched_setscheduler(0, SCHED_FIFO, &sp);
        while (!quit_.load() && samples_.size() < samples_.capacity()) {
            Sample s{monotonicNs(), 0, -1, 0, count_ ? count_() : 0};
            if (!sample(withRunQueue, s)) break;
            samples_.push_back(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

KernelHoldUps::~KernelHoldUps() { halt(); }

void KernelHoldUps::halt() {
    quit_.store(true);
    if (sampler_.joinable()) sampler_.join();
    if (instance_.empty()) return;
    put(instance_ + "/tracing_on", "0");
    for (const char *e : kEvents) put(instance_ + "/events/" + e + "/enable", "0");
    rmdir(instance_.c_str());
    instance_.clear();
    if (mounted_) umount2(kTracing.c_str(), 0);
    mounted_ = false;
    if (watcher_ >= 0) {
        // undone here: the watcher may go
        const ssize_t said = write(watcher_, "undone\n", 7);
        (void)said;
        close(watcher_);
        watcher_ = -1;
        int status = 0;
        waitpid(pid_t(watcherPid_), &status, 0);
    }
}

Verdict KernelHoldUps::stop(std::chrono::duration<double, std::milli> cushion) {
    if (stopped_) return verdict_;
    stopped_ = true;
    quit_.store(true);
    if (sampler_.joinable()) sampler_.join();
    const Span watched{verdict_.watched.from, monotonicNs()};
    if (count_ && !samples_.empty()) {
        // up to now, the thread's measure as it last was
        Sample last = samples_.back();
        last.at = monotonicNs();
        last.count = count_();
        samples_.push_back(last);
    }
    std::vector<HoldUp> holdUps;
    if (!instance_.empty()) {
        put(instance_ + "/tracing_on", "0");
        if (!holdUpsInTrace(slurp(instance_ + "/trace"), tid_.load(), holdUps)) {
            holdUps.clear();
            verdict_.measured = "nothing: the kernel's trace lost events";
        }
    }
    std::vector<Span> rose;
    for (size_t i = 1; i < samples_.size(); ++i) {
        const Sample &a = samples_[i - 1], &b = samples_[i];
        if (b.heldNs > a.heldNs) holdUps.push_back({b.at, b.heldNs - a.heldNs});
        // steal holds the thread up only on the processor it was on
        if (b.cpu >= 0 && b.cpu == a.cpu && b.stealNs > a.stealNs) holdUps.push_back({b.at, b.stealNs - a.stealNs});
        for (uint64_t k = a.count; k < b.count; ++k) rose.push_back({a.at, b.at});
    }
    const std::string measured = verdict_.measured;
    verdict_ = judge(std::move(holdUps), int64_t(cushion.count() * 1e6), 1000000);
    verdict_.measured = measured;
    verdict_.rose = std::move(rose);
    verdict_.watched = watched;
    halt();
    return verdict_;
}

void KernelHoldUps::follow(long tid) { tid_.store(tid); }

bool KernelHoldUps::sample(bool withRunQueue, Sample &s) const {
    const long tid = tid_.load();
    if (tid == 0) return true;  // not started yet
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    if (withRunQueue) {
        unsigned long long onCpu = 0, waited = 0;
        FILE *f = std::fopen((task + "/schedstat").c_str(), "r");
        if (!f) return false;
        const bool read = std::fscanf(f, "%llu %llu", &onCpu, &waited) == 2;
        std::fclose(f);
        if (!read) return false;
        s.heldNs = int64_t(waited);
    }
    // the processor it was last on: the 39th field, the 37th after the name
    const std::string stat = slurp(task + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return false;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int k = 0; k < 37 && fields >> field; ++k) {
    }
    s.cpu = fields ? int(std::strtol(field.c_str(), nullptr, 10)) : -1;
    if (s.cpu < 0) return true;
    // the steal of that processor
    FILE *f = std::fopen("/proc/stat", "r");
    if (!f) return true;
    char line[512];
    const std::string key = "cpu" + std::to_string(s.cpu) + " ";
    unsigned long long v[8] = {0};
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key.c_str(), key.size()) == 0) {
            std::sscanf(line + key.size(), "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7]);
            break;
        }
    std::fclose(f);
    s.stealNs = int64_t(v[7]) * (1000000000LL / sysconf(_SC_CLK_TCK));
    return true;
}

}  // namespace kernelholdups
