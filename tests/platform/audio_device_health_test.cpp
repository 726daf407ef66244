// Device threads under trouble, on a private ALSA configuration: the buffer
// options, xruns (a device thread held up, in simulated time) being
// recovered, counted and reported at a bounded rate, and real-time
// scheduling with and without the privilege to get it.
#include "alsa_messages.h"
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "device.h"
#include "hang_limit.h"
#include "health.h"
#include "reader.h"
#include "sim_clock.h"
#include "vltaudio.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the stall PCM played (up to 64 MB), in memory.
std::unique_ptr<alsacfg::MemTap> stallTap;

// What the layer passed to the program's log.
struct LogSink {
    std::mutex m;
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    std::vector<long> threads;  // that passed each line

    // The time is taken before the lock: a reader holding it does not make
    // the line later.
    static void CALLBACK proc(int, const char *message, void *user) {
        auto *s = static_cast<LogSink *>(user);
        const Clock::time_point now = vlt::deviceClock().now();
        std::lock_guard<std::mutex> g(s->m);
        s->lines.emplace_back(now, message);
        s->threads.push_back(long(syscall(SYS_gettid)));
    }
    // The thread that passed the first line holding needle (0: none).
    long threadOf(const std::string &needle) {
        std::lock_guard<std::mutex> g(m);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].second.find(needle) != std::string::npos) return threads[i];
        return 0;
    }
    std::vector<std::pair<Clock::time_point, std::string>> matching(const std::string &needle) {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::pair<Clock::time_point, std::string>> out;
        for (auto &l : lines)
            if (l.second.find(needle) != std::string::npos) out.push_back(l);
        return out;
    }
    // Waits for n lines holding needle.
    bool waitFor(const std::string &needle, size_t n) {
        return hang::waitUntil([&] { return matching(needle).size() >= n; }, 5ms);
    }
    // Waits until the reporter has looked at the devices since this call,
    // and passed on what it found then.
    bool looked() {
        for (int k = 0; k < 2; ++k) {
            const std::string mark = "look " + std::to_string(++looks);
            vlt::postLayerMessage(0, mark);
            if (!waitFor(mark, 1)) return false;
        }
        return true;
    }
    int looks = 0;
};

// A stream that plays a constant on the selected device.
struct Staller {
    HSTREAM stream = 0;
    explicit Staller(int rate) {
        const std::string path = fixtures::write("constant" + std::to_string(rate) + ".wav", fixtures::Format::WavFloat,
                                                 std::vector<float>(size_t(rate) * 2 * 20, 0.25f), 2, rate);
        stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        BASS_ChannelPlay(stream, FALSE);
    }
    ~Staller() { BASS_StreamFree(stream); }
};

class DeviceHealth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // in memory: writeback of a disk file can hold up the device thread's
        // writes for milliseconds on a busy machine, xruns the test does not make
        stallTap = std::make_unique<alsacfg::MemTap>(64L << 20);
        alsacfg::writeFloats(fixtures::dir() + "/mic.raw", std::vector<float>(48000 * 2, 0.1f));
        alsacfg::Pcm stall{"stall", "Stall tap", "", ""};
        stall.tapFd = stallTap->fd();
        alsacfg::write({stall, {"quiet", "Quiet tap", "", ""}, {"mic", "Microphone", "", fixtures::dir() + "/mic.raw"}});
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    }
    static void TearDownTestSuite() { stallTap.reset(); }
};

TEST_F(DeviceHealth, BufferOptionsRoundTripAndSizeTheNextDevice) {
    struct Case {
        DWORD option, byDefault;
        std::vector<DWORD> accepted, rejected;
    };
    const Case cases[] = {
        {BASS_CONFIG_DEV_PERIOD, 128, {16, 256, 4096}, {0, 15, 4097}},
        {BASS_CONFIG_DEV_PERIODS, 2, {2, 3, 16}, {0, 1, 17}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(BASS_GetConfig(c.option), c.byDefault);
        for (DWORD v : c.accepted) {
            EXPECT_TRUE(BASS_SetConfig(c.option, v));
            EXPECT_EQ(BASS_GetConfig(c.option), v);
        }
        ASSERT_TRUE(BASS_SetConfig(c.option, c.byDefault));
        for (DWORD v : c.rejected) {
            EXPECT_FALSE(BASS_SetConfig(c.option, v));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
            EXPECT_EQ(BASS_GetConfig(c.option), c.byDefault);  // unchanged
        }
    }

    // minbuf is the period, latency the whole buffer, in ms; periods keep
    // their length in time at 96 kHz
    struct Open {
        DWORD period, periods, rate, minbuf, latency;
    };
    const int n = alsacfg::outputNumber("quiet");
    ASSERT_GE(n, 2);
    for (const Open &o : {Open{128, 2, 48000, 3, 5}, Open{256, 3, 48000, 5, 16}, Open{256, 3, 96000, 5, 16}}) {
        SCOPED_TRACE(o.period * 100 + o.periods);
        ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_DEV_PERIOD, o.period));
        ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_DEV_PERIODS, o.periods));
        ASSERT_TRUE(BASS_Init(n, o.rate, 0, nullptr, nullptr));
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        EXPECT_EQ(bi.freq, o.rate);
        EXPECT_EQ(bi.minbuf, o.minbuf);
        EXPECT_EQ(bi.latency, o.latency);
        ASSERT_TRUE(BASS_Free());
    }
    BASS_SetConfig(BASS_CONFIG_DEV_PERIOD, 128);
    BASS_SetConfig(BASS_CONFIG_DEV_PERIODS, 2);
}

// The device thread runs on a simulated clock (sim_clock.h) driven by the
// test's thread, so the machine holds it up exactly where the test says and
// nowhere else: what it wrote and counted is judged exactly. The reporter
// keeps no part in the clock; it keeps its interval by it, and stamps its
// lines with it.
TEST_F(DeviceHealth, StalledDeviceThreadIsCountedOnceRecoveredAndReportedAtMostOncePerInterval) {
    LogSink log;
    VLTAUDIO_SetLogProc(LogSink::proc, &log);
    simclock::InPlace sim(vlt::readersSettled);
    const int n = alsacfg::outputNumber("stall");
    ASSERT_GE(n, 2);
    ASSERT_TRUE(BASS_Init(n, 48000, 0, nullptr, nullptr));
    // also where a check gave up half way
    struct Close {
        simclock::InPlace &sim;
        ~Close() {
            sim->apart([] { BASS_Free(); });
            vlt::setXrunReportInterval(60s);
            VLTAUDIO_SetLogProc(nullptr, nullptr);
        }
    } close{sim};
    Staller st(48000);
    BASS_INFO bi;
    ASSERT_TRUE(BASS_GetInfo(&bi));
    const long frameBytes = long(bi.speakers * sizeof(float));
    const long second = 48000 * frameBytes;
    ASSERT_TRUE(sim->waitFor([&] { return stallTap->size() > second / 10; }, 1s));
    const auto xruns = [n] { return vlt::deviceXruns(DWORD(n)); };
    const auto seconds = [](vlt::DeviceClock::time_point from, vlt::DeviceClock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };

    // The reporter's looks, each at a time the clock stood still: when, and
    // how many reports had come by then. A report that came by a look came
    // after the look before it, and at or before that look.
    struct Look {
        vlt::DeviceClock::time_point at;
        size_t reports;
    };
    std::vector<Look> looks;
    const auto look = [&] {
        const auto at = sim->now();
        if (!log.looked()) return false;
        looks.push_back({at, log.matching("xrun").size()});
        return true;
    };

    // The device thread held up for a second with a 5 ms buffer: one xrun,
    // not one per missed period (hundreds), and it goes on from where it
    // was rather than catching up in a burst. Over the held second and one
    // more the tap grows by one second, give or take what the device keeps
    // queued ahead of the card.
    ASSERT_TRUE(look());
    ASSERT_EQ(looks.back().reports, 0u);
    const uint64_t x0 = xruns();
    const long size0 = stallTap->size();
    const long queued0 = vlt::deviceQueuedFrames(DWORD(n));
    const auto t0 = sim->now();
    sim->holdUp(t0 + 1ms, 1s);
    sim->sleepFor(2s);
    ASSERT_EQ(sim->heldUp(), 1);
    EXPECT_EQ(xruns() - x0, 1u) << "a missed period counted again and again, or the stall not at all";
    const double written = double(stallTap->size() - size0) / double(second);
    const double slack = double(std::max(queued0, vlt::deviceQueuedFrames(DWORD(n)))) / 48000 + bi.minbuf / 1000.0;
    std::printf("%.4f s written in %.4f s with a hold-up of 1 s (slack %.4f s)\n", written, seconds(t0, sim->now()), slack);
    EXPECT_NEAR(written, seconds(t0, sim->now()) - 1.0, slack) << "s: caught up in a burst, or did not go on";
    std::vector<float> tail = stallTap->floats(stallTap->size() / frameBytes * frameBytes - frameBytes);
    ASSERT_GE(tail.size(), bi.speakers);
    EXPECT_FLOAT_EQ(tail[0], 0.25f);

    // reported at once, with the device's name
    ASSERT_TRUE(look());
    auto reports = log.matching("xrun");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].second.find("Stall tap"), std::string::npos);

    // a second stall within the minute: counted, not reported yet
    sim->holdUp(sim->now() + 1ms, 100ms);
    const uint64_t x1 = xruns();
    ASSERT_TRUE(sim->waitFor([&] { return xruns() > x1; }, 1s));
    ASSERT_TRUE(look());
    EXPECT_EQ(log.matching("xrun").size(), 1u);

    // Once the interval has passed the rest goes out in one message; every
    // report carries new xruns, and reports keep the interval, neither more
    // often nor later than it says: short stalls, several to each
    // interval, each followed by a look.
    const auto interval = 600ms;  // 0.6 s
    vlt::setXrunReportInterval(interval);
    for (int i = 0; i < 20; ++i) {
        sim->holdUp(sim->now() + 1ms, 20ms);
        const uint64_t before = xruns();
        ASSERT_TRUE(sim->waitFor([&] { return xruns() > before; }, 1s)) << "stall " << i;
        sim->sleepFor(100ms);
        ASSERT_TRUE(look());
    }
    reports = log.matching("xrun");
    // the look by which each report had come
    std::vector<size_t> cameBy;
    for (size_t i = 0; i < looks.size(); ++i)
        while (cameBy.size() < looks[i].reports) cameBy.push_back(i);
    ASSERT_GE(cameBy.size(), 3u) << "the stalls gave no reports";
    for (size_t r = 0; r + 1 < cameBy.size(); ++r) {
        SCOPED_TRACE(reports[r + 1].second);
        const size_t a = cameBy[r], b = cameBy[r + 1];
        ASSERT_GE(a, 1u);
        EXPECT_GE(seconds(looks[a - 1].at, looks[b].at), 0.6) << "s: reports closer than the interval";
        // every look after the first stall follows a new xrun: the next
        // report is due at the first look an interval after look a
        size_t due = a + 1;
        while (due < looks.size() && looks[due].at - looks[a].at < interval) ++due;
        if (due < looks.size()) {
            EXPECT_LE(b, due) << "a report held back past the interval: it came " << seconds(looks[a].at, looks[b].at)
                              << " s after the look that saw the one before";
        }
    }
    unsigned long long before = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(reports[i].second);
        unsigned long long fresh = 0, total = 0;
        const std::string &text = reports[i].second;
        const size_t colon = text.find("\": "), paren = text.find(" (");
        ASSERT_TRUE(colon != std::string::npos && paren != std::string::npos);
        ASSERT_EQ(std::sscanf(text.c_str() + colon + 3, "%llu xrun", &fresh), 1);
        ASSERT_EQ(std::sscanf(text.c_str() + paren, " (%llu since it opened)", &total), 1);
        EXPECT_GT(fresh, 0u);
        EXPECT_EQ(total, before + fresh);
        before = total;
    }
    EXPECT_LE(before, xruns());
    EXPECT_EQ(sim->stuck(), 0) << "the simulated clock stood still for the hang limit";
}

// ALSA's own complaints (a missing card, an unknown PCM) belong in the log,
// not on the operator's terminal, whichever thread made the call: a device
// thread's line waits in a slot for the reporter instead of being formatted
// into the heap.
TEST_F(DeviceHealth, AlsaMessagesReachTheLogAndNotTheTerminal) {
    LogSink log;
    VLTAUDIO_SetLogProc(LogSink::proc, &log);
    const int n = alsacfg::outputNumber("quiet");
    ASSERT_TRUE(BASS_Init(n, 48000, 0, nullptr, nullptr));  // a watched device keeps the reporter awake
    ::testing::internal::CaptureStderr();
    snd_pcm_t *pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, "no_such_pcm_here", SND_PCM_STREAM_PLAYBACK, 0), 0);
    std::thread([] {
        vlt::markRealtimeThread();
        snd_pcm_t *p = nullptr;
        EXPECT_LT(snd_pcm_open(&p, "no_such_pcm_on_a_device_thread", SND_PCM_STREAM_PLAYBACK, 0), 0);
    }).join();
    EXPECT_TRUE(log.waitFor("no_such_pcm_here", 1));
    EXPECT_TRUE(log.waitFor("no_such_pcm_on_a_device_thread", 1));
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(terminal.find("ALSA lib"), std::string::npos) << terminal;
    for (auto &line : log.matching("no_such_pcm")) EXPECT_EQ(line.second.rfind("ALSA lib ", 0), 0u) << line.second;
    ASSERT_TRUE(BASS_Free());
    VLTAUDIO_SetLogProc(nullptr, nullptr);
}

// ALSA says the same line again and again where a retry meets the same
// fault (a card that is not there, asked for twice a second): the log gets
// it once, and once the interval is over the next one with the number held
// back, from normal and device threads alike.
TEST_F(DeviceHealth, AlsaRepeatingItselfIsLoggedOncePerIntervalWithACount) {
    LogSink log;
    VLTAUDIO_SetLogProc(LogSink::proc, &log);
    struct Restore {
        ~Restore() {
            BASS_Free();
            vlt::setAlsaRepeatInterval(60s);
            VLTAUDIO_SetLogProc(nullptr, nullptr);
        }
    } restore;
    const int n = alsacfg::outputNumber("quiet");
    ASSERT_TRUE(BASS_Init(n, 48000, 0, nullptr, nullptr));  // keeps the reporter awake
    // The lines must all be said within the interval. Where they were not
    // (a busy machine), the run proves nothing and is made again with an
    // interval twice as long (and a name of its own), up to a limit only a
    // hang passes.
    std::string name;
    Clock::time_point start;
    std::chrono::milliseconds interval = 3000ms;
    for (;; interval *= 2) {
        SCOPED_TRACE(interval.count());
        vlt::setAlsaRepeatInterval(interval);
        name = "no_such_pcm_again_" + std::to_string(interval.count());
        auto openMissing = [&name] {
            snd_pcm_t *pcm = nullptr;
            EXPECT_LT(snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0), 0);
        };
        start = Clock::now();
        for (int i = 0; i < 40; ++i) openMissing();
        std::thread([&] {
            vlt::markRealtimeThread();
            for (int i = 0; i < 10; ++i) openMissing();
        }).join();
        // the device thread's lines are held back when the reporter takes them
        std::this_thread::sleep_for(600ms);
        const auto took = Clock::now() - start;
        if (took < interval - 200ms) break;
        ASSERT_LT(interval, std::chrono::milliseconds(hang::kLimit)) << "the lines took " << std::chrono::duration<double>(took).count() << " s to say";
    }
    auto openMissing = [&name] {
        snd_pcm_t *pcm = nullptr;
        EXPECT_LT(snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0), 0);
    };
    auto lines = log.matching(name);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.find("repeated"), std::string::npos) << lines[0].second;

    std::this_thread::sleep_until(start + interval + 100ms);
    openMissing();
    ASSERT_TRUE(log.waitFor(name, 2));
    lines = log.matching(name);
    EXPECT_EQ(lines.size(), 2u);
    const std::string &counted = lines[1].second;
    EXPECT_EQ(counted.rfind(lines[0].second, 0), 0u) << counted;
    EXPECT_EQ(counted.substr(lines[0].second.size()), " (repeated 49 times)") << counted;
}

bool processMayUseFifo() {
    bool may = false;
    std::thread([&] {
        sched_param sp{};
        sp.sched_priority = 1;
        may = sched_setscheduler(0, SCHED_FIFO, &sp) == 0;
    }).join();
    return may;
}

TEST_F(DeviceHealth, DeviceThreadsRunRealtimeWhereAllowed) {
    if (!processMayUseFifo()) GTEST_SKIP() << "no privilege for real-time scheduling here";
    LogSink log;
    VLTAUDIO_SetLogProc(LogSink::proc, &log);
    const int n = alsacfg::outputNumber("quiet");
    ASSERT_TRUE(BASS_Init(n, 48000, 0, nullptr, nullptr));
    EXPECT_TRUE(hang::waitUntil([n] { return vlt::deviceRealtime(DWORD(n)); }));
    ASSERT_TRUE(BASS_Free());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(log.matching("normal priority").empty());
    VLTAUDIO_SetLogProc(nullptr, nullptr);
}

// In a child process that cannot get real-time scheduling in any way: no
// privilege, RLIMIT_RTPRIO 0 and no system bus to reach rtkit.
void runWithoutRealtimePrivilege() {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &hdr, caps) != 0) std::_Exit(10);
    caps[0].effective &= ~(1u << CAP_SYS_NICE);
    caps[0].permitted &= ~(1u << CAP_SYS_NICE);
    if (syscall(SYS_capset, &hdr, caps) != 0) std::_Exit(11);
    rlimit rl{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &rl) != 0) std::_Exit(12);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + fixtures::dir() + "/no-bus").c_str(), 1);

    LogSink log;
    VLTAUDIO_SetLogProc(LogSink::proc, &log);
    const int a = alsacfg::outputNumber("stall"), b = alsacfg::outputNumber("quiet"), mic = alsacfg::recordNumber("mic");
    if (!BASS_Init(a, 48000, 0, nullptr, nullptr) || !BASS_Init(b, 44100, 0, nullptr, nullptr) || !BASS_RecordInit(mic))
        std::_Exit(13);
    BASS_SetDevice(DWORD(a));
    const long size0 = stallTap->size();
    Staller st(48000);
    // it says so once (over 0.6 s at least) and plays 0.3 s
    const long played = long(0.3 * 48000 * 2 * sizeof(float));
    const auto from = Clock::now();
    hang::waitUntil([&] {
        return Clock::now() - from >= 600ms && !log.matching("normal priority").empty() &&
               stallTap->size() - size0 >= played && BASS_ChannelGetPosition(st.stream, BASS_POS_BYTE) >= QWORD(played);
    });
    int bad = 0;
    if (vlt::deviceRealtime(DWORD(a)) || vlt::deviceRealtime(DWORD(b))) bad |= 1;
    if (log.matching("normal priority").size() != 1) bad |= 2;
    if (stallTap->size() - size0 < played) bad |= 4;
    if (BASS_ChannelGetPosition(st.stream, BASS_POS_BYTE) < QWORD(played)) bad |= 8;
    for (auto &l : log.matching("")) std::fprintf(stderr, "log: %s\n", l.second.c_str());
    std::fflush(stderr);
    std::_Exit(bad ? 20 + bad : 0);
}

TEST_F(DeviceHealth, WithoutRealtimePrivilegeOneMessageAndStillPlays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithoutRealtimePrivilege(), ::testing::ExitedWithCode(0), "normal priority");
}

}  // namespace
