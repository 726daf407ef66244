// A device with a deep buffer, on file taps of a private ALSA configuration:
// what it queues past the mixed frames is taken back when something starts,
// so a trigger sounds at once, sample for sample, and nothing is heard twice;
// a chain that cannot sound is not mixed period by period, yet moves on,
// and what a mixer gives after its streams fell silent is heard in place; a
// period more kept after a hold-up is given back after ten seconds on time.
// The file tap can take back what it has not written out yet; ALSA's rate
// converter in front of one cannot. The device threads run in simulated
// time, so how soon is judged exactly. The modelled card's tests are in
// audio_device_card_test.cpp.
#include "hang_limit.h"
#include "rewind_taps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace rewindtest;
using TimePoint = vlt::DeviceClock::time_point;
using DeviceRewindInSimulatedTime = DeviceInSimulatedTime;

long period() { return long(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD)); }
long framesOf(TimePoint::duration d) { return long(std::llround(std::chrono::duration<double>(d).count() * kRate)); }
double msOf(TimePoint::duration d) { return 1000.0 * std::chrono::duration<double>(d).count(); }

// A stream started over queued silence, or while another stream's audio is
// queued: it sounds at the frame the device's plan gives (mixed at its first
// wake after the call, the frames it says it keeps ahead less the block in
// front of where the card is then), over silence just the margin the device
// states after the call, every sample of each stream once and in order, and
// the tap holds what
// the device played while it was open, no more (taken-back silence written
// anyway would make it longer).
TEST_F(DeviceRewindInSimulatedTime, StartedStreamSoundsAtOnceAndNothingIsHeardTwice) {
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
        tap->clear();
        const TimePoint opened = sim().now();
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        EXPECT_EQ(bi.latency, 5u);  // the streams are still mixed only 5 ms ahead
        HSTREAM first = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        HSTREAM second = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        sim().sleepFor(300ms);
        // nothing sounds: the device has let its buffer fill with silence
        EXPECT_GE(vlt::deviceQueuedFrames(DWORD(dev)), kRate / 20);
        if (row.otherPlaying) {
            ASSERT_TRUE(BASS_ChannelPlay(first, FALSE));
            sim().sleepFor(200ms);
        }
        vlt::armFirstSoundProbe(DWORD(dev));
        const TimePoint t0 = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(second, FALSE));
        // the first block with sound the device mixed after the call, and
        // where it said it put it: the started stream's first, with the other
        // stream sounding from its first frame on where one plays
        TimePoint handed{};
        long offset = 0;
        ASSERT_TRUE(sim().waitFor([&] { return vlt::firstSoundProbe(DWORD(dev), handed, offset); }, 2s)) << "nothing sounded";
        const long queuedAhead = vlt::firstSoundQueued(DWORD(dev));
        sim().sleepFor(row.otherPlaying ? 1200ms : 300ms);
        const long ahead = vlt::deviceAheadFrames(DWORD(dev));
        // what the device says at its open it keeps mixed ahead of the card
        const long stated = long(std::lround(vlt::deviceBufferSeconds(DWORD(dev)) * kRate));
        const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
        const TimePoint closing = sim().now();
        closeDevice();
        const TimePoint closed = sim().now();

        EXPECT_EQ(xruns, 0u) << "dropouts counted";
        const std::vector<float> t = tap->floats();
        const int chans = int(bi.speakers);
        const Found right = findRamp(t, chans, 1, shortFrames);
        ASSERT_GE(right.start, 0) << "the started stream was not heard";
        EXPECT_TRUE(right.exact) << "the started stream is not there sample for sample, once: " << right.wrong;
        // The tap's frames are the card's timeline from the open, when the
        // device's clock started: a wake at t finds the card at frame
        // at(t). At the wake that mixes a block, it goes `planned` frames
        // in front of that.
        const auto at = [&](TimePoint t) { return std::chrono::duration<double>(t - opened).count() * kRate; };
        const long n = period(), planned = ahead - n;
        if (row.otherPlaying) {
            const Found left = findRamp(t, chans, 0, longFrames);
            EXPECT_TRUE(left.exact) << "the stream that was playing lost or repeated frames: " << left.wrong;
        }
        // mixed at the first wake after the call (woken by it over silence;
        // while a stream sounds the device wakes for each block), within a period
        const double wake = at(handed) - at(t0);
        EXPECT_GE(wake, 0.0) << "frames from the call until the start was mixed";
        EXPECT_LE(wake, double(n + 1)) << "frames from the call until the start was mixed";
        EXPECT_EQ(queuedAhead, planned) << "frames the device said it had queued in front of the start";
        EXPECT_EQ(offset, 0) << "frames into its block the first sound came";
        EXPECT_EQ(right.start, long(at(handed)) + queuedAhead) << "where the start was heard, against where the device said it put it";
        // Judged from the call, against what the device states at its open:
        // over silence it is woken by the call and the start is heard just
        // that margin (less the block) after it; while a stream sounds the
        // start waits for the device's next wake, less than a period.
        const long fromCall = right.start - long(at(t0)), margin = stated - n;
        if (row.otherPlaying) {
            EXPECT_GE(fromCall, margin) << "frames from the call until the start was heard";
            EXPECT_LE(fromCall, margin + n) << "frames from the call until the start was heard";
        } else {
            EXPECT_EQ(fromCall, margin) << "frames from the call until the start was heard";
        }
        const long heard = long(t.size() / size_t(chans));
        EXPECT_LE(heard, framesOf(closed - opened)) << "more was heard than the time it played";
        EXPECT_GE(heard, framesOf(closing - opened) - period()) << "the tap lost time";
    }
}

// A start made in the very moment the resting device decides to sleep (it
// has found nothing that can sound) wakes it all the same: it is heard
// within the frames the device states it keeps ahead (the block in front of
// the card less at most), as a start over silence is, not after the long
// sleep of a device at rest.
TEST_F(DeviceRewindInSimulatedTime, StartAsTheDeviceGoesToRestIsHeardAtOnce) {
    const long frames = 4800;
    const std::string path = rampFile("ramp-rest.wav", frames, 1);
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    const TimePoint opened = sim().now();
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    BASS_INFO bi;
    ASSERT_TRUE(BASS_GetInfo(&bi));
    HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    sim().sleepFor(300ms);  // nothing sounds: the device rests
    TimePoint t0{};
    ASSERT_TRUE(sim().actAtNextRest(
        [&] {
            t0 = sim().now();
            EXPECT_TRUE(BASS_ChannelPlay(s, FALSE));
        },
        1s))
        << "the device did not go to rest";
    sim().sleepFor(300ms);
    const long stated = long(std::lround(vlt::deviceBufferSeconds(DWORD(dev)) * kRate));
    closeDevice();
    const Found heard = findRamp(tap->floats(), int(bi.speakers), 1, frames);
    ASSERT_GE(heard.start, 0) << "the stream was not heard";
    EXPECT_TRUE(heard.exact) << heard.wrong;
    const long fromCall = heard.start - framesOf(t0 - opened);
    EXPECT_GE(fromCall, stated - period()) << "frames from the call until the start was heard";
    EXPECT_LE(fromCall, stated) << "frames from the call until the start was heard";
}

// A PCM that cannot take back what it was given plays from a short buffer,
// and says so once; a start is mixed at the first wake after the call and
// sounds behind that buffer.
TEST_F(DeviceRewindInSimulatedTime, PcmThatCannotRewindKeepsAShortBufferAndSaysSo) {
    Log log;
    VLTAUDIO_SetLogProc(Log::proc, &log);
    const int dev = alsacfg::outputNumber("norewind");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    const std::string b = rampFile("ramp-short.wav", 4800, 1);
    HSTREAM s = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    sim().sleepFor(200ms);
    EXPECT_LE(vlt::deviceQueuedFrames(DWORD(dev)), 256);
    vlt::armFirstSoundProbe(DWORD(dev));
    const TimePoint t0 = sim().now();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    const long latency = probedLatencyFrames(sim(), DWORD(dev), t0);
    const long ahead = vlt::deviceAheadFrames(DWORD(dev));
    // the whole short buffer in front of it, mixed at the first wake after the call
    EXPECT_EQ(vlt::firstSoundQueued(DWORD(dev)), ahead) << "frames queued in front of the start";
    EXPECT_GE(latency, ahead) << "frames from the call until the stream was heard";
    EXPECT_LE(latency, ahead + period()) << "frames from the call until the stream was heard";
    closeDevice();
    // said by the layer's reporter, which keeps wall time: its wait only gives up at the hang limit
    hang::waitUntil([&] { return log.count("cannot take back") >= 1; }, 5ms);
    EXPECT_EQ(log.count("cannot take back queued audio"), 1u);
    EXPECT_EQ(log.count("Sound output \"Converted tap\" cannot take back queued audio"), 1u);
    VLTAUDIO_SetLogProc(nullptr, nullptr);
}

// The program's chain on a device: a hardware output mixer with a metered
// stage, a split of a 96 kHz virtual output, a source on that. While the
// source cannot sound, the device thread does not wake for every period, and
// the mixers' positions still move with the clock; a source that plays
// silence is still pulled. Starting the source is heard at once.
TEST_F(DeviceRewindInSimulatedTime, ChainThatCannotSoundSleepsYetMovesOn) {
    // the streams are moved on in batches of at most 40 ms while they rest
    const double slack = 0.05, soundsWithinMs = 15.0;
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
        sim().sleepFor(300ms);

        const uint64_t w0 = vlt::deviceWakeups(DWORD(dev));
        const QWORD hw0 = BASS_ChannelGetPosition(hwOut, BASS_POS_BYTE), v0 = BASS_ChannelGetPosition(vOut, BASS_POS_BYTE);
        const QWORD s0 = src ? BASS_ChannelGetPosition(src, BASS_POS_BYTE) : 0;
        sim().sleepFor(1000ms);
        const double secs = 1.0;
        const double wakesPerSecond = double(vlt::deviceWakeups(DWORD(dev)) - w0) / secs;
        const double hwSecs = double(BASS_ChannelGetPosition(hwOut, BASS_POS_BYTE) - hw0) / (kRate * 8.0);
        const double vSecs = double(BASS_ChannelGetPosition(vOut, BASS_POS_BYTE) - v0) / (96000 * 8.0);
        const QWORD s1 = src ? BASS_ChannelGetPosition(src, BASS_POS_BYTE) : 0;
        EXPECT_EQ(BASS_Mixer_ChannelGetLevel(hwLevel), 0u);
        if (src && row.src != Src::PlaysSilence) {
            // started where the sound is: heard at once
            ASSERT_TRUE(BASS_ChannelSetPosition(src, QWORD(kRate) * 2 * 8, BASS_POS_BYTE));
            vlt::armFirstSoundProbe(DWORD(dev));
            const TimePoint t1 = sim().now();
            ASSERT_TRUE(BASS_ChannelPlay(src, FALSE));
            const long latency = probedLatencyFrames(sim(), DWORD(dev), t1);
            EXPECT_GE(latency, 0);
            EXPECT_LE(1000.0 * double(latency) / kRate, soundsWithinMs);
        }
        EXPECT_NEAR(hwSecs, secs, slack) << "the output's position";
        EXPECT_NEAR(vSecs, secs, slack) << "the virtual output's position";
        if (row.src == Src::PlaysSilence) {
            EXPECT_NEAR(double(s1 - s0) / (kRate * 8.0), secs, slack) << "a source playing silence is pulled";
        } else {
            // a period is 2.7 ms: 375 wake-ups a second if it woke for each
            EXPECT_LT(wakesPerSecond, 100.0);
            if (src) {
                EXPECT_EQ(s1, s0);
            }
        }

        closeDevice();
        for (HSTREAM h : {src, split, vOut, vMixer, hwMixer, hwLevel})
            if (h) BASS_StreamFree(h);
    }
}

// A device thread held up while it sounds (its wake comes later while the
// card plays on) gets a period more mixed in hand, so a later, longer
// hold-up does not empty the card; once it has been on time for a while it
// mixes as close to the card as before.
TEST_F(DeviceRewindInSimulatedTime, AThreadHeldUpKeepsAPeriodMoreInHandUntilItIsOnTimeAgain) {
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
    const TimePoint started = sim().now();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    // held up for two thirds of a period at 1 s, for 60 ms (more than the
    // 43 ms it usually has in hand) at 2 s
    sim().holdUp(started + 1s, 28ms);
    sim().holdUp(started + 2s, 60ms);
    sim().sleepUntil(started + 900ms);
    EXPECT_EQ(vlt::deviceAheadFrames(DWORD(dev)), usual) << "on time: mixed as close to the card as set";
    sim().sleepUntil(started + 1500ms);
    EXPECT_GT(vlt::deviceAheadFrames(DWORD(dev)), usual) << "a thread held up still mixes only as far ahead as set";
    const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
    sim().sleepUntil(started + 2600ms);
    EXPECT_EQ(sim().heldUp(), 2) << "hold-ups that took place";
    EXPECT_EQ(vlt::deviceXruns(DWORD(dev)), xruns) << "the card ran dry in the second hold-up";
    EXPECT_EQ(xruns, 0u) << "the card ran dry in the first hold-up";

    // on time again, and after the stream ended: back to the usual margin,
    // after a while
    const TimePoint since = sim().now();
    EXPECT_TRUE(sim().waitFor([&] { return vlt::deviceAheadFrames(DWORD(dev)) == usual; }, 20s, 50ms))
        << "still mixing further ahead";
    EXPECT_GE(msOf(sim().now() - since), 5000.0) << "the margin came back down at once";
    closeDevice();
}

// The period more that a thread held up keeps in hand is given back once
// it has been on time for ten seconds of the card's time: no sooner (the
// machine that held it up may do so again) and no later (each period more
// is a period later for every trigger), whether the device still sounds
// then (it looks at each block, so within a period) or has gone to rest
// (it looks at each of its long sleeps, 40 ms at most).
TEST_F(DeviceRewindInSimulatedTime, ThePeriodKeptAfterAHoldUpIsGivenBackTenSecondsOnTimeLater) {
    struct Row {
        const char *what;
        int streamMs;  // how long the stream sounds
        TimePoint::duration looksEvery;
    };
    const long n = period();
    const Row rows[] = {{"still sounding", 12000, std::chrono::nanoseconds(1000000000LL * n / kRate)},
                        {"at rest by then", 1000, 40ms}};
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = fixtures::write("given-back-" + std::to_string(row.streamMs) + ".wav", fixtures::Format::Wav16,
                                                 std::vector<float>(size_t(kRate) * size_t(row.streamMs) / 1000, 0.25f), 1, kRate);
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        const long usual = vlt::deviceAheadFrames(DWORD(dev));
        HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
        ASSERT_NE(s, 0u);
        const TimePoint started = sim().now();
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        // three quarters of a period late: no dropout, but late
        const int heldBefore = sim().heldUp();
        sim().holdUp(started + 500ms, std::chrono::nanoseconds(750000000LL * n / kRate));
        ASSERT_TRUE(sim().waitFor([&] { return vlt::deviceAheadFrames(DWORD(dev)) != usual; }, 1s, 1ms))
            << "a thread held up still mixes only as far ahead as set";
        const TimePoint up = sim().now();
        EXPECT_EQ(sim().heldUp(), heldBefore + 1) << "the device thread was not held up";
        EXPECT_EQ(vlt::deviceAheadFrames(DWORD(dev)), usual + n) << "frames kept ahead after the hold-up";
        // looked at every millisecond from then on: the first look that
        // finds the usual margin again
        ASSERT_TRUE(sim().waitFor([&] { return vlt::deviceAheadFrames(DWORD(dev)) == usual; }, 20s, 1ms))
            << "the period more was never given back";
        const double after = msOf(sim().now() - up);
        const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
        closeDevice();
        BASS_StreamFree(s);
        // seen up to a millisecond after the device raised it, and given
        // back at its first look past the ten seconds
        EXPECT_GE(after, 10000.0 - 1.0) << "ms on time before the period more was given back";
        EXPECT_LE(after, 10000.0 + msOf(row.looksEvery) + 1.0) << "ms on time before the period more was given back";
        EXPECT_EQ(xruns, 0u) << "dropouts counted";
    }
}

// What a mixer still gives after its streams fell silent (what its
// resampler holds of a stream at another rate when the stream ends or is
// stopped, an echo's repeat) is heard whole and in place: sample for sample
// what the same chain gives on a device kept awake by a second stream that
// plays silence, from the first frame to the last. A device whose streams
// can no longer sound goes to rest only once that tail has passed, and
// where an effect may ring on it stays awake. (A device that stops its card
// when nothing plays: audio_device_card_test.cpp.)
TEST_F(DeviceRewindInSimulatedTime, AMixersTailIsHeardWholeAndInPlaceWhenTheDeviceGoesToRest) {
    enum class End { Ends, Stopped };
    struct Row {
        const char *what;
        int rate;  // of the stream the mixer plays
        int ms;    // its length
        End end;
        bool echo;   // on the mixer
        bool rests;  // the device rests after the tail
    };
    const Row rows[] = {{"a stream at 44.1 kHz ends", 44100, 300, End::Ends, false, true},
                        {"a stream at 22.05 kHz is stopped", 22050, 300, End::Stopped, false, true},
                        // silent for longer than a device waits before it rests
                        {"an echo 150 ms after its stream of 50 ms ended", 48000, 50, End::Ends, true, false}};
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    const std::string keepAwake = fixtures::write("keep-awake.wav", fixtures::Format::Wav16,
                                                  std::vector<float>(size_t(kRate) * 2, 0.0f), 1, kRate);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<float> tone(size_t(row.rate) * size_t(row.ms) / 1000 * 2);
        for (size_t k = 0; k < tone.size() / 2; ++k)
            tone[2 * k] = tone[2 * k + 1] = 0.25f * float(std::sin(2 * M_PI * 440.0 * double(k) / row.rate));
        const std::string path = fixtures::write("tail-" + std::to_string(row.rate) + "-" + std::to_string(row.ms) + ".wav",
                                                 fixtures::Format::WavFloat, tone, 2, row.rate);
        // what was heard from the first frame of sound to the last, with
        // the device kept awake, then left to rest
        std::vector<float> heard[2];
        double wakesPerSecond = 0;  // after the tail, left to rest
        for (int awake = 1; awake >= 0; --awake) {
            SCOPED_TRACE(awake ? "kept awake" : "left to rest");
            tap->clear();
            ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
            BASS_INFO bi;
            ASSERT_TRUE(BASS_GetInfo(&bi));
            const HSTREAM src = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT);
            ASSERT_NE(src, 0u);
            ASSERT_NE(mix, 0u);
            HSTREAM silence = awake ? BASS_StreamCreateFile(FALSE, keepAwake.c_str(), 0, 0, 0) : 0;
            if (row.echo) {
                const HFX fx = BASS_ChannelSetFX(mix, BASS_FX_BFX_ECHO4, 0);
                ASSERT_NE(fx, 0u);
                const BASS_BFX_ECHO4 echo{1.0f, 0.8f, 0.0f, 0.15f, FALSE, -1};  // one repeat, 150 ms later
                ASSERT_TRUE(BASS_FXSetParameters(fx, &echo));
            }
            if (silence) {
                ASSERT_TRUE(BASS_ChannelPlay(silence, FALSE));
            }
            ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
            sim().sleepFor(100ms);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, src, BASS_MIXER_NORAMPIN));
            if (row.end == End::Stopped) {
                sim().sleepFor(150ms);
                ASSERT_TRUE(BASS_ChannelStop(src));
            }
            sim().sleepFor(600ms);
            const uint64_t w0 = vlt::deviceWakeups(DWORD(dev));
            sim().sleepFor(500ms);
            if (!awake) wakesPerSecond = double(vlt::deviceWakeups(DWORD(dev)) - w0) / 0.5;
            const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
            closeDevice();
            for (HSTREAM h : {mix, src, silence})
                if (h) BASS_StreamFree(h);
            EXPECT_EQ(xruns, 0u) << "dropouts counted";
            const std::vector<float> t = tap->floats();
            const long chans = long(bi.speakers), frames = long(t.size()) / chans;
            long first = 0, last = frames - 1;
            while (first < frames && t[size_t(first * chans)] == 0.0f) ++first;
            while (last >= first && t[size_t(last * chans)] == 0.0f) --last;
            ASSERT_LT(first, frames) << "nothing was heard";
            for (long i = first; i <= last; ++i) heard[awake].push_back(t[size_t(i * chans)]);
        }
        // a period is 2.7 ms: 375 wake-ups a second while it sounds
        if (row.rests) {
            EXPECT_LT(wakesPerSecond, 100.0) << "wake-ups a second after the tail: the device did not rest";
        } else {
            EXPECT_GT(wakesPerSecond, 300.0) << "wake-ups a second while an effect may ring on";
        }
        EXPECT_EQ(heard[0].size(), heard[1].size()) << "frames from the first sound to the last, at rest against awake";
        size_t differs = 0;
        while (differs < std::min(heard[0].size(), heard[1].size()) && heard[0][differs] == heard[1][differs]) ++differs;
        EXPECT_EQ(differs, heard[1].size()) << "the first frame heard otherwise than on a device kept awake";
    }
}

// A stream started a while after the one before it ended in the mix (an
// operator, or a playlist's next track, a little late) follows it by that
// while and no more, also once the device has gone quiet in between (after
// 2048 silent frames): the quiet mode must not add silence of its own.
TEST_F(DeviceRewindInSimulatedTime, StreamStartedLateAfterAnotherFollowsItByThatWhileOnly) {
    struct End {
        std::atomic<int64_t> at{0};  // device clock, ns; 0 until the mix reached the end
        static void CALLBACK proc(HSYNC, DWORD, DWORD, void *user) {
            static_cast<End *>(user)->at.store(simclock::ns(vlt::deviceClock().now()));
        }
    };
    // the end is mixed up to 5 ms before it is heard, a start placed a
    // period (2.7 ms) in front of the card
    const double slackMs = 6.0;
    const long aFrames = 9600, bFrames = 4800;
    const std::string a = rampFile("late-a.wav", aFrames, 0), b = rampFile("late-b.wav", bFrames, 1);
    const int dev = alsacfg::outputNumber("deep");
    ASSERT_GE(dev, 2);
    for (int lateMs : {0, 20, 38, 60}) {
        SCOPED_TRACE("started " + std::to_string(lateMs) + " ms after the end");
        tap->clear();
        ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
        BASS_INFO bi;
        ASSERT_TRUE(BASS_GetInfo(&bi));
        HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT);
        HSTREAM first = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        HSTREAM second = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        End end;
        ASSERT_NE(BASS_ChannelSetSync(first, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, End::proc, &end), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
        sim().sleepFor(200ms);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, first, BASS_MIXER_NORAMPIN));
        ASSERT_TRUE(sim().waitFor([&] { return end.at.load() != 0; }, 2s)) << "the first stream did not end";
        const TimePoint endedAt{std::chrono::nanoseconds(end.at.load())};
        sim().sleepUntil(endedAt + std::chrono::milliseconds(lateMs));
        const double late = msOf(sim().now() - endedAt);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, second, BASS_MIXER_NORAMPIN));
        sim().sleepFor(250ms);
        const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
        closeDevice();
        for (HSTREAM h : {mix, first, second}) BASS_StreamFree(h);

        EXPECT_EQ(xruns, 0u) << "dropouts counted";
        const std::vector<float> t = tap->floats();
        const Found fa = findRamp(t, int(bi.speakers), 0, aFrames), fb = findRamp(t, int(bi.speakers), 1, bFrames);
        EXPECT_TRUE(fa.exact) << fa.wrong;
        EXPECT_TRUE(fb.exact) << fb.wrong;
        ASSERT_GE(fa.start, 0);
        ASSERT_GE(fb.start, 0);
        const double gap = 1000.0 * double(fb.start - fa.start - aFrames) / kRate;
        EXPECT_LE(gap, late + slackMs) << "silence between the two streams, in ms";
        EXPECT_GE(gap, std::max(0.0, late - slackMs)) << "silence between the two streams, in ms";
    }
}

}  // namespace
