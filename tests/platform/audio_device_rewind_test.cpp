// A device with a deep buffer, on file taps of a private ALSA configuration:
// what it queues past the mixed frames is taken back when something starts,
// so a trigger sounds at once, sample for sample, and nothing is heard twice;
// a chain that cannot sound is not mixed period by period, yet moves on.
// The file tap can take back what it has not written out yet; ALSA's rate
// converter in front of one cannot. The modelled card's tests are in
// audio_device_card_test.cpp.
#include "rewind_taps.h"
#include "device_held_up.h"
#include "threads_held_up.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rewindtest;

Clock::duration toDuration(double ms) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

int64_t monotonicNs(Clock::time_point t) { return kernelholdups::DeviceHeldUp::ns(t); }

using HeldUp = kernelholdups::DeviceHeldUp;

// A stream started over queued silence, or while another stream's audio is
// queued: it sounds within the trigger latency, every sample of each stream
// once and in order, and the tap holds no more than the time the device was
// open (taken-back silence written anyway would make it longer). A latency
// may be longer by what the kernel held up the device thread and this one
// meanwhile, the tap shorter by what it held up the device thread: the
// card's clock ran on while it could not write.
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
        HeldUp held(dev);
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
        Clock::time_point firstAt{}, firstReturned{};
        if (row.otherPlaying) {
            vlt::armFirstSoundProbe(DWORD(dev));
            firstAt = Clock::now();
            ASSERT_TRUE(BASS_ChannelPlay(first, FALSE));
            firstReturned = Clock::now();
            latency = probedLatencyMs(DWORD(dev), firstAt);
            std::this_thread::sleep_for(200ms);
        }
        vlt::armFirstSoundProbe(DWORD(dev));
        const auto t0 = Clock::now();
        ASSERT_TRUE(BASS_ChannelPlay(second, FALSE));
        const auto returned = Clock::now();
        if (!row.otherPlaying) latency = probedLatencyMs(DWORD(dev), t0);
        std::this_thread::sleep_for(row.otherPlaying ? 1200ms : 300ms);
        const uint64_t xruns = vlt::deviceXruns(DWORD(dev));
        const auto closing = Clock::now();
        held.stop(bi.latency);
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
            // read off the first stream's probe: a hold-up as it was read
            // moves it either way, and so does one while the second is mixed
            const double heldMs = held.ms(firstAt, firstAt + toDuration(latency), firstReturned) +
                                  held.ms(t0, t0 + toDuration(std::max(0.0, at - since)), returned);
            EXPECT_LE(at - since, 15.0 + heldMs)
                << "started " << at - since << " ms after the call, " << heldMs << " ms of it held up by the machine";
            EXPECT_GE(at - since, -heldMs);
        } else {
            const double heldMs = held.ms(t0, t0 + toDuration(latency), returned);
            EXPECT_LE(latency, 12.0 + heldMs) << "over queued silence, " << heldMs << " ms of it held up by the machine";
        }
        const double heardMs = 1000.0 * double(t.size() / size_t(chans)) / kRate;
        const double openMs = 1000.0 * std::chrono::duration<double>(closed - opened).count();
        const double surelyOpenMs = 1000.0 * std::chrono::duration<double>(closing - openedAfter).count();
        EXPECT_LE(heardMs, openMs + 3.0) << "more was heard than the time it played";
        // the tap holds only what the device thread wrote while the card ran
        const double deviceHeldMs = held.deviceMs(openedAfter, closing);
        EXPECT_GE(heardMs, surelyOpenMs - 60.0 - deviceHeldMs)
            << "the tap lost time, " << deviceHeldMs << " ms of the device thread held up by the machine";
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
// A PCM that cannot take back what it was given plays from a short buffer,
// and says so once. Its latency may be longer by what the kernel held up
// the device thread and this one meanwhile.
TEST_F(DeviceRewind, PcmThatCannotRewindKeepsAShortBufferAndSaysSo) {
    Log log;
    VLTAUDIO_SetLogProc(Log::proc, &log);
    const int dev = alsacfg::outputNumber("norewind");
    ASSERT_GE(dev, 2);
    ASSERT_TRUE(BASS_Init(dev, kRate, 0, nullptr, nullptr));
    HeldUp held(dev);
    const std::string b = rampFile("ramp-short.wav", 4800, 1);
    HSTREAM s = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(vlt::deviceQueuedFrames(DWORD(dev)), 256);
    vlt::armFirstSoundProbe(DWORD(dev));
    const auto t0 = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    const auto returned = Clock::now();
    const double latency = probedLatencyMs(DWORD(dev), t0);
    BASS_INFO bi;
    ASSERT_TRUE(BASS_GetInfo(&bi));
    held.stop(bi.latency);
    const double heldMs = held.ms(t0, t0 + toDuration(latency), returned);
    EXPECT_LE(latency, 15.0 + heldMs) << heldMs << " ms of it held up by the machine";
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
// silence is still pulled. Starting the source is heard at once. A position
// may be off the clock, and the start heard later, by what the kernel held up
// the device thread and this one meanwhile.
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
        HeldUp held(dev);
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

        const auto before = Clock::now();
        const uint64_t w0 = vlt::deviceWakeups(DWORD(dev));
        const QWORD hw0 = BASS_ChannelGetPosition(hwOut, BASS_POS_BYTE), v0 = BASS_ChannelGetPosition(vOut, BASS_POS_BYTE);
        const QWORD s0 = src ? BASS_ChannelGetPosition(src, BASS_POS_BYTE) : 0;
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(1000ms);
        const auto t0End = Clock::now();
        const double secs = std::chrono::duration<double>(t0End - t0).count();
        const double wakesPerSecond = double(vlt::deviceWakeups(DWORD(dev)) - w0) / secs;
        const double hwSecs = double(BASS_ChannelGetPosition(hwOut, BASS_POS_BYTE) - hw0) / (kRate * 8.0);
        const double vSecs = double(BASS_ChannelGetPosition(vOut, BASS_POS_BYTE) - v0) / (96000 * 8.0);
        const QWORD s1 = src ? BASS_ChannelGetPosition(src, BASS_POS_BYTE) : 0;
        const auto after = Clock::now();
        EXPECT_EQ(BASS_Mixer_ChannelGetLevel(hwLevel), 0u);
        // this thread counts while it read the positions and the clock
        const auto heldSecs = [&] {
            return (held.deviceMs(before, after) + held.callerMs(before, t0) + held.callerMs(t0End, after)) / 1000.0;
        };
        if (src && row.src != Src::PlaysSilence) {
            // started where the sound is: heard at once
            ASSERT_TRUE(BASS_ChannelSetPosition(src, QWORD(kRate) * 2 * 8, BASS_POS_BYTE));
            vlt::armFirstSoundProbe(DWORD(dev));
            const auto t1 = Clock::now();
            ASSERT_TRUE(BASS_ChannelPlay(src, FALSE));
            const auto returned = Clock::now();
            const double latency = probedLatencyMs(DWORD(dev), t1);
            held.stop();
            const double heldMs = held.ms(t1, t1 + toDuration(latency), returned);
            EXPECT_LE(latency, soundsWithinMs + heldMs) << heldMs << " ms of it held up by the machine";
        } else {
            held.stop();
        }
        EXPECT_NEAR(hwSecs, secs, slack + heldSecs()) << "the output's position";
        EXPECT_NEAR(vSecs, secs, slack + heldSecs()) << "the virtual output's position";
        if (row.src == Src::PlaysSilence) {
            EXPECT_NEAR(double(s1 - s0) / (kRate * 8.0), secs, slack + heldSecs()) << "a source playing silence is pulled";
        } else {
            // a period is 2.7 ms: 375 wake-ups a second if it woke for each.
            // Asleep, it wakes when its sleep ends or it is woken, however
            // late: the machine can only make it fewer
            EXPECT_LT(wakesPerSecond, 100.0);
            if (src) {
                EXPECT_EQ(s1, s0);
            }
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
    // after a while. Counted from when this thread meant to look, not when
    // the machine let it: a late look only makes the while longer.
    const auto since = started + 2600ms;
    kernelholdups::waitUntil([&] { return vlt::deviceAheadFrames(DWORD(dev)) == usual; }, 20s, 50ms);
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
        HeldUp held(dev);
        HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT);
        HSTREAM first = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        HSTREAM second = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        End end;
        ASSERT_NE(BASS_ChannelSetSync(first, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, End::proc, &end), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
        std::this_thread::sleep_for(200ms);
        const auto firstAdded = Clock::now();
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, first, BASS_MIXER_NORAMPIN));
        kernelholdups::waitUntil([&] { return end.at.load() != 0; }, 2000ms, 1ms);
        ASSERT_NE(end.at.load(), 0) << "the first stream did not end";
        const Clock::time_point endedAt{Clock::duration(end.at.load())};
        std::this_thread::sleep_until(endedAt + std::chrono::milliseconds(lateMs));
        const double late = 1000.0 * std::chrono::duration<double>(Clock::now() - endedAt).count();
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, second, BASS_MIXER_NORAMPIN));
        const auto addedAt = Clock::now();
        const double added = 1000.0 * std::chrono::duration<double>(addedAt - endedAt).count();
        std::this_thread::sleep_for(250ms);
        const auto closing = Clock::now();
        held.stop(bi.latency);
        ASSERT_TRUE(BASS_Free());
        for (HSTREAM h : {mix, first, second}) BASS_StreamFree(h);

        const std::vector<float> t = alsacfg::readFloats(tap);
        const Found fa = findRamp(t, int(bi.speakers), 0, aFrames), fb = findRamp(t, int(bi.speakers), 1, bFrames);
        // a device thread held up past what it mixes ahead lets the card
        // play the silence queued behind it, in the middle of a stream: only
        // a hold-up the kernel saw while the stream played explains that
        const auto brokenByTheMachine = [&](const Found &f, Clock::time_point from, Clock::time_point to) {
            if (f.exact || kernelholdups::unexplained(held.device.past, {{monotonicNs(from), monotonicNs(to)}}, 2000000, 0) > 0)
                return false;
            std::printf("the machine held up the device thread past %u ms while a stream played: it is not checked "
                        "sample for sample (%s)\n",
                        unsigned(bi.latency), f.wrong.c_str());
            return true;
        };
        if (!brokenByTheMachine(fa, firstAdded, endedAt)) {
            EXPECT_TRUE(fa.exact) << fa.wrong;
        }
        if (!brokenByTheMachine(fb, endedAt, closing)) {
            EXPECT_TRUE(fb.exact) << fb.wrong;
        }
        ASSERT_GE(fa.start, 0);
        ASSERT_GE(fb.start, 0);
        // the end is mixed up to 5 ms before it is heard, a start placed a
        // period (2.7 ms) in front of the card; a device thread held up may
        // place it a period later. The end was told, and the second stream
        // mixed, by the device thread, which the machine may have held up
        // as it told the end, and until it mixed the second stream (this
        // thread's hold-ups as it added the second are in the time it took)
        const double gap = 1000.0 * double(fb.start - fa.start - aFrames) / kRate;
        const double heldMs = held.deviceMs(endedAt - 10ms, addedAt + toDuration(std::max(0.0, gap - added) + 10.0));
        EXPECT_LE(gap, added + slackMs + heldMs)
            << "silence between the two streams, in ms; " << heldMs << " ms held up by the machine";
        EXPECT_GE(gap, std::max(0.0, late - slackMs - heldMs))
            << "silence between the two streams, in ms; " << heldMs << " ms held up by the machine";
    }
}

}  // namespace
