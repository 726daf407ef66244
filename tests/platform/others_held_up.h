// What the kernel counted the other threads of this process were held up by
// while the calling thread waits on them: for a wait that gives up, or a
// quiet time that ends, only once the time waited less those hold-ups has
// passed its limit. A busy machine then stretches the wait; a thread that
// never does what is waited for still ends it.
//
// It takes the most any one thread was held up, not their sum: a process
// has many threads, and on a busy machine one of them is nearly always
// waiting, so a sum would grow as fast as the time and never let a wait
// end. The run-queue wait a thread's schedstat counts grows only once the
// thread is back on a processor, so a thread that is runnable and has not
// run since the last reading is taken to be held up since it was last seen
// to have run or to sleep. A thread that comes meanwhile is held up only
// since it began, and one that ends keeps what it was held up by when last
// seen: a short-lived thread (a name lookup's) is counted too.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace kernelholdups {

// The name a ProcessHeldUp's sampler (threads_held_up.h) runs under.
constexpr const char* kSamplerName = "held-up-sampler";

// What the kernel says of one thread (`dir`: its /proc/.../task/<tid>):
// its time on a processor and its run-queue wait so far (schedstat, ns),
// whether it is ready to run now and, where asked, whether it is a
// ProcessHeldUp's sampler (threads_held_up.h). False where the kernel does
// not count the wait, or the thread is gone.
inline bool readTask(const std::string& dir, unsigned long long& ranNs, unsigned long long& waitedNs, bool& runnable,
                     bool* sampler = nullptr)
{
    FILE* f = std::fopen((dir + "/schedstat").c_str(), "r");
    if (!f) return false;
    const bool counted = std::fscanf(f, "%llu %llu", &ranNs, &waitedNs) == 2;
    std::fclose(f);
    if (!counted) return false;
    runnable = false;
    // the state follows the name in parentheses, which may hold anything
    if (FILE* s = std::fopen((dir + "/stat").c_str(), "r")) {
        char line[512] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, s);
        std::fclose(s);
        line[n] = 0;
        if (const char* close = std::strrchr(line, ')')) runnable = close[1] == ' ' && close[2] == 'R';
        // woken every millisecond, a sampler waits to run most of the time
        // on a busy machine, and would keep every wait from ending
        if (sampler) *sampler = std::strstr(line, (std::string("(") + kSamplerName + ")").c_str()) != nullptr;
    }
    return true;
}

// The run-queue wait of the calling thread so far, in ns (0 where the
// kernel does not count it).
inline long long ownRunQueueWaitNs()
{
    unsigned long long ran = 0, waited = 0;
    bool runnable = false;
    return readTask("/proc/thread-self", ran, waited, runnable) ? (long long)waited : 0;
}

class OthersHeldUp {
public:
    using Clock = std::chrono::steady_clock;

    OthersHeldUp() : self(long(syscall(SYS_gettid))) { Restart(); }

    // Counts from now on.
    void Restart()
    {
        threads.clear();
        gone = Clock::duration::zero();
        restarting = true;
        Read();
        restarting = false;
    }

    // Reads every thread of this process but the caller again; gives the
    // most one of them was held up since Restart().
    Clock::duration Read()
    {
        const Clock::time_point now = Clock::now();
        Clock::duration most{0};
        std::map<long, Thread> seen;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                const long tid = std::strtol(e->d_name, nullptr, 10);
                if (tid <= 0 || tid == self) continue;
                Thread t;
                if (!readTask("/proc/self/task/" + std::to_string(tid), t.ranNs, t.waitedNs, t.runnable, &t.sampler) ||
                    t.sampler)
                    continue;
                t.ranAt = now;
                const auto last = threads.find(tid);
                if (last != threads.end() && t.waitedNs >= last->second.firstWaitedNs) {
                    t.firstWaitedNs = last->second.firstWaitedNs;
                    if (t.runnable && t.ranNs == last->second.ranNs) t.ranAt = last->second.ranAt;
                } else {
                    t.firstWaitedNs = restarting ? t.waitedNs : 0;
                }
                Clock::duration held = std::chrono::nanoseconds(t.waitedNs - t.firstWaitedNs);
                if (t.runnable) held += now - t.ranAt;  // waiting still, not counted yet
                most = std::max(most, held);
                t.held = held;
                seen[tid] = t;
            }
            closedir(d);
        }
        for (const auto& last : threads)
            if (seen.find(last.first) == seen.end()) gone = std::max(gone, last.second.held);
        threads = std::move(seen);
        return std::max(most, gone);
    }

private:
    struct Thread {
        unsigned long long ranNs = 0, waitedNs = 0, firstWaitedNs = 0;
        bool runnable = false;
        bool sampler = false;     // a ProcessHeldUp's (threads_held_up.h)
        Clock::time_point ranAt;  // when it was last seen to have run, or asleep
        Clock::duration held{0};  // since Restart(), as last read
    };

    long self;
    std::map<long, Thread> threads;
    Clock::duration gone{0};  // the most one of the threads that ended was held up
    bool restarting = false;
};

// A limit on a wait that the hold-ups of this process stretch: passed once
// the time since it began, less the most the waiting thread or one of the
// others was held up meanwhile, is past `limit`.
class HeldUpLimit {
public:
    using Clock = OthersHeldUp::Clock;

    explicit HeldUpLimit(Clock::duration limit) : limit(limit) { Restart(); }

    // Starts the time again (when something came, for a quiet time).
    void Restart()
    {
        others.Restart();
        began = Clock::now();
        ownBefore = ownRunQueueWaitNs();
    }

    bool Passed()
    {
        const Clock::duration held = std::max(others.Read(), Clock::duration(std::chrono::nanoseconds(ownRunQueueWaitNs() - ownBefore)));
        return Clock::now() - began - held >= limit;
    }

private:
    Clock::duration limit;
    OthersHeldUp others;
    Clock::time_point began;
    long long ownBefore = 0;
};

}  // namespace kernelholdups
