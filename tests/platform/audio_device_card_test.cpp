// A sound card modelled over a file tap (card_model.h): its DMA pointer
// runs ahead of its DAC, it may fetch more than it tells, and it stops at
// an underrun as a kernel PCM does. The device must hear every start whole
// over it, count each dropout once and go on after one; a dropout, a stop
// of the card or a broken ramp is excused only by a hold-up of the device
// thread that the kernel saw at that time. How soon a start is heard is
// the latency benchmark's figure (bench_card_latency), not a bound here.
#include "card_model.h"
#include "kernel_holdups.h"
#include "rewind_taps.h"

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>

namespace {

using namespace rewindtest;

// How far from a hold-up in time what it made may show, in ns: by the
// cushion the device had in hand when it began, a period more until the
// device wakes to see it, and a millisecond for the sampling.
int64_t slackNs(double cushionMs) {
    const double periodMs = 1000.0 * double(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD)) / kRate;
    return int64_t((cushionMs + periodMs + 1.0) * 1e6);
}

// What went wrong in a try, and when (ns of CLOCK_MONOTONIC).
struct Mishaps {
    std::vector<kernelholdups::Span> dropouts;  // when the device counted each
    std::vector<kernelholdups::Span> stops;     // when the card ran dry
    std::vector<kernelholdups::Span> breaks;    // from the last right frame of a ramp to the next sound
    bool any() const { return !dropouts.empty() || !stops.empty() || !breaks.empty(); }
};

// Tries of a run whose mishaps are held to account. A try with a mishap is
// tried again, up to five tries in all: a virtual machine's host may stall
// the device thread past its cushion now and then, while a fault of the
// layer goes wrong in every try. A try goes wrong when a mishap has no
// hold-up past the cushion that the kernel saw at its time
// (kernel_holdups.h), with the cushion as slack: one such hold-up makes one
// dropout and one stop of the card, and breaks what sounded while it
// lasted; a thread that sleeps too long by its own choice is held up by
// nothing. The run fails when no try went clean and two went wrong: the
// kernel misses a stall now and then (one that holds the thread up while it
// runs, between two ticks), but not in try after try.
class Tries {
public:
    bool more() const { return done_ < 5 && !clean_ && wrong_ < 2; }
    int number() const { return done_ + 1; }
    // this try had the mishaps `m`, described by `what`, while the machine
    // held the device thread up as `held` says
    void mishaps(const std::string &what, const Mishaps &m, const kernelholdups::Verdict &held, double cushionMs) {
        ++done_;
        const int64_t slack = slackNs(cushionMs);
        std::vector<kernelholdups::Span> left;
        const int dropouts = kernelholdups::unexplained(held.past, m.dropouts, slack, 1, &left);
        const int stops = kernelholdups::unexplained(held.past, m.stops, slack, 1, &left);
        const int breaks = kernelholdups::unexplained(held.past, m.breaks, slack, 0, &left);
        const bool explained = dropouts + stops + breaks == 0;
        char said[768];
        std::snprintf(said, sizeof said,
                      "try %d: %s, while the machine held the device thread up past its cushion (%.2f ms) %d times, "
                      "for %.2f ms at most in one, as measured by %s%s%d dropouts, %d stops and %d breaks at no such time",
                      done_, what.c_str(), cushionMs, held.pastCushion, held.longestMs, held.measured.c_str(),
                      explained ? "; " : ": not explained, ", dropouts, stops, breaks);
        std::printf("%s\n", said);
        if (explained) return;
        // when they came, and when the thread was held up, in ms of the measure
        const auto ms = [&](const std::vector<kernelholdups::Span> &v) {
            std::string list;
            char one[48];
            for (const kernelholdups::Span &x : v) {
                std::snprintf(one, sizeof one, " %.1f-%.1f", double(x.from - held.watched.from) / 1e6,
                              double(x.to - held.watched.from) / 1e6);
                list += one;
            }
            return list;
        };
        const std::string when = "(in ms of the measure, those at no such time:" + ms(left) + "; the hold-ups:" + ms(held.past) + ")";
        std::printf("  %s\n", when.c_str());
        unexplained_ = std::string(said) + " " + when;
        ++wrong_;
    }
    // this try went wrong in a way no hold-up of the device thread explains
    void wrong(const std::string &what) {
        ++done_;
        unexplained_ = "try " + std::to_string(done_) + ": " + what;
        std::printf("%s\n", unexplained_.c_str());
        ++wrong_;
    }
    void clean() {
        ++done_;
        clean_ = true;
    }
    bool wasClean() const { return clean_; }
    // at the end of the run
    void verdict() const {
        EXPECT_TRUE(clean_ || wrong_ < 2) << "no try went clean, and " << wrong_ << " went wrong; the last: " << unexplained_;
    }

private:
    int done_ = 0;
    bool clean_ = false;
    int wrong_ = 0;
    std::string unexplained_;  // the last try that went wrong
};

int64_t monotonicNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// When the card stopped, from the model's counts: the stops since `from`
// (ns of CLOCK_MONOTONIC), when the kernel began to watch.
std::vector<kernelholdups::Span> stopsOf(const cardmodel::Counts &c, int64_t from) {
    std::vector<kernelholdups::Span> v;
    for (const int64_t at : c.stoppedAt)
        if (at >= from) v.push_back({at, at});
    return v;
}

// Where ramps of `frames` frames on that side of the tap break: a frame
// that neither goes on from the one before it, nor starts a ramp after
// silence, nor is the silence after a whole ramp. Each break is timed from
// when the last right frame before it was handed to the card until the
// next sound was: a gap is silence queued before the device thread was
// held up, and the sound after it comes once it runs again. A ramp cut
// short by the next start of its stream came too late to end in time: that
// break is timed from the call that started the cut ramp (the last of
// `startedAt`, ns of CLOCK_MONOTONIC, before its first frame was handed
// over), as the device thread may have been held up while it was due.
std::vector<kernelholdups::Span> breaksOf(const std::vector<float> &t, int chans, int side, long frames,
                                          const std::vector<int64_t> &startedAt = {}) {
    std::vector<kernelholdups::Span> v;
    const long n = long(t.size() / size_t(chans));
    auto at = [&](long i) { return t[size_t(i) * size_t(chans) + size_t(side)]; };
    const float step = ramp(1) - ramp(0);
    for (long i = 1; i < n; ++i) {
        const float p = at(i - 1), x = at(i);
        const bool right = p == 0.0f ? x == 0.0f || x == ramp(0) : x == p + step || (x == 0.0f && p == ramp(frames - 1));
        if (right) continue;
        long next = i;
        while (next + 1 < n && at(next) == 0.0f) ++next;
        int64_t from = cardmodel::handedAt(i - 1), to = cardmodel::handedAt(next);
        if (p != 0.0f && x == ramp(0)) {
            long first = i - 1;
            while (first > 0 && at(first) != ramp(0) && at(first) == at(first - 1) + step) --first;
            const int64_t began = cardmodel::handedAt(first);
            int64_t call = -1;
            for (const int64_t c : startedAt)
                if (began >= 0 && c <= began) call = std::max(call, c);
            if (call >= 0) from = call;
        }
        if (from < 0) from = to;  // a frame not handed over since the try began times nothing
        if (to < 0) to = from;
        v.push_back({from, to});
    }
    return v;
}

// Waits until `until`, and on while any of `streams` still plays (to
// `latest` at most): a stream sounds later by as long as the machine held
// the device thread up, and what it makes is judged only while the kernel
// watches.
void untilOver(std::initializer_list<HSTREAM> streams, Clock::time_point until, Clock::time_point latest) {
    std::this_thread::sleep_until(until);
    const auto playing = [&] {
        for (const HSTREAM s : streams)
            if (BASS_ChannelIsActive(s) == BASS_ACTIVE_PLAYING) return true;
        return false;
    };
    while (playing() && Clock::now() < latest) std::this_thread::sleep_for(5ms);
}

// How long the device thread may be held up past the time it was to wake
// and still put its block in time, in ms: it wakes with the frames it keeps
// mixed ahead of the card, less the block it is about to put, and a block
// must still leave a safeguard of frames (1/3 ms) in front of the card's
// pointer.
double cushionMs(DWORD dev) {
    const long safeguard = std::max(8L, long(kRate) / 3000);
    return 1000.0 * double(vlt::deviceAheadFrames(dev) - long(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD)) - safeguard) / kRate;
}

// A try on the modelled card with a lead of `lead` frames (there once it has
// run 100 ms): the card opened with its tap emptied, and two ramp files as
// streams on it.
void openCardTry(int dev, long lead, const std::string &bedPath, const std::string &hitPath, BASS_INFO &bi, HSTREAM &bed,
                 HSTREAM &hit) {
    cardmodel::model("card", {lead, 100.0, false});
    std::remove(cardTap.c_str());
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_GetInfo(&bi));
    bed = BASS_StreamCreateFile(FALSE, bedPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    hit = BASS_StreamCreateFile(FALSE, hitPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(bed, 0u);
    ASSERT_NE(hit, 0u);
}

// Takes the processor away from thread tid for a while, as a busy machine
// does: pins it to one processor and runs a busy thread of higher real-time
// priority there. False where this process may not use real-time priority.
bool takeProcessor(long tid, std::chrono::milliseconds howLong) {
    cpu_set_t was, one;
    if (sched_getaffinity(pid_t(tid), sizeof was, &was) != 0) return false;
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &was)) ++cpu;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(pid_t(tid), sizeof one, &one) != 0) return false;
    std::atomic<bool> took{false};
    std::thread hog([&] {
        sched_param sp{};
        sp.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
        if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_setscheduler(0, SCHED_FIFO, &sp) != 0) return;
        took.store(true);
        const auto until = Clock::now() + howLong;
        while (Clock::now() < until) {
        }
    });
    hog.join();
    sched_setaffinity(pid_t(tid), sizeof was, &was);
    return took.load();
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
// order, never before they were started, and no dropout is counted or
// made. A try with a mishap is tried again (see Tries): a mishap in every
// try fails unless the kernel saw the device thread held up at its time.
TEST_F(DeviceRewind, CardFetchingAheadOfItsDacHearsEveryStartWhole) {
    if (!kKeepsTime) GTEST_SKIP() << "the instrumented device thread cannot keep real time";
    struct Row {
        const char *what;
        long lead;  // frames; a period is 128
    };
    const Row rows[] = {{"no lead", 0},
                        {"a lead of 64 frames", 64},
                        {"a lead of 1.5 periods", 192},
                        {"a lead of 2.5 periods", 320},
                        {"a lead of 3 periods", 384}};
    const long bedFrames = 2 * kRate, hitFrames = 1200;
    const std::string bedPath = rampFile("card-bed.wav", bedFrames, 0), hitPath = rampFile("card-hit.wav", hitFrames, 1);
    const int dev = alsacfg::outputNumber("card");
    ASSERT_GE(dev, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Tries tries;
        while (tries.more() && !HasFatalFailure()) {
            BASS_INFO bi;
            HSTREAM bed = 0, hit = 0;
            ASSERT_NO_FATAL_FAILURE(openCardTry(dev, row.lead, bedPath, hitPath, bi, bed, hit));
            std::this_thread::sleep_for(300ms);  // the card has run: its lead is there
            std::vector<double> hitAt;           // ms after the bed's start
            std::vector<int64_t> hitCalls;       // when each start was called
            double bedLatency = 0;
            kernelholdups::Verdict held;
            cardmodel::Counts card;
            double cushion = cushionMs(DWORD(dev));
            {
                kernelholdups::KernelHoldUps holdUps(vlt::deviceThreadId(DWORD(dev)),
                                                     [dev] { return vlt::deviceXruns(DWORD(dev)); });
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
                    hitCalls.push_back(monotonicNs(Clock::now()));
                    ASSERT_TRUE(BASS_ChannelPlay(hit, TRUE));
                    cushion = std::min(cushion, cushionMs(DWORD(dev)));
                }
                // the card's stops while the ramps sound: once they are over,
                // a card that runs dry stops in silence, and no dropout is heard
                const auto bedOver = bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate);
                untilOver({bed, hit}, bedOver, bedOver + 10s);
                card = cardmodel::counts();
                std::this_thread::sleep_for(150ms);
                // dropouts counted while the kernel still watches
                holdUps.follow(vlt::deviceThreadId(DWORD(dev)));  // in case it had not run yet
                cushion = std::min(cushion, cushionMs(DWORD(dev)));
                held = holdUps.stop(std::chrono::duration<double, std::milli>(cushion));
            }
            ASSERT_TRUE(BASS_Free());
            cardmodel::forget("card");

            const std::vector<float> t = alsacfg::readFloats(cardTap);
            const int chans = int(bi.speakers);
            const Found left = findRamp(t, chans, 0, bedFrames);
            ASSERT_GE(left.start, 0) << "the long ramp was not heard";
            const std::vector<RampRun> runs = rampRuns(t, chans, 1, hitFrames);
            Mishaps m{held.rose, stopsOf(card, held.watched.from), breaksOf(t, chans, 0, bedFrames)};
            for (const kernelholdups::Span &b : breaksOf(t, chans, 1, hitFrames, hitCalls)) m.breaks.push_back(b);
            if (m.any()) {
                tries.mishaps(std::string(row.what) + ": " + std::to_string(m.dropouts.size()) +
                                  " dropouts counted, the card stopped " + std::to_string(m.stops.size()) + " times, " +
                                  std::to_string(m.breaks.size()) + " breaks in the ramps",
                              m, held, cushion);
                continue;
            }
            tries.clean();
            EXPECT_TRUE(left.exact) << "the long ramp lost or repeated frames: " << left.wrong;
            EXPECT_EQ(runs.size(), hitAt.size()) << "short ramps heard, against started";
            for (size_t i = 0; i < runs.size() && i < hitAt.size(); ++i) {
                EXPECT_EQ(runs[i].wrong, "") << "short ramp " << i << " is not there whole, once";
                // heard when the long ramp was, plus the frames between them
                const double heard = bedLatency + 1000.0 * double(runs[i].start - left.start) / kRate;
                EXPECT_GE(heard - hitAt[i], 0.0) << "short ramp " << i << " heard before it was started";
            }
        }
        tries.verdict();
    }
}

// A device thread held up once while it sounds (here by a mix-time sync of
// its stream that sleeps inside the pull): past the frames it keeps mixed
// in front of the card, the card plays some of the silence queued past them,
// one dropout, counted once, and the card never stops; past that silence as
// well, the card stops (XRUN) and starts again from the next block, still
// one dropout, counted once, with nothing stepped over into the restarted
// card. Either way the stream goes on in order, and a stream started after
// it sounds within the trigger latency, sample for sample: the device still
// knows where the card is. The thread is held up by a mix-time sync of its
// stream that sleeps inside the pull (its own doing, as a slow stream
// would), or by a thread that takes its processor (the machine's doing,
// which mostly finds it asleep, as a busy machine does).
TEST_F(DeviceRewind, CardWhoseThreadIsHeldUpOnceDropsOutOnceAndGoesOn) {
    if (!kKeepsTime) GTEST_SKIP() << "the instrumented device thread cannot keep real time";
    struct Stall {
        int ms;
        std::atomic<int64_t> from{0}, to{0};  // when it held the thread up
        static void CALLBACK proc(HSYNC, DWORD, DWORD, void *user) {
            auto *s = static_cast<Stall *>(user);
            s->from.store(monotonicNs(Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(s->ms));
            s->to.store(monotonicNs(Clock::now()));
        }
    };
    enum class By { Pull, Processor };
    struct Row {
        const char *what;
        long lead;     // frames; a period is 128
        int heldMs;    // the silence queued past the mixed frames lasts about 21 ms
        bool stops;
        By by;
    };
    const Row rows[] = {{"no lead, held up 15 ms", 0, 15, false, By::Pull},
                        {"a lead of 1.5 periods, held up 15 ms", 192, 15, false, By::Pull},
                        {"a lead of 3 periods, held up 15 ms", 384, 15, false, By::Pull},
                        {"no lead, held up 60 ms", 0, 60, true, By::Pull},
                        {"a lead of 3 periods, held up 60 ms", 384, 60, true, By::Pull},
                        {"no lead, its processor taken 15 ms", 0, 15, false, By::Processor},
                        {"a lead of 3 periods, its processor taken 60 ms", 384, 60, true, By::Processor}};
    const long bedFrames = kRate, hitFrames = 1200;
    const std::string bedPath = rampFile("held-bed.wav", bedFrames, 0), hitPath = rampFile("held-hit.wav", hitFrames, 1);
    const int dev = alsacfg::outputNumber("card");
    ASSERT_GE(dev, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Tries tries;
        while (tries.more() && !HasFatalFailure()) {
            BASS_INFO bi;
            HSTREAM bed = 0, hit = 0;
            ASSERT_NO_FATAL_FAILURE(openCardTry(dev, row.lead, bedPath, hitPath, bi, bed, hit));
            Stall stall{row.heldMs};
            if (row.by == By::Pull) {
                ASSERT_NE(BASS_ChannelSetSync(bed, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(kRate / 4) * 8, Stall::proc, &stall), 0u);
            }
            std::this_thread::sleep_for(300ms);  // the card has run: its lead is there
            double cushion = cushionMs(DWORD(dev));
            const long period = long(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD));
            double latency = 0, heldAtStart = 0;
            kernelholdups::Verdict held;
            cardmodel::Counts card;
            long aheadHeld = 0;
            {
                kernelholdups::KernelHoldUps holdUps(vlt::deviceThreadId(DWORD(dev)),
                                                     [dev] { return vlt::deviceXruns(DWORD(dev)); });
                ASSERT_TRUE(BASS_ChannelPlay(bed, FALSE));
                if (row.by == By::Processor) {
                    std::this_thread::sleep_for(250ms);
                    stall.from.store(monotonicNs(Clock::now()));
                    if (!takeProcessor(vlt::deviceThreadId(DWORD(dev)), std::chrono::milliseconds(row.heldMs)))
                        GTEST_SKIP() << "this process may not use real-time priority";
                    stall.to.store(monotonicNs(Clock::now()));
                    std::this_thread::sleep_for(350ms - std::chrono::milliseconds(row.heldMs));
                } else {
                    std::this_thread::sleep_for(600ms);
                }
                aheadHeld = vlt::deviceAheadFrames(DWORD(dev));
                vlt::armFirstSoundProbe(DWORD(dev));
                const auto hitAt = Clock::now();
                const int64_t callerWaited = kernelholdups::runQueueWaitNs();
                ASSERT_TRUE(BASS_ChannelPlay(hit, FALSE));
                const double callerHeldMs = double(kernelholdups::runQueueWaitNs() - callerWaited) / 1e6;
                latency = probedLatencyMs(DWORD(dev), hitAt);
                // a hold-up as it mixed the start may have added a period in hand
                aheadHeld = std::max(aheadHeld, vlt::deviceAheadFrames(DWORD(dev)));
                std::this_thread::sleep_for(500ms);
                // counted while the kernel still watches
                card = cardmodel::counts();
                holdUps.follow(vlt::deviceThreadId(DWORD(dev)));  // in case it had not run yet
                cushion = std::min(cushion, cushionMs(DWORD(dev)));
                held = holdUps.stop(std::chrono::duration<double, std::milli>(cushion));
                // what the kernel saw the machine hold up the start by: this
                // thread in the call, the device thread until it mixed it
                const int64_t from = monotonicNs(hitAt);
                heldAtStart = callerHeldMs + held.heldMsWithin(from, from + int64_t(latency * 1e6));
            }
            ASSERT_TRUE(BASS_Free());
            cardmodel::forget("card");
            // the hold-up made one dropout, and past the silence one stop of
            // the card; any other is the machine's or the layer's. A
            // processor taken is a hold-up the kernel saw, and no hold-up of
            // the machine's.
            const int64_t slack = slackNs(cushion);
            const std::vector<kernelholdups::Span> made = {{stall.from.load(), stall.to.load()}};
            const auto overlaps = [&](const kernelholdups::Span &a, const kernelholdups::Span &b) {
                return a.from <= b.to + slack && a.to >= b.from - slack;
            };
            Mishaps m{held.rose, stopsOf(card, held.watched.from), {}};
            const size_t xruns = m.dropouts.size(), stops = m.stops.size();
            const auto takeOne = [&](std::vector<kernelholdups::Span> &v) {
                const auto it = std::find_if(v.begin(), v.end(), [&](const kernelholdups::Span &x) { return overlaps(x, made[0]); });
                if (it != v.end()) v.erase(it);
            };
            takeOne(m.dropouts);
            if (row.stops) takeOne(m.stops);
            if (row.by == By::Processor)
                held.past.erase(std::remove_if(held.past.begin(), held.past.end(),
                                               [&](const kernelholdups::Span &x) { return overlaps(x, made[0]); }),
                                held.past.end());
            if (m.any()) {
                tries.mishaps(std::string(row.what) + ": " + std::to_string(xruns) + " dropouts counted, the card stopped " +
                                  std::to_string(stops) + " times",
                              m, held, cushion);
                continue;
            }
            // the later stream goes in the first block the device mixes after
            // the call, behind what it keeps mixed ahead of the card (and the
            // card's lead): past that, only what the machine held the start
            // up by; a start heard later is tried again, as a busy machine
            // may delay what it does not show
            const double due = 1000.0 * double(row.lead + aheadHeld + 2 * period) / kRate + heldAtStart;
            if (latency > due) {
                tries.wrong(std::string(row.what) + ": the later stream heard " + std::to_string(latency) +
                            " ms after it started, past the " + std::to_string(due) +
                            " ms of the frames mixed ahead, a block, and what the machine held the start up by (" +
                            std::to_string(heldAtStart) + " ms)");
                continue;
            }
            tries.clean();
            EXPECT_EQ(xruns, 1u) << "dropouts counted";
            EXPECT_EQ(stops, row.stops ? 1u : 0u) << "times the card stopped";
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
        }
        tries.verdict();
    }
}

// A card at rest keeps the buffer its pointer allows. One that reports its
// DMA pointer only in steps cannot say how far it has fetched: it plays
// from a short buffer, and says so once. One whose DMA pointer fetches
// ahead of its DAC from its very first start (a FIFO that fills at once)
// still takes back what it was given: the trial at open does not start it,
// so the device keeps the deep buffer (a short one, under the card's lead,
// would stop the card again and again), and the card never stops.
TEST_F(DeviceRewind, CardAtRestKeepsTheBufferItsPointerAllows) {
    struct Row {
        const char *what;
        cardmodel::Card card;
        bool deep;
    };
    const Row rows[] = {{"a pointer told in steps", {0, 0.0, true}, false},
                        {"a lead of 3 periods from the first start", {384, 0.0, false}, true}};
    const int dev = alsacfg::outputNumber("card");
    ASSERT_GE(dev, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // a stop of the card is held to account as in the tries of a sounding
        // card: the device thread is watched from before it starts, as a
        // card that stops at its first start stops at once
        Tries tries;
        while (tries.more() && !HasFatalFailure()) {
            Log log;
            VLTAUDIO_SetLogProc(Log::proc, &log);
            cardmodel::model("card", row.card);
            long queued = 0;
            double cushion = 0;
            kernelholdups::Verdict held;
            cardmodel::Counts card;
            {
                kernelholdups::KernelHoldUps holdUps(0);
                ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
                std::this_thread::sleep_for(300ms);
                queued = vlt::deviceQueuedFrames(DWORD(dev));
                cushion = cushionMs(DWORD(dev));
                card = cardmodel::counts();
                holdUps.follow(vlt::deviceThreadId(DWORD(dev)));
                held = holdUps.stop(std::chrono::duration<double, std::milli>(cushion));
            }
            ASSERT_TRUE(BASS_Free());
            cardmodel::forget("card");
            const auto until = Clock::now() + (row.deep ? 200ms : 2s);
            while (log.count("cannot take back") < 1 && Clock::now() < until) std::this_thread::sleep_for(5ms);
            VLTAUDIO_SetLogProc(nullptr, nullptr);
            EXPECT_EQ(log.count("\"Card tap\" cannot take back queued audio"), row.deep ? 0u : 1u);
            if (row.deep) {
                EXPECT_GT(queued, 4 * 384) << "frames queued ahead of the card at rest";
            } else {
                EXPECT_LE(queued, 256) << "frames queued ahead of the card at rest";
            }
            if (row.deep && !card.stoppedAt.empty()) {
                tries.mishaps("the card stopped " + std::to_string(card.stoppedAt.size()) + " times at rest",
                              Mishaps{{}, stopsOf(card, held.watched.from), {}}, held, cushion);
                continue;
            }
            tries.clean();
        }
        tries.verdict();
    }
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
        long queued = 0;
        kernelholdups::Verdict held;
        double cushion = cushionMs(DWORD(dev));
        cardmodel::Counts card;
        {
            kernelholdups::KernelHoldUps holdUps(vlt::deviceThreadId(DWORD(dev)),
                                                 [dev] { return vlt::deviceXruns(DWORD(dev)); });
            const auto laterAt = Clock::now();
            ASSERT_TRUE(BASS_ChannelPlay(later, FALSE));
            const auto laterOver = laterAt + std::chrono::milliseconds(1000 * laterFrames / kRate);
            for (auto until = laterOver + 150ms; Clock::now() < until;) {
                std::this_thread::sleep_for(20ms);
                queued = std::max(queued, vlt::deviceQueuedFrames(DWORD(dev)));
                // the ramp sounds later by as long as the machine held the thread up
                if (BASS_ChannelIsActive(later) == BASS_ACTIVE_PLAYING && Clock::now() < laterOver + 10s)
                    until = std::max(until, Clock::now() + 150ms);
            }
            // counted while the kernel still watches
            card = cardmodel::counts();
            holdUps.follow(vlt::deviceThreadId(DWORD(dev)));  // in case it had not run yet
            cushion = std::min(cushion, cushionMs(DWORD(dev)));
            held = holdUps.stop(std::chrono::duration<double, std::milli>(cushion));
        }
        const long ahead = vlt::deviceAheadFrames(DWORD(dev));
        ASSERT_TRUE(BASS_Free());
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
        Mishaps m{held.rose, {}, breaksOf(t, int(bi.speakers), 1, laterFrames)};
        m.stops = stopsOf(card, held.watched.from);
        if (m.any() || !right.exact) {
            // a ramp that is not whole breaks somewhere, or was cut short at its end
            if (m.breaks.empty() && !right.exact) m.breaks.push_back({held.watched.to, held.watched.to});
            tries.mishaps(std::to_string(m.dropouts.size()) + " dropouts counted after the device had said it gave up, the card stopped " +
                              std::to_string(m.stops.size()) + " times; the later ramp: " + right.wrong,
                          m, held, cushion);
            continue;
        }
        tries.clean();
    }
    tries.verdict();
}

}  // namespace
