// A loop inside a tempo stream, as the file player makes it: a mix-time
// position sync on the file's stream, set before the tempo stream wraps it,
// seeks that stream back to the loop's start. At any tempo the loop goes
// round as the file itself does at tempo 0: no quiet hole and no step where
// it turns.
#include "audio_fixtures.h"
#include "mixing_support.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using mixing::kChain;
using mixing::kPlayerJoin;

constexpr DWORD kFileFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
constexpr DWORD kTempoFlags = BASS_STREAM_DECODE | BASS_FX_FREESOURCE | BASS_SAMPLE_FLOAT;
constexpr int kMixRate = 96000;

void CALLBACK loopBack(HSYNC, DWORD channel, DWORD, void *user) {
    BASS_ChannelSetPosition(channel, *static_cast<QWORD *>(user), BASS_POS_BYTE);
}

// A 1 kHz sine at 0.5 on both sides, seconds long.
std::string tone(int rate, double seconds) {
    const long frames = long(seconds * rate);
    std::vector<float> v(size_t(frames) * 2);
    for (long n = 0; n < frames; ++n)
        v[size_t(n) * 2] = v[size_t(n) * 2 + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(n) / rate));
    return fixtures::write("loop_tone_" + std::to_string(rate), fixtures::Format::WavFloat, v, 2, rate);
}

struct Heard {
    long longestQuiet = 0;  // frames in a row under 0.01
    float largestStep = 0;  // between neighbouring frames
};

// The left side of a 96 kHz mix of the loop, pulled in 10 ms blocks for as
// long as the loop takes to go round passes times.
Heard play(const std::string &file, int rate, double from, double to, float tempo, int passes) {
    Heard heard;
    HSTREAM f = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, kFileFlags);
    EXPECT_NE(f, 0u);
    QWORD start = QWORD(std::llround(from * rate)) * 8;
    const QWORD end = QWORD(std::llround(to * rate)) * 8;
    EXPECT_NE(BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, end, loopBack, &start), 0u);
    HSTREAM t = BASS_FX_TempoCreate(f, kTempoFlags);
    EXPECT_NE(t, 0u);
    EXPECT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo));
    EXPECT_TRUE(BASS_ChannelSetPosition(t, start, BASS_POS_BYTE));
    HSTREAM m = BASS_Mixer_StreamCreate(kMixRate, 2, kChain);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(m, t, kPlayerJoin));
    const long frames = long(((to - from) * passes / (1.0 + tempo / 100.0) + 0.05) * kMixRate);
    std::vector<float> block(size_t(kMixRate / 100) * 2);
    long run = 0;
    float last = 0;
    for (long pulled = 0; pulled < frames; pulled += kMixRate / 100) {
        if (BASS_ChannelGetData(m, block.data(), DWORD(block.size() * 4)) != DWORD(block.size() * 4)) {
            ADD_FAILURE() << "the mix gave less than a block";
            break;
        }
        for (size_t i = 0; i < block.size(); i += 2) {
            run = std::fabs(block[i]) < 0.01f ? run + 1 : 0;
            // the first block holds the tone's first rise from 0
            if (pulled > 0) {
                heard.longestQuiet = std::max(heard.longestQuiet, run);
                heard.largestStep = std::max(heard.largestStep, std::fabs(block[i] - last));
            }
            last = block[i];
        }
    }
    BASS_StreamFree(m);
    BASS_StreamFree(t);
    return heard;
}

TEST(TempoLoop, GoesRoundWithoutAHoleOrAStepAtAnyTempo) {
    struct Loop {
        const char *name;
        double from, to;  // seconds of a 1.5 s file, on whole periods of the tone
    };
    const Loop loops[] = {{"inside the file", 0.25, 0.75}, {"to the file's end", 1.0, 1.5}};
    for (int rate : {44100, 96000}) {
        const std::string file = tone(rate, 1.5);
        for (const Loop &loop : loops) {
            const Heard atZero = play(file, rate, loop.from, loop.to, 0.0f, 3);
            for (float tempo : {-50.0f, -20.0f, 0.0f, 50.0f, 150.0f}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << loop.name << ", tempo " << tempo);
                const Heard heard = play(file, rate, loop.from, loop.to, tempo, 3);
                EXPECT_LE(heard.longestQuiet, atZero.longestQuiet + 4) << "a hole where the loop turns";
                // the stretcher's own joins inside the loop step a little
                // further than the tone does
                EXPECT_LT(heard.largestStep, atZero.largestStep * 1.25f) << "a click where the loop turns";
            }
        }
    }
}

}  // namespace
