// What the kernel counted the other threads of this process were held up by
// while the calling thread waits on them: for a wait that gives up, or a
// quiet time that ends, only once the time waited less those hold-ups has
// passed its limit. A busy machine then stretches the wait; a thread that
// never does what is waited for still ends it.
//
// The run-queue wait a thread's schedstat counts grows only once the thread
// is back on a processor, so a hold-up still going on is not in it yet. A
// thread that is runnable and has not run since the last reading is taken
// to be held up right now, and the wait is not given up while one is.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace kernelholdups {

class OthersHeldUp {
public:
    using Clock = std::chrono::steady_clock;

    OthersHeldUp() : self(long(syscall(SYS_gettid))) { Read(); }

    // Reads every thread of this process but the caller again. True when one
    // of them is held up right now.
    bool Read()
    {
        bool waitingNow = false;
        std::map<long, Thread> seen;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                const long tid = std::strtol(e->d_name, nullptr, 10);
                if (tid <= 0 || tid == self) continue;
                Thread t;
                if (!ReadThread(tid, t)) continue;
                const auto last = threads.find(tid);
                if (last != threads.end()) {
                    if (t.waitedNs > last->second.waitedNs) heldNs += t.waitedNs - last->second.waitedNs;
                    if (t.runnable && t.ranNs == last->second.ranNs) waitingNow = true;
                }
                seen[tid] = t;
            }
            closedir(d);
        }
        threads = std::move(seen);
        return waitingNow;
    }

    // What they were held up by, added up, from the first reading to the last.
    std::chrono::nanoseconds Held() const { return std::chrono::nanoseconds(heldNs); }

private:
    struct Thread {
        unsigned long long ranNs = 0, waitedNs = 0;
        bool runnable = false;
    };

    static bool ReadThread(long tid, Thread& t)
    {
        const std::string dir = "/proc/self/task/" + std::to_string(tid);
        FILE* f = std::fopen((dir + "/schedstat").c_str(), "r");
        if (!f) return false;
        const bool counted = std::fscanf(f, "%llu %llu", &t.ranNs, &t.waitedNs) == 2;
        std::fclose(f);
        if (!counted) return false;
        // the state follows the name in parentheses, which may hold anything
        if (FILE* s = std::fopen((dir + "/stat").c_str(), "r")) {
            char line[512] = {};
            const size_t n = std::fread(line, 1, sizeof line - 1, s);
            std::fclose(s);
            line[n] = 0;
            if (const char* close = std::strrchr(line, ')')) t.runnable = close[1] == ' ' && close[2] == 'R';
        }
        return true;
    }

    long self;
    unsigned long long heldNs = 0;
    std::map<long, Thread> threads;
};

// A limit on a wait that the hold-ups of this process stretch: passed once
// the time since it began less what held up the waiting thread and the
// others meanwhile is past `limit`, and none of the others is held up now.
class HeldUpLimit {
public:
    using Clock = OthersHeldUp::Clock;

    explicit HeldUpLimit(Clock::duration limit) : limit(limit) { Restart(); }

    // Starts the time again (when something came, for a quiet time).
    void Restart()
    {
        others.Read();
        began = Clock::now();
        heldBefore = Held();
    }

    bool Passed()
    {
        const bool waitingNow = others.Read();
        const auto held = Held() - heldBefore;
        lastHeld = held;
        return !waitingNow && Clock::now() - began - held >= limit;
    }

    // What the hold-ups stretched the wait by when it was last asked.
    double HeldMs() const { return std::chrono::duration<double, std::milli>(lastHeld).count(); }

private:
    Clock::duration Held() const
    {
        return others.Held() + std::chrono::nanoseconds(OwnWaitNs());
    }
    static long long OwnWaitNs()
    {
        unsigned long long ran = 0, waited = 0;
        if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(f, "%llu %llu", &ran, &waited) != 2) waited = 0;
            std::fclose(f);
        }
        return (long long)waited;
    }

    Clock::duration limit;
    OthersHeldUp others;
    Clock::time_point began;
    Clock::duration heldBefore{}, lastHeld{};
};

}  // namespace kernelholdups
