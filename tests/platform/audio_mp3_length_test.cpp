// MP3 lengths: whatever headers a file has (or lacks), a file stream lasts
// exactly as long as libmpg123 decodes it, ends there, and never pads its end
// with silence it did not decode. Files with bytes around their frames (zeros,
// tags, junk) open as libmpg123 reads them; files with no frames do not.
#include "audio_fixtures.h"
#include "vltaudio.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <thread>

using fixtures::Format;

namespace {

struct Mp3Case {
    const char *name;
    const char *lameArgs;
    int chans;
    int rate;
    int seconds;
    double keep;  // < 1: the file is cut to this share of its size (a truncated copy)
};
void PrintTo(const Mp3Case &c, std::ostream *os) { *os << c.name << " (lame " << c.lameArgs << ")"; }

// The reference: libmpg123 on its own, with the layer's flags, after a full
// scan of the file, and every sample it then decodes.
struct Reference {
    int64_t frames = -1;
    std::vector<float> samples;
};

Reference reference(const std::string &path) {
    Reference r;
    mpg123_init();
    mpg123_handle *mh = mpg123_new(nullptr, nullptr);
    if (!mh) return r;
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    if (mpg123_open(mh, path.c_str()) == MPG123_OK && mpg123_scan(mh) == MPG123_OK) {
        r.frames = mpg123_length(mh);
        std::vector<float> buf(8192);
        for (;;) {
            size_t n = 0;
            const int e = mpg123_read(mh, reinterpret_cast<unsigned char *>(buf.data()), buf.size() * sizeof(float), &n);
            r.samples.insert(r.samples.end(), buf.begin(), buf.begin() + long(n / sizeof(float)));
            if (e != MPG123_OK && e != MPG123_NEW_FORMAT) break;
        }
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return r;
}

std::string makeMp3(const Mp3Case &c) {
    const auto sig = fixtures::signal(long(c.seconds) * c.rate, c.chans, c.rate);
    const std::string wav = fixtures::write(std::string(c.name) + "-src", Format::Wav16, sig, c.chans, c.rate);
    const std::string mp3 = fixtures::dir() + "/" + c.name + ".mp3";
    const std::string cmd = std::string("lame --quiet --noreplaygain ") + c.lameArgs + " '" + wav + "' '" + mp3 + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    if (c.keep < 1.0) {
        struct stat st {};
        if (::stat(mp3.c_str(), &st) != 0 || ::truncate(mp3.c_str(), off_t(double(st.st_size) * c.keep)) != 0) return {};
    }
    return mp3;
}

struct EndSeen {
    std::atomic<int> ends{0}, atLength{0};
    std::atomic<QWORD> endPos{0}, atLengthPos{0};
};
void CALLBACK onEnd(HSYNC, DWORD channel, DWORD, void *user) {
    auto *e = static_cast<EndSeen *>(user);
    e->endPos = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
    ++e->ends;
}
void CALLBACK onLength(HSYNC, DWORD channel, DWORD, void *user) {
    auto *e = static_cast<EndSeen *>(user);
    e->atLengthPos = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
    ++e->atLength;
}

class Mp3Length : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Length, IsTheDecodedLengthAndEndsOnTheFilesOwnSamples) {
    const Mp3Case c = GetParam();
    const std::string path = makeMp3(c);
    ASSERT_FALSE(path.empty()) << "lame failed";
    const Reference ref = reference(path);
    ASSERT_GT(ref.frames, 0);
    ASSERT_EQ(int64_t(ref.samples.size()), ref.frames * c.chans) << "libmpg123 decodes what it counts";
    const QWORD bytes = QWORD(ref.frames) * QWORD(c.chans) * 4;
    const size_t tail = size_t(c.rate / 20) * size_t(c.chans);  // the last 50 ms

    // lengths never depend on the caller's flags; the second open of a file
    // may find its length measured already
    for (DWORD flags : {DWORD(BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT),
                        DWORD(BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT)}) {
        SCOPED_TRACE(flags);
        HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), bytes);

        EndSeen seen;
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, onEnd, &seen), 0u);
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, bytes, onLength, &seen), 0u);
        // near the end, as a player's auto-trim and waveform do, then on to the end
        const QWORD from = bytes - std::min<QWORD>(bytes, QWORD(c.rate) * c.chans * 4);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, from, BASS_POS_BYTE));
        std::vector<float> got;
        std::vector<float> buf(4096);
        for (;;) {
            const DWORD n = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
            if (n == DWORD(-1) || n == 0) break;
            got.insert(got.end(), buf.begin(), buf.begin() + n / 4);
        }
        ASSERT_EQ(QWORD(got.size()) * 4, bytes - from) << "samples delivered up to the end";
        ASSERT_GE(got.size(), tail);
        float worst = 0, loudest = 0;
        const float *want = ref.samples.data() + ref.samples.size() - tail;
        const float *mine = got.data() + got.size() - tail;
        for (size_t i = 0; i < tail; ++i) {
            worst = std::max(worst, std::fabs(mine[i] - want[i]));
            loudest = std::max(loudest, std::fabs(mine[i]));
        }
        EXPECT_LE(worst, 1e-6f) << "the last 50 ms are the file's own samples";
        EXPECT_GT(loudest, 0.01f) << "and not silence";

        EXPECT_EQ(seen.atLength.load(), 1);
        EXPECT_EQ(seen.atLengthPos.load(), bytes);
        for (int i = 0; i < 400 && seen.ends.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(seen.ends.load(), 1);
        EXPECT_EQ(seen.endPos.load(), bytes) << "END at the decoded length";
        BASS_StreamFree(h);
    }
}

// -t: no Info/Xing frame, as older encoders and many jingle libraries write
// them; the cut copies lose their end (and the header with a byte count
// tells so).
INSTANTIATE_TEST_SUITE_P(
    Files, Mp3Length,
    ::testing::Values(Mp3Case{"cbr128_bare_3s", "-b 128 -t", 2, 44100, 3, 1},
                      Mp3Case{"cbr128_bare_60s", "-b 128 -t", 2, 44100, 60, 1},
                      Mp3Case{"cbr192_bare_3s", "-b 192 -t", 2, 44100, 3, 1},
                      Mp3Case{"cbr192_bare_60s", "-b 192 -t", 2, 44100, 60, 1},
                      Mp3Case{"cbr128_info_3s", "-b 128", 2, 44100, 3, 1},
                      Mp3Case{"cbr192_info_60s", "-b 192", 2, 44100, 60, 1},
                      Mp3Case{"vbr_xing_3s", "-V 2", 2, 44100, 3, 1},
                      Mp3Case{"vbr_xing_60s", "-V 2", 2, 44100, 60, 1},
                      Mp3Case{"vbr_bare_3s", "-V 2 -t", 2, 44100, 3, 1},
                      Mp3Case{"vbr_bare_60s", "-V 2 -t", 2, 44100, 60, 1},
                      Mp3Case{"mono_bare_3s", "-b 64 -t", 1, 44100, 3, 1},
                      Mp3Case{"mono_bare_60s", "-b 64 -t", 1, 44100, 60, 1},
                      Mp3Case{"r22k_bare_3s", "-b 64 -t", 2, 22050, 3, 1},
                      Mp3Case{"r22k_bare_60s", "-b 64 -t", 2, 22050, 60, 1},
                      Mp3Case{"r22k_info_3s", "-b 64", 2, 22050, 3, 1},
                      Mp3Case{"cbr128_info_cut", "-b 128", 2, 44100, 3, 0.6},
                      Mp3Case{"cbr128_bare_cut", "-b 128 -t", 2, 44100, 3, 0.6}),
    [](const ::testing::TestParamInfo<Mp3Case> &i) { return std::string(i.param.name); });

// ---- bytes around the frames ----------------------------------------------------

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) c = char(rng() & 0xff);
    return s;
}

// An ID3v2.3 tag with one title frame of textLen characters; sizeField, when
// given, is the size its header claims instead of the real one.
std::string id3v2(size_t textLen, long sizeField = -1) {
    const std::string text = std::string(1, '\0') + std::string(textLen, 'T');
    std::string frame = "TIT2";
    for (int i = 3; i >= 0; --i) frame += char((text.size() >> (8 * i)) & 0xff);
    frame += std::string(2, '\0') + text;
    const size_t n = sizeField < 0 ? frame.size() : size_t(sizeField);
    std::string tag = std::string("ID3\x03\x00\x00", 6);
    for (int i = 3; i >= 0; --i) tag += char((n >> (7 * i)) & 0x7f);
    return tag + frame;
}

struct Framing {
    const char *name;
    std::string before, after;  // put before the first frame, after the last
};

const std::vector<Framing> &framings() {
    static const std::vector<Framing> v = {
        {"one_zero_byte", std::string(1, '\0'), ""},
        {"zeros_1k", std::string(1024, '\0'), ""},
        {"padding_after_tag", id3v2(40) + std::string(700, '\0'), ""},
        {"two_tags", id3v2(40) + id3v2(300), ""},
        {"id3v1_at_end", "", "TAG" + std::string(125, 'x')},
        {"junk_after_last_frame", "", randomBytes(3000, 11)},
        // the tag's header claims less than its frames hold
        {"truncated_tag", id3v2(300, 150), ""},
    };
    return v;
}

// Each way of framing, on a file with an Info frame and on one without.
struct FramedCase {
    Framing framing;
    bool info;
};
void PrintTo(const FramedCase &c, std::ostream *os) { *os << c.framing.name << (c.info ? " (Info frame)" : " (no Info frame)"); }

std::vector<FramedCase> framedCases() {
    std::vector<FramedCase> v;
    for (const Framing &f : framings())
        for (bool info : {true, false}) v.push_back({f, info});
    return v;
}

// The clean file each case starts from, made once.
const std::string &cleanMp3(bool info) {
    static const std::string withInfo = makeMp3({"framed_info", "-b 128", 2, 44100, 3, 1});
    static const std::string bare = makeMp3({"framed_bare", "-b 128 -t", 2, 44100, 3, 1});
    return info ? withInfo : bare;
}

class Mp3Framing : public ::testing::TestWithParam<FramedCase> {};

TEST_P(Mp3Framing, OpensAsLibmpg123DecodesIt) {
    const FramedCase c = GetParam();
    const std::string clean = cleanMp3(c.info);
    ASSERT_FALSE(clean.empty()) << "lame failed";
    const std::string path = fixtures::dir() + "/" + c.framing.name + (c.info ? "_info" : "_bare") + ".mp3";
    spit(path, c.framing.before + slurp(clean) + c.framing.after);
    const Reference ref = reference(path);
    ASSERT_GT(ref.frames, 0) << "libmpg123 decodes it";
    ASSERT_EQ(int64_t(ref.samples.size()), ref.frames * 2);

    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(ref.samples.size()) * 4);
    std::vector<float> got, buf(4096);
    for (;;) {
        const DWORD n = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
        if (n == DWORD(-1) || n == 0) break;
        got.insert(got.end(), buf.begin(), buf.begin() + n / 4);
    }
    ASSERT_EQ(got.size(), ref.samples.size());
    size_t firstDiff = got.size();
    for (size_t i = 0; i < got.size() && firstDiff == got.size(); ++i)
        if (got[i] != ref.samples[i]) firstDiff = i;
    EXPECT_EQ(firstDiff, got.size()) << "the samples are libmpg123's";
    BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Framing, ::testing::ValuesIn(framedCases()),
                         [](const ::testing::TestParamInfo<FramedCase> &i) {
                             return std::string(i.param.framing.name) + (i.param.info ? "_info" : "_bare");
                         });

// Files with no chain of MPEG frames near their start are refused at once,
// also when single frame headers happen to be in them.
TEST(Mp3Framing, FilesWithoutFramesAreRefusedQuickly) {
    const std::string clean = cleanMp3(false);
    ASSERT_FALSE(clean.empty()) << "lame failed";
    const std::string frame = slurp(clean).substr(0, 4);
    ASSERT_EQ(frame[0], '\xff');
    std::string planted = randomBytes(1 << 20, 3);
    for (size_t at = 1000; at + 4 < planted.size(); at += 5000) planted.replace(at, 4, frame);
    const struct {
        const char *name;
        std::string data;
    } cases[] = {
        {"random bytes", randomBytes(1 << 20, 7)},
        {"random bytes with lone frame headers", planted},
        {"zeros", std::string(1 << 20, '\0')},
        {"a tag and nothing after it", id3v2(200)},
        {"a tag claiming more than the file holds", id3v2(200, 1 << 20)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = fixtures::dir() + "/noframes.mp3";
        spit(path, k.data);
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            EXPECT_EQ(h, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
            if (h) BASS_StreamFree(h);
        }
        EXPECT_LT(best, 100.0) << "ms to refuse it";
    }
}

}  // namespace
