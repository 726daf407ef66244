// MP3 lengths: whatever headers a file has (or lacks), a file stream lasts
// exactly as long as libmpg123 decodes it, ends there, and never pads its end
// with silence it did not decode. Files with bytes around their frames (zeros,
// tags, junk), free-format files and jingles of two or three frames open as
// libmpg123 reads them; files with no frames do not.
#include "audio_fixtures.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <string>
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

std::string encodeMp3(const std::string &name, const std::string &lameArgs, long frames, int chans, int rate) {
    const auto sig = fixtures::signal(frames, chans, rate);
    const std::string wav = fixtures::write(name + "-src", Format::Wav16, sig, chans, rate);
    const std::string mp3 = fixtures::dir() + "/" + name + ".mp3";
    const std::string cmd = "lame --quiet --noreplaygain " + lameArgs + " '" + wav + "' '" + mp3 + "'";
    return std::system(cmd.c_str()) == 0 ? mp3 : std::string();
}

std::string makeMp3(const Mp3Case &c) {
    const std::string mp3 = encodeMp3(c.name, c.lameArgs, long(c.seconds) * c.rate, c.chans, c.rate);
    if (mp3.empty()) return {};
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
        EXPECT_TRUE(hang::waitUntil([&] { return seen.ends.load() > 0; })) << "END never came";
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
                      Mp3Case{"cbr128_bare_cut", "-b 128 -t", 2, 44100, 3, 0.6},
                      Mp3Case{"free400_info_3s", "--freeformat -b 400", 2, 44100, 3, 1},
                      Mp3Case{"free160_bare_3s", "--freeformat -b 160 -t", 2, 44100, 3, 1}),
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

std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
    return s;
}

// An APEv2 tag with a header, one title item and a footer.
std::string apeTag() {
    const std::string item = le32(6) + le32(0) + std::string("Title", 6) + "Jingle";
    auto frame = [&](uint32_t flags) {
        return "APETAGEX" + le32(2000) + le32(uint32_t(item.size() + 32)) + le32(1) + le32(flags) + std::string(8, '\0');
    };
    return frame(0xa0000000u) + item + frame(0x80000000u);  // has a header; this is the header
}

const std::string kId3v1 = "TAG" + std::string(125, 'x');

struct Framing {
    const char *name;
    std::string before, after;  // put before the first frame, after the last
};

const std::vector<Framing> &framings() {
    static const std::vector<Framing> v = {
        {"as_encoded", "", ""},
        {"one_zero_byte", std::string(1, '\0'), ""},
        {"zeros_1k", std::string(1024, '\0'), ""},
        {"padding_after_tag", id3v2(40) + std::string(700, '\0'), ""},
        {"two_tags", id3v2(40) + id3v2(300), ""},
        {"id3v1_at_end", "", kId3v1},
        {"ape_tag", "", apeTag()},
        {"ape_tag_and_id3v1", "", apeTag() + kId3v1},
        {"junk_bytes", "", "\x12junk\r\n"},
        {"junk_after_last_frame", "", randomBytes(3000, 11)},
        // the tag's header claims less than its frames hold
        {"truncated_tag", id3v2(300, 150), ""},
    };
    return v;
}

// The files the cases start from, made once each: 3 s at 128 kbit/s, free
// format at 400 and 160 kbit/s, and jingles of two or three frames; each
// with an Info frame and without (-t). Each with the framings named (all of
// them when none are).
struct Source {
    const char *name, *lameArgs;
    long frames;
    std::vector<std::string> framings;
};
const std::vector<std::string> kFreeFramings = {"as_encoded", "padding_after_tag", "junk_after_last_frame", "ape_tag_and_id3v1"};
const std::vector<std::string> kShortFramings = {"as_encoded", "id3v1_at_end", "ape_tag", "ape_tag_and_id3v1", "junk_bytes"};
const Source kSources[] = {
    {"info", "-b 128", 3 * 44100, {}},
    {"bare", "-b 128 -t", 3 * 44100, {}},
    {"free400_info", "--freeformat -b 400", 3 * 44100, kFreeFramings},
    {"free400_bare", "--freeformat -b 400 -t", 3 * 44100, kFreeFramings},
    {"free160_info", "--freeformat -b 160", 3 * 44100, kFreeFramings},
    {"free160_bare", "--freeformat -b 160 -t", 3 * 44100, kFreeFramings},
    {"short_info", "-b 128", 1000, kShortFramings},  // three frames
    {"short_bare", "-b 128 -t", 1000, kShortFramings},  // two
};
const std::string &sourceMp3(const Source &s) {
    static std::map<std::string, std::string> made;
    auto it = made.find(s.name);
    if (it == made.end()) it = made.emplace(s.name, encodeMp3(std::string("src_") + s.name, s.lameArgs, s.frames, 2, 44100)).first;
    return it->second;
}

struct FramedCase {
    Framing framing;
    Source source;
};
void PrintTo(const FramedCase &c, std::ostream *os) { *os << c.framing.name << " (lame " << c.source.lameArgs << ")"; }

std::vector<FramedCase> framedCases() {
    std::vector<FramedCase> v;
    for (const Source &s : kSources)
        for (const Framing &f : framings())
            if (s.framings.empty() || std::count(s.framings.begin(), s.framings.end(), f.name)) v.push_back({f, s});
    return v;
}

class Mp3Framing : public ::testing::TestWithParam<FramedCase> {};

TEST_P(Mp3Framing, OpensAsLibmpg123DecodesIt) {
    const FramedCase c = GetParam();
    const std::string clean = sourceMp3(c.source);
    ASSERT_FALSE(clean.empty()) << "lame failed";
    const std::string path = fixtures::dir() + "/" + c.framing.name + "_" + c.source.name + ".mp3";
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
                             return std::string(i.param.framing.name) + "_" + i.param.source.name;
                         });

// The bytes the calling thread has read from files so far, as the kernel
// counts them (-1 where it does not).
long long bytesReadByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long long n = -1;
    while (io >> key >> n)
        if (key == "rchar:") return n;
    return -1;
}

// Files with no chain of MPEG frames near their start are refused at once,
// also when single frame headers happen to be in them: the search reads the
// start of a file, never the whole of a large one. (The time it takes is in
// bench_vltaudio.)
TEST(Mp3Framing, FilesWithoutFramesAreRefusedQuickly) {
    const std::string clean = sourceMp3(kSources[1]);
    ASSERT_FALSE(clean.empty()) << "lame failed";
    const std::string frame = slurp(clean).substr(0, 4);
    ASSERT_EQ(frame[0], '\xff');
    std::string planted = randomBytes(1 << 20, 3);
    for (size_t at = 1000; at + 4 < planted.size(); at += 5000) planted.replace(at, 4, frame);
    // free format: each header sends the search on to the next one, which
    // lies at another distance than the one after it
    const std::string freeFrame = slurp(sourceMp3(kSources[3])).substr(0, 4);
    ASSERT_EQ(freeFrame.size(), 4u);
    ASSERT_EQ(uint8_t(freeFrame[2]) >> 4, 0) << "a free-format header";
    std::string plantedFree = randomBytes(1 << 20, 5);
    std::mt19937 gaps(5);
    for (size_t at = 100; at + 4 < plantedFree.size(); at += 200 + gaps() % 3000) plantedFree.replace(at, 4, freeFrame);
    const long long readBefore = bytesReadByThisThread();
    if (readBefore < 0) std::printf("the kernel counts no bytes read here: only the refusals are checked\n");
    const struct {
        const char *name;
        std::string data;
        bool large;  // reading the whole of it is the fault
    } cases[] = {
        {"random bytes", randomBytes(1 << 20, 7), true},
        {"random bytes with lone frame headers", planted, true},
        {"random bytes with lone free-format frame headers", plantedFree, true},
        {"zeros", std::string(1 << 20, '\0'), true},
        {"a tag and nothing after it", id3v2(200), false},
        {"a tag claiming more than the file holds", id3v2(200, 1 << 20), false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = fixtures::dir() + "/noframes.mp3";
        spit(path, k.data);
        const long long before = bytesReadByThisThread();
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
        const long long read = bytesReadByThisThread() - before;
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
        if (h) BASS_StreamFree(h);
        if (k.large && before >= 0) {
            EXPECT_LT(read, (long long)k.data.size() / 2) << "bytes read to refuse a file of " << k.data.size();
        }
    }
}

}  // namespace
