// Broken files of every format the layer reads, made at test time from good
// ones (cut short, bytes changed, sizes made huge) with fixed seeds: each
// opens with an error or gives well-formed data to its end, before and after
// a seek, without a crash, a hang or (under LeakSanitizer) a leak.
#include "audio_fixtures.h"
#include "flac_plugin.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

using fixtures::Format;

namespace {

std::vector<unsigned char> slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string &path, const unsigned char *data, size_t n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(n));
}

struct Base {
    const char *name;
    DWORD ctype;
    std::string path;
};

// The good files, made once per process.
const std::vector<Base> &bases() {
    static const std::vector<Base> b = [] {
        const int rate = 44100;
        // long enough for many MP3 frames, and Ogg pages after its headers
        const auto stereo = fixtures::signal(rate, 2, rate);
        const auto longer = fixtures::signal(3 * rate, 2, rate);
        const auto mono = fixtures::signal(11025, 1, 22050);
        std::vector<Base> v = {
            {"wav-float", BASS_CTYPE_STREAM_WAV, fixtures::write("fz-wavf", Format::WavFloat, stereo, 2, rate)},
            {"wav-16", BASS_CTYPE_STREAM_WAV, fixtures::write("fz-wav16", Format::Wav16, mono, 1, 22050)},
            {"rf64", BASS_CTYPE_STREAM_WAV, fixtures::write("fz-rf64", Format::Rf64, stereo, 2, rate)},
            {"aiff", BASS_CTYPE_STREAM_AIFF, fixtures::write("fz-aiff", Format::Aiff16, stereo, 2, rate)},
            {"ogg", BASS_CTYPE_STREAM_OGG, fixtures::write("fz-ogg", Format::Ogg, longer, 2, rate)},
            {"mp3", BASS_CTYPE_STREAM_MP3, fixtures::write("fz-mp3", Format::Mp3, stereo, 2, rate)},
            {"mp3-id3", BASS_CTYPE_STREAM_MP3,
             fixtures::write("fz-mp3tag", Format::Mp3, mono, 1, 22050, "--add-id3v2 --tt 'broken' --ta 'test'")},
            {"flac", BASS_CTYPE_STREAM_PLUGIN, fixtures::write("fz-flac", Format::Flac16, stereo, 2, rate)},
        };
        return v;
    }();
    return b;
}

// Loads the FLAC plug-in once (it stays loaded, as in the program).
void loadPlugin() { ASSERT_TRUE(fixtures::loadFlacPlugin()) << "VLT_FLAC_PLUGIN"; }

// Aborts the process when one case runs far too long, naming it: a hang fails
// the test at once instead of waiting for the CTest timeout.
class Watchdog {
public:
    Watchdog() : th_([this] { run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(m_);
            quit_ = true;
        }
        cv_.notify_all();
        th_.join();
    }
    void arm(const std::string &what) {
        std::lock_guard<std::mutex> g(m_);
        what_ = what;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    }

private:
    void run() {
        std::unique_lock<std::mutex> lk(m_);
        while (!quit_) {
            cv_.wait_for(lk, std::chrono::milliseconds(200));
            if (!quit_ && !what_.empty() && std::chrono::steady_clock::now() > deadline_) {
                std::fprintf(stderr, "hang: %s\n", what_.c_str());
                std::abort();
            }
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_{};
    std::thread th_;
};

// Reads the stream to its end; returns the bytes delivered, checking every
// float sample is a number.
QWORD readToEnd(HSTREAM h, bool asFloat, QWORD limit, const std::string &what) {
    std::vector<float> buf(4096);
    QWORD total = 0;
    for (;;) {
        DWORD n = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)));
        if (n == DWORD(-1)) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED) << what;
            break;
        }
        if (n == 0) break;
        if (asFloat) {
            for (size_t i = 0; i < n / sizeof(float); ++i)
                if (!std::isfinite(buf[i])) {
                    ADD_FAILURE() << what << ": sample " << (total / 4 + i) << " is " << buf[i];
                    return total;
                }
        }
        total += n;
        if (total > limit) {
            ADD_FAILURE() << what << ": more data than its length";
            break;
        }
    }
    return total;
}

// Opens one broken file; either the open fails with a code the operator can
// be shown, or the stream gives exactly its length in whole frames, also
// after a seek to its middle: the length it had at its open, or less where
// its decoder ran dry before that (the stream ends there, and its length
// becomes that).
// Returns whether it opened.
bool tryFile(const std::string &path, const std::string &what, DWORD flags) {
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | flags);
    if (!h) {
        int e = BASS_ErrorGetCode();
        // a damaged rate or channel count is a format the layer does not take
        EXPECT_TRUE(e == BASS_ERROR_FILEFORM || e == BASS_ERROR_FORMAT) << what << ": error " << e;
        return false;
    }
    BASS_CHANNELINFO info{};
    EXPECT_TRUE(BASS_ChannelGetInfo(h, &info)) << what;
    EXPECT_GE(info.chans, 1u) << what;
    EXPECT_GE(info.freq, 1u) << what;
    const bool asFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    const QWORD bpf = QWORD(info.chans) * (asFloat ? 4 : 2);
    const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    if (len == QWORD(-1) || info.chans == 0) {
        ADD_FAILURE() << what << ": no length";
        BASS_StreamFree(h);
        return true;
    }
    EXPECT_EQ(len % bpf, 0u) << what;
    // more than an hour of audio from a file of a few kilobytes: the length
    // comes from a damaged header; read only a bounded part of it
    const QWORD cap = QWORD(info.freq) * 10 * bpf;
    QWORD held = len;
    if (len <= cap) {
        const QWORD total = readToEnd(h, asFloat, len, what);
        held = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        EXPECT_LE(held, len) << what;
        EXPECT_EQ(total, held) << what;
    } else {
        std::vector<float> buf(4096);
        for (int i = 0; i < 8; ++i) BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)));
    }
    const QWORD mid = held / bpf / 2 * bpf;
    if (BASS_ChannelSetPosition(h, mid, BASS_POS_BYTE)) {
        if (len <= cap) {
            EXPECT_EQ(readToEnd(h, asFloat, held - mid, what + " after a seek"), held - mid) << what;
        }
    } else {
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION) << what;
    }
    EXPECT_TRUE(BASS_StreamFree(h)) << what;
    return true;
}

TEST(BrokenFiles, TruncatedAndMutatedFilesOfEveryFormat) {
    loadPlugin();
    Watchdog dog;
    for (const Base &b : bases()) {
        ASSERT_FALSE(b.path.empty()) << b.name;
        const auto good = slurp(b.path);
        ASSERT_GT(good.size(), 2000u) << b.name;
        const std::string path = fixtures::dir() + "/broken-" + b.name + ".bin";
        int opened = 0, cases = 0;

        // cut inside the signature, the headers, the first frames and the end
        std::vector<size_t> cuts = {0, 1, 3, 4, 5, 8, 11, 12, 16, 20, 28, 36, 40, 44, 45, 58, 64, 80, 100, 128, 200,
                                    300, 512, 700, 1000, 1500, 4096, good.size() - 200, good.size() - 1};
        for (size_t k = 1; k < 8; ++k) cuts.push_back(good.size() * k / 8);
        for (size_t cut : cuts) {
            if (cut >= good.size()) continue;
            const std::string what = std::string(b.name) + " cut at " + std::to_string(cut);
            dog.arm(what);
            spit(path, good.data(), cut);
            opened += tryFile(path, what, BASS_SAMPLE_FLOAT);
            ++cases;
        }

        // changed bytes: in the headers, anywhere, and sizes set to huge
        for (unsigned seed = 1; seed <= 45; ++seed) {
            std::mt19937 rng(seed * 7919u + unsigned(b.path.size()));
            auto bad = good;
            // the headers, the audio after them, or anywhere
            const size_t lo = seed % 3 == 2 ? bad.size() / 3 : 0;
            const size_t hi = seed % 3 == 1 ? std::min<size_t>(bad.size(), 600) : bad.size();
            const int changes = 1 + int(rng() % 12);
            for (int i = 0; i < changes; ++i) {
                size_t at = lo + rng() % (hi - lo);
                if (seed % 5 == 0) {
                    for (size_t k = at; k < std::min(at + 4, bad.size()); ++k) bad[k] = 0xff;
                } else {
                    bad[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
                }
            }
            if (seed % 4 == 0) bad.resize(bad.size() * (40 + rng() % 50) / 100);
            const std::string what = std::string(b.name) + " seed " + std::to_string(seed);
            dog.arm(what);
            spit(path, bad.data(), bad.size());
            opened += tryFile(path, what, seed % 2 ? BASS_SAMPLE_FLOAT : 0);
            ++cases;
        }
        // a corpus every case of which fails at the open would test little
        EXPECT_GE(opened, cases / 4) << b.name;
        std::printf("%-8s %d of %d broken files opened\n", b.name, opened, cases);
    }
}

// The format is found from the file's first bytes, never its name.
TEST(BrokenFiles, FormatComesFromTheSignature) {
    loadPlugin();
    for (const Base &b : bases()) {
        const auto good = slurp(b.path);
        const std::string path = fixtures::dir() + "/renamed-" + b.name + ".mp3";
        spit(path, good.data(), good.size());
        HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u) << b.name << ": " << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, b.ctype) << b.name;
        BASS_StreamFree(h);
    }
    // a signature with nothing sensible behind it is no format we read
    const char *heads[] = {"RIFF", "RF64", "FORM", "OggS", "ID3\x03", "fLaC"};
    for (const char *head : heads) {
        std::string data = std::string(head) + std::string(3000, '\x5a');
        std::string path = fixtures::dir() + "/head.wav";
        spit(path, reinterpret_cast<const unsigned char *>(data.data()), data.size());
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE), 0u) << head;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << head;
    }
}

}  // namespace
