// A line ALSA says again and again reaches the program's log once; the count
// of those held back follows when the burst ends (its interval passes, by the
// layer's device clock, with no line to carry the count) or when the log
// callback goes, as it does when the program closes. The clock is moved by
// the test. One log callback runs at a time: a replacement waits for the
// one that runs and hands the old callback what was queued for it.
#include "alsa_messages.h"
#include "device_clock.h"
#include "hang_limit.h"
#include "health.h"
#include "vltaudio.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A clock only the test moves; no device thread runs on it.
class HandClock : public vlt::DeviceClock {
public:
    time_point now() override { return time_point(std::chrono::nanoseconds(ns_.load())); }
    void sleepUntil(time_point) override {}
    void sleepUntilWoken(uint32_t, time_point) override {}
    void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }

private:
    std::atomic<int64_t> ns_{0};
};

// The lines of the log callback that name one of the test's PCMs.
struct Log {
    std::string needle;
    std::mutex m;
    std::vector<std::string> lines;

    static void CALLBACK proc(int, const char *message, void *user) {
        auto *log = static_cast<Log *>(user);
        std::lock_guard<std::mutex> g(log->m);
        if (std::string(message).find(log->needle) != std::string::npos) log->lines.push_back(message);
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> g(m);
        return lines;
    }
};

// ALSA's line for a PCM it does not know, said on this (normal) thread.
void openMissing(const std::string &name) {
    snd_pcm_t *pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0), 0) << name;
}

TEST(AlsaRepeats, HeldCountIsWrittenWhenTheBurstEndsOrTheLogGoes) {
    enum Kind {
        Burst,  // the PCM opened a hundred times, 100 ms apart
        Say,    // once
        Pass,   // a minute goes by
        Quit,   // the log callback is taken away
    };
    struct Step {
        Kind kind;
        char pcm = 'a';
        size_t lines = 0;  // the log has as many lines after the step (waited for)
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        // each line as the PCM it names and what follows ALSA's first line
        // for that PCM
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"burst then quiet",
         {{Burst, 'a', 1}, {Pass, 'a', 2}, {Say, 'a', 2}, {Pass, 'a', 3}},
         {"a", "a (repeated 99 times)", "a (repeated 1 times)"}},
        {"burst then quit", {{Burst, 'a', 1}, {Quit, 'a', 2}}, {"a", "a (repeated 99 times)"}},
        {"burst then another line",
         {{Burst, 'a', 1}, {Say, 'b', 2}, {Pass, 'a', 3}, {Quit, 'a', 3}},
         {"a", "b", "a (repeated 99 times)"}},
        {"burst, a minute, another line",
         {{Burst, 'a', 1}, {Pass, 'a', 2}, {Say, 'b', 3}, {Quit, 'a', 3}},
         {"a", "a (repeated 99 times)", "b"}},
        {"burst, a minute, the same line",
         {{Burst, 'a', 1}, {Pass, 'a', 2}, {Say, 'a', 2}, {Quit, 'a', 3}},
         {"a", "a (repeated 99 times)", "a (repeated 1 times)"}},
    };
    HandClock clock;
    vlt::setDeviceClock(&clock);
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // names of their own: nothing an earlier case left reaches this one
        const std::string stem = "no_such_pcm_repeating_" + std::to_string(++run) + "_";
        Log log;
        log.needle = stem;
        VLTAUDIO_SetLogProc(Log::proc, &log);
        vlt::setAlsaRepeatInterval(60s);
        for (const Step &step : c.steps) {
            const std::string pcm = stem + step.pcm;
            switch (step.kind) {
            case Burst:
                for (int i = 0; i < 100; ++i, clock.advance(100ms)) openMissing(pcm);
                break;
            case Say:
                openMissing(pcm);
                break;
            case Pass:
                clock.advance(1min);
                break;
            case Quit:
                VLTAUDIO_SetLogProc(nullptr, nullptr);
                break;
            }
            EXPECT_TRUE(hang::waitUntil([&] { return log.taken().size() >= step.lines; }))
                << "step " << &step - c.steps.data() << ": " << log.taken().size() << " lines";
        }
        VLTAUDIO_SetLogProc(nullptr, nullptr);
        std::vector<std::string> got;
        std::string first[2];
        for (const std::string &line : log.taken()) {
            const int k = line.find(stem + 'b') != std::string::npos ? 1 : 0;
            if (first[k].empty()) first[k] = line;
            const char name = char('a' + k);
            got.push_back(line.rfind(first[k], 0) == 0 ? name + line.substr(first[k].size()) : "? " + line);
        }
        EXPECT_EQ(got, c.written);
    }
    vlt::setAlsaRepeatInterval(60s);
    vlt::setDeviceClock(nullptr);
}


// Two log callbacks: the old one is held inside its call of "first" until
// the test lets it go, with "second" queued behind it.
struct Handover {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    bool replaceOnSecond = false;  // the old callback, given "second", puts the new one in itself
    std::atomic<int> inOld{0};
    std::atomic<bool> overlap{false};
    std::vector<std::string> toOld, toNew;

    static void CALLBACK oldProc(int, const char *message, void *user) {
        auto *h = static_cast<Handover *>(user);
        ++h->inOld;
        std::unique_lock<std::mutex> lk(h->m);
        h->toOld.push_back(message);
        if (h->toOld.back() == "first") {
            h->entered = true;
            h->cv.notify_all();
            h->cv.wait(lk, [h] { return h->open; });
        }
        const bool replace = h->replaceOnSecond && h->toOld.back() == "second";
        lk.unlock();
        if (replace) VLTAUDIO_SetLogProc(newProc, h);
        --h->inOld;
    }
    static void CALLBACK newProc(int, const char *message, void *user) {
        auto *h = static_cast<Handover *>(user);
        if (h->inOld.load() > 0) h->overlap = true;
        std::lock_guard<std::mutex> g(h->m);
        h->toNew.push_back(message);
    }
};

// Whether a thread of this process sleeps (waits on a lock or a condition).
bool sleeping(long tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// A replacement made while the old callback runs returns only once it has
// ended; the new one never runs beside it, and what was queued before the
// replacement goes to the old one; what comes after, to the new one. The
// old one may itself put the new one in meanwhile.
TEST(LogCallback, AReplacementWaitsForTheOldOneAndHandsItWhatWasQueued) {
    for (const bool replaceOnSecond : {false, true}) {
        SCOPED_TRACE(replaceOnSecond ? "the old callback replaces itself" : "the old callback only logs");
        Handover h;
        h.replaceOnSecond = replaceOnSecond;
        VLTAUDIO_SetLogProc(Handover::oldProc, &h);
        vlt::postLayerMessage(0, "first");
        {
            std::unique_lock<std::mutex> lk(h.m);
            ASSERT_TRUE(h.cv.wait_for(lk, hang::kLimit, [&] { return h.entered; }));
        }
        vlt::postLayerMessage(0, "second");
        std::atomic<long> tid{0};
        std::atomic<bool> oldRanAtReturn{true}, returned{false};
        std::thread replacing([&] {
            tid = long(syscall(SYS_gettid));
            VLTAUDIO_SetLogProc(Handover::newProc, &h);
            oldRanAtReturn = h.inOld.load() > 0;
            returned = true;
        });
        // the replacement waits for the old callback
        EXPECT_TRUE(hang::waitUntil([&] { return tid.load() != 0 && sleeping(tid.load()); }));
        {
            std::lock_guard<std::mutex> g(h.m);
            h.open = true;
        }
        h.cv.notify_all();
        if (!hang::waitUntil([&] { return returned.load(); })) {
            std::fprintf(stderr, "the replacement never returned\n");
            std::abort();
        }
        replacing.join();
        EXPECT_FALSE(oldRanAtReturn.load()) << "the replacement returned while the old callback ran";
        vlt::postLayerMessage(0, "third");
        EXPECT_TRUE(hang::waitUntil([&] {
            std::lock_guard<std::mutex> g(h.m);
            return !h.toNew.empty();
        }));
        VLTAUDIO_SetLogProc(nullptr, nullptr);
        EXPECT_FALSE(h.overlap.load()) << "the new callback ran beside the old one";
        EXPECT_EQ(h.toOld, (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(h.toNew, (std::vector<std::string>{"third"}));
    }
}


// Taking the callback away, or putting another in, hands the old one the
// counts still held back, on the calling thread; that callback may itself
// take the callback away then (as a program's log does that closes on its
// last line). It is replaced already: the call that replaced it returns with
// its own callback in place, which gets what comes after.
TEST(LogCallback, AnOldCallbackHandedItsCountsMayTakeItselfAway) {
    struct Closing : Log {
        static void CALLBACK proc(int type, const char *message, void *user) {
            Log::proc(type, message, user);
            if (std::string(message).find("(repeated") != std::string::npos) VLTAUDIO_SetLogProc(nullptr, nullptr);
        }
    };
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another callback put in" : "the callback taken away");
        HandClock clock;
        vlt::setDeviceClock(&clock);
        vlt::setAlsaRepeatInterval(60s);
        Closing log;
        log.needle = "no_such_pcm_closing_log";
        Log next;
        next.needle = "after the replacement";
        VLTAUDIO_SetLogProc(Closing::proc, &log);
        for (int i = 0; i < 3; ++i, clock.advance(100ms)) openMissing(log.needle);
        EXPECT_TRUE(hang::waitUntil([&] { return log.taken().size() >= 1; }));
        std::atomic<bool> returned{false};
        std::thread replacing([&] {
            if (another) VLTAUDIO_SetLogProc(Log::proc, &next);
            else VLTAUDIO_SetLogProc(nullptr, nullptr);
            returned = true;
        });
        if (!hang::waitUntil([&] { return returned.load(); })) {
            std::fprintf(stderr, "the replacement never returned\n");
            std::abort();
        }
        replacing.join();
        const std::vector<std::string> lines = log.taken();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find("(repeated 2 times)"), std::string::npos) << lines[1];
        if (another) {
            vlt::postLayerMessage(0, "said after the replacement");
            EXPECT_TRUE(hang::waitUntil([&] { return next.taken().size() == 1; }))
                << "the replacement's callback is not in place";
            VLTAUDIO_SetLogProc(nullptr, nullptr);
        }
        vlt::setDeviceClock(nullptr);
    }
}

}  // namespace
