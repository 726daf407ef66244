// What the libraries behind the layer cannot do, met at every rate and
// channel count the layer takes: the time-stretcher above its highest rate
// and past its channels, the resampler between the layer's extreme rates,
// the MP3 encoder at bitrates and rates MP3 cannot carry. Each call is
// served (and does what was asked) or refused with a code; none ends the
// process or does something else than it says.
#include "audio_fixtures.h"
#include "mixing_support.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using fixtures::Format;

namespace {

using namespace mixing;

std::vector<float> tone(long frames, int chans, int rate) {
    std::vector<float> v(size_t(frames) * size_t(chans));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c)
            v[size_t(i) * size_t(chans) + size_t(c)] = float(0.5 * std::sin(2 * M_PI * 220.0 * (1 + c % 3) * double(i) / rate));
    return v;
}

// Reads a decoding stream to its end: the frames it gave, and their energy.
struct Drained {
    long frames = 0;
    double meanSquare = 0;
};
Drained drain(HSTREAM h, int chans) {
    Drained d;
    std::vector<float> buf(size_t(4096) * size_t(chans));
    double energy = 0;
    for (;;) {
        const DWORD n = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)));
        if (n == DWORD(-1) || n == 0) break;
        for (size_t i = 0; i < n / sizeof(float); ++i) energy += double(buf[i]) * buf[i];
        d.frames += long(n / sizeof(float) / size_t(chans));
    }
    d.meanSquare = d.frames ? energy / double(d.frames * chans) : 0;
    return d;
}

// A tempo of +25 % on a file of every rate the layer takes and of up to the
// channels it takes: stretched to 4/5 of its length and still sounding, or,
// where the stretcher cannot take the channels, refused with the format
// error (set and slide alike) while the stream plays on unstretched.
TEST(LibraryLimits, TempoAtEveryRateAndChannelCountIsServedOrRefused) {
    struct Row {
        int rate, chans;
        bool stretches;
    };
    const Row rows[] = {{1000, 2, true},   {8000, 2, true},   {192000, 2, true}, {192001, 1, true},
                        {200000, 2, true}, {352800, 2, true}, {384000, 2, true}, {48000, 15, true},
                        {48000, 16, false}, {48000, 17, false}, {384000, 32, false}};
    for (const Row &row : rows) {
        const std::string what = std::to_string(row.rate) + " Hz, " + std::to_string(row.chans) + " channels";
        SCOPED_TRACE(what);
        const long frames = row.rate / 4;
        const std::string path = fixtures::write("limits-tempo", Format::WavFloat, tone(frames, row.chans, row.rate),
                                                 row.chans, row.rate);
        HSTREAM src = openFile(path, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(src, 0u);
        HSTREAM t = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
        ASSERT_NE(t, 0u) << BASS_ErrorGetCode();
        const BOOL set = BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 25.0f);
        const int setError = BASS_ErrorGetCode();
        const BOOL slid = BASS_ChannelSlideAttribute(t, BASS_ATTRIB_TEMPO, 25.0f, 10);
        const int slideError = BASS_ErrorGetCode();
        const Drained d = drain(t, row.chans);
        if (row.stretches) {
            EXPECT_TRUE(set) << "error " << setError;
            EXPECT_TRUE(slid) << "error " << slideError;
            EXPECT_NEAR(double(d.frames), double(frames) / 1.25, 1.0) << "frames of the stretched output";
        } else {
            EXPECT_FALSE(set);
            EXPECT_EQ(setError, BASS_ERROR_FORMAT);
            EXPECT_FALSE(slid);
            EXPECT_EQ(slideError, BASS_ERROR_FORMAT);
            EXPECT_EQ(d.frames, frames) << "frames of the unstretched output";
        }
        EXPECT_GT(d.meanSquare, 0.05) << "the output is no silence";
        BASS_StreamFree(t);
    }
}

// A source at one end of the layer's rates in a mixer at the other, and one
// of the most channels: a second of it sounds for a second of the mixer.
TEST(LibraryLimits, MixerResamplesBetweenTheExtremeRates) {
    const struct {
        int from, to, chans;
    } rows[] = {{1000, 384000, 2}, {384000, 1000, 2}, {44100, 48000, VLTAUDIO_MAX_CHANS}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " Hz into " + std::to_string(row.to) + " Hz, " +
                     std::to_string(row.chans) + " channels");
        const std::string path = fixtures::write("limits-resample", Format::WavFloat, tone(row.from, row.chans, row.from),
                                                 row.chans, row.from);
        HSTREAM src = openFile(path, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        HSTREAM m = BASS_Mixer_StreamCreate(DWORD(row.to), 2, kChain);
        ASSERT_NE(m, 0u);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, src, BASS_MIXER_NORAMPIN)) << BASS_ErrorGetCode();
        const std::vector<float> out = pull(m, row.to * 3 / 2, 2, 1024);
        long first = -1, last = -1;
        for (long i = 0; i < long(out.size() / 2); ++i)
            if (std::fabs(out[size_t(i) * 2]) > 0.05f) {
                if (first < 0) first = i;
                last = i;
            }
        EXPECT_NEAR(double(last - first), double(row.to), double(row.to) / 50.0) << "frames of the mixer that sound";
        BASS_StreamFree(m);
        BASS_StreamFree(src);
    }
}

// The rate and bitrate of the first MPEG audio frame of a file (0 when none).
struct FrameFormat {
    int rate = 0, kbps = 0;
};
FrameFormat firstFrame(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int rates[3] = {44100, 48000, 32000};
    for (size_t i = 0; i + 4 <= d.size(); ++i) {
        if (d[i] != 0xff || (d[i + 1] & 0xe0) != 0xe0 || ((d[i + 1] >> 1) & 3) != 1) continue;
        const int version = (d[i + 1] >> 3) & 3, sr = (d[i + 2] >> 2) & 3;
        if (version == 1 || sr == 3) continue;
        const int *kbps = version == 3 ? mpeg1 : mpeg2;
        FrameFormat f;
        f.rate = rates[sr] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        f.kbps = kbps[d[i + 2] >> 4];
        return f;
    }
    return FrameFormat();
}

// An MP3 recording or cast with a rate named: MP3 has nine rates, and at the
// half and quarter ones (MPEG 2 and 2.5) bitrates from 8 to 160 kbit/s, at
// the others from 32 to 320. What it cannot carry is refused with the
// parameter error, not encoded at another rate or bitrate than the station
// says it sends. Without a rate named the encoder picks one and a bitrate
// that rate carries: a recording of a slow output is kept.
TEST(LibraryLimits, Mp3EncoderRefusesWhatMp3CannotCarry) {
    struct Row {
        const char *options;
        int mixRate;
        int code;  // BASS_OK: encodes at the rate and bitrate below
        int rate, kbps;
    };
    const Row rows[] = {
        {"-b 128 --resample 44100", 44100, BASS_OK, 44100, 128},
        {"-b 160 --resample 22050", 44100, BASS_OK, 22050, 160},
        {"-b 8 --resample 8000", 44100, BASS_OK, 8000, 8},
        {"-b 320 --resample 22050", 44100, BASS_ERROR_ILLPARAM, 0, 0},
        {"-b 8 --resample 48000", 44100, BASS_ERROR_ILLPARAM, 0, 0},
        {"-b 128 --resample 9000", 44100, BASS_ERROR_ILLPARAM, 0, 0},
        {"-b 192", 22050, BASS_OK, 22050, 160},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.options) + " from " + std::to_string(row.mixRate) + " Hz");
        HSTREAM m = BASS_Mixer_StreamCreate(DWORD(row.mixRate), 2, kChain);
        ASSERT_NE(m, 0u);
        const std::string path = fixtures::dir() + "/limits.mp3";
        const HENCODE e = BASS_Encode_MP3_StartFile(m, row.options, 0, path.c_str());
        if (row.code != BASS_OK) {
            EXPECT_EQ(e, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), row.code);
        } else {
            ASSERT_NE(e, 0u) << "error " << BASS_ErrorGetCode();
            pull(m, row.mixRate / 2, 2, 1024);
            EXPECT_TRUE(BASS_Encode_Stop(e));
            const FrameFormat f = firstFrame(path);
            EXPECT_EQ(f.rate, row.rate);
            EXPECT_EQ(f.kbps, row.kbps);
        }
        if (e) BASS_Encode_Stop(e);
        BASS_StreamFree(m);
    }
}

}  // namespace
