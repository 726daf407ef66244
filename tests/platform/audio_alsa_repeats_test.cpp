// A line ALSA says again and again reaches the program's log once; the count
// of those held back follows when the burst ends (its interval passes, by the
// layer's device clock, with no line to carry the count) or when the log
// callback goes, as it does when the program closes. The clock is moved by
// the test.
#include "alsa_messages.h"
#include "device_clock.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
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

}  // namespace
