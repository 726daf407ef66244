// A device with a deep buffer, on file taps of a private ALSA configuration:
// what it queues past the mixed frames is taken back when something starts,
// so a trigger sounds at once, sample for sample, and nothing is heard twice;
// a chain that cannot sound is not mixed period by period, yet moves on.
// The file tap can take back what it has not written out yet; ALSA's rate
// converter in front of one cannot. A third tap is driven as a modelled card
// whose DMA pointer runs ahead of its DAC.
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "card_model.h"
#include "device.h"
#include "vltaudio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
std::string tap, cardTap;

struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    static void CALLBACK proc(int, const char *message, void *user) {
        auto *l = static_cast<Log *>(user);
        std::lock_guard<std::mutex> g(l->m);
        l->lines.emplace_back(message);
    }
    size_t count(const std::string &needle) {
        std::lock_guard<std::mutex> g(m);
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string &s) { return s.find(needle) != std::string::npos; }));
    }
};

// Frame k of a ramp: (k + 1) / 8192, exact in float; on one side only.
float ramp(long k) { return float(k + 1) / 8192.0f; }
std::string rampFile(const std::string &name, long frames, int side) {
    std::vector<float> v(size_t(frames) * 2, 0.0f);
    for (long k = 0; k < frames; ++k) v[size_t(k) * 2 + size_t(side)] = ramp(k);
    return fixtures::write(name, fixtures::Format::WavFloat, v, 2, kRate);
}

// Where the ramp starts on that side of the tap of chans channels (-1:
// nowhere), and whether it is there whole, in order, exactly once, with
// nothing else.
struct Found {
    long start = -1;
    bool exact = false;
    std::string wrong;  // the first frame that is not as expected
};
Found findRamp(const std::vector<float> &t, int chans, int side, long frames) {
    Found f;
    const long n = long(t.size() / size_t(chans));
    for (long i = 0; i < n; ++i)
        if (t[size_t(i) * size_t(chans) + size_t(side)] != 0.0f) {
            f.start = i;
            break;
        }
    if (f.start < 0 || f.start + frames > n) return f;
    f.exact = true;
    for (long i = 0; i < n && f.exact; ++i) {
        const float want = i >= f.start && i < f.start + frames ? ramp(i - f.start) : 0.0f;
        const float got = t[size_t(i) * size_t(chans) + size_t(side)];
        f.exact = got == want;
        if (!f.exact)
            f.wrong = "frame " + std::to_string(i - f.start) + " of the stream: " + std::to_string(got * 8192.0f) +
                      " / 8192 instead of " + std::to_string(want * 8192.0f) + " / 8192";
    }
    return f;
}

// The runs of sound on that side of the tap, each of which should be a
// whole ramp of frames: where each starts, and the first frame that is not
// as expected (a gap splits a ramp in two, a frame heard twice repeats a value).
struct RampRun {
    long start = 0;
    std::string wrong;  // empty: exact
};
std::vector<RampRun> rampRuns(const std::vector<float> &t, int chans, int side, long frames) {
    std::vector<RampRun> runs;
    const long n = long(t.size() / size_t(chans));
    auto at = [&](long i) { return t[size_t(i) * size_t(chans) + size_t(side)]; };
    for (long i = 0; i < n;) {
        if (at(i) == 0.0f) {
            ++i;
            continue;
        }
        RampRun r;
        r.start = i;
        long k = 0;
        for (; i < n && at(i) != 0.0f; ++i, ++k)
            if (r.wrong.empty() && (k >= frames || at(i) != ramp(k)))
                r.wrong = "frame " + std::to_string(k) + ": " + std::to_string(at(i) * 8192.0f) + " / 8192";
        if (r.wrong.empty() && k != frames) r.wrong = "a run of " + std::to_string(k) + " frames";
        runs.push_back(r);
    }
    return runs;
}

// Milliseconds from t0 until the first sound the device handed over is heard.
double probedLatencyMs(DWORD dev, Clock::time_point t0) {
    Clock::time_point handed;
    long offset = 0;
    const auto until = Clock::now() + 2s;
    while (!vlt::firstSoundProbe(dev, handed, offset))
        if (Clock::now() > until) return 1e9;
        else std::this_thread::sleep_for(100us);
    return 1000.0 * (std::chrono::duration<double>(handed - t0).count() +
                     double(offset + vlt::firstSoundQueued(dev)) / kRate);
}

class DeviceRewind : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tap = fixtures::dir() + "/rewind-tap.raw";
        // on tmpfs: the modelled card plays in real time, and writeback of a
        // disk file could hold up the device thread's writes
        cardTap = "/dev/shm/vltaudio-card-" + std::to_string(getpid()) + ".raw";
        alsacfg::write({{"deep", "Deep tap", tap, ""},
                        {"norewind", "Converted tap", "", "", 0, 44100},
                        {"card", "Card tap", cardTap, ""}});
        BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
        BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    }
    static void TearDownTestSuite() { std::remove(cardTap.c_str()); }
};

// A stream started over queued silence, or while another stream's audio is
// queued: it sounds within the trigger latency, every sample of each stream
// once and in order, and the tap holds no more than the time the device was
// open (taken-back silence written anyway would make it longer).
TEST_F(DeviceRewind, StartedStreamSoundsAtOnceAndNothingIsHeardTwice) {
    struct Row {
        const char *what;
        bool otherPlaying;
    };
    const Row rows[] = {{"over queued silence", false}, {"while another stream is heard", true}};
    const long shortFrames = 4800, longFrames = kRate;
    const std::string a = rampFile("ramp-left.wav", longFrames, 0), b = rampFile("ramp-right.wav", shortFrames, 1);
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(tap.c_str());
        const auto opened = Clock::now();
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        const auto openedAfter = Clock::now();
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        EXPECT_EQ(bi.latency, 5u);  // the streams are still mixed only 5 ms ahead
        HSTREAM first = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        HSTREAM second = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        std::this_thread::sleep_for(300ms);
        // nothing sounds: the device has let its buffer fill with silence
        EXPECT_GE(vlt::deviceQueuedFrames(DWORD(dev)), kRate / 20);
        double latency = 0;
        Clock::time_point firstAt{};
        if (row.otherPlaying) {
            vlt::armFirstSoundProbe(DWORD(dev));
            firstAt = Clock::now();
            ASSERT_TRUE(BASS_ChannelPlay(first, FALSE));
            latency = probedLatencyMs(DWORD(dev), firstAt);
            std::this_thread::sleep_for(200ms);
        }
        vlt::armFirstSoundProbe(DWORD(dev));
        const auto t0 = Clock::now();
        ASSERT_TRUE(BASS_ChannelPlay(second, FALSE));
        if (!row.otherPlaying) latency = probedLatencyMs(DWORD(dev), t0);
        std::this_thread::sleep_for(row.otherPlaying ? 1200ms : 300ms);
        const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
        const auto closing = Clock::now();
        ASSERT_TRUE(BASS_Free());
        const auto closed = Clock::now();

        const std::vector<float> t = alsacfg::readFloats(tap);
        const int chans = int(bi.speakers);
        const Found right = findRamp(t, chans, 1, shortFrames);
        ASSERT_GE(right.start, 0) << "the started stream was not heard";
        EXPECT_TRUE(right.exact) << "the started stream is not there sample for sample, once: " << right.wrong << " (" << xruns << " xruns)";
        if (row.otherPlaying) {
            const Found left = findRamp(t, chans, 0, longFrames);
            EXPECT_TRUE(left.exact) << "the stream that was playing lost or repeated frames: " << left.wrong;
            // heard at the first stream's start plus the frames between them
            const double since = 1000.0 * std::chrono::duration<double>(t0 - firstAt).count();
            const double at = latency + 1000.0 * double(right.start - left.start) / kRate;
            EXPECT_LE(at - since, 15.0) << "started " << at - since << " ms after the call";
            EXPECT_GE(at - since, 0.0);
        } else {
            EXPECT_LE(latency, 12.0) << "over queued silence";
        }
        const double heardMs = 1000.0 * double(t.size() / size_t(chans)) / kRate;
        const double openMs = 1000.0 * std::chrono::duration<double>(closed - opened).count();
        const double surelyOpenMs = 1000.0 * std::chrono::duration<double>(closing - openedAfter).count();
        EXPECT_LE(heardMs, openMs + 3.0) << "more was heard than the time it played";
        EXPECT_GE(heardMs, surelyOpenMs - 60.0) << "the tap lost time";
    }
}

// Deadlines of a thread that does nothing but wake every period, missed by
// more than a period: the machine's own scheduling delays, which no device
// thread can beat, measured while it runs.
class IdleBaseline {
public:
    explicit IdleBaseline(std::chrono::microseconds period)
        : th_([this, period] {
              auto next = Clock::now() + period;
              while (!quit_.load()) {
                  std::this_thread::sleep_until(next);
                  if (Clock::now() > next + period) missed_.fetch_add(1);
                  next = std::max(next + period, Clock::now());
              }
          }) {}
    ~IdleBaseline() {
        quit_.store(true);
        th_.join();
    }
    int missed() const { return missed_.load(); }

private:
    std::atomic<bool> quit_{false};
    std::atomic<int> missed_{0};
    std::thread th_;
};

// What the machine held a thread up by, as the kernel counts it: the time
// it waited on a run queue, ready to run (the second field of its
// schedstat), plus the time the hypervisor gave the machine's processors
// to other machines (steal, in /proc/stat), read every millisecond. What
// the thread does by its own choice (sleeping too long, waiting for a
// lock) is not in it.
class KernelHoldUps {
public:
    explicit KernelHoldUps(long tid)
        : task_("/proc/self/task/" + std::to_string(tid)), th_([this] {
              while (!quit_.load() && samples_.size() < samples_.capacity()) {
                  const int64_t held = heldNs();
                  if (held < 0) break;
                  samples_.push_back({Clock::now(), held});
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~KernelHoldUps() { stop(); }
    // Stops reading; the most the thread was held up within any stretch of
    // window, in ms (a hold-up is added to the run-queue wait when it ends,
    // so one that started before a stretch still counts whole).
    double longestMs(std::chrono::duration<double, std::milli> window) {
        stop();
        int64_t most = 0;
        for (size_t i = 0, j = 0; i < samples_.size(); ++i) {
            while (samples_[i].at - samples_[j].at > window + 1ms) ++j;
            most = std::max(most, samples_[i].held - samples_[j].held);
        }
        return double(most) / 1e6;
    }

private:
    struct Sample {
        Clock::time_point at;
        int64_t held;
    };
    std::string task_;
    std::atomic<bool> quit_{false};
    std::vector<Sample> samples_ = reserved(60000);  // a minute: never grown while it reads
    std::thread th_;

    void stop() {
        quit_.store(true);
        if (th_.joinable()) th_.join();
    }
    static std::vector<Sample> reserved(size_t n) {
        std::vector<Sample> v;
        v.reserve(n);
        return v;
    }
    // run-queue wait plus steal, in ns; -1 once the thread is gone
    int64_t heldNs() const {
        unsigned long long onCpu = 0, waited = 0;
        FILE *f = std::fopen((task_ + "/schedstat").c_str(), "r");
        if (!f) return -1;
        const bool read = std::fscanf(f, "%llu %llu", &onCpu, &waited) == 2;
        std::fclose(f);
        if (!read) return -1;
        return int64_t(waited) + stealNs();
    }
    // of all processors: the thread may move between them
    static int64_t stealNs() {
        FILE *f = std::fopen("/proc/stat", "r");
        if (!f) return 0;
        const std::string want = "cpu ";
        char line[512];
        unsigned long long v[8] = {0};
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, want.c_str(), want.size()) == 0) {
                std::sscanf(line + want.size(), "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7]);
                break;
            }
        std::fclose(f);
        return int64_t(v[7]) * (1000000000LL / sysconf(_SC_CLK_TCK));
    }
};

// Tries of a run whose dropouts are held to account. A try with a dropout
// is tried again, up to three tries in all. The run fails when no try was
// free of dropouts and any try had one that the kernel does not explain by
// a hold-up of the device thread past the cushion it keeps.
class Tries {
public:
    bool more() const { return done_ < 3 && !clean_; }
    int number() const { return done_ + 1; }
    // this try had dropouts: what they were, and what the machine held
    // the device thread up by at most within a stretch of its cushion
    void dropouts(const std::string &what, double heldMs, double cushionMs) {
        ++done_;
        const bool explained = heldMs >= cushionMs;
        std::printf("try %d: %s, while the machine held the device thread up for %.2f ms at most (it keeps %.2f ms)%s\n",
                    done_, what.c_str(), heldMs, cushionMs, explained ? "" : ": not explained");
        if (!explained) unexplained_ = "try " + std::to_string(done_) + ": " + what + ", while the machine held the device thread up for " +
                                       std::to_string(heldMs) + " ms at most (it keeps " + std::to_string(cushionMs) + " ms)";
    }
    void clean() {
        ++done_;
        clean_ = true;
    }
    bool wasClean() const { return clean_; }
    // at the end of the run
    void verdict() const {
        EXPECT_TRUE(clean_ || unexplained_.empty()) << "dropouts in every try; " << unexplained_;
    }

private:
    int done_ = 0;
    bool clean_ = false;
    std::string unexplained_;  // the last try whose dropouts the machine did not explain
};

// The frames the device keeps mixed in front of the card when it goes to
// sleep, in ms: a hold-up of its thread shorter than that makes no dropout.
double cushionMs(DWORD dev) {
    return 1000.0 * double(vlt::deviceAheadFrames(dev) - long(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD))) / kRate;
}

// Dropouts are held to account only where the device thread keeps real
// time: under the sanitizers its own code runs too slowly for that.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepsTime = false;
#else
constexpr bool kKeepsTime = true;
#endif

// A card whose DMA pointer fetches ahead of what its DAC plays (a FIFO, a
// queue the driver counts as delay), by a lead that appears only once it
// has run for a while (after the rewind trial at open): short ramps started
// one after another while a long one plays are each heard whole, once, in
// order, within the trigger latency the layer adds to the card's own delay,
// and no dropout is counted or made. A try with a dropout is tried again
// (up to three times) only when the machine held the device thread up past
// its cushion; any other dropout fails.
TEST_F(DeviceRewind, CardFetchingAheadOfItsDacHearsEveryStartWhole) {
    if (!kKeepsTime) GTEST_SKIP() << "the instrumented device thread cannot keep real time";
    const double p99Ms = 12.0;
    struct Row {
        const char *what;
        long lead;  // frames; a period is 128
    };
    const Row rows[] = {{"no lead", 0},
                        {"a lead of 64 frames", 64},
                        {"a lead of 1.5 periods", 192},
                        {"a lead of 2.5 periods", 320},
                        {"a lead of 3 periods", 384}};
    const long bedFrames = 3 * kRate / 2, hitFrames = 1200;
    const std::string bedPath = rampFile("card-bed.wav", bedFrames, 0), hitPath = rampFile("card-hit.wav", hitFrames, 1);
    const int dev = alsacfg::outputNumber("card");
    ASSERT_GE(dev, 2);
    std::vector<double> latencies;
    int unmeasured = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Tries tries;
        while (tries.more() && !HasFatalFailure()) {
            cardmodel::model("card", {row.lead, 100.0, false});
            std::remove(cardTap.c_str());
            ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
            BASS_INFO bi;
            ASSERT_TRUE(BASS_GetInfo(&bi));
            const long aheadAtOpen = vlt::deviceAheadFrames(DWORD(dev));
            HSTREAM bed = BASS_StreamCreateFile(FALSE, bedPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
            HSTREAM hit = BASS_StreamCreateFile(FALSE, hitPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
            ASSERT_NE(bed, 0u);
            ASSERT_NE(hit, 0u);
            std::this_thread::sleep_for(300ms);  // the card has run: its lead is there
            std::vector<double> hitAt;           // ms after the bed's start
            double bedLatency = 0, heldMs = 0;
            const double cushion = cushionMs(DWORD(dev));
            {
                KernelHoldUps held(vlt::deviceThreadId(DWORD(dev)));
                vlt::armFirstSoundProbe(DWORD(dev));
                const auto bedAt = Clock::now();
                ASSERT_TRUE(BASS_ChannelPlay(bed, FALSE));
                bedLatency = probedLatencyMs(DWORD(dev), bedAt);
                std::mt19937 rng(unsigned(row.lead + tries.number()));
                std::uniform_int_distribution<int> pause(60, 90);
                const auto lastHit = bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate - 150);
                while (Clock::now() < lastHit) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
                    hitAt.push_back(1000.0 * std::chrono::duration<double>(Clock::now() - bedAt).count());
                    ASSERT_TRUE(BASS_ChannelPlay(hit, TRUE));
                }
                std::this_thread::sleep_until(bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate + 150));
                heldMs = held.longestMs(std::chrono::duration<double, std::milli>(cushion));
            }
            const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
            const long aheadEnd = vlt::deviceAheadFrames(DWORD(dev));
            ASSERT_TRUE(BASS_Free());
            const cardmodel::Counts card = cardmodel::counts();
            cardmodel::forget("card");

            const std::vector<float> t = alsacfg::readFloats(cardTap);
            const int chans = int(bi.speakers);
            const Found left = findRamp(t, chans, 0, bedFrames);
            ASSERT_GE(left.start, 0) << "the long ramp was not heard";
            const std::vector<RampRun> runs = rampRuns(t, chans, 1, hitFrames);
            size_t broken = left.exact ? 0 : 1;
            for (const RampRun &r : runs) broken += r.wrong.empty() ? 0 : 1;
            // whatever made a dropout, the device's health counted it, once
            // (one gap breaks the long ramp and splits a short one in two)
            EXPECT_LE(broken, 3 * size_t(xruns)) << "ramps broken without an xrun counted; the first short ramp: "
                                                 << (runs.empty() ? "none" : runs[0].wrong) << ", the long one: " << left.wrong;
            EXPECT_LE(card.xruns, xruns) << "the card stopped more often than the device counted a dropout";
            if (xruns > 0 || card.xruns > 0 || broken > 0) {
                tries.dropouts(std::string(row.what) + ": " + std::to_string(xruns) + " dropouts counted, the card stopped " +
                                   std::to_string(card.xruns) + " times, " + std::to_string(broken) + " ramps broken",
                               heldMs, cushion);
                continue;
            }
            tries.clean();
            EXPECT_TRUE(left.exact) << "the long ramp lost or repeated frames: " << left.wrong;
            EXPECT_EQ(runs.size(), hitAt.size()) << "short ramps heard, against started";
            for (size_t i = 0; i < runs.size() && i < hitAt.size(); ++i) {
                EXPECT_EQ(runs[i].wrong, "") << "short ramp " << i << " is not there whole, once";
                // heard when the long ramp was, plus the frames between them;
                // the card's own lead is no latency of the layer's, nor the
                // period it keeps in hand more while the machine holds it up
                const double heard = bedLatency + 1000.0 * double(runs[i].start - left.start) / kRate;
                latencies.push_back(heard - hitAt[i] - 1000.0 * double(row.lead + aheadEnd - aheadAtOpen) / kRate);
                EXPECT_GE(heard - hitAt[i], 0.0) << "short ramp " << i << " heard before it was started";
            }
        }
        tries.verdict();
        if (!tries.wasClean()) ++unmeasured;
    }
    if (unmeasured > 0)
        std::printf("%d of the card's leads could not be heard without a dropout\n", unmeasured);
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies[std::min(latencies.size() - 1, size_t(std::ceil(0.99 * double(latencies.size()))) - 1)];
    EXPECT_LE(p99, p99Ms) << "trigger latency at p99, in ms, over " << latencies.size() << " starts";
}

// A device thread held up once while it sounds (here by a mix-time sync of
// its stream that sleeps inside the pull): past the frames it keeps mixed
// in front of the card, the card plays some of the silence queued past them,
// one dropout, counted once, and the card never stops; past that silence as
// well, the card stops (XRUN) and starts again from the next block, still
// one dropout, counted once, with nothing stepped over into the restarted
// card. Either way the stream goes on in order, and a stream started after
// it sounds within the trigger latency, sample for sample: the device still
// knows where the card is.
TEST_F(DeviceRewind, CardWhoseThreadIsHeldUpOnceDropsOutOnceAndGoesOn) {
    if (!kKeepsTime) GTEST_SKIP() << "the instrumented device thread cannot keep real time";
    struct Stall {
        int ms;
        static void CALLBACK proc(HSYNC, DWORD, DWORD, void *user) {
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<Stall *>(user)->ms));
        }
    };
    struct Row {
        const char *what;
        long lead;     // frames; a period is 128
        int heldMs;    // the silence queued past the mixed frames lasts about 21 ms
        bool stops;
    };
    const Row rows[] = {{"no lead, held up 15 ms", 0, 15, false},
                        {"a lead of 1.5 periods, held up 15 ms", 192, 15, false},
                        {"a lead of 3 periods, held up 15 ms", 384, 15, false},
                        {"no lead, held up 60 ms", 0, 60, true},
                        {"a lead of 3 periods, held up 60 ms", 384, 60, true}};
    const long bedFrames = kRate, hitFrames = 1200;
    const std::string bedPath = rampFile("held-bed.wav", bedFrames, 0), hitPath = rampFile("held-hit.wav", hitFrames, 1);
    const int dev = alsacfg::outputNumber("card");
    ASSERT_GE(dev, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Tries tries;
        while (tries.more() && !HasFatalFailure()) {
            cardmodel::model("card", {row.lead, 100.0, false});
            std::remove(cardTap.c_str());
            ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
            BASS_INFO bi;
            ASSERT_TRUE(BASS_GetInfo(&bi));
            HSTREAM bed = BASS_StreamCreateFile(FALSE, bedPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
            HSTREAM hit = BASS_StreamCreateFile(FALSE, hitPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
            ASSERT_NE(bed, 0u);
            ASSERT_NE(hit, 0u);
            Stall stall{row.heldMs};
            ASSERT_NE(BASS_ChannelSetSync(bed, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(kRate / 4) * 8, Stall::proc, &stall), 0u);
            std::this_thread::sleep_for(300ms);  // the card has run: its lead is there
            const double cushion = cushionMs(DWORD(dev));
            const long aheadAtOpen = vlt::deviceAheadFrames(DWORD(dev));
            double heldMs = 0, latency = 0;
            long aheadHeld = 0;
            {
                KernelHoldUps held(vlt::deviceThreadId(DWORD(dev)));
                ASSERT_TRUE(BASS_ChannelPlay(bed, FALSE));
                std::this_thread::sleep_for(600ms);
                aheadHeld = vlt::deviceAheadFrames(DWORD(dev));
                vlt::armFirstSoundProbe(DWORD(dev));
                const auto hitAt = Clock::now();
                ASSERT_TRUE(BASS_ChannelPlay(hit, FALSE));
                latency = probedLatencyMs(DWORD(dev), hitAt);
                std::this_thread::sleep_for(500ms);
                heldMs = held.longestMs(std::chrono::duration<double, std::milli>(cushion));
            }
            const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
            ASSERT_TRUE(BASS_Free());
            const cardmodel::Counts card = cardmodel::counts();
            cardmodel::forget("card");
            // the hold-up made one dropout; any other is the machine's or the layer's
            if (xruns > 1 || card.xruns > (row.stops ? 1u : 0u)) {
                tries.dropouts(std::string(row.what) + ": " + std::to_string(xruns) + " dropouts counted, the card stopped " +
                                   std::to_string(card.xruns) + " times",
                               heldMs, cushion);
                continue;
            }
            tries.clean();
            EXPECT_EQ(xruns, 1u) << "dropouts counted";
            EXPECT_EQ(card.xruns, row.stops ? 1u : 0u) << "times the card stopped";
            EXPECT_EQ(card.forwardsPrepared, 0u) << "steps over stale frames into a card that starts again";

            const std::vector<float> t = alsacfg::readFloats(cardTap);
            const int chans = int(bi.speakers);
            // the long ramp: in order, no frame twice
            float last = 0;
            long backwards = 0;
            for (size_t i = 0; i < t.size() / size_t(chans); ++i) {
                const float v = t[i * size_t(chans)];
                if (v == 0.0f) continue;
                backwards += v <= last ? 1 : 0;
                last = v;
            }
            EXPECT_EQ(backwards, 0) << "frames of the long ramp heard twice or out of order";
            EXPECT_EQ(last, ramp(bedFrames - 1)) << "the long ramp did not play to its end";
            const std::vector<RampRun> runs = rampRuns(t, chans, 1, hitFrames);
            ASSERT_EQ(runs.size(), 1u) << "the later stream heard as so many runs";
            EXPECT_EQ(runs[0].wrong, "") << "the later stream is not there whole, once";
            // the card's own lead is no latency of the layer's, nor the period
            // it keeps in hand more for a while after it was held up
            EXPECT_LE(latency - 1000.0 * double(row.lead + aheadHeld - aheadAtOpen) / kRate, 12.0)
                << "the later stream started late, in ms";
        }
        tries.verdict();
    }
}

// A card that reports its DMA pointer only in steps cannot say how far it
// has fetched: it plays from a short buffer, and says so once.
TEST_F(DeviceRewind, CardReportingItsPointerInStepsKeepsAShortBufferAndSaysSo) {
    Log log;
    VLTAUDIO_SetLogProc(Log::proc, &log);
    cardmodel::model("card", {0, 0.0, true});
    const int dev = alsacfg::outputNumber("card");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(vlt::deviceQueuedFrames(DWORD(dev)), 256);
    ASSERT_TRUE(BASS_Free());
    cardmodel::forget("card");
    const auto until = Clock::now() + 2s;
    while (log.count("cannot take back") < 1 && Clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(log.count("\"Card tap\" cannot take back queued audio"), 1u);
    VLTAUDIO_SetLogProc(nullptr, nullptr);
}

// A card whose DMA pointer fetches further than it tells (once it has run a
// while, after the rewind trial at open): its rewinds keep falling short of
// the silence a block was to replace, each a dropout. The device gives that
// up while it runs: it says so once, keeps only a short queue from then on,
// and a ramp started after that is heard whole, with no further dropout. A
// try with a dropout is tried again (up to three times) only when the
// machine held the device thread up past its cushion.
TEST_F(DeviceRewind, CardWhoseRewindsKeepFallingShortGoesOnFromAShortBufferAndSaysSo) {
    if (!kKeepsTime) GTEST_SKIP() << "the instrumented device thread cannot keep real time";
    const std::string line = "\"Card tap\" cannot take back queued audio";
    const long bedFrames = 3 * kRate, laterFrames = kRate;
    const std::string bedPath = rampFile("short-bed.wav", bedFrames, 0),
                      laterPath = rampFile("short-later.wav", laterFrames, 1);
    const int dev = alsacfg::outputNumber("card");
    ASSERT_GE(dev, 2);
    Tries tries;
    while (tries.more() && !HasFatalFailure()) {
        SCOPED_TRACE("try " + std::to_string(tries.number()));
        Log log;
        VLTAUDIO_SetLogProc(Log::proc, &log);
        cardmodel::model("card", {0, 100.0, false, 320});  // a period is 128 frames
        std::remove(cardTap.c_str());
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        HSTREAM bed = BASS_StreamCreateFile(FALSE, bedPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        HSTREAM later = BASS_StreamCreateFile(FALSE, laterPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        ASSERT_NE(bed, 0u);
        ASSERT_NE(later, 0u);
        std::this_thread::sleep_for(300ms);  // the card has run: what it does not tell is there
        ASSERT_TRUE(BASS_ChannelPlay(bed, FALSE));
        const auto until = Clock::now() + 1500ms;
        while (log.count(line) < 1 && Clock::now() < until) std::this_thread::sleep_for(5ms);
        const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(dev)), stopsBefore = cardmodel::counts().xruns;
        long queued = 0;
        double heldMs = 0;
        const double cushion = cushionMs(DWORD(dev));
        {
            KernelHoldUps held(vlt::deviceThreadId(DWORD(dev)));
            const auto laterAt = Clock::now();
            ASSERT_TRUE(BASS_ChannelPlay(later, FALSE));
            while (Clock::now() < laterAt + std::chrono::milliseconds(1000 * laterFrames / kRate + 150)) {
                std::this_thread::sleep_for(20ms);
                queued = std::max(queued, vlt::deviceQueuedFrames(DWORD(dev)));
            }
            heldMs = held.longestMs(std::chrono::duration<double, std::milli>(cushion));
        }
        const uint64_t xruns = vlt::deviceXruns(DWORD(dev)) - xrunsBefore;
        const long ahead = vlt::deviceAheadFrames(DWORD(dev));
        ASSERT_TRUE(BASS_Free());
        const uint64_t stops = cardmodel::counts().xruns - stopsBefore;
        cardmodel::forget("card");
        const auto said = Clock::now() + 2s;
        while (log.count(line) < 1 && Clock::now() < said) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(log.count(line), 1u) << "said when it gave up taking back queued audio, once";
        VLTAUDIO_SetLogProc(nullptr, nullptr);
        // the deep buffer keeps a cushion of silence past the mixed frames
        EXPECT_LE(queued, 2 * ahead) << "frames queued ahead of the card while the later ramp played";

        const std::vector<float> t = alsacfg::readFloats(cardTap);
        const Found right = findRamp(t, int(bi.speakers), 1, laterFrames);
        ASSERT_GE(right.start, 0) << "the later ramp was not heard";
        if (xruns > 0 || stops > 0 || !right.exact) {
            tries.dropouts(std::to_string(xruns) + " dropouts counted after the device had said it gave up, the card stopped " +
                               std::to_string(stops) + " times; the later ramp: " + right.wrong,
                           heldMs, cushion);
            continue;
        }
        tries.clean();
    }
    tries.verdict();
}

// A PCM that cannot take back what it was given plays from a short buffer,
// and says so once.
TEST_F(DeviceRewind, PcmThatCannotRewindKeepsAShortBufferAndSaysSo) {
    Log log;
    VLTAUDIO_SetLogProc(Log::proc, &log);
    const int dev = alsacfg::outputNumber("norewind");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    const std::string b = rampFile("ramp-short.wav", 4800, 1);
    HSTREAM s = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(vlt::deviceQueuedFrames(DWORD(dev)), 256);
    vlt::armFirstSoundProbe(DWORD(dev));
    const auto t0 = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_LE(probedLatencyMs(DWORD(dev), t0), 15.0);
    ASSERT_TRUE(BASS_Free());
    const auto until = Clock::now() + 2s;
    while (log.count("cannot take back") < 1 && Clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(log.count("cannot take back queued audio"), 1u);
    // named in it (a busy machine may add a line of xruns that names it too)
    EXPECT_EQ(log.count("Sound output \"Converted tap\" cannot take back queued audio"), 1u);
    VLTAUDIO_SetLogProc(nullptr, nullptr);
}

// The program's chain on a device: a hardware output mixer with a metered
// stage, a split of a 96 kHz virtual output, a source on that. While the
// source cannot sound, the device thread does not wake for every period, and
// the mixers' positions still move with the clock; a source that plays
// silence is still pulled. Starting the source is heard at once.
TEST_F(DeviceRewind, ChainThatCannotSoundSleepsYetMovesOn) {
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer slows the device thread below real time; this tree is
    // here for races, the timing is held to its bounds in the others
    const double slack = 0.3, soundsWithinMs = 60.0;
#else
    const double slack = 0.05, soundsWithinMs = 15.0;
#endif
    enum class Src { Absent, Paused, Stopped, PlaysSilence };
    struct Row {
        const char *what;
        Src src;
    };
    const Row rows[] = {{"no source", Src::Absent},
                        {"a paused source", Src::Paused},
                        {"a stopped source", Src::Stopped},
                        {"a source playing silence", Src::PlaysSilence}};
    std::vector<float> quiet(size_t(kRate) * 4 * 2, 0.0f);
    for (size_t i = size_t(kRate) * 2 * 2; i < quiet.size(); ++i) quiet[i] = 0.25f;  // sound after 2 s
    const std::string path = fixtures::write("late-sound.wav", fixtures::Format::WavFloat, quiet, 2, kRate);
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        const DWORD decodeMixer = 0x220100;
        HSTREAM hwMixer = BASS_Mixer_StreamCreate(kRate, 2, decodeMixer);
        HSTREAM hwLevel = BASS_Mixer_StreamCreate(kRate, 2, decodeMixer);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(hwLevel, hwMixer, BASS_MIXER_BUFFER));
        HSTREAM hwOut = BASS_Mixer_StreamCreate(kRate, 2, BASS_SPEAKER_FRONT | 0x20100);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(hwOut, hwLevel, 0x402000));
        HSTREAM vMixer = BASS_Mixer_StreamCreate(96000, 2, decodeMixer);
        HSTREAM vOut = BASS_Mixer_StreamCreate(96000, 2, decodeMixer);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(vOut, vMixer, 0x402000));
        HSTREAM split = BASS_Split_StreamCreate(vOut, BASS_STREAM_DECODE, nullptr);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(hwMixer, split, 0x402000));
        HSTREAM src = 0;
        if (row.src != Src::Absent) {
            src = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(vMixer, src, 0x402000));
            if (row.src == Src::Paused) {
                ASSERT_TRUE(BASS_ChannelPause(src));
            }
            if (row.src == Src::Stopped) {
                ASSERT_TRUE(BASS_ChannelStop(src));
            }
        }
        ASSERT_TRUE(BASS_ChannelPlay(hwOut, FALSE));
        std::this_thread::sleep_for(300ms);

        const uint64_t w0 = vlt::deviceWakeups(DWORD(dev));
        const QWORD hw0 = BASS_ChannelGetPosition(hwOut, BASS_POS_BYTE), v0 = BASS_ChannelGetPosition(vOut, BASS_POS_BYTE);
        const QWORD s0 = src ? BASS_ChannelGetPosition(src, BASS_POS_BYTE) : 0;
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(1000ms);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        const double wakesPerSecond = double(vlt::deviceWakeups(DWORD(dev)) - w0) / secs;
        const double hwSecs = double(BASS_ChannelGetPosition(hwOut, BASS_POS_BYTE) - hw0) / (kRate * 8.0);
        const double vSecs = double(BASS_ChannelGetPosition(vOut, BASS_POS_BYTE) - v0) / (96000 * 8.0);
        EXPECT_NEAR(hwSecs, secs, slack) << "the output's position";
        EXPECT_NEAR(vSecs, secs, slack) << "the virtual output's position";
        EXPECT_EQ(BASS_Mixer_ChannelGetLevel(hwLevel), 0u);
        if (row.src == Src::PlaysSilence) {
            EXPECT_NEAR(double(BASS_ChannelGetPosition(src, BASS_POS_BYTE) - s0) / (kRate * 8.0), secs, slack)
                << "a source playing silence is pulled";
        } else {
            // a period is 2.7 ms: 375 wake-ups a second if it woke for each
            EXPECT_LT(wakesPerSecond, 100.0);
            if (src) {
                EXPECT_EQ(BASS_ChannelGetPosition(src, BASS_POS_BYTE), s0);
            }
        }

        if (src && row.src != Src::PlaysSilence) {
            // started where the sound is: heard at once
            ASSERT_TRUE(BASS_ChannelSetPosition(src, QWORD(kRate) * 2 * 8, BASS_POS_BYTE));
            vlt::armFirstSoundProbe(DWORD(dev));
            const auto t1 = Clock::now();
            ASSERT_TRUE(BASS_ChannelPlay(src, FALSE));
            EXPECT_LE(probedLatencyMs(DWORD(dev), t1), soundsWithinMs);
        }
        ASSERT_TRUE(BASS_Free());
        for (HSTREAM h : {src, split, vOut, vMixer, hwMixer, hwLevel})
            if (h) BASS_StreamFree(h);
    }
}

// A device thread held up while it sounds (here by mix-time syncs of its
// stream, which sleep inside the pull) gets a period more mixed in hand, so
// a later, longer hold-up does not empty the card; once it has been on time
// for a while it mixes as close to the card as before. Long periods (43 ms)
// keep the machine's own scheduling delays small next to the hold-ups.
TEST_F(DeviceRewind, AThreadHeldUpKeepsAPeriodMoreInHandUntilItIsOnTimeAgain) {
    struct Stall {
        int ms;
        static void CALLBACK proc(HSYNC, DWORD, DWORD, void *user) {
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<Stall *>(user)->ms));
        }
    };
    std::vector<float> tone(size_t(kRate) * 4 * 2);
    for (size_t k = 0; k < tone.size() / 2; ++k)
        tone[2 * k] = tone[2 * k + 1] = 0.25f * float(std::sin(2 * M_PI * 440.0 * double(k) / kRate));
    const std::string path = fixtures::write("held-up-tone.wav", fixtures::Format::WavFloat, tone, 2, kRate);
    const DWORD periodBefore = BASS_GetConfig(BASS_CONFIG_DEV_PERIOD);
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_DEV_PERIOD, 2048));
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    const bool opened = BASS_Init(dev, kRate, 0, nullptr, nullptr);
    BASS_SetConfig(BASS_CONFIG_DEV_PERIOD, periodBefore);
    ASSERT_TRUE(opened);
    const long usual = vlt::deviceAheadFrames(DWORD(dev));
    ASSERT_NEAR(double(usual), 4096.0, 200.0);
    HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    // held up for two thirds of a period at 1 s, for 60 ms (more than the
    // 43 ms it usually has in hand) at 2 s
    Stall first{28}, second{60};
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(kRate) * 8, Stall::proc, &first), 0u);
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(kRate) * 16, Stall::proc, &second), 0u);
    // the machine's own delays: an idle thread woken every quarter period,
    // late by more than that (the device thread, which works, counts half a
    // period as a hold-up)
    IdleBaseline baseline(std::chrono::microseconds(2048 * 1000000L / kRate / 4));
    const auto started = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::this_thread::sleep_until(started + 900ms);
    if (baseline.missed() == 0) {
        EXPECT_EQ(vlt::deviceAheadFrames(DWORD(dev)), usual) << "on time: mixed as close to the card as set";
    } else {
        std::printf("the machine held up an idle thread before the first hold-up: the margin then is not checked\n");
    }
    std::this_thread::sleep_until(started + 1500ms);
    EXPECT_GT(vlt::deviceAheadFrames(DWORD(dev)), usual) << "a thread held up still mixes only as far ahead as set";
    const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
    const int missedBefore = baseline.missed();
    std::this_thread::sleep_until(started + 2600ms);
    if (baseline.missed() == missedBefore) {
        EXPECT_EQ(vlt::deviceXruns(DWORD(dev)), xruns) << "the card ran dry in the second hold-up";
    } else {
        std::printf("the machine held up an idle thread around the second hold-up: its xruns are not checked\n");
    }

    // on time again, and after the stream ended: back to the usual margin,
    // after a while
    const auto since = Clock::now();
    while (vlt::deviceAheadFrames(DWORD(dev)) != usual && Clock::now() - since < 20s) std::this_thread::sleep_for(50ms);
    const double backAfter = std::chrono::duration<double>(Clock::now() - since).count();
    EXPECT_EQ(vlt::deviceAheadFrames(DWORD(dev)), usual) << "still mixing further ahead after " << backAfter << " s";
    EXPECT_GE(backAfter, 5.0) << "the margin came back down at once";
    ASSERT_TRUE(BASS_Free());
}

// A stream started a while after the one before it ended in the mix (an
// operator, or a playlist's next track, a little late) follows it by that
// while and no more, also once the device has gone quiet in between (after
// 2048 silent frames): the quiet mode must not add silence of its own.
TEST_F(DeviceRewind, StreamStartedLateAfterAnotherFollowsItByThatWhileOnly) {
    struct End {
        std::atomic<int64_t> at{0};  // steady clock, ns; 0 until the mix reached the end
        static void CALLBACK proc(HSYNC, DWORD, DWORD, void *user) {
            static_cast<End *>(user)->at.store(Clock::now().time_since_epoch().count());
        }
    };
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer slows the device thread below real time; this tree is
    // here for races, the timing is held to its bound in the others
    const double slackMs = 30.0;
#else
    const double slackMs = 6.0;
#endif
    const long aFrames = 9600, bFrames = 4800;
    const std::string a = rampFile("late-a.wav", aFrames, 0), b = rampFile("late-b.wav", bFrames, 1);
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    for (int lateMs : {0, 20, 38, 60}) {
        SCOPED_TRACE("started " + std::to_string(lateMs) + " ms after the end");
        std::remove(tap.c_str());
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT);
        HSTREAM first = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        HSTREAM second = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        End end;
        ASSERT_NE(BASS_ChannelSetSync(first, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, End::proc, &end), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, first, BASS_MIXER_NORAMPIN));
        const auto until = Clock::now() + 2s;
        while (end.at.load() == 0 && Clock::now() < until) std::this_thread::sleep_for(100us);
        ASSERT_NE(end.at.load(), 0) << "the first stream did not end";
        const Clock::time_point endedAt{Clock::duration(end.at.load())};
        std::this_thread::sleep_until(endedAt + std::chrono::milliseconds(lateMs));
        const double late = 1000.0 * std::chrono::duration<double>(Clock::now() - endedAt).count();
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, second, BASS_MIXER_NORAMPIN));
        const double added = 1000.0 * std::chrono::duration<double>(Clock::now() - endedAt).count();
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(BASS_Free());
        for (HSTREAM h : {mix, first, second}) BASS_StreamFree(h);

        const std::vector<float> t = alsacfg::readFloats(tap);
        const Found fa = findRamp(t, int(bi.speakers), 0, aFrames), fb = findRamp(t, int(bi.speakers), 1, bFrames);
        EXPECT_TRUE(fa.exact) << fa.wrong;
        EXPECT_TRUE(fb.exact) << fb.wrong;
        ASSERT_GE(fa.start, 0);
        ASSERT_GE(fb.start, 0);
        // the end is mixed up to 5 ms before it is heard, a start placed a
        // period (2.7 ms) in front of the card; a device thread held up may
        // place it a period later
        const double gap = 1000.0 * double(fb.start - fa.start - aFrames) / kRate;
        EXPECT_LE(gap, added + slackMs) << "silence between the two streams, in ms";
        EXPECT_GE(gap, std::max(0.0, late - slackMs)) << "silence between the two streams, in ms";
    }
}

}  // namespace
