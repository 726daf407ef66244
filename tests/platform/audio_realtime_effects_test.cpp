// Effects and FREQ slides on the mixing path neither allocate nor free there,
// also while another thread changes, removes and sets the effects.
#include "hang_limit.h"
#include "realtime_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace realtime;

// A FREQ slide on a player (its pitch) changes the rate the pulling mixer
// resamples it at, block by block: the mixing thread neither allocates nor
// frees while it does, whether the player was resampled before or played at
// the mixer's own rate.
TEST_F(Realtime, FreqSlideNeitherAllocatesNorFrees) {
    const auto sig = fixtures::signal(kHw * 4, 2, kHw);
    const std::string path = fixtures::write("rt_freq", Format::WavFloat, sig, 2, kHw);
    HSTREAM resampled = BASS_Mixer_StreamCreate(48000, 2, kChain), native = BASS_Mixer_StreamCreate(kHw, 2, kChain);
    HSTREAM f1 = openFile(path), f2 = openFile(path);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(resampled, f1, kPlayerJoin));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(native, f2, kPlayerJoin));
    std::vector<float> buf(size_t(kBlock) * 2);
    float peak = 0;
    auto step = [&] {
        for (HSTREAM m : {resampled, native}) {
            ASSERT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
            for (float x : buf) peak = std::max(peak, std::fabs(x));
        }
    };
    for (int i = 0; i < 40; ++i) step();
    ASSERT_FALSE(HasFatalFailure());
    long allocs = 0, frees = 0;
    int blocks = 0;
    {
        Watch w;
        // Slides of the hang limit's length are still under way after 40
        // blocks on any machine that is not hung: the rate changes block by
        // block. Short slides to the same ends then cross the rest of the range and
        // end on the mixing path.
        BASS_ChannelSlideAttribute(f1, BASS_ATTRIB_FREQ, 35000.0f, 30000);
        BASS_ChannelSlideAttribute(f2, BASS_ATTRIB_FREQ, 52000.0f, 30000);
        for (; blocks < 40; ++blocks) step();
        EXPECT_TRUE(BASS_ChannelIsSliding(f1, 0) && BASS_ChannelIsSliding(f2, 0)) << "40 blocks outlasted the hang limit";
        BASS_ChannelSlideAttribute(f1, BASS_ATTRIB_FREQ, 35000.0f, 60);
        BASS_ChannelSlideAttribute(f2, BASS_ATTRIB_FREQ, 52000.0f, 60);
        EXPECT_TRUE(hang::waitUntil(
            [&] {
                if (!BASS_ChannelIsSliding(f1, 0) && !BASS_ChannelIsSliding(f2, 0)) return true;
                step();
                return false;
            },
            std::chrono::milliseconds(4)))
            << "the slides never ended";
        for (int i = 0; i < 20; ++i) step();  // and at the new rates
        allocs = w.count();
        frees = w.frees();
    }
    EXPECT_EQ(allocs, 0) << "the mixing path allocated (the first ones are traced above)";
    EXPECT_EQ(frees, 0) << "the mixing path freed memory";
    EXPECT_GT(peak, 0.1f);
    for (HSTREAM h : {resampled, native, f1, f2}) BASS_StreamFree(h);
}

// A 96 kHz output carrying every effect (the equaliser with five bands),
// pulled in device-sized blocks while another thread keeps changing their
// parameters, and removes effects and sets them again: the mixing thread
// neither allocates nor frees (a removed effect dies on the thread that
// removed it).
TEST_F(Realtime, EffectChainAllocatesNothingWhileChangedRemovedAndSet) {
    const int rate = 96000;
    const auto sig = fixtures::signal(rate * 2, 2, rate);
    const std::string path = fixtures::write("rt_fx", Format::WavFloat, sig, 2, rate);
    HSTREAM m = BASS_Mixer_StreamCreate(rate, 2, kChain);
    HSTREAM f = openFile(path);
    Loop loop;
    setLoop(f, 0.1, 1.9, loop);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, kPlayerJoin));

    const DWORD types[] = {BASS_FX_BFX_PEAKEQ, BASS_FX_BFX_COMPRESSOR2, BASS_FX_BFX_CHORUS, BASS_FX_BFX_ECHO4,
                           BASS_FX_BFX_FREEVERB, BASS_FX_BFX_PITCHSHIFT, BASS_FX_BFX_VOLUME};
    const int n = int(sizeof types / sizeof types[0]);
    HFX fx[n] = {};
    // parameter set k of each type; odd and even sets differ in every value
    auto apply = [&](int i, int k) {
        const float a = (k & 1) ? 1.0f : 0.0f;
        bool ok = true;
        switch (types[i]) {
            case BASS_FX_BFX_PEAKEQ:
                for (int b = 0; b < 5; ++b) {
                    BASS_BFX_PEAKEQ p{b, 0, 1, 50.0f * float(b + 1) * (1 + 3 * a), 6 - 12 * a, -1};
                    ok = ok && BASS_FXSetParameters(fx[i], &p);
                }
                break;
            case BASS_FX_BFX_COMPRESSOR2: {
                BASS_BFX_COMPRESSOR2 p{3 * a, -15 - 10 * a, 3 + 4 * a, 10 - 9 * a, 200 - 150 * a, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_CHORUS: {
                BASS_BFX_CHORUS p{0.7f, 0.5f + 0.3f * a, 0.3f - 0.6f * a, 2 + 40 * a, 8 + 200 * a, 10 + 90 * a, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_ECHO4: {
                BASS_BFX_ECHO4 p{0.99f, 0.99f - 0.5f * a, 0.7f * a, 0.2f + 0.3f * a, FALSE, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_FREEVERB: {
                BASS_BFX_FREEVERB p{0.8f, 0.5f + a, 0.5f + 0.4f * a, 0.5f - 0.4f * a, 1 - a, 0, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            case BASS_FX_BFX_PITCHSHIFT: {
                // every third set a factor of 1, which settles back on the plain delay
                BASS_BFX_PITCHSHIFT p{1, k % 3 == 2 ? 0.0f : 5 - 10 * a, 4096, 16, -1};
                ok = BASS_FXSetParameters(fx[i], &p);
                break;
            }
            default: {
                BASS_BFX_VOLUME p{0, 0.8f - 0.3f * a};
                ok = BASS_FXSetParameters(fx[i], &p);
            }
        }
        EXPECT_TRUE(ok) << std::hex << types[i];
    };
    for (int i = 0; i < n; ++i) {
        fx[i] = BASS_ChannelSetFX(m, types[i], 0);
        ASSERT_NE(fx[i], 0u);
        apply(i, 0);
    }
    std::vector<float> buf(size_t(kBlock) * 2);
    bool finite = true;
    auto pull = [&](double seconds) {
        for (long b = 0; b < long(seconds * rate / kBlock); ++b) {
            EXPECT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * sizeof(float))), DWORD(buf.size() * sizeof(float)));
            for (float s : buf) finite = finite && std::isfinite(s);
        }
    };
    pull(1.0);  // warm-up
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0}, resets{0};
    std::thread control([&] {
        for (int k = 1; !stop.load(); ++k) {
            for (int i = 0; i < n; ++i) apply(i, k);
            changes.fetch_add(1);
            if (k % 5 == 0) {
                const int i = (k / 5) % n;
                EXPECT_TRUE(BASS_ChannelRemoveFX(m, fx[i]));
                fx[i] = BASS_ChannelSetFX(m, types[i], 0);
                EXPECT_NE(fx[i], 0u);
                apply(i, k);
                resets.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    long allocs = 0, frees = 0;
    {
        Watch w;
        // the pull runs faster than real time: go on until the other thread
        // has been through its changes a good many times
        hang::waitUntil(
            [&] {
                if (changes.load() >= 60 && resets.load() >= 10) return true;
                pull(0.1);
                return false;
            },
            std::chrono::milliseconds(0));
        allocs = w.count();
        frees = w.frees();
    }
    stop.store(true);
    control.join();
    EXPECT_EQ(allocs, 0) << "the mixing thread allocated (the first ones are traced above)";
    EXPECT_EQ(frees, 0) << "the mixing thread freed memory";
    EXPECT_TRUE(finite);
    EXPECT_GE(changes.load(), 60);
    EXPECT_GE(resets.load(), 10);
    EXPECT_GT(loop.wraps.load(), 0);
    BASS_StreamFree(m);
    BASS_StreamFree(f);
}

}  // namespace
