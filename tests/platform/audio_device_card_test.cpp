// A sound card modelled over a file tap (card_model.h): its DMA pointer
// runs ahead of its DAC, it may fetch more than it tells, and it stops at
// an underrun as a kernel PCM does. The device must hear every start whole
// over it, count each dropout once and go on after one; a dropout is
// excused only by what the kernel saw the machine hold the device thread
// up by.
#include "card_model.h"
#include "rewind_taps.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using namespace rewindtest;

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
// is tried again, up to five tries in all: a virtual machine's host may stall
// its processors for longer than the cushion now and then, and where it
// reports no steal time the guest kernel cannot see that, while a fault of
// the layer drops out in every try. The run fails when no try was free of
// dropouts and any try had one that the kernel does not explain by a hold-up
// of the device thread past the cushion it keeps.
class Tries {
public:
    bool more() const { return done_ < 5 && !clean_; }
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
// (see Tries): a dropout in every try fails unless the kernel explains
// each.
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
    // long enough for over a hundred starts in all, so that their p99 is not
    // simply the slowest of them
    const long bedFrames = 2 * kRate, hitFrames = 1200;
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
    EXPECT_LE(p99, p99Ms) << "trigger latency at p99, in ms, over " << latencies.size() << " starts; the slowest "
                          << latencies.back();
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
// try with a dropout is tried again (see Tries): a dropout in every try
// fails unless the kernel explains each.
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

}  // namespace
