// A sound card modelled over a PCM that keeps nothing (card_model.h): its
// DMA pointer runs ahead of its DAC, it may fetch more than it tells, a FIFO
// fetches on while a block is on its way, and it stops at an underrun as a
// kernel PCM does. The device thread and the card run in simulated time, so
// what the card played is judged exactly: every start heard whole and in
// order, at the very frame the device's plan gives from where the card was
// when it woke and the frames it says it keeps ahead, one dropout for each
// hold-up of the device thread past its cushion and none else, a stream's
// last frames heard before the device stops the card. How soon a start is
// heard on a real clock is the latency benchmark's figure
// (bench_card_latency).
#include "card_model.h"
#include "hang_limit.h"
#include "rewind_taps.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace rewindtest;
using TimePoint = vlt::DeviceClock::time_point;

long period() { return long(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD)); }

// A ramp on one side of what the card played, judged with the silences
// left out: every frame once and in order, to its end; and the silent gaps
// inside it (a dropout is one).
struct Whole {
    std::string wrong;  // empty: whole
    int gaps = 0;
};
Whole wholeWithGaps(const cardmodel::Heard &h, int side, long frames) {
    Whole w;
    long next = 0;
    bool gap = false;
    for (long i = 0; i < h.frames(); ++i) {
        const float v = h.side(i, side);
        if (v == 0.0f) {
            gap = next > 0 && next < frames;
            continue;
        }
        if (gap) ++w.gaps;
        gap = false;
        if (next >= frames || v != ramp(next)) {
            if (w.wrong.empty())
                w.wrong = "after frame " + std::to_string(next) + " came " + std::to_string(v * 8192.0f) + " / 8192";
            next = long(std::lround(v * 8192.0f));  // goes on from where it is
            continue;
        }
        ++next;
    }
    if (w.wrong.empty() && next != frames) w.wrong = "it ended after frame " + std::to_string(next);
    return w;
}

// How far ahead of what the card plays, at the wake that mixes it, the
// device puts a block, in frames: where its mixed frames end, `ahead` (what
// it says it keeps) in front of where the card is, less the block itself;
// where the card's DMA pointer runs ahead of its DAC by a lead, that is the
// lead further, and a block goes a period clear of a pointer that fetches
// ahead (the lead past a period more).
long planned(long ahead, long lead) { return ahead - period() + lead + std::max(0L, lead - period()); }

// Whether a start whose first frame the card played as heard frame `frame`
// came as the device plans it: mixed at its first wake after the call,
// which comes within a period of it (it wakes for each block while it
// sounds; the clock's rounding may add a frame), and played planned(ahead,
// lead) frames after that wake, to the frame (the wake falls somewhere in
// a frame of the card's, so less than one frame earlier at most). The wake
// is when the device called the write that gave the frame to the card.
// Empty when so; else what came instead.
std::string startAsPlanned(const cardmodel::Heard &h, long frame, TimePoint called, long ahead, long lead) {
    // a frame of the card is 20833.3 ns: the nanosecond the card rounds
    // its times to is the only slack
    const double perNs = kRate / 1e9, slack = 1e-4;
    const int64_t wake = h.given[size_t(frame)];
    const double afterCall = double(wake - simclock::ns(called)) * perNs;
    if (afterCall < 0 || afterCall >= double(period() + 1))
        return "mixed " + std::to_string(afterCall) + " frames after the call";
    const double heardAfter = double(h.at[size_t(frame)] - wake) * perNs;
    const long want = planned(ahead, lead);
    if (heardAfter <= double(want - 1) - slack || heardAfter > double(want) + slack)
        return "played " + std::to_string(heardAfter) + " frames after the wake that mixed it, not " + std::to_string(want) +
               " (with " + std::to_string(ahead) + " frames said to be kept ahead)";
    return "";
}

// A card opened on the model with its streams: a long ramp on the left,
// short ones on the right.
struct OpenCard {
    int dev = -1;
    BASS_INFO bi{};
    HSTREAM bed = 0, hit = 0;
};
void openCard(const cardmodel::Card &card, const std::string &bedPath, const std::string &hitPath, OpenCard &c,
              const cardmodel::Hiccups &hiccups = {}) {
    cardmodel::model("card", card, hiccups);
    c.dev = alsacfg::outputNumber("card");
    ASSERT_GE(c.dev, 2);
    ASSERT_TRUE(BASS_Init(c.dev, kRate, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_GetInfo(&c.bi));
    c.bed = BASS_StreamCreateFile(FALSE, bedPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    c.hit = BASS_StreamCreateFile(FALSE, hitPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(c.bed, 0u);
    ASSERT_NE(c.hit, 0u);
}

using CardInSimulatedTime = DeviceInSimulatedTime;

// A card whose DMA pointer fetches ahead of what its DAC plays (a FIFO, a
// queue the driver counts as delay), by a lead that appears only once it
// has run for a while (after the rewind trial at open), and may be a FIFO
// that fetches on while a block is on its way: short ramps started one
// after another while a long one plays are each heard whole, once, in
// order, at the frame the device's plan gives; no dropout is counted or
// made.
TEST_F(CardInSimulatedTime, CardFetchingAheadOfItsDacHearsEveryStartWhole) {
    struct Row {
        const char *what;
        long lead;   // frames; a period is 128
        long fetch;  // frames the DMA fetches while a write is on its way
    };
    const Row rows[] = {{"no lead", 0, 0},
                        {"a lead of 64 frames", 64, 0},
                        {"a lead of 1.5 periods", 192, 0},
                        {"a lead of 2.5 periods", 320, 0},
                        {"a lead of 3 periods", 384, 0},
                        {"no lead, a FIFO fetching 16 frames", 0, 16},
                        {"a lead of 3 periods, a FIFO fetching 16 frames", 384, 16}};
    const long bedFrames = 2 * kRate, hitFrames = 1200;
    const std::string bedPath = rampFile("card-bed.wav", bedFrames, 0), hitPath = rampFile("card-hit.wav", hitFrames, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        OpenCard c;
        ASSERT_NO_FATAL_FAILURE(openCard({row.lead, 100.0, false, 0, row.fetch}, bedPath, hitPath, c));
        sim().sleepFor(300ms);  // the card has run: its lead is there
        const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(c.dev));
        const TimePoint bedAt = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(c.bed, FALSE));
        std::mt19937 rng(unsigned(row.lead + 1));
        std::uniform_int_distribution<int> pause(60, 90);
        std::vector<TimePoint> hitAt;
        std::vector<long> aheadAt;  // what the device said it keeps ahead at each start
        const TimePoint lastHit = bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate - 150);
        while (sim().now() < lastHit) {
            sim().sleepFor(std::chrono::milliseconds(pause(rng)));
            hitAt.push_back(sim().now());
            aheadAt.push_back(vlt::deviceAheadFrames(DWORD(c.dev)));
            ASSERT_TRUE(BASS_ChannelPlay(c.hit, TRUE));
        }
        sim().sleepUntil(bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate + 200));
        const uint64_t xruns = vlt::deviceXruns(DWORD(c.dev)) - xrunsBefore;
        closeDevice();
        cardmodel::forget("card");
        const cardmodel::Counts card = cardmodel::counts();
        EXPECT_FALSE(card.flooded) << "the device thread flooded the card: it ran without sleeping";
        const cardmodel::Heard h = cardmodel::heard();

        EXPECT_EQ(xruns, 0u) << "dropouts counted";
        EXPECT_EQ(card.stoppedAt.size(), 0u) << "times the card stopped";
        EXPECT_EQ(card.forwardsPrepared, 0u) << "steps over stale frames into a card that starts again";
        const std::vector<float> &t = h.samples;
        const Found left = findRamp(t, 2, 0, bedFrames);
        EXPECT_TRUE(left.exact) << "the long ramp as the card played it: " << left.wrong;
        const std::vector<RampRun> runs = rampRuns(t, 2, 1, hitFrames);
        ASSERT_EQ(runs.size(), hitAt.size()) << "short ramps heard, against started";
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].wrong, "") << "short ramp " << i << " is not there whole, once";
            EXPECT_EQ(startAsPlanned(h, runs[i].start, hitAt[i], aheadAt[i], row.lead), "") << "short ramp " << i;
        }
    }
}

// A device thread held up once while it sounds (its wake comes that much
// later while the card plays on): within the frames it keeps mixed ahead,
// nothing is heard of it. Past them, the card plays some of the silence
// queued past them: one dropout, counted once, and the card never stops;
// past that silence as well, the card stops (XRUN) and starts again from
// the next block, still one dropout, counted once, with nothing stepped
// over into the restarted card (one that fetches ahead fetches some of the
// silence past the first block at once). Either way the long ramp goes on in order,
// every frame of it heard once, and a stream started after it sounds as
// soon as the frames the device keeps ahead allow, whole.
TEST_F(CardInSimulatedTime, CardWhoseThreadIsHeldUpOnceDropsOutOnceAndGoesOn) {
    struct Row {
        const char *what;
        long lead;   // frames; a period is 128
        long fetch;  // frames a FIFO fetches while a write is on its way
        int heldUs;  // the device keeps 2.7 ms in hand, and the silence past it lasts about 21 ms
        unsigned dropouts, stops;
    };
    const Row rows[] = {{"no lead, held up 2 ms", 0, 0, 2000, 0, 0},
                        {"a lead of 3 periods, held up 2 ms", 384, 0, 2000, 0, 0},
                        // woken 8 frames before the card reaches the next block:
                        // inside what the FIFO fetches while the block is on its way
                        {"no lead, a FIFO fetching 16 frames, held up 2.5 ms", 0, 16, 2500, 1, 0},
                        {"no lead, held up 3 ms", 0, 0, 3000, 1, 0},
                        {"no lead, held up 15 ms", 0, 0, 15000, 1, 0},
                        {"a lead of 1.5 periods, held up 15 ms", 192, 0, 15000, 1, 0},
                        {"a lead of 3 periods, held up 15 ms", 384, 0, 15000, 1, 0},
                        {"a lead of 3 periods, a FIFO fetching 16 frames, held up 15 ms", 384, 16, 15000, 1, 0},
                        {"no lead, held up 60 ms", 0, 0, 60000, 1, 1},
                        {"a lead of 3 periods, held up 60 ms", 384, 0, 60000, 1, 1}};
    const long bedFrames = kRate, hitFrames = 1200;
    const std::string bedPath = rampFile("held-bed.wav", bedFrames, 0), hitPath = rampFile("held-hit.wav", hitFrames, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        OpenCard c;
        ASSERT_NO_FATAL_FAILURE(openCard({row.lead, 100.0, false, 0, row.fetch}, bedPath, hitPath, c));
        sim().sleepFor(300ms);  // the card has run: its lead is there
        const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(c.dev));
        const TimePoint bedAt = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(c.bed, FALSE));
        const int heldBefore = sim().heldUp();
        sim().holdUp(bedAt + 250ms, std::chrono::microseconds(row.heldUs));
        sim().sleepUntil(bedAt + 600ms);
        ASSERT_EQ(sim().heldUp(), heldBefore + 1) << "the device thread was not held up";
        const long ahead = vlt::deviceAheadFrames(DWORD(c.dev));
        const TimePoint hitAt = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(c.hit, FALSE));
        sim().sleepUntil(bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate + 200));
        const uint64_t xruns = vlt::deviceXruns(DWORD(c.dev)) - xrunsBefore;
        closeDevice();
        cardmodel::forget("card");
        const cardmodel::Counts card = cardmodel::counts();
        EXPECT_FALSE(card.flooded) << "the device thread flooded the card: it ran without sleeping";
        const cardmodel::Heard h = cardmodel::heard();

        EXPECT_EQ(xruns, row.dropouts) << "dropouts counted";
        EXPECT_EQ(card.stoppedAt.size(), size_t(row.stops)) << "times the card stopped";
        EXPECT_EQ(card.forwardsPrepared, 0u) << "steps over stale frames into a card that starts again";
        const Whole bed = wholeWithGaps(h, 0, bedFrames);
        EXPECT_EQ(bed.wrong, "") << "the long ramp as the card played it";
        // a card that fetches ahead starts again with the silence past the
        // first block fetched at once: a second gap, still the one dropout
        const int gaps = int(row.dropouts) + (row.stops && row.lead > 0 ? 1 : 0);
        EXPECT_EQ(bed.gaps, gaps) << "gaps in the long ramp";
        const std::vector<RampRun> runs = rampRuns(h.samples, 2, 1, hitFrames);
        ASSERT_EQ(runs.size(), 1u) << "the later stream heard as so many runs";
        EXPECT_EQ(runs[0].wrong, "") << "the later stream is not there whole, once";
        EXPECT_EQ(startAsPlanned(h, runs[0].start, hitAt, ahead, row.lead), "") << "the later stream";
    }
}

// A start over silence (nothing sounds; the start wakes the device) is
// heard the margin the device states at its open after the call, to the
// frame, on a card without a lead and on one whose DMA pointer runs ahead
// (planned further by that lead), with no dropout: whether the stream is
// played on the device or added to a mixer there that plays silence, and
// on a card the device stopped while nothing played as on one that ran on
// silence. A stream that begins with silence is heard that much later,
// never nearer the card. On a card that fetches past the pointer it tells,
// the rewind in front of that first block falls short and the start is
// heard late: one dropout, as is each gap its later rewinds leave in the
// ramp until the device gives them up.
TEST_F(CardInSimulatedTime, StartOverSilenceIsHeardTheStatedMarginAfterTheCall) {
    enum class Start {
        Played,     // the stream on the device
        Mixed,      // added to a mixer on the device that plays silence
        LeadIn,     // a stream that begins with 100 ms of silence
        CardStopped // played on a device that stops its card while nothing plays
    };
    struct Row {
        const char *what;
        cardmodel::Card card;
        bool fallsShort;
        Start start;
    };
    const Row rows[] = {{"no lead", {0, 0.0, false}, false, Start::Played},
                        {"a lead of 3 periods", {384, 0.0, false}, false, Start::Played},
                        {"fetching 320 frames past its pointer", {0, 100.0, false, 320}, true, Start::Played},
                        {"no lead, added to a mixer", {0, 0.0, false}, false, Start::Mixed},
                        {"a lead of 3 periods, added to a mixer", {384, 0.0, false}, false, Start::Mixed},
                        {"no lead, 100 ms of silence first", {0, 0.0, false}, false, Start::LeadIn},
                        {"a lead of 3 periods, 100 ms of silence first", {384, 0.0, false}, false, Start::LeadIn},
                        {"no lead, on a stopped card", {0, 0.0, false}, false, Start::CardStopped},
                        {"a lead of 3 periods, on a stopped card", {384, 0.0, false}, false, Start::CardStopped}};
    const long bedFrames = kRate / 2, leadIn = kRate / 10;
    const std::string bedPath = rampFile("rest-bed.wav", bedFrames, 0), hitPath = rampFile("rest-hit.wav", 1200, 1);
    std::vector<float> late(size_t(leadIn + bedFrames) * 2, 0.0f);
    for (long k = 0; k < bedFrames; ++k) late[size_t(leadIn + k) * 2] = ramp(k);
    const std::string latePath = fixtures::write("rest-late.wav", fixtures::Format::WavFloat, late, 2, kRate);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // the suite's devices keep silence flowing, also where a check gave up half way
        struct Nonstop {
            explicit Nonstop(bool on) { BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, on); }
            ~Nonstop() { BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1); }
        } nonstop(row.start != Start::CardStopped);
        OpenCard c;
        ASSERT_NO_FATAL_FAILURE(openCard(row.card, row.start == Start::LeadIn ? latePath : bedPath, hitPath, c));
        HSTREAM mix = 0, src = 0;
        if (row.start == Start::Mixed) {
            mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT);
            src = BASS_StreamCreateFile(FALSE, bedPath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            ASSERT_NE(mix, 0u);
            ASSERT_NE(src, 0u);
            ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
        }
        const long stated = long(std::lround(vlt::deviceBufferSeconds(DWORD(c.dev)) * kRate));
        sim().sleepFor(300ms);  // at rest, and the card has run: its lead is there
        const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(c.dev));
        const TimePoint bedAt = sim().now();
        if (mix) {
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, src, BASS_MIXER_NORAMPIN));
        } else {
            ASSERT_TRUE(BASS_ChannelPlay(c.bed, FALSE));
        }
        sim().sleepUntil(bedAt + std::chrono::milliseconds(1000 * (bedFrames + leadIn) / kRate + 200));
        const uint64_t xruns = vlt::deviceXruns(DWORD(c.dev)) - xrunsBefore;
        closeDevice();
        for (HSTREAM h : {mix, src})
            if (h) BASS_StreamFree(h);
        cardmodel::forget("card");
        EXPECT_FALSE(cardmodel::counts().flooded) << "the device thread flooded the card: it ran without sleeping";
        const cardmodel::Heard h = cardmodel::heard();
        const Whole bed = wholeWithGaps(h, 0, bedFrames);
        EXPECT_EQ(bed.wrong, "") << "the ramp as the card played it";
        if (row.fallsShort) {
            EXPECT_EQ(xruns, uint64_t(1 + bed.gaps)) << "dropouts counted: the late start and " << bed.gaps << " gaps";
            continue;
        }
        EXPECT_EQ(xruns, 0u) << "dropouts counted";
        EXPECT_EQ(bed.gaps, 0) << "gaps in the ramp";
        long first = 0;
        while (first < h.frames() && h.side(first, 0) == 0.0f) ++first;
        ASSERT_LT(first, h.frames()) << "the ramp was not heard";
        // a frame of the card is 20833.3 ns: the nanosecond the card rounds
        // its times to is the only slack
        const double afterCall = double(h.at[size_t(first)] - simclock::ns(bedAt)) * (kRate / 1e9);
        const long want = planned(stated, row.card.lead) + (row.start == Start::LeadIn ? leadIn : 0);
        EXPECT_GT(afterCall, double(want - 1) + 1e-4) << "frames from the call until it was heard";
        EXPECT_LE(afterCall, double(want) + 1e-4) << "frames from the call until it was heard";
    }
}

// A card that tells its pointer only in steps gets the short buffer: a
// device thread held up past it lets the card run dry, which stops it; that
// is one dropout, counted once however long the hold-up, and the card goes
// on; a hold-up the buffer covers is none.
TEST_F(CardInSimulatedTime, ShortBufferRunDryIsCountedOnce) {
    struct Row {
        const char *what;
        int heldUs;
        unsigned dropouts;
    };
    const Row rows[] = {{"held up 1 ms", 1000, 0}, {"held up 30 ms", 30000, 1}, {"held up 300 ms", 300000, 1}};
    const std::string bedPath = rampFile("short-held-bed.wav", 2 * kRate, 0), hitPath = rampFile("short-held-hit.wav", 1200, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        OpenCard c;
        ASSERT_NO_FATAL_FAILURE(openCard({0, 0.0, true}, bedPath, hitPath, c));
        sim().sleepFor(100ms);
        const TimePoint bedAt = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(c.bed, FALSE));
        const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(c.dev));
        const int heldBefore = sim().heldUp();
        sim().holdUp(bedAt + 250ms, std::chrono::microseconds(row.heldUs));
        sim().sleepUntil(bedAt + 1s);
        ASSERT_EQ(sim().heldUp(), heldBefore + 1) << "the device thread was not held up";
        const uint64_t xruns = vlt::deviceXruns(DWORD(c.dev)) - xrunsBefore;
        const bool playing = BASS_ChannelIsActive(c.bed) == BASS_ACTIVE_PLAYING;
        closeDevice();
        cardmodel::forget("card");
        const cardmodel::Counts card = cardmodel::counts();
        EXPECT_FALSE(card.flooded) << "the device thread flooded the card: it ran without sleeping";
        EXPECT_EQ(card.stoppedAt.size(), size_t(row.dropouts)) << "times the card stopped";
        EXPECT_EQ(xruns, row.dropouts) << "dropouts counted";
        EXPECT_TRUE(playing) << "the stream went on";
    }
}

// A card at rest keeps the buffer its pointer allows. One that reports its
// DMA pointer only in steps cannot say how far it has fetched: it plays
// from a short buffer, and says so once. One whose DMA pointer fetches
// ahead of its DAC from its very first start (a FIFO that fills at once)
// still takes back what it was given: the trial at open does not start it,
// so the device keeps the deep buffer (a short one, under the card's lead,
// would stop the card again and again), and the card never stops.
TEST_F(CardInSimulatedTime, CardAtRestKeepsTheBufferItsPointerAllows) {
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
        Log log;
        VLTAUDIO_SetLogProc(Log::proc, &log);
        cardmodel::model("card", row.card);
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        sim().sleepFor(300ms);
        const long queued = vlt::deviceQueuedFrames(DWORD(dev));
        closeDevice();
        cardmodel::forget("card");
        const cardmodel::Counts card = cardmodel::counts();
        EXPECT_FALSE(card.flooded) << "the device thread flooded the card: it ran without sleeping";
        // Said by the layer's reporter: taking the callback away hands it
        // whatever the reporter has not passed on yet, the closed device's
        // line among it.
        VLTAUDIO_SetLogProc(nullptr, nullptr);
        EXPECT_EQ(log.count("\"Card tap\" cannot take back queued audio"), row.deep ? 0u : 1u);
        if (row.deep) {
            EXPECT_GT(queued, 4 * 384) << "frames queued ahead of the card at rest";
        } else {
            EXPECT_LE(queued, 256) << "frames queued ahead of the card at rest";
        }
        EXPECT_EQ(card.stoppedAt.size(), 0u) << "times the card stopped";
    }
}

// A card whose DMA pointer fetches further than it tells (once it has run a
// while, after the rewind trial at open): its rewinds keep falling short of
// the silence a block was to replace, each a dropout. The device gives that
// up while it runs: it says so once and goes on from a short buffer, kept
// ahead of the card by what its rewinds found the card fetches past its
// pointer: a ramp started after that is heard whole, as soon as the frames
// the device says it keeps ahead allow, with no further dropout and no stop;
// between its wakes just those frames are queued ahead of the card.
TEST_F(CardInSimulatedTime, CardWhoseRewindsKeepFallingShortGoesOnFromAShortBufferAndSaysSo) {
    const std::string line = "\"Card tap\" cannot take back queued audio";
    const long bedFrames = 3 * kRate, laterFrames = kRate, untold = 320;  // a period is 128 frames
    const std::string bedPath = rampFile("short-bed.wav", bedFrames, 0), laterPath = rampFile("short-later.wav", laterFrames, 1);
    Log log;
    VLTAUDIO_SetLogProc(Log::proc, &log);
    OpenCard c;
    ASSERT_NO_FATAL_FAILURE(openCard({0, 100.0, false, untold}, bedPath, laterPath, c));
    sim().sleepFor(300ms);  // the card has run: what it does not tell is there
    const TimePoint bedAt = sim().now();
    ASSERT_TRUE(BASS_ChannelPlay(c.bed, FALSE));
    sim().sleepUntil(bedAt + 1s);
    ASSERT_FALSE(cardmodel::counts().flooded) << "the device thread flooded the card: it ran without sleeping";
    // said by the layer's reporter, which keeps wall time: its wait only gives up at the hang limit
    hang::waitUntil([&] { return log.count(line) >= 1; }, 5ms);
    ASSERT_EQ(log.count(line), 1u) << "said when it gave up taking back queued audio";
    const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(c.dev));
    const size_t stopsBefore = cardmodel::counts().stoppedAt.size();
    const long ahead = vlt::deviceAheadFrames(DWORD(c.dev));
    const TimePoint laterAt = sim().now();
    ASSERT_TRUE(BASS_ChannelPlay(c.hit, FALSE));
    // what it says it keeps ahead, against what it says is queued: the same
    // at every look, the first look that differs kept
    std::string unlike;
    int looks = 0;
    while (sim().now() < laterAt + std::chrono::milliseconds(1000 * laterFrames / kRate + 200)) {
        sim().sleepFor(1ms);
        const long queued = vlt::deviceQueuedFrames(DWORD(c.dev)), says = vlt::deviceAheadFrames(DWORD(c.dev));
        ++looks;
        if (unlike.empty() && (queued != says || says != ahead))
            unlike = "look " + std::to_string(looks) + ": " + std::to_string(queued) + " queued, " + std::to_string(says) +
                     " kept ahead, " + std::to_string(ahead) + " at the start";
    }
    const uint64_t xruns = vlt::deviceXruns(DWORD(c.dev)) - xrunsBefore;
    closeDevice();
    cardmodel::forget("card");
    const cardmodel::Counts card = cardmodel::counts();
    EXPECT_FALSE(card.flooded) << "the device thread flooded the card: it ran without sleeping";
    const cardmodel::Heard h = cardmodel::heard();
    VLTAUDIO_SetLogProc(nullptr, nullptr);
    EXPECT_EQ(log.count(line), 1u) << "said when it gave up taking back queued audio, once";

    EXPECT_EQ(xruns, 0u) << "dropouts counted after the device had said it gave up";
    EXPECT_EQ(card.stoppedAt.size(), stopsBefore) << "the card stopped after the device had said it gave up";
    // a short buffer: what it keeps ahead, and no cushion of silence past it
    EXPECT_GT(ahead, untold) << "frames the device keeps ahead of the card's pointer";
    EXPECT_EQ(unlike, "") << "frames queued ahead of the card while the later ramp played";
    const std::vector<RampRun> runs = rampRuns(h.samples, 2, 1, laterFrames);
    ASSERT_EQ(runs.size(), 1u) << "the later ramp heard as so many runs";
    EXPECT_EQ(runs[0].wrong, "") << "the later ramp as the card played it";
    EXPECT_EQ(startAsPlanned(h, runs[0].start, laterAt, ahead, 0), "") << "the later ramp";
}

// A card whose DMA fetches further than it tells only now and then (a
// hiccup of the bus): each time, the rewind in front of the next block
// falls short, one dropout. Three of them within the ten seconds the device
// allows are the card, and the device gives rewinding up (and says so);
// three spread over more than that, each far more than the window after the
// one before, are hiccups, and it keeps rewinding, as a card that plays for
// hours meets them now and then.
TEST_F(CardInSimulatedTime, RewindsThatFallShortNowAndThenAreNotGivenUp) {
    const std::string line = "\"Card tap\" cannot take back queued audio";
    struct Row {
        const char *what;
        std::vector<double> hiccupsMs;  // after the card first ran
        size_t givesUp;                 // times it says so
    };
    const Row rows[] = {{"three hiccups a second apart", {1000, 2000, 3000}, 1},
                        {"three hiccups each eleven seconds after the one before", {1000, 12000, 23000}, 0}};
    std::vector<float> bed(size_t(kRate) * 25 * 2, 0.25f);
    const std::string bedPath = fixtures::write("hiccup-bed", fixtures::Format::Wav16, bed, 2, kRate);
    const std::string hitPath = rampFile("hiccup-hit.wav", 1200, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Log log;
        VLTAUDIO_SetLogProc(Log::proc, &log);
        OpenCard c;
        // each far past anything queued
        ASSERT_NO_FATAL_FAILURE(openCard({}, bedPath, hitPath, c, {4 * kRate / 10, row.hiccupsMs}));
        const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(c.dev));
        const TimePoint bedAt = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(c.bed, FALSE));
        sim().sleepUntil(bedAt + std::chrono::milliseconds(long(row.hiccupsMs.back()) + 1000));
        const uint64_t xruns = vlt::deviceXruns(DWORD(c.dev)) - xrunsBefore;
        closeDevice();
        cardmodel::forget("card");
        EXPECT_FALSE(cardmodel::counts().flooded) << "the device thread flooded the card: it ran without sleeping";
        // said by the layer's reporter, which keeps wall time: a line that is
        // due is waited for up to the hang limit only
        if (row.givesUp) hang::waitUntil([&] { return log.count(line) >= row.givesUp; }, 5ms);
        VLTAUDIO_SetLogProc(nullptr, nullptr);
        EXPECT_EQ(log.count(line), row.givesUp) << "said it gave up taking back queued audio";
        EXPECT_EQ(xruns, row.hiccupsMs.size()) << "dropouts counted: one a hiccup";
    }
}

// A device that stops its card when nothing plays on it (no silence kept
// flowing) stops it only once the card has played what was mixed: a
// stream's last frames are heard whole, on the deep buffer (also ahead of
// a DMA pointer that fetches ahead) and on the short one alike, and the card
// is stopped without running dry.
TEST_F(CardInSimulatedTime, StreamsLastFramesAreHeardBeforeTheCardStops) {
    struct Row {
        const char *what;
        cardmodel::Card card;
        long frames;  // of the stream
    };
    const Row rows[] = {{"no lead, a whole number of periods", {0, 0.0, false}, 9600},
                        {"no lead", {0, 0.0, false}, 9650},
                        {"a lead of 3 periods", {384, 0.0, false}, 9650},
                        {"a pointer told in steps (the short buffer)", {0, 0.0, true}, 9650}};
    // the suite's devices keep silence flowing, also where a check gave up half way
    struct Nonstop {
        Nonstop() { BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 0); }
        ~Nonstop() { BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1); }
    } stops;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = rampFile("last-" + std::to_string(row.frames) + ".wav", row.frames, 0);
        OpenCard c;
        ASSERT_NO_FATAL_FAILURE(openCard(row.card, path, path, c));
        sim().sleepFor(300ms);
        const TimePoint at = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(c.bed, FALSE));
        sim().sleepUntil(at + std::chrono::milliseconds(1000 * row.frames / kRate + 300));
        const uint64_t xruns = vlt::deviceXruns(DWORD(c.dev));
        closeDevice();
        cardmodel::forget("card");
        const cardmodel::Counts card = cardmodel::counts();
        EXPECT_FALSE(card.flooded) << "the device thread flooded the card: it ran without sleeping";
        EXPECT_EQ(xruns, 0u) << "dropouts counted";
        EXPECT_EQ(card.stoppedAt.size(), 0u) << "times the card ran dry";
        const Found heard = findRamp(cardmodel::heard().samples, 2, 0, row.frames);
        ASSERT_GE(heard.start, 0) << "the stream was not heard";
        EXPECT_TRUE(heard.exact) << "the stream as the card played it: " << heard.wrong;
    }
}

}  // namespace
