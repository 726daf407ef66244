// Device threads under trouble, on a private ALSA configuration: the buffer
// options, xruns (a device thread stalled by a slow stream callback) being
// recovered, counted and reported at a bounded rate, and real-time
// scheduling with and without the privilege to get it.
#include "alsa_messages.h"
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "device.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string stallTap;

// What the layer passed to the program's log.
struct LogSink {
    std::mutex m;
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    std::vector<long> threads;  // that passed each line

    // The time is taken before the lock: a reader holding it does not make
    // the line later.
    static void CALLBACK proc(int, const char *message, void *user) {
        auto *s = static_cast<LogSink *>(user);
        const Clock::time_point now = Clock::now();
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
};

// A stream that plays a constant on the selected device and, when asked,
// stalls the device thread once from a mix-time sync, the way a slow
// callback would: for a while, or until the test lets it go.
struct Staller {
    HSTREAM stream = 0;
    int rate;
    std::atomic<bool> holding{false}, held{false};

    static void CALLBACK stall(HSYNC, DWORD, DWORD, void *user) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reinterpret_cast<intptr_t>(user)));
    }
    static void CALLBACK hold(HSYNC, DWORD, DWORD, void *user) {
        auto *s = static_cast<Staller *>(user);
        s->held = true;
        while (s->holding.load()) std::this_thread::sleep_for(1ms);
    }
    explicit Staller(int r) : rate(r) {
        const std::string path = fixtures::write("constant" + std::to_string(rate) + ".wav", fixtures::Format::WavFloat,
                                                 std::vector<float>(size_t(rate) * 2 * 20, 0.25f), 2, rate);
        stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        BASS_ChannelPlay(stream, FALSE);
    }
    ~Staller() {
        release();
        BASS_StreamFree(stream);
    }
    QWORD soon() const { return BASS_ChannelGetPosition(stream, BASS_POS_BYTE) + QWORD(rate / 20) * 2 * sizeof(float); }
    // Stalls the device thread for ms, about 50 ms from now.
    void stallFor(int ms) {
        BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, soon(), stall,
                            reinterpret_cast<void *>(intptr_t(ms)));
    }
    // Stops the device thread about 50 ms from now until release().
    void holdSoon() {
        held = false;
        holding = true;
        BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, soon(), hold, this);
    }
    void release() { holding = false; }
};

class DeviceHealth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // on tmpfs: writeback of a disk file can hold up the device thread's
        // writes for milliseconds on a busy machine, xruns the test does not make
        stallTap = "/dev/shm/vltaudio-stall-" + std::to_string(getpid()) + ".raw";
        alsacfg::writeFloats(fixtures::dir() + "/mic.raw", std::vector<float>(48000 * 2, 0.1f));
        alsacfg::write({{"stall", "Stall tap", stallTap, ""},
                        {"quiet", "Quiet tap", "", ""},
                        {"mic", "Microphone", "", fixtures::dir() + "/mic.raw"}});
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    }
    static void TearDownTestSuite() { std::remove(stallTap.c_str()); }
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

TEST_F(DeviceHealth, StalledDeviceThreadIsCountedOnceRecoveredAndReportedAtMostOncePerInterval) {
    LogSink log;
    VLTAUDIO_SetLogProc(LogSink::proc, &log);
    const int n = alsacfg::outputNumber("stall");
    ASSERT_GE(n, 2);
    ASSERT_TRUE(BASS_Init(n, 48000, 0, nullptr, nullptr));
    {
        Staller st(48000);
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        const long frameBytes = long(bi.speakers * sizeof(float));
        const long second = 48000 * frameBytes;
        ASSERT_TRUE(hang::waitUntil([&] { return alsacfg::fileSize(stallTap) > second / 10; }));

        // The device thread stopped for a second or more, with a 5 ms
        // buffer: one xrun, not one per missed period (hundreds), and the
        // clock starts again rather than catching up. What the counts did
        // from the release until the thread came round a few times is
        // judged against those rounds, and what it wrote against the time
        // since: a thread the machine held up comes round less often and
        // writes less, never more.
        st.holdSoon();
        ASSERT_TRUE(hang::waitUntil([&] { return st.held.load(); }));
        std::this_thread::sleep_for(1000ms);
        const uint64_t x0 = vlt::deviceXruns(DWORD(n)), w0 = vlt::deviceWakeups(DWORD(n));
        const long size0 = alsacfg::fileSize(stallTap);
        const auto released = Clock::now();
        st.release();
        ASSERT_TRUE(hang::waitUntil([&] { return vlt::deviceWakeups(DWORD(n)) >= w0 + 4; }, 1ms));
        const uint64_t x1 = vlt::deviceXruns(DWORD(n)), w1 = vlt::deviceWakeups(DWORD(n));
        std::printf("%llu xruns in %llu rounds after the release\n", (unsigned long long)(x1 - x0), (unsigned long long)(w1 - w0));
        EXPECT_GE(x1 - x0, 1u);
        EXPECT_LE(x1 - x0, 1 + 2 * (w1 - w0)) << "a missed period counted again and again";
        // playback resumes, at the card's pace: a second written takes a
        // second, besides the silence it queues ahead (a few hundredths)
        ASSERT_TRUE(hang::waitUntil([&] { return alsacfg::fileSize(stallTap) - size0 >= second; }, 1ms));
        const double written = double(alsacfg::fileSize(stallTap) - size0) / double(second);
        const double since = std::chrono::duration<double>(Clock::now() - released).count();
        std::printf("%.3f s written in %.3f s\n", written, since);
        EXPECT_LE(written, since + 0.25) << "s: the thread caught up in a burst";
        std::vector<float> tail = alsacfg::readFloats(stallTap, alsacfg::fileSize(stallTap) / frameBytes * frameBytes - frameBytes);
        ASSERT_GE(tail.size(), bi.speakers);  // the file grows meanwhile
        EXPECT_FLOAT_EQ(tail[0], 0.25f);

        // reported at once, with the device's name
        ASSERT_TRUE(log.waitFor("xrun", 1));
        EXPECT_NE(log.matching("xrun")[0].second.find("Stall tap"), std::string::npos);

        // a second stall within the minute: counted, not reported yet
        st.stallFor(100);
        const uint64_t x1b = vlt::deviceXruns(DWORD(n));
        ASSERT_TRUE(hang::waitUntil([&] { return vlt::deviceXruns(DWORD(n)) > x1b; }));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(log.matching("xrun").size(), 1u);

        // Once the interval has passed the rest goes out in one message;
        // every report carries new xruns, and reports keep the interval: in
        // any stretch of time no more of them than the interval fits, and
        // short stalls, several to each interval, give more than enough.
        const auto from = Clock::now();
        const double interval = 0.6;
        vlt::setXrunReportInterval(600ms);
        ASSERT_TRUE(log.waitFor("xrun", 2));
        for (int i = 0; i < 20; ++i) {
            st.stallFor(20);
            std::this_thread::sleep_for(100ms);
        }
        const auto to = Clock::now();
        auto reports = log.matching("xrun");
        int within = 0;
        for (const auto &r : reports) within += r.first > from && r.first <= to;
        const double fits = std::chrono::duration<double>(to - from).count() / interval;
        EXPECT_GE(within, 2);
        EXPECT_LE(within, 1 + int(fits)) << "reports in " << fits * interval << " s";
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
        EXPECT_LE(before, vlt::deviceXruns(DWORD(n)));
    }
    ASSERT_TRUE(BASS_Free());
    vlt::setXrunReportInterval(60s);
    VLTAUDIO_SetLogProc(nullptr, nullptr);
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
    const long size0 = alsacfg::fileSize(stallTap);
    Staller st(48000);
    // it says so once (over 0.6 s at least) and plays 0.3 s
    const long played = long(0.3 * 48000 * 2 * sizeof(float));
    const auto from = Clock::now();
    hang::waitUntil([&] {
        return Clock::now() - from >= 600ms && !log.matching("normal priority").empty() &&
               alsacfg::fileSize(stallTap) - size0 >= played && BASS_ChannelGetPosition(st.stream, BASS_POS_BYTE) >= QWORD(played);
    });
    int bad = 0;
    if (vlt::deviceRealtime(DWORD(a)) || vlt::deviceRealtime(DWORD(b))) bad |= 1;
    if (log.matching("normal priority").size() != 1) bad |= 2;
    if (alsacfg::fileSize(stallTap) - size0 < played) bad |= 4;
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
