// Streams of more channels than their mixer, added with the downmix flag:
// each channel is heard where it belongs (the front pair on its sides, the
// centre on both, the LFE nowhere on two, rear and side pairs on their
// sides), each at its share, and full scale on every channel at once is
// full scale at most, as the program's outputs get 5.1 and 7.1 files.
#include "audio_fixtures.h"
#include "mixing_support.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using fixtures::Format;

namespace {

using namespace mixing;

constexpr int kRate = 48000;
constexpr double k = 0.70710678;  // half the power

// Channel c: a tone of its own frequency (whole cycles in a second) and level.
double freqOf(int c) { return 200.0 + 100.0 * c; }
double levelOf(int c) { return 0.1 + 0.02 * c; }

std::vector<float> tones(int chans, long frames) {
    std::vector<float> v(size_t(frames) * size_t(chans));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c)
            v[size_t(i) * size_t(chans) + size_t(c)] = float(levelOf(c) * std::sin(2 * M_PI * freqOf(c) * double(i) / kRate));
    return v;
}

// The amplitude of a frequency on one output channel over a second.
double amplitude(const std::vector<float> &out, int chans, int side, double freq) {
    double s = 0, c = 0;
    for (long i = 0; i < kRate; ++i) {
        const double x = out[size_t(i) * size_t(chans) + size_t(side)], w = 2 * M_PI * freq * double(i) / kRate;
        s += x * std::sin(w);
        c += x * std::cos(w);
    }
    return 2.0 * std::hypot(s, c) / kRate;
}

struct Row {
    const char *what;
    int chans, outChans;
    Format format;
    double tolerance;
    // each input channel's share on each output channel: outChans values per input
    std::vector<std::vector<double>> shares;
};

std::vector<Row> rows() {
    const double g51 = 1 / (1 + 2 * k);  // front, centre and rear on each side
    const double g71 = 1 / (1 + 3 * k);  // and the side pair
    const double g30 = 1 / (1 + k);
    const double gMono = 1 / (1 + 2 * k);
    return {
        {"5.1 (FL FR FC LFE BL BR) on two",
         6, 2, Format::WavFloat, 1e-4,
         {{g51, 0}, {0, g51}, {k * g51, k * g51}, {0, 0}, {k * g51, 0}, {0, k * g51}}},
        {"5.1 Ogg Vorbis, in its own order in the file, on two",
         6, 2, Format::Ogg, 0.02,
         {{g51, 0}, {0, g51}, {k * g51, k * g51}, {0, 0}, {k * g51, 0}, {0, k * g51}}},
        {"7.1 (FL FR FC LFE BL BR SL SR) on two",
         8, 2, Format::WavFloat, 1e-4,
         {{g71, 0}, {0, g71}, {k * g71, k * g71}, {0, 0}, {k * g71, 0}, {0, k * g71}, {k * g71, 0}, {0, k * g71}}},
        {"three (FL FR FC) on two", 3, 2, Format::WavFloat, 1e-4, {{g30, 0}, {0, g30}, {k * g30, k * g30}}},
        {"5.1 on one",
         6, 1, Format::WavFloat, 1e-4,
         {{gMono / 2}, {gMono / 2}, {k * gMono}, {0}, {k * gMono / 2}, {k * gMono / 2}}},
    };
}

TEST(Downmix, EveryChannelIsHeardWhereItBelongsAtItsShare) {
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.what);
        const long frames = kRate + kRate / 5;
        HSTREAM src = openFile(fixtures::write("downmix", row.format, tones(row.chans, frames), row.chans, kRate));
        HSTREAM m = BASS_Mixer_StreamCreate(kRate, DWORD(row.outChans), kChain);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, src, BASS_MIXER_DOWNMIX | BASS_MIXER_NORAMPIN));
        const std::vector<float> out = pull(m, kRate, row.outChans, 1024);
        for (int c = 0; c < row.chans; ++c)
            for (int o = 0; o < row.outChans; ++o)
                EXPECT_NEAR(amplitude(out, row.outChans, o, freqOf(c)) / levelOf(c), row.shares[size_t(c)][size_t(o)],
                            row.tolerance)
                    << "share of channel " << c << " on output " << o;
        BASS_StreamFree(m);
        BASS_StreamFree(src);
    }
}

// Full scale on every channel at once, in phase: full scale on the mixer's
// channels that get sound, never more; for every count the layer takes.
TEST(Downmix, FullScaleOnEveryChannelIsFullScaleAtMost) {
    for (int chans : {3, 4, 5, 6, 7, 8, 12, VLTAUDIO_MAX_CHANS}) {
        for (int outChans : {1, 2, 6}) {
            if (chans <= outChans) continue;
            SCOPED_TRACE(std::to_string(chans) + " channels on " + std::to_string(outChans));
            std::vector<float> full(size_t(kRate / 10) * size_t(chans), 1.0f);
            HSTREAM src = openFile(fixtures::write("downmix-full", Format::WavFloat, full, chans, kRate));
            HSTREAM m = BASS_Mixer_StreamCreate(kRate, DWORD(outChans), kChain);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, src, BASS_MIXER_DOWNMIX | BASS_MIXER_NORAMPIN));
            const std::vector<float> out = pull(m, kRate / 20, outChans, 1024);
            float peak = 0;
            for (float x : out) peak = std::max(peak, std::fabs(x));
            EXPECT_LE(peak, 1.0f + 1e-6f) << "the loudest sample";
            EXPECT_GE(peak, 0.999f) << "the loudest sample";
            BASS_StreamFree(m);
            BASS_StreamFree(src);
        }
    }
}

}  // namespace
