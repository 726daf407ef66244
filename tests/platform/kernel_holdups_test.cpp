// How the card tests read the kernel's trace of the device thread: what
// counts as the machine holding it up, and what is the thread's own doing.
#include "kernel_holdups.h"

#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kernelholdups::HoldUp;

const long kTid = 4242;

// Lines as the kernel prints them (trace_clock mono): t in µs.
std::string at(long long us) {
    char s[32];
    std::snprintf(s, sizeof s, "%lld.%06lld", us / 1000000, us % 1000000);
    return s;
}
std::string sleepUntil(long long us, long long expiresUs) {
    return "          vltdev-4242    [002] d..1. " + at(us) + ": hrtimer_start: hrtimer=00000000c0ffee00 function=hrtimer_wakeup expires=" +
           std::to_string(expiresUs * 1000) + " softexpires=" + std::to_string(expiresUs * 1000) + " mode=REL\n";
}
// the same, by another thread of the process (a trace that follows them all)
std::string otherSleepUntil(long long us, long long expiresUs) {
    return "      test-vltaudio-4243    [001] d..1. " + at(us) + ": hrtimer_start: hrtimer=00000000c0ffee10 function=hrtimer_wakeup expires=" +
           std::to_string(expiresUs * 1000) + " softexpires=" + std::to_string(expiresUs * 1000) + " mode=REL\n";
}
std::string off(long long us, const char *state) {
    return "          vltdev-4242    [002] d..2. " + at(us) + ": sched_switch: prev_comm=vlt dev prev_pid=4242 prev_prio=0 prev_state=" +
           state + " ==> next_comm=swapper/2 next_pid=0 next_prio=120\n";
}
std::string waking(long long us) {
    return "          <idle>-0       [002] dNh2. " + at(us) + ": sched_waking: comm=vltdev pid=4242 prio=0 target_cpu=002\n";
}
std::string on(long long us, int cpu = 2) {
    char c[8];
    std::snprintf(c, sizeof c, "%03d", cpu);
    return "          <idle>-0       [" + std::string(c) + "] d..2. " + at(us) +
           ": sched_switch: prev_comm=swapper prev_pid=0 prev_prio=120 prev_state=R ==> next_comm=vlt dev next_pid=4242 next_prio=0\n";
}
std::string tick(long long nowUs, int cpu) {
    char c[8];
    std::snprintf(c, sizeof c, "%03d", cpu);
    return "         cc1plus-99      [" + std::string(c) + "] d.h.. " + at(nowUs) +
           ": hrtimer_expire_entry: hrtimer=00000000feedbeef function=tick_nohz_handler now=" + std::to_string(nowUs * 1000) + "\n";
}
const std::string kHeader = "# tracer: nop\n#\n# entries-in-buffer/entries-written: 10/10   #P:8\n#\n";

std::vector<HoldUp> read(const std::string &events, bool whole = true) {
    std::vector<HoldUp> h;
    EXPECT_EQ(kernelholdups::holdUpsInTrace(kHeader + events, kTid, h), whole);
    return h;
}

// The scheduler tick of processor 2 firing every 4 ms from 4 s on, one of
// them `lateUs` late, while the thread runs there.
std::string ticksWithOneLate(long long lateUs) {
    std::string s;
    for (int k = 0; k < 40; ++k) s += tick(4000000 + k * 4000 + (k == 10 ? lateUs : 0), 2);
    return s;
}

TEST(KernelHoldUps, TheMachineHoldsTheThreadUpOnlyPastWhatItAskedFor) {
    struct Case {
        const char *what;
        std::string events;
        std::vector<HoldUp> expected;  // ends and lengths, in ns
    };
    const std::vector<Case> cases = {
        {"a timer that fires late: from its expiry until the thread runs",
         sleepUntil(998000, 1000000) + off(998010, "S") + waking(1004000) + on(1004500), {{1004500000, 4500000}}},
        {"a sleep longer by the thread's own choice: nothing",
         sleepUntil(998000, 1060000) + off(998010, "S") + waking(1060010) + on(1060020), {{1060020000, 20000}}},
        {"preempted: from when it left the processor",
         off(2000000, "R+") + on(2003000), {{2003000000, 3000000}}},
        {"woken before its timer (a lock, a wake-up): from the waking",
         sleepUntil(2999000, 3040000) + off(2999010, "S") + waking(3010000) + on(3010200), {{3010200000, 200000}}},
        {"blocked without a timer: from the waking, never the wait itself",
         off(3050000, "S") + waking(3090000) + on(3090100), {{3090100000, 100000}}},
        {"another thread's timer is not its sleep",
         sleepUntil(3100000, 3101000) + otherSleepUntil(3100005, 3160000) + off(3100010, "S") + waking(3104000) + on(3104500),
         {{3104500000, 3500000}}},
        {"blocked in the kernel where it cannot be woken: from when it left the processor",
         off(3200000, "D") + waking(3204000) + on(3204100), {{3204100000, 4100000}}},
        {"a processor stalled while the thread ran there: the tick came late",
         on(4000005) + ticksWithOneLate(3000), {{4043000000, 3000000}}},
        {"a late tick on another processor: nothing",
         on(4000005, 5) + ticksWithOneLate(3000), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<HoldUp> got = read(c.events);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].at, c.expected[i].at);
            EXPECT_EQ(got[i].ns, c.expected[i].ns);
        }
    }
}

TEST(KernelHoldUps, ATraceThatLostEventsProvesNothing) {
    read(off(1000, "R") + "CPU:2 [LOST 17 EVENTS]\n" + on(9000), false);
    std::vector<HoldUp> h;
    EXPECT_FALSE(kernelholdups::holdUpsInTrace("# entries-in-buffer/entries-written: 10/12   #P:8\n" + off(1000, "R") + on(9000),
                                               kTid, h));
}

TEST(KernelHoldUps, EachHoldUpPastTheCushionCountsOnce) {
    const int64_t ms = 1000000, cushion = 2330000;
    struct Case {
        const char *what;
        std::vector<HoldUp> holdUps;
        int pastCushion;
    };
    std::vector<HoldUp> sampled;  // 60 ms read every millisecond
    for (int k = 1; k <= 60; ++k) sampled.push_back({1000 * ms + k * ms, ms});
    std::vector<HoldUp> short_;  // 1 ms every 10 ms
    for (int k = 1; k <= 50; ++k) short_.push_back({k * 10 * ms, ms});
    const std::vector<Case> cases = {
        {"one long hold-up read in pieces", sampled, 1},
        {"two apart", {{100 * ms, 3 * ms}, {150 * ms, 3 * ms}}, 2},
        {"short ones apart never add up", short_, 0},
        {"two halves within a cushion", {{100 * ms, 1500000}, {101 * ms + 500000, 1500000}}, 1},
        {"just short of the cushion", {{100 * ms, cushion - 1}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kernelholdups::judge(c.holdUps, cushion, ms).pastCushion, c.pastCushion);
    }
}

TEST(KernelHoldUps, AHoldUpExplainsOnlyWhatOverlapsIt) {
    using kernelholdups::Span;
    const int64_t ms = 1000000;
    // one hold-up read in pieces spans from the first to the last
    std::vector<HoldUp> sampled;
    for (int k = 1; k <= 10; ++k) sampled.push_back({100 * ms + k * ms, ms});
    const kernelholdups::Verdict v = kernelholdups::judge(sampled, 2 * ms, ms);
    ASSERT_EQ(v.past.size(), 1u);
    EXPECT_EQ(v.past[0].from, 100 * ms);
    EXPECT_EQ(v.past[0].to, 110 * ms);
    struct Case {
        const char *what;
        std::vector<Span> mishaps;
        int each;
        int unexplained;
    };
    const std::vector<Case> cases = {
        {"a dropout while it lasts", {{105 * ms, 106 * ms}}, 1, 0},
        {"a dropout just after, within the slack", {{112 * ms, 113 * ms}}, 1, 0},
        {"a dropout just before, within the slack", {{97 * ms, 98 * ms}}, 1, 0},
        {"a dropout elsewhere in the run", {{200 * ms, 201 * ms}}, 1, 1},
        {"two dropouts for one hold-up", {{104 * ms, 105 * ms}, {108 * ms, 109 * ms}}, 1, 1},
        {"two breaks while it lasts", {{104 * ms, 105 * ms}, {108 * ms, 109 * ms}}, 0, 0},
        {"a break while it lasts and one elsewhere", {{104 * ms, 105 * ms}, {300 * ms, 301 * ms}}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kernelholdups::unexplained(v.past, c.mishaps, 3 * ms, c.each), c.unexplained);
    }
}

const char *const kTracing = "/sys/kernel/tracing";

bool traceMounted() {
    std::ifstream in("/proc/thread-self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(std::string(" ") + kTracing + " ") != std::string::npos && line.find(" - tracefs ") != std::string::npos)
            return true;
    return false;
}

bool setMounted(bool mounted) {
    if (traceMounted() == mounted) return true;
    return mounted ? mount("nodev", kTracing, "tracefs", 0, nullptr) == 0 : umount2(kTracing, 0) == 0;
}

// A run of the card tests sets up a trace instance, and mounts tracefs where
// it is not mounted: when the run ends, and also when it is killed (by a
// timeout, by a crash), no instance of it is left and tracefs is mounted
// only if it was before. The run is this test program started again for
// the run below, which sets up and then ends, or is killed with SIGKILL,
// which nothing in it can catch.
TEST(KernelHoldUps, WhatARunSetsUpInTheKernelGoesWithIt) {
    if (geteuid() != 0) GTEST_SKIP() << "the kernel's trace needs root";
    // The cases unmount and mount tracefs: in a mount namespace of this
    // thread's own (the runs it starts inherit it), where the tests running
    // beside it, which read the machine's trace, neither lose the mount nor
    // keep it busy.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    const bool wasMounted = traceMounted();
    struct Case {
        const char *what;
        bool mountedBefore;
        bool killed;
    };
    const Case cases[] = {{"tracefs not mounted before, the run killed", false, true},
                          {"tracefs not mounted before, the run ended", false, false},
                          {"tracefs mounted before, the run killed", true, true},
                          {"tracefs mounted before, the run ended", true, false}};
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // the watcher a killed run leaves behind becomes this process's child
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(setMounted(c.mountedBefore));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // all made before the fork: the child only execs
        const std::string report = "VELTAMO_HOLDUPS_REPORT=" + std::to_string(ready[1]);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(report);
        if (c.killed) env.emplace_back("VELTAMO_HOLDUPS_WAIT=1");
        std::vector<char *> envp;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=KernelHoldUps.DISABLED_ARunThatSetsUp", disabled = "--gtest_also_run_disabled_tests";
        char *argv[] = {self, filter.data(), disabled.data(), nullptr};
        const pid_t run = fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            close(ready[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execve(self, argv, envp.data());
            _exit(127);
        }
        close(ready[1]);
        char buf[512] = {0};
        const ssize_t got = ::read(ready[0], buf, sizeof buf - 1);
        close(ready[0]);
        ASSERT_GT(got, 0) << "the run said nothing";
        int watcher = 0;
        std::string instance;
        std::istringstream(buf) >> watcher >> instance;
        struct stat st{};
        ASSERT_FALSE(instance.empty()) << "the run set up no trace instance";
        EXPECT_EQ(stat(instance.c_str(), &st), 0) << instance << " while the run lasts";
        if (c.killed) kill(run, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_EQ(c.killed, WIFSIGNALED(status));
        // a watcher the run did not wait for itself is this process's child now
        if (watcher > 0) waitpid(watcher, &status, 0);
        EXPECT_EQ(traceMounted(), c.mountedBefore) << "tracefs mounted after the run";
        ASSERT_TRUE(setMounted(true));  // an instance outlives the mount: look for it
        EXPECT_NE(stat(instance.c_str(), &st), 0) << instance << " is left after the run";
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    setMounted(wasMounted);
}

// The run the test above starts: it sets up the measure of its own thread,
// says on the descriptor in VELTAMO_HOLDUPS_REPORT what it set up, and
// then ends, or waits to be killed (VELTAMO_HOLDUPS_WAIT).
TEST(KernelHoldUps, DISABLED_ARunThatSetsUp) {
    const char *fd = std::getenv("VELTAMO_HOLDUPS_REPORT");
    if (!fd) GTEST_SKIP() << "started only by WhatARunSetsUpInTheKernelGoesWithIt";
    const int out = std::atoi(fd);
    kernelholdups::KernelHoldUps held(long(syscall(SYS_gettid)));
    const std::string said = std::to_string(held.watcherPid()) + " " + held.instance() + "\n";
    ASSERT_EQ(write(out, said.data(), said.size()), ssize_t(said.size()));
    close(out);
    if (std::getenv("VELTAMO_HOLDUPS_WAIT")) pause();
    held.stop(std::chrono::milliseconds(1));
}

}  // namespace
