// Recording encoders: WAV and MP3 files of a channel's mix, pulled in decode
// mode, decoded back through the layer's own decoders.
#include "audio_fixtures.h"
#include "encoder.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

using fixtures::Format;
using namespace std::chrono_literals;

namespace {

const DWORD kChain = 0x220100;  // float, decode, nonstop
const int kRate = 44100;

// A 1 kHz tone at half scale in a decoding mixer, as a channel's mix.
struct ToneMix {
    HSTREAM mixer = 0, tone = 0;
    explicit ToneMix(double seconds = 12) {
        static std::string path;
        if (path.empty()) {
            long frames = long(seconds * kRate);
            std::vector<float> v(size_t(frames) * 2);
            for (long i = 0; i < frames; ++i) v[size_t(i) * 2] = v[size_t(i) * 2 + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / kRate));
            path = fixtures::write("tone.wav", Format::WavFloat, v, 2, kRate);
        }
        mixer = BASS_Mixer_StreamCreate(kRate, 2, kChain);
        tone = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x200100);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(mixer, tone, 0x800000));
    }
    ~ToneMix() {
        BASS_StreamFree(mixer);
        BASS_StreamFree(tone);
    }
    // pulls as fast as the caller asks, as a decoding chain is pulled
    void pull(double seconds) {
        std::vector<float> buf(2048 * 2);
        long left = long(seconds * kRate);
        while (left > 0) {
            long n = std::min<long>(2048, left);
            ASSERT_EQ(BASS_ChannelGetData(mixer, buf.data(), DWORD(n * 8)), DWORD(n * 8));
            left -= n;
        }
    }
};

struct Decoded {
    long frames = 0;
    double rms = 0;  // of the middle part
    float kbps = 0;
};

Decoded decode(const std::string &path) {
    Decoded d;
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x220100);  // float, decode, prescan
    EXPECT_NE(h, 0u) << path << " error " << BASS_ErrorGetCode();
    if (!h) return d;
    std::vector<float> all, buf(4096 * 2);
    DWORD got;
    while ((got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4))) != DWORD(-1) && got > 0)
        all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
    BASS_ChannelGetAttribute(h, BASS_ATTRIB_BITRATE, &d.kbps);
    BASS_StreamFree(h);
    d.frames = long(all.size() / 2);
    double sum = 0;
    long from = d.frames / 4, to = d.frames * 3 / 4;
    for (long i = from * 2; i < to * 2; ++i) sum += double(all[size_t(i)]) * all[size_t(i)];
    d.rms = to > from ? std::sqrt(sum / double((to - from) * 2)) : 0;
    return d;
}

std::string head4(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    char b[4] = {};
    f.read(b, 4);
    return std::string(b, 4);
}

struct Notes {
    std::atomic<int> died{0}, full{0}, freed{0}, other{0};
};
void CALLBACK onNotify(HENCODE, DWORD status, void *user) {
    auto *n = static_cast<Notes *>(user);
    if (status == BASS_ENCODE_NOTIFY_ENCODER) ++n->died;
    else if (status == BASS_ENCODE_NOTIFY_QUEUE_FULL) ++n->full;
    else if (status == BASS_ENCODE_NOTIFY_FREE) ++n->freed;
    else ++n->other;
}

HENCODE startRecording(DWORD ch, const std::string &path) {
    if (path.size() > 4 && path.substr(path.size() - 4) == ".wav")
        return BASS_Encode_Start(ch, path.c_str(), BASS_ENCODE_PCM, nullptr, nullptr);
    return BASS_Encode_MP3_StartFile(ch, "-b 192", BASS_ENCODE_QUEUE | BASS_ENCODE_LIMIT, path.c_str());
}

// ---- ten seconds of a tone -------------------------------------------------------------
struct RecCase {
    const char *ext;
    long minFrames, maxFrames;  // MP3 adds the encoder's delay and padding
    double rmsTolerance;        // LAME at 192 kbit/s gives a pure tone about 0.3 dB less
};
class Recording : public ::testing::TestWithParam<RecCase> {};

TEST_P(Recording, TenSecondsDecodeToTheRightLengthAndLevel) {
    const RecCase c = GetParam();
    ToneMix mix;
    std::string path = fixtures::dir() + "/ten." + c.ext;
    HENCODE e = startRecording(mix.mixer, path);
    ASSERT_NE(e, 0u) << BASS_ErrorGetCode();
    Notes notes;
    ASSERT_TRUE(BASS_Encode_SetNotify(e, onNotify, &notes));
    EXPECT_EQ(BASS_Encode_IsActive(e), DWORD(BASS_ACTIVE_PLAYING));
    // (that the tap never makes the pull wait for the encoder is judged
    // with an encoder held up: EncoderQueue)
    mix.pull(10.0);
    ASSERT_TRUE(BASS_Encode_Stop(e));
    EXPECT_EQ(notes.full.load(), 0);
    EXPECT_EQ(notes.died.load(), 0);
    EXPECT_EQ(notes.freed.load(), 1);
    EXPECT_FALSE(BASS_Encode_Stop(e));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    Decoded d = decode(path);
    EXPECT_GE(d.frames, c.minFrames);
    EXPECT_LE(d.frames, c.maxFrames);
    EXPECT_NEAR(d.rms, 0.5 / std::sqrt(2.0), c.rmsTolerance);
    if (std::string(c.ext) == "mp3") {
        EXPECT_NEAR(d.kbps, 192, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Recording,
                         ::testing::Values(RecCase{"wav", 441000, 441000, 1e-4},
                                           RecCase{"mp3", 441000, 441000 + 3 * 1152, 0.02}),
                         [](const auto &i) { return std::string(i.param.ext); });

// ---- RF64 past the RIFF limit ------------------------------------------------------------
struct RiffCase {
    uint64_t limit;
    const char *magic;
};
class Rf64 : public ::testing::TestWithParam<RiffCase> {};

// A second of the tone recorded to a WAV file under the case's RIFF limit.
std::string recordSecond(const RiffCase &c, const std::string &stem) {
    vlt::setWavRiffLimit(c.limit);
    ToneMix mix;
    std::string path = fixtures::dir() + "/" + stem + std::to_string(c.limit) + ".wav";
    HENCODE e = startRecording(mix.mixer, path);
    EXPECT_NE(e, 0u);
    mix.pull(1.0);
    EXPECT_TRUE(BASS_Encode_Stop(e));
    vlt::setWavRiffLimit(0xFFFFFFFFull);
    return path;
}

TEST_P(Rf64, SwitchesPastTheLimitAndStaysReadable) {
    const RiffCase c = GetParam();
    const std::string path = recordSecond(c, "riff");
    EXPECT_EQ(head4(path), c.magic);
    EXPECT_EQ(decode(path).frames, kRate);
}

// A float WAV is declared as readers expect of data that is not plain PCM:
// the extended format (IEEE float, with its extension size) and a fact chunk
// before the data with the frame count (in an RF64 file the ds64 chunk holds
// the count, and the fact chunk the count or, past 32 bits, all ones).
TEST_P(Rf64, FloatDataHasTheExtendedFormatAndAFactChunk) {
    const RiffCase c = GetParam();
    const std::string path = recordSecond(c, "fact");
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le16 = [&](size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    ASSERT_GE(b.size(), 12u);
    ASSERT_EQ(b.substr(0, 4), c.magic);
    size_t fmt = 0, fact = 0, data = 0, ds64 = 0;
    for (size_t at = 12; at + 8 <= b.size() && !data; at += 8 + ((le32(at + 4) + 1) & ~1u)) {
        const std::string id = b.substr(at, 4);
        if (id == "fmt ") fmt = at;
        if (id == "fact") fact = at;
        if (id == "ds64") ds64 = at;
        if (id == "data") data = at;
    }
    ASSERT_NE(fmt, 0u);
    ASSERT_NE(data, 0u);
    // WAVE_FORMAT_IEEE_FLOAT, stereo, 32 bits, an extension of no bytes
    ASSERT_EQ(le32(fmt + 4), 18u);
    EXPECT_EQ(le16(fmt + 8), 3u);
    EXPECT_EQ(le16(fmt + 10), 2u);
    EXPECT_EQ(le32(fmt + 12), uint32_t(kRate));
    EXPECT_EQ(le32(fmt + 16), uint32_t(kRate * 8));
    EXPECT_EQ(le16(fmt + 20), 8u);
    EXPECT_EQ(le16(fmt + 22), 32u);
    EXPECT_EQ(le16(fmt + 24), 0u);
    ASSERT_NE(fact, 0u) << "no fact chunk";
    EXPECT_LT(fact, data);
    EXPECT_EQ(le32(fact + 4), 4u);
    EXPECT_EQ(le32(fact + 8), uint32_t(kRate));
    if (std::string(c.magic) == "RF64") {
        ASSERT_NE(ds64, 0u);
        EXPECT_EQ(le32(ds64 + 24), uint32_t(kRate));  // the sample count's low word
        EXPECT_EQ(le32(ds64 + 28), 0u);
    }
    EXPECT_EQ(decode(path).frames, kRate);
}

INSTANTIATE_TEST_SUITE_P(Limits, Rf64,
                         ::testing::Values(RiffCase{0xFFFFFFFFull, "RIFF"}, RiffCase{100000, "RF64"},
                                           RiffCase{kRate * 8, "RF64"},
                                           RiffCase{kRate * 8 + 1000, "RIFF"}));

// ---- stopping at any moment --------------------------------------------------------------
TEST(RecordingStop, AtRandomMomentsLeavesAReadableFile) {
    std::mt19937 rng(7);
    for (int i = 0; i < 16; ++i) {
        ToneMix mix;
        std::string path = fixtures::dir() + "/stop" + std::to_string(i) + (i % 2 ? ".mp3" : ".wav");
        HENCODE e = startRecording(mix.mixer, path);
        ASSERT_NE(e, 0u);
        std::atomic<bool> run{true};
        std::atomic<long> pulled{0};
        std::thread puller([&] {
            std::vector<float> buf(512 * 2);
            while (run.load()) {
                BASS_ChannelGetData(mix.mixer, buf.data(), DWORD(buf.size() * 4));
                pulled += 512;
                std::this_thread::sleep_for(1ms);
            }
        });
        ASSERT_TRUE(hang::waitUntil([&] { return pulled.load() >= 4 * 1152; }, 1ms));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
        ASSERT_TRUE(BASS_Encode_Stop(e));  // while the puller goes on
        long atStop = pulled.load();
        run = false;
        puller.join();
        Decoded d = decode(path);
        EXPECT_GT(d.frames, 0) << path;
        EXPECT_LE(d.frames, atStop + 3 * 1152) << path;
    }
}

// ---- a queue that cannot keep up -------------------------------------------------------------
// Its first write is held until the test lets go of it (or, so that a pull
// waiting for the encoder ends the test instead of hanging it, for a long
// while).
struct StuckSink {
    std::atomic<bool> first{true}, released{false}, done{false};
};
void CALLBACK stuckSink(HENCODE, DWORD, const void *, DWORD, void *user) {
    auto *sink = static_cast<StuckSink *>(user);
    if (!sink->first.exchange(false)) return;
    const auto giveUp = std::chrono::steady_clock::now() + hang::kLimit;
    while (!sink->released.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    sink->done = true;
}

TEST(EncoderQueue, FullQueueDropsAndNotifiesWithoutSlowingThePull) {
    vlt::setEncoderQueueSeconds(0.2);
    ToneMix mix;
    StuckSink sink;
    HENCODE e = BASS_Encode_MP3_Start(mix.mixer, "-b 128", 0x2205, stuckSink, &sink);
    vlt::setEncoderQueueSeconds(20.0);
    ASSERT_NE(e, 0u);
    Notes notes;
    BASS_Encode_SetNotify(e, onNotify, &notes);
    mix.pull(0.1);
    ASSERT_TRUE(hang::waitUntil([&] { return !sink.first.load(); }, 1ms));  // the encoder thread is stuck now
    mix.pull(3.0);
    EXPECT_FALSE(sink.done.load()) << "the pull waited for the encoder";
    sink.released = true;
    EXPECT_TRUE(hang::waitUntil([&] { return notes.full.load() > 0; }));
    EXPECT_EQ(notes.full.load(), 1);
    EXPECT_EQ(BASS_Encode_IsActive(e), DWORD(BASS_ACTIVE_PLAYING));
    BASS_Encode_SetNotify(e, nullptr, nullptr);
    EXPECT_TRUE(BASS_Encode_Stop(e));
}

// ---- the channel goes away -----------------------------------------------------------------
TEST(EncoderLife, FreeingTheChannelClosesTheFileAndFreesTheEncoder) {
    auto mix = std::make_unique<ToneMix>();
    std::string path = fixtures::dir() + "/freed.wav";
    HENCODE e = startRecording(mix->mixer, path);
    Notes notes;
    BASS_Encode_SetNotify(e, onNotify, &notes);
    mix->pull(0.5);
    mix.reset();
    EXPECT_TRUE(hang::waitUntil([&] { return notes.freed.load() > 0; }));
    EXPECT_EQ(notes.freed.load(), 1);
    EXPECT_EQ(BASS_Encode_IsActive(e), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_FALSE(BASS_Encode_Stop(e));
    EXPECT_EQ(decode(path).frames, kRate / 2);
}

// ---- refused starts ----------------------------------------------------------------------------
TEST(EncoderStart, RefusalsGiveTheirCodesAndLeaveNoFile) {
    ToneMix mix;
    const std::string dir = fixtures::dir();
    struct Case {
        const char *what;
        std::function<HENCODE()> start;
        int code;
        std::string leftover;
    } cases[] = {
        {"no channel", [&] { return BASS_Encode_Start(0, (dir + "/x.wav").c_str(), BASS_ENCODE_PCM, nullptr, nullptr); },
         BASS_ERROR_HANDLE, dir + "/x.wav"},
        {"outside encoder", [&] { return BASS_Encode_Start(mix.mixer, "lame -", 0, nullptr, nullptr); }, BASS_ERROR_NOTAVAIL, ""},
        {"unknown option", [&] { return BASS_Encode_MP3_StartFile(mix.mixer, "-b 192 -x", 0, (dir + "/o.mp3").c_str()); },
         BASS_ERROR_ILLPARAM, dir + "/o.mp3"},
        {"bitrate not a number", [&] { return BASS_Encode_MP3_StartFile(mix.mixer, "-b fast", 0, (dir + "/n.mp3").c_str()); },
         BASS_ERROR_ILLPARAM, dir + "/n.mp3"},
        {"no folder", [&] { return BASS_Encode_MP3_StartFile(mix.mixer, "-b 192", 0, (dir + "/none/r.mp3").c_str()); },
         BASS_ERROR_FILEOPEN, ""},
        {"wav no folder", [&] { return BASS_Encode_Start(mix.mixer, (dir + "/none/r.wav").c_str(), BASS_ENCODE_PCM, nullptr, nullptr); },
         BASS_ERROR_FILEOPEN, ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.start(), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.what;
        if (!c.leftover.empty()) {
            EXPECT_FALSE(std::ifstream(c.leftover).good()) << c.what;
        }
    }
    EXPECT_EQ(BASS_Encode_IsActive(12345), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_Encode_SetNotify(0, onNotify, nullptr));
    EXPECT_FALSE(BASS_Encode_CastSetTitle(0, "x", nullptr));
}

}  // namespace
