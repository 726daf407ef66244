// How the card tests read the kernel's trace of the device thread: what
// counts as the machine holding it up, and what is the thread's own doing.
#include "kernel_holdups.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
