// File streams: byte accounting, seeks, levels, end of stream, tags, plug-ins
// and the error codes callers show to the operator.
#include "audio_fixtures.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

using fixtures::Format;

namespace {

// Short names for the stream flags. Every stream in these tests is opened for decoding only, so
// samples come out through BASS_ChannelGetData. The float flag sets the output sample size: 4
// bytes for float, 2 bytes for 16-bit.
const DWORD kDecode = BASS_STREAM_DECODE;
const DWORD kFloat = BASS_SAMPLE_FLOAT;
const DWORD kPrescan = BASS_STREAM_PRESCAN;

// One parameterized file: its container format, channel count, sample rate and length in frames.
// tol is the largest per-sample difference allowed between a read after a seek and the same
// samples from the linear decode. It is 0 for WAV and AIFF, 1e-5 for Ogg and 1e-4 for MP3.
struct Case {
    const char *name;
    Format fmt;
    int chans;
    int rate;
    long frames;
    float tol;  // seek against linear decode
};

// Reads the stream to its end in blocks of 4096 frames, stopping when GetData returns 0 or -1.
// Each call's result is a byte count, so n / 4 floats are kept. The stream must have been opened
// with the float flag, or the count and the values are wrong.
std::vector<float> decodeAll(HSTREAM h, int chans) {
    std::vector<float> all;
    std::vector<float> buf(4096 * size_t(chans));
    for (;;) {
        DWORD n = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
        if (n == DWORD(-1) || n == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + n / 4);
    }
    return all;
}

// Largest absolute difference between two arrays over their first n elements, or 0 when n is 0.
// The caller must make sure both arrays hold at least n values.
float maxDiff(const float *a, const float *b, size_t n) {
    float m = 0;
    for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

class ByteAccounting : public ::testing::TestWithParam<Case> {};

// A float decode from start to end is the reference. Four more opens of the same file then check
// length, time conversion, seeks, partial reads and the end position, for float and 16-bit output,
// with and without prescan.
TEST_P(ByteAccounting, LengthsSeeksAndSixteenBit) {
    const Case c = GetParam();
    auto sig = fixtures::signal(c.frames, c.chans, c.rate);
    std::string path = fixtures::write(c.name, c.fmt, sig, c.chans, c.rate);

    // The linear float decode gives ref, which every seek check below compares against.
    HSTREAM lin = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode | kFloat);
    ASSERT_NE(lin, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(lin, &info));
    EXPECT_EQ(info.freq, DWORD(c.rate));
    EXPECT_EQ(info.chans, DWORD(c.chans));
    auto ref = decodeAll(lin, c.chans);
    // The decoded length must be exactly the written length, for example 45099 frames × 2 channels
    // = 90198 floats for wav16_stereo_44k, so no padding or lost frames are allowed.
    EXPECT_EQ(ref.size(), size_t(c.frames) * c.chans) << "linear decode length";
    EXPECT_EQ(BASS_ChannelIsActive(lin), DWORD(BASS_ACTIVE_STOPPED));
    BASS_StreamFree(lin);
    // Two checks apply to 16-bit sources. Each decoded value must be within two 16-bit steps
    // (1/16384) of the generated signal, and it must be a whole multiple of 1/32768.
    const bool pcm16 = c.fmt == Format::Wav16 || c.fmt == Format::Aiff16;
    if (pcm16) {
        EXPECT_LE(maxDiff(ref.data(), sig.data(), ref.size()), 1.0f / 16384);
        for (float v : ref) ASSERT_EQ(v * 32768.0f, std::floor(v * 32768.0f)) << "16-bit values come out exactly";
    }
    // A float WAV has no quantization, so its round trip must be bit-exact.
    if (c.fmt == Format::WavFloat) {
        EXPECT_EQ(maxDiff(ref.data(), sig.data(), ref.size()), 0.0f);
    }

    // Expected byte length with 4-byte floats; 16-bit output is half of it. For aiff_6ch_48k this
    // is 24005 × 6 × 4 = 576120 bytes, or 288060 bytes for 16-bit.
    const QWORD floatLen = QWORD(c.frames) * c.chans * 4;
    // The seek targets are the first two frames, two interior frames that fall on no round
    // boundary, and two near the end. At c.frames - 300 and c.frames - 1 the read below is cut
    // short by the end of the stream.
    const long points[] = {0, 1, c.frames / 3, c.frames / 2 + 17, c.frames - 300, c.frames - 1};
    // Prescan must not change any length, position or sample, so all four combinations share the
    // same expectations.
    for (DWORD flags : {kDecode | kFloat, kDecode | kFloat | kPrescan, kDecode, kDecode | kPrescan}) {
        SCOPED_TRACE(flags);
        const bool isFloat = flags & kFloat;
        // Bytes per frame of the output, for example 8 for stereo float and 4 for stereo 16-bit.
        const QWORD bpf = QWORD(c.chans) * (isFloat ? 4 : 2);
        HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
        ASSERT_NE(h, 0u);
        QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        EXPECT_EQ(len, isFloat ? floatLen : floatLen / 2);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, len), double(c.frames) / c.rate);
        // One second is rate × bpf bytes, for example 44100 × 4 = 176400 for stereo 16-bit. A
        // tenth of a second is rate / 10 whole frames, for example 2205 frames at 22050 Hz.
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 1.0), QWORD(c.rate) * bpf);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.1), QWORD(c.rate / 10) * bpf);
        for (long p : points) {
            SCOPED_TRACE(p);
            // Byte positions here are frame-aligned, so reading the position back must give
            // exactly the requested value.
            ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(p) * bpf, BASS_POS_BYTE));
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(p) * bpf);
            // Reads up to 256 frames, fewer near the end. At p = c.frames - 1 only one frame is
            // left.
            long n = std::min<long>(256, c.frames - p);
            if (isFloat) {
                std::vector<float> got(size_t(n) * c.chans);
                // GetData must deliver the whole request. A short read fails the test even if the
                // samples that did arrive match.
                ASSERT_EQ(BASS_ChannelGetData(h, got.data(), DWORD(got.size() * 4)), DWORD(got.size() * 4));
                EXPECT_LE(maxDiff(got.data(), &ref[size_t(p) * c.chans], got.size()), c.tol);
            } else {
                std::vector<int16_t> got(size_t(n) * c.chans);
                ASSERT_EQ(BASS_ChannelGetData(h, got.data(), DWORD(got.size() * 2)), DWORD(got.size() * 2));
                int worst = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    // The 16-bit value expected from a reference float: clamp it to [-1,
                    // 32767/32768], scale by 32768 and round to nearest. For example, 0.5 becomes
                    // 16384 and 1.0 is clamped to give 32767.
                    long want = std::lrint(std::max(-1.0f, std::min(32767.0f / 32768, ref[size_t(p) * c.chans + i])) * 32768.0f);
                    worst = std::max(worst, int(std::labs(long(got[i]) - want)));
                }
                // 16-bit files come back exactly; float sources within rounding
                EXPECT_LE(worst, pcm16 ? 0 : c.tol == 0 ? 1 : 4);
            }
            // The position advances by exactly the frames delivered. At p = c.frames - 1 it ends
            // at c.frames × bpf, which equals len.
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(p + n) * bpf);
        }
        // a byte position inside a frame counts from that frame's start
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 5 * bpf + 1, BASS_POS_BYTE));
        // For example, stereo float has bpf 8, so a request for byte 41 reads back as 40.
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 5 * bpf);
        // the end itself is a valid position, past it is not
        EXPECT_TRUE(BASS_ChannelSetPosition(h, len, BASS_POS_BYTE));
        // Seeking to the exact end leaves nothing to read, so the stream reports stopped without
        // any GetData call.
        EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
        // One frame past the end is refused with BASS_ERROR_POSITION.
        EXPECT_FALSE(BASS_ChannelSetPosition(h, len + bpf, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
        BASS_StreamFree(h);
    }
}

// Covers each format at several layouts and rates. Most lengths add a remainder to a whole or half
// second, for example 22050 + 123, so lengths are not round numbers. Each test is named after the
// case's name field through the lambda.
INSTANTIATE_TEST_SUITE_P(
    Formats, ByteAccounting,
    ::testing::Values(Case{"wavf_mono_22k", Format::WavFloat, 1, 22050, 22050 + 123, 0},
                      Case{"wavf_stereo_96k", Format::WavFloat, 2, 96000, 96000 / 2 + 7, 0},
                      Case{"wav16_stereo_44k", Format::Wav16, 2, 44100, 44100 + 999, 0},
                      Case{"aiff_6ch_48k", Format::Aiff16, 6, 48000, 24000 + 5, 0},
                      Case{"ogg_stereo_44k", Format::Ogg, 2, 44100, 44100 + 321, 1e-5f},
                      Case{"ogg_mono_22k", Format::Ogg, 1, 22050, 30000, 1e-5f},
                      Case{"ogg_6ch_48k", Format::Ogg, 6, 48000, 20000, 1e-5f},
                      Case{"mp3_mono_22k", Format::Mp3, 1, 22050, 22050 + 77, 1e-4f},
                      Case{"mp3_stereo_44k", Format::Mp3, 2, 44100, 44100 * 2 + 5, 1e-4f},
                      Case{"mp3_stereo_48k", Format::Mp3, 2, 48000, 48000 + 1111, 1e-4f}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// 1000 stereo float frames, 8 bytes each. After reading 999 frames one frame is left, and the
// stream still reports playing.
TEST(FileStream, ActiveUntilTheLastSampleIsDelivered) {
    auto sig = fixtures::signal(1000, 2, 44100);
    std::string path = fixtures::write("active", Format::WavFloat, sig, 2, 44100);
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode | kFloat);
    ASSERT_NE(h, 0u);
    std::vector<float> buf(2000);
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 999 * 8), 999u * 8);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
    // asking for more than is left delivers the rest and ends the stream
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 100 * 8), 8u);
    // The last frame starts with the left sample of frame 999, which sits at index 1998 of the
    // interleaved signal.
    EXPECT_EQ(buf[0], sig[999 * 2]);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
    // Once the stream has ended, GetData returns -1 with BASS_ERROR_ENDED, and GetLevel returns -1
    // as well.
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 8), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelGetLevel(h), DWORD(-1));
    // seeking back makes it active again
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
    BASS_StreamFree(h);
}

// Each GetLevel call consumes 20 ms of audio, which is 960 frames at 48000 Hz. The low word holds
// the left peak and the high word the right peak, scaled so that 1.0 full scale is 32768. The
// second call therefore sees frames 960 to 1919.
TEST(FileStream, LevelDecodesTwentyMilliseconds) {
    const int rate = 48000;
    // a known peak in the second 20 ms: 0.25 left (8192), 0.75 right (24576)
    std::vector<float> st(size_t(rate) * 2, 0.1f);
    // Frame 970 (960 + 10) is in the second window; the right-channel peak at frame 980 is
    // negative, so the level must use the magnitude.
    st[size_t(rate / 50 + 10) * 2] = 0.25f;
    st[size_t(rate / 50 + 20) * 2 + 1] = -0.75f;
    std::vector<float> mono(size_t(rate), 0.0f);
    mono[100] = 0.5f;
    // Float output and 16-bit output must report the same levels.
    for (DWORD flags : {kDecode | kFloat, kDecode}) {
        SCOPED_TRACE(flags);
        HSTREAM s = BASS_StreamCreateFile(FALSE, fixtures::write("lvl_st", Format::WavFloat, st, 2, rate).c_str(), 0, 0, flags);
        ASSERT_NE(s, 0u);
        DWORD first = BASS_ChannelGetLevel(s);
        // The first window holds only the 0.1 background.
        EXPECT_EQ(first & 0xffff, 3277u);  // 0.1 full scale
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(s, 0.02));
        DWORD second = BASS_ChannelGetLevel(s);
        EXPECT_EQ(second & 0xffff, 8192u);
        EXPECT_EQ(second >> 16, 24576u);
        BASS_StreamFree(s);
        HSTREAM m = BASS_StreamCreateFile(FALSE, fixtures::write("lvl_mono", Format::WavFloat, mono, 1, rate).c_str(), 0, 0, flags);
        ASSERT_NE(m, 0u);
        DWORD lv = BASS_ChannelGetLevel(m);
        // A single 0.5 sample gives 0.5 × 32768 = 16384.
        EXPECT_EQ(lv & 0xffff, 16384u);
        EXPECT_EQ(lv >> 16, 16384u) << "a mono stream reports its level on both sides";
        BASS_StreamFree(m);
    }
}

// Every channel of a stream counts in its level: the even ones (left,
// centre, rear left...) on the left side, the odd ones on the right.
TEST(FileStream, LevelHearsEveryChannel) {
    const int rate = 48000;
    struct Case {
        int chans, loud;
    };
    // Each pair is a channel count and the index of the one loud channel. The 6-channel rows make
    // each of the six channels the loud one in turn.
    const Case cases[] = {{2, 0}, {2, 1}, {3, 2}, {6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.chans << " channels, channel " << c.loud << " loudest");
        // 0.1 s of audio (4800 frames at 48000 Hz) at 0.1 on every channel; the loop below raises
        // the loud channel to 0.9 in every frame.
        std::vector<float> v(size_t(rate / 10) * size_t(c.chans), 0.1f);
        for (size_t i = size_t(c.loud); i < v.size(); i += size_t(c.chans)) v[i] = 0.9f;
        const std::string file = fixtures::write("lvl_every", Format::WavFloat, v, c.chans, rate);
        HSTREAM s = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, kDecode | kFloat);
        ASSERT_NE(s, 0u);
        const DWORD level = BASS_ChannelGetLevel(s);
        // An odd channel index reads the high word, an even one the low word. For example, in {3,
        // 2} channel 2 is even, so its level is in the low word: 0.9 × 32768 = 29491.2, which
        // becomes 29491.
        const DWORD loudSide = c.loud % 2 ? level >> 16 : level & 0xffff;
        const DWORD otherSide = c.loud % 2 ? level & 0xffff : level >> 16;
        EXPECT_EQ(loudSide, 29491u);  // 0.9 full scale
        EXPECT_EQ(otherSide, 3277u);
        BASS_StreamFree(s);
    }
}

// A missing file, an empty path and a directory all give BASS_ERROR_FILEOPEN. A readable file
// whose content is not audio gives BASS_ERROR_FILEFORM even though it is named .mp3, so the
// extension alone does not make a file open.
TEST(FileStream, OpenErrors) {
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, (fixtures::dir() + "/missing.wav").c_str(), 0, 0, kDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "", 0, 0, kDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    std::string text = fixtures::dir() + "/notes.mp3";
    std::ofstream(text) << "this is no audio file at all, just some words\n";
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, text.c_str(), 0, 0, kDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, fixtures::dir().c_str(), 0, 0, kDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

// TAGS_Read replaces each %-field with the tag's text and keeps literal text between fields, so
// "%ARTI - %TITL" joins the artist and the title.
TEST(Tags, ReadFromTheStreamsFile) {
    auto sig = fixtures::signal(22050, 2, 44100);
    std::string tagged = fixtures::write("tagged", Format::Mp3, sig, 2, 44100,
                                         "--add-id3v2 --ta 'Björk' --tt 'Jóga' --tc 'first take'");
    HSTREAM h = BASS_StreamCreateFile(FALSE, tagged.c_str(), 0, 0, kDecode | kFloat);
    ASSERT_NE(h, 0u);
    EXPECT_STREQ(TAGS_Read(h, "%ARTI"), "Björk");
    EXPECT_STREQ(TAGS_Read(h, "%TITL"), "Jóga");
    EXPECT_STREQ(TAGS_Read(h, "%CMNT"), "first take");
    EXPECT_STREQ(TAGS_Read(h, "%ARTI - %TITL"), "Björk - Jóga");
    // the tempo stream around it reads the same file
    HSTREAM t = BASS_FX_TempoCreate(h, kDecode | kFloat | BASS_FX_FREESOURCE);
    ASSERT_NE(t, 0u);
    EXPECT_STREQ(TAGS_Read(t, "%TITL"), "Jóga");
    // BASS_FX_FREESOURCE makes freeing the tempo stream free h too. The next read on h therefore
    // returns null with BASS_ERROR_HANDLE.
    BASS_StreamFree(t);
    EXPECT_EQ(TAGS_Read(h, "%TITL"), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    HSTREAM plain = BASS_StreamCreateFile(FALSE, fixtures::write("untagged", Format::Wav16, sig, 2, 44100).c_str(), 0, 0, kDecode);
    ASSERT_NE(plain, 0u);
    // A file with no tags gives empty strings, not null.
    EXPECT_STREQ(TAGS_Read(plain, "%ARTI"), "");
    EXPECT_STREQ(TAGS_Read(plain, "%TITL"), "");
    BASS_StreamFree(plain);
}

// The plug-in path comes from the VLT_FLAC_PLUGIN environment variable; without it the test fails
// rather than skips. The frame count 44100 + 4097 is not a round number.
TEST(Plugins, FlacNeedsThePluginAndThenPlaysExactly) {
    const char *pluginPath = std::getenv("VLT_FLAC_PLUGIN");
    ASSERT_NE(pluginPath, nullptr);
    const long frames = 44100 + 4097;
    auto sig = fixtures::signal(frames, 2, 44100);
    std::string flac = fixtures::write("plug", Format::Flac16, sig, 2, 44100);

    // the core opens only its four formats, even where libsndfile could do more
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, flac.c_str(), 0, 0, kDecode | kFloat), 0u);
    // Before the plug-in is loaded, the FLAC file is refused as an unknown format.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    // a file that is no plug-in gives 0
    std::string fake = fixtures::dir() + "/fake.so";
    std::ofstream(fake) << "not a shared object";
    // A file that is not a plug-in loads as handle 0, and asking for info on handle 0 returns null
    // with BASS_ERROR_HANDLE.
    EXPECT_EQ(BASS_PluginLoad(fake.c_str(), 0), 0u);
    EXPECT_EQ(BASS_PluginGetInfo(0), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    HPLUGIN p = BASS_PluginLoad(pluginPath, 0);
    ASSERT_NE(p, 0u) << BASS_ErrorGetCode();
    const BASS_PLUGININFO *info = BASS_PluginGetInfo(p);
    ASSERT_NE(info, nullptr);
    // The plug-in must announce exactly one format.
    ASSERT_EQ(info->formatc, 1u);
    EXPECT_STREQ(info->formats[0].exts, "*.flac");
    EXPECT_STREQ(info->formats[0].name, "Free Lossless Audio Codec");

    // the same samples as a 16-bit WAV holds them
    HSTREAM w = BASS_StreamCreateFile(FALSE, fixtures::write("plugref", Format::Wav16, sig, 2, 44100).c_str(), 0, 0, kDecode | kFloat);
    ASSERT_NE(w, 0u);
    auto q = decodeAll(w, 2);
    BASS_StreamFree(w);
    for (DWORD flags : {kDecode | kFloat, kDecode | kFloat | kPrescan}) {
        HSTREAM h = BASS_StreamCreateFile(FALSE, flac.c_str(), 0, 0, flags);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        // Stereo float output is 8 bytes per frame.
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(frames) * 8);
        auto all = decodeAll(h, 2);
        ASSERT_EQ(all.size(), q.size());
        EXPECT_EQ(maxDiff(all.data(), q.data(), q.size()), 0.0f);
        // Each seek reads 3 frames (6 floats, 24 bytes). The targets include frames 4096 and 4097,
        // and frames - 3, which reads exactly the last three frames.
        for (long pos : {0L, 4096L, 4097L, 30000L, frames - 3}) {
            ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(pos) * 8, BASS_POS_BYTE));
            float buf[6];
            ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), DWORD(sizeof buf));
            EXPECT_EQ(maxDiff(buf, &q[size_t(pos) * 2], 6), 0.0f) << pos;
        }
        BASS_StreamFree(h);
    }
}

TEST(Library, SetUpCalls) {
    // Each option number is accepted. Option 13 is set to 0 and the others to 1, and two of them
    // are read back below.
    for (DWORD opt : {9u, 21u, 50u, 13u, 36u}) EXPECT_TRUE(BASS_SetConfig(opt, opt == 13 ? 0 : 1)) << opt;
    EXPECT_EQ(BASS_GetConfig(13), 0u);
    EXPECT_EQ(BASS_GetConfig(36), 1u);
    // An unknown option number is refused.
    EXPECT_FALSE(BASS_SetConfig(12345, 1));
    EXPECT_TRUE(BASS_Init(0, 41000, 0, nullptr, nullptr));
    // A second BASS_Init call while the library is already initialised fails with
    // BASS_ERROR_ALREADY.
    EXPECT_FALSE(BASS_Init(0, 41000, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_NE(BASS_FX_GetVersion(), 0u);
    HSTREAM m = BASS_Mixer_StreamCreate(96000, 2, 0x220100);
    ASSERT_NE(m, 0u);
    // Setting device 0 on a mixer must succeed and read back as 0.
    EXPECT_TRUE(BASS_ChannelSetDevice(m, 0));
    EXPECT_EQ(BASS_ChannelGetDevice(m), 0u);
    BASS_StreamFree(m);
}

}  // namespace

namespace {

// Every call on a zero, freed or wrong-kind handle fails with code 5 and
// returns the failure value; nothing crashes.
TEST(Errors, WrongAndFreedHandles) {
    // The test needs a stream and a mixer that have both been freed, plus a live stream, a live
    // mixer and an end sync on the live stream. The sync gives a handle that is valid but is not a
    // channel.
    auto sig = fixtures::signal(1000, 2, 44100);
    std::string path = fixtures::write("errs", Format::WavFloat, sig, 2, 44100);
    HSTREAM freed = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode | kFloat);
    ASSERT_TRUE(BASS_StreamFree(freed));
    HSTREAM freedMixer = BASS_Mixer_StreamCreate(44100, 2, 0x220100);
    ASSERT_TRUE(BASS_StreamFree(freedMixer));
    HSTREAM live = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode | kFloat);
    HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, 0x220100);
    HSYNC sync = BASS_ChannelSetSync(live, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void *) {}, nullptr);
    ASSERT_NE(sync, 0u);

    // failed wraps one call and maps its return value to failure. For IsActive, a report of
    // stopped counts as failure.
    struct Call {
        const char *name;
        std::function<bool(DWORD)> failed;  // true when the call reported failure
    };
    float f = 0;
    char buf[64];
    BASS_CHANNELINFO ci;
    BASS_BFX_VOLUME vp{0, 1};
    const std::vector<Call> calls = {
        {"GetLength", [](DWORD h) { return BASS_ChannelGetLength(h, BASS_POS_BYTE) == QWORD(-1); }},
        {"GetPosition", [](DWORD h) { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) == QWORD(-1); }},
        {"SetPosition", [](DWORD h) { return !BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE); }},
        {"Bytes2Seconds", [](DWORD h) { return BASS_ChannelBytes2Seconds(h, 8) < 0; }},
        {"Seconds2Bytes", [](DWORD h) { return BASS_ChannelSeconds2Bytes(h, 1) == QWORD(-1); }},
        {"GetData", [&](DWORD h) { return BASS_ChannelGetData(h, buf, sizeof buf) == DWORD(-1); }},
        {"GetLevel", [](DWORD h) { return BASS_ChannelGetLevel(h) == DWORD(-1); }},
        {"IsActive", [](DWORD h) { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }},
        {"GetInfo", [&](DWORD h) { return !BASS_ChannelGetInfo(h, &ci); }},
        {"SetAttribute", [](DWORD h) { return !BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 1); }},
        {"GetAttribute", [&](DWORD h) { return !BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &f); }},
        {"SlideAttribute", [](DWORD h) { return !BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 0, 100); }},
        {"IsSliding", [](DWORD h) { return !BASS_ChannelIsSliding(h, BASS_ATTRIB_VOL); }},
        {"SetSync", [](DWORD h) { return BASS_ChannelSetSync(h, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void *) {}, nullptr) == 0; }},
        {"RemoveSync", [&](DWORD h) { return !BASS_ChannelRemoveSync(h, sync); }},
        {"SetFX", [](DWORD h) { return BASS_ChannelSetFX(h, BASS_FX_BFX_VOLUME, 0) == 0; }},
        {"RemoveFX", [](DWORD h) { return !BASS_ChannelRemoveFX(h, 1); }},
        {"FXSetParameters", [&](DWORD h) { return !BASS_FXSetParameters(h, &vp); }},
        {"FXGetParameters", [&](DWORD h) { return !BASS_FXGetParameters(h, &vp); }},
        {"Play", [](DWORD h) { return !BASS_ChannelPlay(h, FALSE); }},
        {"Pause", [](DWORD h) { return !BASS_ChannelPause(h); }},
        {"Stop", [](DWORD h) { return !BASS_ChannelStop(h); }},
        {"SetDevice", [](DWORD h) { return !BASS_ChannelSetDevice(h, 0); }},
        {"StreamFree", [](DWORD h) { return !BASS_StreamFree(h); }},
        {"PutData", [&](DWORD h) { return BASS_StreamPutData(h, buf, 8) == DWORD(-1); }},
        {"AddChannel as mixer", [&](DWORD h) { return !BASS_Mixer_StreamAddChannel(h, live, 0); }},
        {"AddChannel as source", [&](DWORD h) { return !BASS_Mixer_StreamAddChannel(mixer, h, 0); }},
        {"ChannelRemove", [](DWORD h) { return !BASS_Mixer_ChannelRemove(h); }},
        {"ChannelGetMixer", [](DWORD h) { return BASS_Mixer_ChannelGetMixer(h) == 0; }},
        {"Mixer ChannelGetLevel", [](DWORD h) { return BASS_Mixer_ChannelGetLevel(h) == DWORD(-1); }},
        {"Split", [](DWORD h) { return BASS_Split_StreamCreate(h, BASS_STREAM_DECODE, nullptr) == 0; }},
        {"TempoCreate", [](DWORD h) { return BASS_FX_TempoCreate(h, 0x200100) == 0; }},
        {"TempoGetRateRatio", [](DWORD h) { return BASS_FX_TempoGetRateRatio(h) == 0; }},
        {"TAGS_Read", [](DWORD h) { return TAGS_Read(h, "%TITL") == nullptr; }},
        {"PluginGetInfo", [](DWORD h) { return BASS_PluginGetInfo(h) == nullptr; }},
    };
    // Five kinds of bad handle are each run through all 35 calls, one pair skipped, which makes
    // 174 checks.
    const std::pair<const char *, DWORD> handles[] = {
        {"zero", 0}, {"freed stream", freed}, {"freed mixer", freedMixer}, {"a sync handle", sync}, {"garbage", 0xdeadbeef}};
    for (const auto &h : handles)
        for (const Call &c : calls) {
            // a sync handle is a valid argument where a sync is expected
            if (h.second == sync && std::string(c.name) == "RemoveSync") continue;
            BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);  // leaves error 0 behind
            // Because the error code was reset just before, a call that returns failure without
            // setting any code cannot pass on a 5 left over from the previous call.
            EXPECT_TRUE(c.failed(h.second)) << c.name << " on " << h.first;
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << c.name << " on " << h.first;
        }
    // The live stream and the mixer are freed only after the loop, because the two AddChannel rows
    // need one of them to be valid so that the failure comes from h.
    BASS_StreamFree(live);
    BASS_StreamFree(mixer);
}

// Codes other than 5 that callers show to the operator.
TEST(Errors, OtherCodes) {
    auto sig = fixtures::signal(1000, 2, 44100);
    std::string path = fixtures::write("errs2", Format::WavFloat, sig, 2, 44100);
    HSTREAM a = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode | kFloat);
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, 0x220100);
    HSTREAM m2 = BASS_Mixer_StreamCreate(44100, 2, 0x220100);
    // Adding a to m first is what makes the first row's add to m2 fail with BASS_ERROR_ALREADY.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, a, 0));
    struct Row {
        const char *what;
        std::function<bool()> failed;
        int code;
    };
    const Row rows[] = {
        {"source already in a mixer", [&] { return !BASS_Mixer_StreamAddChannel(m2, a, 0); }, BASS_ERROR_ALREADY},
        {"tempo on a plain stream", [&] { return !BASS_ChannelSetAttribute(a, BASS_ATTRIB_TEMPO, 5); }, BASS_ERROR_ILLTYPE},
        {"unknown attribute", [&] { return !BASS_ChannelSetAttribute(a, 999, 5); }, BASS_ERROR_ILLTYPE},
        {"unknown effect type", [&] { return BASS_ChannelSetFX(a, 0x7777, 0) == 0; }, BASS_ERROR_ILLTYPE},
        {"not in a mixer", [&] { return !BASS_Mixer_ChannelRemove(m2); }, BASS_ERROR_NOTAVAIL},
        {"push data to a file stream", [&] { return BASS_StreamPutData(a, &sig[0], 8) == DWORD(-1); }, BASS_ERROR_NOTAVAIL},
        {"sound device in this layer", [] { return !BASS_Init(5, 44100, 0, nullptr, nullptr); }, BASS_ERROR_DEVICE},
        {"bad mixer format", [] { return BASS_Mixer_StreamCreate(44100, 0, 0) == 0; }, BASS_ERROR_FORMAT},
        {"seek on a mixer", [&] { return !BASS_ChannelSetPosition(m2, 0, BASS_POS_BYTE); }, BASS_ERROR_NOTAVAIL},
    };
    // Each row's error code is read straight after its own call, so a row must set its own code
    // and not rely on an earlier one.
    for (const Row &r : rows) {
        EXPECT_TRUE(r.failed()) << r.what;
        EXPECT_EQ(BASS_ErrorGetCode(), r.code) << r.what;
    }
    // the last error belongs to the thread that made the call
    std::thread([] { EXPECT_EQ(BASS_ErrorGetCode(), 0); }).join();
    // Frees both mixers and the source stream once every row has run.
    for (HSTREAM h : {m, m2, a}) BASS_StreamFree(h);
}

}  // namespace
