// Mixers, syncs, slides, tempo streams and effects, pulled in decode mode as
// the program's output chains are.
#include "audio_fixtures.h"
#include "vltaudio.h"
#include "mixing_support.h"
#include "hang_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using fixtures::Format;

namespace {

using namespace mixing;

// ---- the program's chain ---------------------------------------------------------
TEST(Chain, FileThroughVirtualAndHardwareOutput) {
    // The file, the hardware chain and the step check below share this rate, so 0.1 s at the out
    // stream is 4410 frames of two float channels, 4410 × 8 = 35280 bytes.
    const int rate = 44100;
    // Two seconds, 88200 frames, is more than the 15 pulls of 0.1 s (66150 frames) take, so the
    // file still sounds through every block compared below.
    const long frames = rate * 2;
    auto sig = fixtures::signal(frames, 2, rate);
    HSTREAM file = openFile(fixtures::write("chain", Format::WavFloat, sig, 2, rate));

    // virtual output at 96 kHz: mixer -> leveled -> out -> split
    HSTREAM vm = BASS_Mixer_StreamCreate(96000, 2, kChain), vl = BASS_Mixer_StreamCreate(96000, 2, kChain),
            vo = BASS_Mixer_StreamCreate(96000, 2, kChain);
    // The chain is built from the far end: vm feeds vl and vl feeds vo. Pulling vo therefore pulls
    // all three, and a mute on vm reaches everything behind it.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(vl, vm, kChainJoin));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(vo, vl, kChainJoin));
    // hardware output at 44.1 kHz, pulled in decode mode
    HSTREAM hm = BASS_Mixer_StreamCreate(rate, 2, kChain), hl = BASS_Mixer_StreamCreate(rate, 2, kChain),
            ho = BASS_Mixer_StreamCreate(rate, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(hl, hm, kChainJoin));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(ho, hl, kChainJoin));
    // The split is taken from vo only after vo's chain exists. Joined into hm, it makes a pull on
    // ho drag the whole 96 kHz chain and resample it to 44.1 kHz.
    HSTREAM split = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
    ASSERT_NE(split, 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(hm, split, kChainJoin));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(split), hm);

    // The volume is set on the file before it joins the mixer. The next two checks then show that
    // adding the same source a second time is refused with BASS_ERROR_ALREADY rather than mixing
    // it twice.
    ASSERT_TRUE(BASS_ChannelSetAttribute(file, BASS_ATTRIB_VOL, 1.0f));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(vm, file, kPlayerJoin));
    EXPECT_FALSE(BASS_Mixer_StreamAddChannel(vm, file, kPlayerJoin));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    // The step is taken from ho, so it follows ho's own rate and channel count. The assert pins it
    // to 4410 × 8 bytes before any buffer size is built from it.
    const QWORD step = BASS_ChannelSeconds2Bytes(ho, 0.1);
    ASSERT_EQ(step, QWORD(4410 * 8));
    std::vector<float> out;
    for (int i = 0; i < 15; ++i) {
        // Four bytes per float sample, so step / 4 floats hold exactly one block.
        std::vector<float> buf(step / 4);
        ASSERT_EQ(BASS_ChannelGetData(ho, buf.data(), DWORD(step)), DWORD(step));
        out.insert(out.end(), buf.begin(), buf.end());
        // After six blocks, 0.6 s in. By then the level of hl, a source of ho, has settled.
        if (i == 5) {
            // the level of the leveled stream as a source of the out stream
            DWORD lv = BASS_Mixer_ChannelGetLevel(hl);
            EXPECT_NE(lv, DWORD(-1));
            // The low 16 bits carry the left channel's peak on a 32768 full scale, as the
            // known-peak test below shows. Here it must sit at 0.8 of full scale, 26214, within 2
            // %.
            EXPECT_NEAR(double(lv & 0xffff), 0.8 * 32768, 0.8 * 32768 * 0.02);
        }
    }
    // after the ramp-in of the first block the output is the source
    float worst = 0;
    // The loop starts at sample 4000, frame 2000, so it skips the ramp-in. Comparing index by
    // index with the source means the trip through 96 kHz and back may neither shift the signal in
    // time nor change its level by more than 2e-3.
    for (size_t i = 2000 * 2; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - sig[i]));
    EXPECT_LT(worst, 2e-3f);

    // mute on the virtual output's first mixer silences everything behind it
    ASSERT_TRUE(BASS_ChannelSetAttribute(vm, BASS_ATTRIB_VOL, 0.0f));
    // These 4410 frames are thrown away. They cover the volume ramp and the delay of the two
    // resamplers, so the next block shows only the settled mute.
    pull(ho, 4410, 2, 4410);  // the ramp and the resamplers' delay
    auto muted = pull(ho, 4410, 2, 4410);
    float loud = 0;
    for (float v : muted) loud = std::max(loud, std::fabs(v));
    EXPECT_LT(loud, 1e-6f);

    // freeing the virtual output's out stream ends its split, which leaves the hardware mixer
    ASSERT_TRUE(BASS_StreamFree(vo));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(split), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Pulling ho still succeeds with its only source gone. The hardware chain does not depend on
    // the virtual one staying alive.
    pull(ho, 1000, 2, 1000);  // the hardware chain keeps running
    // freeing a mixer leaves its sources valid and free
    ASSERT_TRUE(BASS_StreamFree(vl));
    // Unlike the split, vm survives its mixer being freed. GetMixer now fails with
    // BASS_ERROR_NOTAVAIL, a valid handle in no mixer, and the next call shows that vm can join
    // another mixer.
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(vm), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, vm, kChainJoin));
    // The split and vo were already freed above, so only the five handles still alive are freed
    // here, and each must succeed.
    for (HSTREAM h : {vm, hm, hl, ho, file}) EXPECT_TRUE(BASS_StreamFree(h));
}

// ---- volume and pan --------------------------------------------------------------------
struct Gain {
    // vol and pan are set on the source. left and right are the factors the mixer's output must
    // show on each side.
    float vol, pan;
    float left, right;  // expected factor on each side
};

TEST(Mixer, VolumeAndPanAppliedByThePullingMixer) {
    const int rate = 44100;
    auto st = ramp(8000, 2);
    auto mono = ramp(8000, 1);
    std::string stPath = fixtures::write("vp_st", Format::WavFloat, st, 2, rate);
    std::string monoPath = fixtures::write("vp_mono", Format::WavFloat, mono, 1, rate);
    // Pan only attenuates the side away from it: pan p > 0 scales left by 1 − p, pan p < 0 scales
    // right by 1 + p. Volume multiplies both sides, and 1.5 passes unclipped. Worked row: vol 0.8,
    // pan −0.25 gives left 0.8 and right 0.8 × 0.75 = 0.6.
    const Gain table[] = {{1, 0, 1, 1}, {0.5f, 0, 0.5f, 0.5f}, {1, -1, 1, 0}, {1, 1, 0, 1},
                          {1, 0.5f, 0.5f, 1}, {0.8f, -0.25f, 0.8f, 0.6f}, {1.5f, 0, 1.5f, 1.5f}, {0, 0, 0, 0}};
    for (const Gain &g : table) {
        for (bool isMono : {false, true}) {
            SCOPED_TRACE(testing::Message() << g.vol << "/" << g.pan << (isMono ? " mono" : " stereo"));
            HSTREAM m = BASS_Mixer_StreamCreate(rate, 2, kChain);
            HSTREAM f = openFile(isMono ? monoPath : stPath);
            // The attributes go on the file, not the mixer, and their return values are not
            // checked. The exact outputs below are what prove they took effect.
            BASS_ChannelSetAttribute(f, BASS_ATTRIB_VOL, g.vol);
            BASS_ChannelSetAttribute(f, BASS_ATTRIB_PAN, g.pan);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
            // 4000 frames in 512-frame blocks, so the gain has to hold across block boundaries,
            // including a last block that is only partly full.
            auto out = pull(m, 4000, 2, 512);
            for (long i = 0; i < 4000; ++i) {
                // A mono source is expected on both sides unchanged before gain, so its one sample
                // is the reference for left and right alike.
                float l = isMono ? mono[size_t(i)] : st[size_t(i) * 2], r = isMono ? mono[size_t(i)] : st[size_t(i) * 2 + 1];
                ASSERT_NEAR(out[size_t(i) * 2], l * g.left, 1e-6) << i;
                ASSERT_NEAR(out[size_t(i) * 2 + 1], r * g.right, 1e-6) << i;
                // Volume 0 must give exact zeros, not merely values within the 1e-6 tolerance.
                if (g.vol == 0) {
                    ASSERT_TRUE(out[size_t(i) * 2] == 0.0f && out[size_t(i) * 2 + 1] == 0.0f);
                }
            }
            BASS_StreamFree(m);
            BASS_StreamFree(f);
        }
    }
}

TEST(Mixer, LevelWordOfAKnownPeak) {
    const int rate = 48000;
    // Left is 0.1 with a 0.5 spike every 100th frame. Right is 0 with a −0.25 spike at the same
    // frames. Every 0.1 s block therefore holds 48 spikes.
    std::vector<float> v(size_t(rate) * 2, 0.0f);
    for (long i = 0; i < rate; ++i) {
        v[size_t(i) * 2] = (i % 100 == 0) ? 0.5f : 0.1f;
        v[size_t(i) * 2 + 1] = (i % 100 == 0) ? -0.25f : 0.0f;
    }
    HSTREAM f = openFile(fixtures::write("lvlmix", Format::WavFloat, v, 2, rate));
    HSTREAM m = BASS_Mixer_StreamCreate(rate, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    pull(m, 4800, 2, 480);
    // The level word holds peaks, not averages: left 0.5 × 32768 = 16384 in the low word, right
    // |−0.25| × 32768 = 8192 in the high word.
    EXPECT_EQ(BASS_Mixer_ChannelGetLevel(f), 16384u | (8192u << 16));
    // without BUFFER the level is not kept
    HSTREAM g = openFile(fixtures::write("lvlmix2", Format::WavFloat, v, 2, rate));
    // The join flags here are 0, unlike kPlayerJoin above. The level is asked for before any pull.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, g, 0));
    EXPECT_EQ(BASS_Mixer_ChannelGetLevel(g), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    for (HSTREAM h : {m, f, g}) BASS_StreamFree(h);
}

TEST(Mixer, PauseKeepsThePositionStopAndSeekRestart) {
    const int rate = 44100;
    auto v = ramp(20000, 2);
    HSTREAM f = openFile(fixtures::write("pause", Format::WavFloat, v, 2, rate));
    HSTREAM m = BASS_Mixer_StreamCreate(rate, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    // 3000 frames in three pulls of 1000.
    pull(m, 3000, 2, 1000);
    ASSERT_TRUE(BASS_ChannelPause(f));
    ASSERT_TRUE(BASS_Mixer_ChannelRemove(f));
    // Pausing and removing after 3000 delivered frames leaves the position at exactly 3000 × 8
    // bytes. The mixer read nothing from the file beyond what it put out.
    EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 3000u * 8);
    auto silent = pull(m, 100, 2, 100);
    // With its only source removed, the mixer still delivers frames, and they are silence.
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    auto resumed = pull(m, 10, 2, 10);
    // Joining again resumes at the frame after the last delivered one, with no ramp-in on the
    // first sample.
    EXPECT_EQ(resumed[0], v[3000 * 2]);

    // A stop followed by a seek while outside the mixer. Joining again must start exactly at frame
    // 500.
    ASSERT_TRUE(BASS_ChannelStop(f));
    ASSERT_TRUE(BASS_Mixer_ChannelRemove(f));
    ASSERT_TRUE(BASS_ChannelSetPosition(f, 500 * 8, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    auto restarted = pull(m, 10, 2, 10);
    EXPECT_EQ(restarted[0], v[500 * 2]);
    // a seek while the mixer holds the stream lands at the next block
    ASSERT_TRUE(BASS_ChannelSetPosition(f, 9000 * 8, BASS_POS_BYTE));
    // The position reads back the seek target at once, before the mixer has pulled anything from
    // the new place.
    EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 9000u * 8);
    auto seeked = pull(m, 10, 2, 10);
    EXPECT_EQ(seeked[0], v[9000 * 2]);
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

// ---- syncs ----------------------------------------------------------------------------------
struct SyncProbe {
    // The handle the sync's action acts on. It can differ from the synced channel, for instance a
    // tempo stream wrapping it.
    HSTREAM chan = 0;
    // In bytes, 8 per stereo float frame.
    QWORD loopTo = 0;
    enum { Loop, Pause, Remove, Nothing } action = Nothing;
    // Atomic so that the test thread can read the count whichever thread ran the callback.
    std::atomic<int> fired{0};
    QWORD posAtFire = 0;
};

// The position is read from the channel the sync fired on, which is always the synced file. The
// action then goes to p->chan, so with a wrapper the seek, pause or removal acts on the wrapper.
void CALLBACK endProc(HSYNC, DWORD channel, DWORD, void *user) {
    auto *p = static_cast<SyncProbe *>(user);
    p->posAtFire = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
    ++p->fired;
    switch (p->action) {
        case SyncProbe::Loop: BASS_ChannelSetPosition(p->chan, p->loopTo, BASS_POS_BYTE); break;
        case SyncProbe::Pause: BASS_ChannelPause(p->chan); break;
        case SyncProbe::Remove: BASS_Mixer_ChannelRemove(p->chan); break;
        case SyncProbe::Nothing: break;
    }
}

// The parameter is the pull block in frames, from 1 to 4410, so the end point falls at every
// offset within a block.
class SyncBlocks : public ::testing::TestWithParam<long> {};

TEST_P(SyncBlocks, MixtimePositionExactToTheFrame) {
    const long block = GetParam();
    const int rate = 44100;
    const long frames = 12000;
    auto v = ramp(frames, 2);
    std::string path = fixtures::write("sync", Format::WavFloat, v, 2, rate);
    const long start = 1234;
    // 5000 lies mid-file. frames is the file's length, where the sync position and the natural end
    // meet.
    for (long endPoint : {5000L, frames}) {
        for (auto action : {SyncProbe::Loop, SyncProbe::Pause, SyncProbe::Remove}) {
            SCOPED_TRACE(testing::Message() << "end " << endPoint << " action " << int(action));
            HSTREAM f = openFile(path);
            HSTREAM m = BASS_Mixer_StreamCreate(rate, 2, kChain);
            SyncProbe probe;
            probe.chan = f;
            // 1234 × 8 = 9872 bytes.
            probe.loopTo = QWORD(start) * 8;
            probe.action = action;
            ASSERT_NE(BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(endPoint) * 8, endProc, &probe), 0u);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
            // Pulled 3000 frames past the end point, so what follows it is checked too.
            const long total = endPoint + 3000;
            auto out = pull(m, total, 2, block);
            ASSERT_GE(probe.fired.load(), 1);
            // The position at firing equals the end point exactly, whatever the block size. A
            // mixtime sync must split the block there, not fire at its edge.
            EXPECT_EQ(probe.posAtFire, QWORD(endPoint) * 8);
            EXPECT_EQ(out[size_t(endPoint - 1) * 2], v[size_t(endPoint - 1) * 2]);
            if (action == SyncProbe::Loop) {
                // the sample after the end point is the sample at the start point
                for (long k = 0; k < 100; ++k) ASSERT_EQ(out[size_t(endPoint + k) * 2], v[size_t(start + k) * 2]) << k;
                EXPECT_EQ(probe.fired.load(), 1);
            } else {
                // A pause or removal at the end point, like the file's own end, leaves only zeros,
                // checked on the left channel.
                for (long k = endPoint; k < total; ++k) ASSERT_EQ(out[size_t(k) * 2], 0.0f) << "past the end point: " << k;
            }
            BASS_StreamFree(m);
            BASS_StreamFree(f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, SyncBlocks, ::testing::Values(1L, 7L, 64L, 441L, 1000L, 1024L, 4410L));

// A global, because countMixEnd gets a null user pointer.
std::atomic<int> mixEnds{0};
void CALLBACK countMixEnd(HSYNC, DWORD, DWORD, void *) { ++mixEnds; }

// A seek that lands exactly on a sync's position, or on the length, makes
// that sync, and there the end, due at the next pull: each fires once, at
// that position, before anything of the new place is delivered, whether
// the stream is pulled itself, by a mixer or through a tempo stream. A loop
// whose start is its end fires once and the step goes on.
TEST(Sync, ASeekOntoASyncPositionOrTheLengthFiresIt) {
    const int rate = 44100;
    const long frames = 12000, at = 5000;
    const std::string path = fixtures::write("syncland", Format::WavFloat, ramp(frames, 2), 2, rate);
    enum class Path { Direct, Mixer, Tempo };
    const struct {
        const char *name;
        Path path;
    } paths[] = {{"pulled itself", Path::Direct}, {"in a mixer", Path::Mixer}, {"through a tempo stream", Path::Tempo}};
    const struct {
        const char *name;
        long target;
        bool loop;
    } targets[] = {{"a sync's position", at, false}, {"the length", frames, false}, {"a loop onto itself", at, true}};
    for (const auto &p : paths) {
        for (const auto &t : targets) {
            SCOPED_TRACE(testing::Message() << p.name << ", " << t.name);
            HSTREAM f = openFile(path);
            // pulled is what GetData reads. seeked is what SetPosition moves. extra is the wrapper
            // created for this path, freed at the end. In the tempo path all three are the tempo
            // stream, while the syncs stay on the file.
            HSTREAM pulled = f, seeked = f, extra = 0;
            if (p.path == Path::Mixer) {
                extra = pulled = BASS_Mixer_StreamCreate(rate, 2, kChain);
                ASSERT_TRUE(BASS_Mixer_StreamAddChannel(pulled, f, kPlayerJoin));
            } else if (p.path == Path::Tempo) {
                extra = pulled = seeked = BASS_FX_TempoCreate(f, 0x200100);
                ASSERT_NE(pulled, 0u);
            }
            SyncProbe probe;
            probe.chan = seeked;
            // loopTo equals the target, so in the loop row the callback seeks onto the very
            // position whose sync fired.
            probe.loopTo = QWORD(t.target) * 8;
            probe.action = t.loop ? SyncProbe::Loop : SyncProbe::Nothing;
            ASSERT_NE(BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(t.target) * 8, endProc, &probe), 0u);
            mixEnds = 0;
            // Reset before each case so the count below covers only this file.
            ASSERT_NE(BASS_ChannelSetSync(f, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, countMixEnd, nullptr), 0u);
            // 1000 frames, far before position 5000, so no sync may fire yet.
            pull(pulled, 1000, 2, 250);
            ASSERT_EQ(probe.fired.load(), 0);
            ASSERT_TRUE(BASS_ChannelSetPosition(seeked, QWORD(t.target) * 8, BASS_POS_BYTE));
            // (a stream pulled itself at its length delivers nothing more)
            std::vector<float> after(3000 * 2, 0.0f);
            // Six pulls of 500 frames, 4000 bytes each.
            for (long k = 0; k < 3000; k += 500)
                BASS_ChannelGetData(pulled, after.data() + size_t(k) * 2, 500 * 8);
            EXPECT_EQ(probe.fired.load(), 1);
            EXPECT_EQ(probe.posAtFire, QWORD(t.target) * 8);
            // The END sync must fire only when the seek landed on the length. Landing on 5000
            // reaches no end within these 3000 frames.
            EXPECT_EQ(mixEnds.load(), t.target == frames ? 1 : 0);
            // what follows the landing is the file from there on
            if (t.target < frames) {
                // Checks the first delivered sample, the left channel of the landing frame.
                EXPECT_EQ(after[0], ramp(frames, 2)[size_t(t.target) * 2]);
            }
            BASS_StreamFree(extra);
            BASS_StreamFree(f);
        }
    }
}

TEST(Sync, StopAtTheEndPointThroughAResamplingMixer) {
    const int rate = 44100;
    auto v = fixtures::signal(20000, 2, rate);
    HSTREAM f = openFile(fixtures::write("syncrs", Format::WavFloat, v, 2, rate));
    // 96 kHz, so the file is resampled and the end point falls between output frames.
    HSTREAM m = BASS_Mixer_StreamCreate(96000, 2, kChain);
    SyncProbe probe;
    probe.chan = f;
    probe.action = SyncProbe::Pause;
    const long endPoint = 10000;
    BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(endPoint) * 8, endProc, &probe);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    // ceil(10000 × 96000 / 44100) = ceil(21768.7) = 21769, the output frame matching the source's
    // end point.
    const long outEnd = long(std::ceil(endPoint * 96000.0 / rate));
    auto out = pull(m, outEnd + 20000, 2, 960);
    EXPECT_EQ(probe.posAtFire, QWORD(endPoint) * 8);
    // the stream sounds up to its end point and nothing after the filter's ringing
    float before = 0, after = 0;
    // The window ends 20 frames before outEnd, clear of the resampler's fade at the cut, and must
    // still sound. The silence check starts 100 frames after outEnd, leaving room for the filter's
    // ringing.
    for (long k = outEnd - 200; k < outEnd - 20; ++k) before = std::max(before, std::fabs(out[size_t(k) * 2]));
    for (long k = outEnd + 100; k < outEnd + 20000; ++k) after = std::max(after, std::fabs(out[size_t(k) * 2]));
    EXPECT_GT(before, 0.05f);
    EXPECT_LT(after, 1e-3f);
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

std::atomic<int> endCount{0};
void CALLBACK countEnd(HSYNC, DWORD, DWORD, void *) { ++endCount; }

TEST(Sync, EndFiresOutsideTheMixingStep) {
    auto v = ramp(3000, 1);
    HSTREAM f = openFile(fixtures::write("syncend", Format::WavFloat, v, 1, 22050));
    endCount = 0;
    ASSERT_NE(BASS_ChannelSetSync(f, BASS_SYNC_END, 0, countEnd, nullptr), 0u);
    std::vector<float> buf(4000);
    // A mono 22050 Hz file of 3000 frames. Asking for 4000 floats returns 12000 bytes, the whole
    // file and no more.
    EXPECT_EQ(BASS_ChannelGetData(f, buf.data(), 4000 * 4), 3000u * 4);
    // The sync has no mixtime flag, so the callback may arrive after GetData returns. The wait
    // polls for it within the hang limit.
    EXPECT_TRUE(hang::waitUntil([] { return endCount.load() > 0; }));
    // Exactly once, even though the read crossed the end.
    EXPECT_EQ(endCount.load(), 1);
    BASS_StreamFree(f);
}

// ---- slides ---------------------------------------------------------------------------------
// A slide runs on the wall clock, so what it gives is judged against the
// clock read around the calls: the value at a reading lies between what the
// earliest and the latest moments the slide can have begun and been read
// at give, however late this thread ran.
TEST(Slide, RunsInWallClockTimeWithoutAnyPull) {
    using Clock = std::chrono::steady_clock;
    // Converts a clock duration to milliseconds as a double.
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto v = ramp(1000, 2);
    HSTREAM f = openFile(fixtures::write("slide", Format::WavFloat, v, 2, 44100));
    ASSERT_TRUE(BASS_ChannelSetAttribute(f, BASS_ATTRIB_VOL, 0.0f));
    // began0 and began1 bracket the slide's start. The slide began no earlier than began0 and no
    // later than began1.
    const auto began0 = Clock::now();
    ASSERT_TRUE(BASS_ChannelSlideAttribute(f, BASS_ATTRIB_VOL, 1.0f, 2000));
    const auto began1 = Clock::now();
    EXPECT_TRUE(BASS_ChannelIsSliding(f, BASS_ATTRIB_VOL));
    EXPECT_FALSE(BASS_ChannelIsSliding(f, BASS_ATTRIB_PAN));
    std::this_thread::sleep_until(began1 + std::chrono::milliseconds(1000));
    const auto read0 = Clock::now();
    float mid = 0;
    BASS_ChannelGetAttribute(f, BASS_ATTRIB_VOL, &mid);
    const auto read1 = Clock::now();
    // earliest uses the least time that surely passed, read0 − began1. latest uses the most that
    // could have passed, read1 − began0. Both are fractions of the 2000 ms slide, capped at 1.
    // Worked example: 1000 and 1003 ms give mid within [0.5, 0.5015], with 1e-3 of slack each way.
    const double earliest = std::min(1.0, ms(read0 - began1) / 2000), latest = std::min(1.0, ms(read1 - began0) / 2000);
    EXPECT_GE(mid, earliest - 1e-3) << "read " << ms(read0 - began1) << " to " << ms(read1 - began0) << " ms into the slide";
    EXPECT_LE(mid, latest + 1e-3) << "read " << ms(read0 - began1) << " to " << ms(read1 - began0) << " ms into the slide";
    // 10 ms past the slide's 2000 ms, measured from began1, the latest moment the slide could have
    // begun.
    std::this_thread::sleep_until(began1 + std::chrono::milliseconds(2010));
    float end = 0;
    BASS_ChannelGetAttribute(f, BASS_ATTRIB_VOL, &end);
    EXPECT_EQ(end, 1.0f);
    EXPECT_FALSE(BASS_ChannelIsSliding(f, BASS_ATTRIB_VOL));
    // a set cancels a running slide
    ASSERT_TRUE(BASS_ChannelSlideAttribute(f, BASS_ATTRIB_VOL, 0.0f, 5000));
    // The set replaces the 5000 ms slide's target at once.
    ASSERT_TRUE(BASS_ChannelSetAttribute(f, BASS_ATTRIB_VOL, 0.3f));
    EXPECT_FALSE(BASS_ChannelIsSliding(f, BASS_ATTRIB_VOL));
    // The 20 ms wait would let a slide that kept running move the value off 0.3.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    BASS_ChannelGetAttribute(f, BASS_ATTRIB_VOL, &end);
    EXPECT_EQ(end, 0.3f);
    BASS_StreamFree(f);
}

// A FREQ slide on a mixer source changes its pitch smoothly: the largest
// step between two output samples of a sine stays near the sine's own, so no
// click, gap or restart of the resampler is heard, and the pitch really moves.
struct FreqSlideCase {
    int fileRate, mixRate;
    float to;
    const char *name;
};
// Makes gtest print the case by its name instead of its bytes.
void PrintTo(const FreqSlideCase &c, std::ostream *os) { *os << c.name; }
class FreqSlide : public ::testing::TestWithParam<FreqSlideCase> {};

TEST_P(FreqSlide, PitchMovesWithoutAClick) {
    const FreqSlideCase c = GetParam();
    const double tone = 441.0;
    // Four seconds of a stereo sine, both channels equal, long enough to outlast the whole test at
    // the source's rate.
    std::vector<float> sine(size_t(c.fileRate) * 4 * 2);
    for (size_t i = 0; i < sine.size() / 2; ++i)
        sine[2 * i] = sine[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * tone * double(i) / c.fileRate));
    HSTREAM f = openFile(fixtures::write(std::string("freqslide_") + c.name, Format::WavFloat, sine, 2, c.fileRate));
    HSTREAM m = BASS_Mixer_StreamCreate(DWORD(c.mixRate), 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    const long block = 256;
    std::vector<float> buf(size_t(block) * 2);
    float last = 0;
    bool haveLast = false;
    // the largest step of one block, across the boundary with the one before
    auto pullBlock = [&](float &step, float &peak, int &crossings) {
        ASSERT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
        for (long i = 0; i < block; ++i) {
            const float x = buf[size_t(i) * 2];
            if (haveLast) {
                step = std::max(step, std::fabs(x - last));
                if ((last < 0) != (x < 0)) ++crossings;
            }
            peak = std::max(peak, std::fabs(x));
            last = x;
            haveLast = true;
        }
    };
    float own = 0, peak = 0;
    int crossings = 0;
    // 40 blocks of 256 frames before the slide. own becomes the sine's natural largest step at its
    // original pitch.
    for (int i = 0; i < 40; ++i) pullBlock(own, peak, crossings);
    // The sine's amplitude is 0.5.
    ASSERT_GT(peak, 0.45f);
    const float from = float(c.fileRate);
    using Clock = std::chrono::steady_clock;
    const auto slideFrom = Clock::now();
    // Slides the source's playback rate from fileRate to c.to over 400 ms, changing its pitch.
    ASSERT_TRUE(BASS_ChannelSlideAttribute(f, BASS_ATTRIB_FREQ, c.to, 400));
    float during = 0, slidePeak = 0, minPeak = 1;
    const auto giveUp = Clock::now() + hang::kLimit;
    // One block every 4 ms or so, while the library reports the slide running, capped by
    // hang::kLimit. minPeak records the quietest block, which would reveal a gap.
    while (BASS_ChannelIsSliding(f, BASS_ATTRIB_FREQ) && Clock::now() < giveUp) {
        float p = 0;
        pullBlock(during, p, crossings);
        slidePeak = std::max(slidePeak, p);
        minPeak = std::min(minPeak, p);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // The slide runs on the clock: it is over no sooner than its 400 ms
    // after it began, however few blocks a busy machine let this thread pull.
    const auto over = Clock::now();
    EXPECT_FALSE(BASS_ChannelIsSliding(f, BASS_ATTRIB_FREQ));
    const double lasted = std::chrono::duration<double, std::milli>(over - slideFrom).count();
    EXPECT_GE(lasted, 400.0) << "ms: the slide was over early";
    // after the slide: the new pitch, still without a click
    float after = 0, afterPeak = 0;
    // Crossings from the slide are discarded. Only the 40 blocks at the final pitch are counted.
    crossings = 0;
    for (int i = 0; i < 40; ++i) pullBlock(after, afterPeak, crossings);
    // A higher pitch makes larger steps, so the click limit scales with the rise. For ResampledUp,
    // 55125 / 44100 = 1.25, allowing own × 1.25 × 1.3. Falling slides keep a factor of 1.
    const double speed = std::max(1.0, double(c.to) / from);
    EXPECT_LT(during, own * speed * 1.3) << "a click during the slide";
    EXPECT_LT(after, own * speed * 1.3) << "a click after the slide";
    EXPECT_GT(minPeak, 0.4f) << "a gap during the slide";
    EXPECT_GT(afterPeak, 0.45f);
    // Two crossings per cycle of the new pitch over the 10240 frames pulled. ResampledDown: 441 ×
    // 0.75 = 330.75 Hz over 10240 / 48000 = 0.2133 s gives about 141 crossings, allowed 5 % plus
    // 2.
    const double expected = 2 * tone * (double(c.to) / from) * (40.0 * block / c.mixRate);
    EXPECT_NEAR(double(crossings), expected, expected * 0.05 + 2);
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

// The names become test names through the generator below, so each must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Sources, FreqSlide,
                         ::testing::Values(FreqSlideCase{44100, 48000, 33075.0f, "ResampledDown"},
                                           FreqSlideCase{44100, 48000, 55125.0f, "ResampledUp"},
                                           FreqSlideCase{44100, 96000, 30000.0f, "IntoTheVirtualOutput"},
                                           FreqSlideCase{48000, 48000, 40000.0f, "AtTheMixersRate"}),
                         [](const ::testing::TestParamInfo<FreqSlideCase> &i) { return std::string(i.param.name); });

// A FREQ set while the source plays: half the rate gives every input frame
// on every second output frame, exactly, to the end of the file; the
// source ends there, and cued again it plays the same from its first frame.
TEST(FreqChange, HalfRateToTheEndAndAgain) {
    const long frames = 10000;
    auto v = ramp(frames, 2);
    HSTREAM f = openFile(fixtures::write("freqhalf", Format::WavFloat, v, 2, 44100));
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    // 1000 frames at the native rate, the last of them bit-exact.
    auto head = pull(m, 1000, 2, 250);
    EXPECT_EQ(head[999 * 2], v[999 * 2]);
    ASSERT_TRUE(BASS_ChannelSetAttribute(f, BASS_ATTRIB_FREQ, 22050.0f));
    // Each of the 9000 remaining input frames takes two output frames at half rate: 18000.
    const long rest = 2 * (frames - 1000);
    auto out = pull(m, rest + 2000, 2, 441);
    long mismatches = 0;
    for (long j = 0; j < frames - 1000; ++j)
        for (int c = 0; c < 2; ++c) mismatches += out[size_t(2 * j) * 2 + c] != v[size_t(1000 + j) * 2 + c];
    EXPECT_EQ(mismatches, 0);
    float tail = 0;
    // Everything from output frame 18000 on must be exact zero.
    for (size_t i = size_t(rest) * 2; i < out.size(); ++i) tail = std::max(tail, std::fabs(out[i]));
    EXPECT_EQ(tail, 0.0f) << "nothing after the last frame";
    EXPECT_EQ(BASS_ChannelIsActive(f), DWORD(BASS_ACTIVE_STOPPED));
    // A seek on a stopped source cues it again inside the same mixer. It still plays at half rate,
    // so again frame 2j must be input frame j.
    ASSERT_TRUE(BASS_ChannelSetPosition(f, 0, BASS_POS_BYTE));
    auto again = pull(m, 2000, 2, 500);
    for (long j = 0; j < 1000; ++j) mismatches += again[size_t(2 * j) * 2] != v[size_t(j) * 2];
    EXPECT_EQ(mismatches, 0) << "a restart starts afresh at the first frame";
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

// Back at its own rate after a FREQ change, a source settles onto whole
// frames and plays bit for bit again, with nothing read ahead of what it gave.
TEST(FreqChange, BackAtItsRatePlaysExactFramesAgain) {
    auto v = ramp(20000, 2);
    HSTREAM f = openFile(fixtures::write("freqback", Format::WavFloat, v, 2, 44100));
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));
    pull(m, 1000, 2, 500);
    ASSERT_TRUE(BASS_ChannelSetAttribute(f, BASS_ATTRIB_FREQ, 40000.0f));
    // 3001 frames at 40000 Hz leave the source at a fractional input position when the rate is set
    // back.
    pull(m, 3001, 2, 500);
    ASSERT_TRUE(BASS_ChannelSetAttribute(f, BASS_ATTRIB_FREQ, 44100.0f));
    auto out = pull(m, 4000, 2, 500);
    // Frame 3000 of this pull is the reference frame where playback has settled.
    const size_t k0 = 3000;
    // Looks up that frame's left sample in the input. Finding it there shows no interpolation is
    // under way.
    auto at = std::find(v.begin(), v.end(), out[k0 * 2]);
    ASSERT_NE(at, v.end()) << "not an input frame: still interpolating";
    const size_t j0 = size_t(at - v.begin()) / 2;
    long mismatches = 0;
    for (size_t k = k0; k < 4000; ++k)
        for (int c = 0; c < 2; ++c) mismatches += out[k * 2 + c] != v[(j0 + k - k0) * 2 + c];
    EXPECT_EQ(mismatches, 0);
    // Frames 3000 to 3999 of this pull are input j0 to j0 + 999. A position of (j0 + 1000) × 8
    // bytes means the source gave exactly those frames and read nothing ahead.
    EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), QWORD(j0 + 1000) * 8);
    // a slide is not checked as a set is: one past either end of the range
    // plays at that end, and the output stays sound
    for (float to : {-500.0f, 5e6f}) {
        // A 1 ms slide to a value below zero or far above the range. The 5 ms sleep makes sure it
        // has finished before pulling.
        ASSERT_TRUE(BASS_ChannelSlideAttribute(f, BASS_ATTRIB_FREQ, to, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto edge = pull(m, 3000, 2, 1000);
        // Every sample must be finite and under 2 in magnitude.
        for (float x : edge) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 2.0f);
    }
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

// ---- tempo --------------------------------------------------------------------------------
TEST(Tempo, RatioDurationAndSourcePositions) {
    const int rate = 44100;
    const long frames = rate * 2;
    auto v = fixtures::signal(frames, 2, rate);
    std::string path = fixtures::write("tempo", Format::WavFloat, v, 2, rate);
    // Ratios 0.5, 1, 2 and 2.5, by the formula below.
    for (float tempo : {-50.0f, 0.0f, 100.0f, 150.0f}) {
        SCOPED_TRACE(tempo);
        HSTREAM f = openFile(path, 0x200100);
        HSTREAM t = BASS_FX_TempoCreate(f, 0x200100);  // the source is not freed with it
        ASSERT_NE(t, 0u);
        ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo));
        const double ratio = 1.0 + tempo / 100.0;
        EXPECT_FLOAT_EQ(BASS_FX_TempoGetRateRatio(t), float(ratio));
        // The tempo stream reports its length in the source's bytes, unchanged by tempo.
        EXPECT_EQ(BASS_ChannelGetLength(t, BASS_POS_BYTE), QWORD(frames) * 8);
        std::vector<float> buf(4410 * 2);
        long out = 0;
        double energy = 0;
        for (;;) {
            DWORD n = BASS_ChannelGetData(t, buf.data(), DWORD(buf.size() * 4));
            if (n == DWORD(-1) || n == 0) break;
            out += long(n / 8);
            for (size_t i = 0; i < n / 4; ++i) energy += double(buf[i]) * buf[i];
            // After 17640 output frames the position, counted in source bytes, must be about 17640
            // × ratio frames. At ratio 2 that is 35280 frames.
            if (out == 4410 * 4) {
                // the position is in the source's bytes
                QWORD pos = BASS_ChannelGetPosition(t, BASS_POS_BYTE);
                EXPECT_NEAR(double(pos) / 8, 4410 * 4 * ratio, 1.0);
            }
        }
        // At ratio 2.5, 88200 / 2.5 = 35280 output frames, within one frame.
        EXPECT_NEAR(double(out), frames / ratio, 1.0) << "output duration";
        EXPECT_GT(energy / out, 0.05) << "the stretched output is no silence";
        // At the end the position reaches the source's full length.
        EXPECT_EQ(BASS_ChannelGetPosition(t, BASS_POS_BYTE), QWORD(frames) * 8);
        EXPECT_EQ(BASS_ChannelIsActive(t), DWORD(BASS_ACTIVE_STOPPED));
        if (tempo == 0.0f) {
            // Seek to source frame 100. At tempo 0 the next sample read must be v[200], that
            // frame's left sample.
            ASSERT_TRUE(BASS_ChannelSetPosition(t, 100 * 8, BASS_POS_BYTE));
            float s[2];
            BASS_ChannelGetData(t, s, 8);
            EXPECT_EQ(s[0], v[200]) << "unchanged speed passes the source through";
        }
        // no free-source flag: the source stays
        BASS_StreamFree(t);
        // The source keeps its length after the wrapper is freed.
        EXPECT_EQ(BASS_ChannelGetLength(f, BASS_POS_BYTE), QWORD(frames) * 8);
        // A plain stream refuses TEMPO with BASS_ERROR_ILLTYPE and reports a rate ratio of 0.
        EXPECT_FALSE(BASS_ChannelSetAttribute(f, BASS_ATTRIB_TEMPO, 10.0f));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
        EXPECT_EQ(BASS_FX_TempoGetRateRatio(f), 0.0f);
        BASS_StreamFree(f);
    }
}

TEST(Tempo, SyncsAndEffectsSetBeforeTheWrapKeepWorking) {
    const int rate = 44100;
    const long frames = 30000;
    auto v = fixtures::signal(frames, 2, rate);
    std::string path = fixtures::write("tempo_sync", Format::WavFloat, v, 2, rate);
    // Ratios 1.25 and 0.8, one faster and one slower.
    for (float tempo : {25.0f, -20.0f})
    for (auto action : {SyncProbe::Loop, SyncProbe::Pause}) {
        for (long endPoint : {20000L, frames}) {
            SCOPED_TRACE(testing::Message() << "tempo " << tempo << ", action " << int(action) << ", end " << endPoint);
            HSTREAM f = openFile(path);
            SyncProbe probe;
            probe.action = action;
            probe.loopTo = 1000 * 8;
            // The sync and the gain effect both go on the file before the tempo stream wraps it.
            // Both must still act once the file is pulled through the wrapper.
            HSYNC s = BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(endPoint) * 8, endProc, &probe);
            ASSERT_NE(s, 0u);
            HFX fx = BASS_ChannelSetFX(f, BASS_FX_BFX_VOLUME, 0);
            // Channel 0 at volume 0.5 halves the file's samples. The check below that the peak
            // stays under 0.45 is what shows it still acts.
            BASS_BFX_VOLUME half{0, 0.5f};
            ASSERT_TRUE(BASS_FXSetParameters(fx, &half));
            HSTREAM t = BASS_FX_TempoCreate(f, 0x210100);
            // The actions go to the tempo stream, while the sync's position is read on the file in
            // source bytes.
            probe.chan = t;
            ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo));
            HSTREAM m = BASS_Mixer_StreamCreate(rate, 2, kChain);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, t, kPlayerJoin));
            // Output frame of the end point. At tempo 25 the end point 20000 falls at 20000 / 1.25
            // = 16000. At −20 it falls at 20000 / 0.8 = 25000.
            const long outEnd = long(std::ceil(endPoint / (1.0 + tempo / 100.0)));
            auto out = pull(m, outEnd + 4000, 2, 441);
            ASSERT_EQ(probe.fired.load(), 1);
            EXPECT_EQ(probe.posAtFire, QWORD(endPoint) * 8);
            float peak = 0;
            // A 3900-frame window ending 100 frames before outEnd, where the stretched source must
            // still sound at half gain.
            for (long k = outEnd - 4000; k < outEnd - 100; ++k) peak = std::max(peak, std::fabs(out[size_t(k) * 2]));
            EXPECT_GT(peak, 0.2f) << "sound up to the end point, no tail lost";
            EXPECT_LT(peak, 0.45f) << "the gain effect on the source still acts";
            float after = 0;
            // Starts one frame after outEnd, so only what the loop or pause leaves behind is
            // measured.
            for (long k = outEnd + 1; k < outEnd + 4000; ++k) after = std::max(after, std::fabs(out[size_t(k) * 2]));
            if (action == SyncProbe::Loop) {
                EXPECT_GT(after, 0.2f) << "the loop continues";
                // nor a silent gap where it goes round: no more than the
                // signal's own quiet frames at a zero crossing and the
                // stretcher's crossfade, under a millisecond and a half
                long run = 0, longest = 0;
                // Counts the longest run of near-silent left samples within 3000 frames on either
                // side of outEnd.
                for (long k = outEnd - 3000; k < outEnd + 3000; ++k) {
                    run = std::fabs(out[size_t(k) * 2]) < 1e-3f ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
                EXPECT_LT(longest, 64) << "a gap where the loop goes round";
            } else
                EXPECT_EQ(after, 0.0f) << "nothing past the end point";
            BASS_StreamFree(m);
            BASS_StreamFree(t);
            BASS_StreamFree(f);
        }
    }
}

// ---- effects ------------------------------------------------------------------------------------
TEST(Effects, VolumeParameters) {
    auto v = ramp(2000, 2);
    HSTREAM f = openFile(fixtures::write("fx", Format::WavFloat, v, 2, 44100));
    HFX fx = BASS_ChannelSetFX(f, BASS_FX_BFX_VOLUME, 0);
    ASSERT_NE(fx, 0u);
    BASS_BFX_VOLUME p{0, 0.25f};
    ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
    // Filled with 7s so that the get must overwrite both fields.
    BASS_BFX_VOLUME back{7, 7};
    ASSERT_TRUE(BASS_FXGetParameters(fx, &back));
    EXPECT_EQ(back.lChannel, 0);
    EXPECT_EQ(back.fVolume, 0.25f);
    float s[4];
    // Four floats are two stereo frames. s[0] is frame 0 left, s[3] is frame 1 right, both scaled
    // by 0.25.
    BASS_ChannelGetData(f, s, sizeof s);
    EXPECT_EQ(s[0], v[0] * 0.25f);
    EXPECT_EQ(s[3], v[3] * 0.25f);
    ASSERT_TRUE(BASS_ChannelRemoveFX(f, fx));
    // After removal the next read starts at frame 2, so s[0] must be v[4] unscaled.
    BASS_ChannelGetData(f, s, sizeof s);
    EXPECT_EQ(s[0], v[4]);
    // The removed effect's handle is invalid and refuses parameters.
    EXPECT_FALSE(BASS_FXSetParameters(fx, &p));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(f);
}

// ---- concurrency --------------------------------------------------------------------------------
TEST(Concurrency, ChangesWhileAThreadMixes) {
    auto v = fixtures::signal(44100, 2, 44100);
    std::string path = fixtures::write("conc", Format::WavFloat, v, 2, 44100);
    // A shorter virtual chain, vm into vo at 96 kHz, split into a hardware mixer at 48 kHz, as in
    // the chain test.
    HSTREAM vm = BASS_Mixer_StreamCreate(96000, 2, kChain), vo = BASS_Mixer_StreamCreate(96000, 2, kChain);
    BASS_Mixer_StreamAddChannel(vo, vm, kChainJoin);
    HSTREAM hm = BASS_Mixer_StreamCreate(48000, 2, kChain);
    HSTREAM split = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
    BASS_Mixer_StreamAddChannel(hm, split, kChainJoin);
    std::atomic<bool> stop{false};
    std::atomic<long> pulls{0};
    // Pulls hm in 480-frame blocks until told to stop or until a pull fails, counting each pull.
    std::thread mixing([&] {
        std::vector<float> buf(480 * 2);
        while (!stop.load()) {
            if (BASS_ChannelGetData(hm, buf.data(), DWORD(buf.size() * 4)) == DWORD(-1)) break;
            ++pulls;
        }
    });
    // On each of 200 rounds a source joins vm while the thread mixes, each round covering a
    // different set of changes. The volume starts at 0 and slides to 1 over 10 ms. The source is
    // seeked to one of 40 positions 1000 frames apart. Every third is removed again, and every
    // fifth is wrapped in a tempo stream before being freed.
    for (int i = 0; i < 200; ++i) {
        HSTREAM f = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x220100);
        ASSERT_NE(f, 0u);
        BASS_ChannelSetAttribute(f, BASS_ATTRIB_VOL, 0.0f);
        BASS_ChannelSlideAttribute(f, BASS_ATTRIB_VOL, 1.0f, 10);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(vm, f, kPlayerJoin));
        BASS_ChannelSetPosition(f, QWORD(i % 40) * 1000 * 8, BASS_POS_BYTE);
        if (i % 3 == 0) BASS_Mixer_ChannelRemove(f);
        if (i % 5 == 0) {
            HSTREAM t = BASS_FX_TempoCreate(f, 0x210100);
            if (t) BASS_StreamFree(t);
            else BASS_StreamFree(f);
        } else {
            BASS_StreamFree(f);
        }
    }
    // At least 50 pulls, within the hang limit, show that mixing kept going through all the
    // changes.
    EXPECT_TRUE(hang::waitUntil([&] { return pulls.load() >= 50; }));
    stop = true;
    mixing.join();
    // The split is not freed here, since freeing vo ends it, as the chain test shows.
    for (HSTREAM h : {vm, vo, hm}) EXPECT_TRUE(BASS_StreamFree(h));
}

}  // namespace
