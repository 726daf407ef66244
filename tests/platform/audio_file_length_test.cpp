// A file stream's length is the frames its file really holds, whatever its
// header says: for every format the layer reads, a whole file, one cut to
// two thirds of its bytes (a half-copied file), one whose header gives a
// count of 0 (what streaming encoders write, and a recorder that stopped
// before it could write the count), and one cut after it was opened (a file
// on a share that is rewritten) each last exactly as long as they give
// sound, end there with their END sync, and never pad a missing end with
// silence; the first three say so from their open on.
#include "audio_fixtures.h"
#include "flac_plugin.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using fixtures::Format;

namespace {

size_t find(const std::vector<unsigned char> &d, const char *tag, size_t from = 0) {
    const size_t n = std::strlen(tag);
    for (size_t i = from; i + n <= d.size(); ++i)
        if (std::memcmp(d.data() + i, tag, n) == 0) return i;
    return std::string::npos;
}

// The formats, RF64 (what long recordings are written as) among them.
enum class Kind { WavFloat, Wav16, Rf64, Aiff, Ogg, Mp3, Flac };

std::string make(Kind k, const std::vector<float> &sig, int chans, int rate) {
    switch (k) {
        case Kind::WavFloat: return fixtures::write("length-wavf", Format::WavFloat, sig, chans, rate);
        case Kind::Wav16: return fixtures::write("length-wav16", Format::Wav16, sig, chans, rate);
        case Kind::Aiff: return fixtures::write("length-aiff", Format::Aiff16, sig, chans, rate);
        case Kind::Ogg: return fixtures::write("length-ogg", Format::Ogg, sig, chans, rate);
        case Kind::Mp3: return fixtures::write("length-mp3", Format::Mp3, sig, chans, rate);
        case Kind::Flac: return fixtures::write("length-flac", Format::Flac16, sig, chans, rate);
        case Kind::Rf64: return fixtures::write("length-rf64", Format::Rf64, sig, chans, rate);
    }
    return {};
}

// The file with the frame count of its header set to 0, where it has one
// (false otherwise).
bool zeroCount(Kind k, std::vector<unsigned char> &d) {
    switch (k) {
        case Kind::Flac: {
            // STREAMINFO: 36 bits of total samples after rate, channels and bits
            if (find(d, "fLaC") != 0) return false;
            d[21] &= 0xf0;
            std::fill(d.begin() + 22, d.begin() + 26, 0);
            return true;
        }
        case Kind::WavFloat:
        case Kind::Wav16: {
            const size_t data = find(d, "data");
            if (data == std::string::npos) return false;
            std::fill(d.begin() + long(data) + 4, d.begin() + long(data) + 8, 0);
            return true;
        }
        case Kind::Rf64: {
            // ds64: the RIFF size, then the data size and the sample count
            const size_t ds64 = find(d, "ds64");
            if (ds64 == std::string::npos) return false;
            std::fill(d.begin() + long(ds64) + 16, d.begin() + long(ds64) + 32, 0);
            return true;
        }
        case Kind::Aiff: {
            // COMM: channels (2 bytes), then the frame count
            const size_t comm = find(d, "COMM");
            if (comm == std::string::npos) return false;
            std::fill(d.begin() + long(comm) + 10, d.begin() + long(comm) + 14, 0);
            return true;
        }
        case Kind::Mp3: {
            // the Info frame's flags, then its frame count
            const size_t info = find(d, "Info");
            if (info == std::string::npos || !(d[info + 7] & 1)) return false;
            std::fill(d.begin() + long(info) + 8, d.begin() + long(info) + 12, 0);
            return true;
        }
        case Kind::Ogg: return false;
    }
    return false;
}

struct EndSeen {
    std::atomic<int> ends{0};
    std::atomic<QWORD> at{0};
    static void CALLBACK proc(HSYNC, DWORD channel, DWORD, void *user) {
        auto *e = static_cast<EndSeen *>(user);
        e->at = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
        ++e->ends;
    }
};

void loadPlugin() { ASSERT_TRUE(fixtures::loadFlacPlugin()) << "VLT_FLAC_PLUGIN"; }

TEST(FileLength, IsWhatTheFileHolds) {
    loadPlugin();
    const int rate = 44100, chans = 2;
    const long frames = 3 * rate;
    const auto sig = fixtures::signal(frames, chans, rate);
    const struct {
        const char *name;
        Kind k;
    } formats[] = {{"wav-float", Kind::WavFloat}, {"wav-16", Kind::Wav16}, {"rf64", Kind::Rf64}, {"aiff", Kind::Aiff},
                   {"ogg", Kind::Ogg},            {"mp3", Kind::Mp3},     {"flac", Kind::Flac}};
    enum class Shape { Whole, Cut, CountZero, CutWhileOpen };
    const struct {
        const char *name;
        Shape shape;
    } shapes[] = {{"whole", Shape::Whole},
                  {"cut to two thirds", Shape::Cut},
                  {"with a count of 0", Shape::CountZero},
                  {"cut to two thirds once open", Shape::CutWhileOpen}};
    for (const auto &fmt : formats) {
        const auto good = fixtures::readBytes(make(fmt.k, sig, chans, rate));
        ASSERT_GT(good.size(), 10000u) << fmt.name;
        for (const auto &shape : shapes) {
            const std::string what = std::string(fmt.name) + " " + shape.name;
            SCOPED_TRACE(what);
            auto bytes = good;
            if (shape.shape == Shape::Cut) bytes.resize(bytes.size() * 2 / 3);
            if (shape.shape == Shape::CountZero && !zeroCount(fmt.k, bytes)) continue;  // no count in its header
            const std::string path = fixtures::writeBytes("length-case", bytes);
            HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
            const QWORD bpf = chans * sizeof(float);
            const QWORD opened = BASS_ChannelGetLength(h, BASS_POS_BYTE);
            if (shape.shape == Shape::CutWhileOpen) {
                ASSERT_EQ(::truncate(path.c_str(), off_t(bytes.size() * 2 / 3)), 0);
            }
            EndSeen end;
            ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, EndSeen::proc, &end), 0u);
            std::vector<float> all;
            std::vector<float> buf(4096 * chans);
            for (;;) {
                const DWORD n = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)));
                if (n == DWORD(-1) || n == 0) break;
                all.insert(all.end(), buf.begin(), buf.begin() + n / sizeof(float));
                if (all.size() > size_t(frames) * chans * 2) break;  // runs on past any length it can have
            }
            const long got = long(all.size() / chans);
            const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
            EXPECT_EQ(QWORD(got) * bpf, len) << "frames delivered, against the length";
            if (shape.shape != Shape::CutWhileOpen) {
                EXPECT_EQ(opened, len) << "the length from the open on";
            }
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), len) << "where it stopped";
            EXPECT_TRUE(hang::waitUntil([&] { return end.ends.load() > 0; })) << "END never came";
            EXPECT_EQ(end.at.load(), len) << "END at the length";
            if (shape.shape == Shape::Cut || shape.shape == Shape::CutWhileOpen) {
                // its headers are a larger share of the bytes in some formats
                EXPECT_GT(got, frames / 3) << "frames of two thirds of the file";
                EXPECT_LT(got, frames * 3 / 4) << "frames of two thirds of the file";
            } else if (fmt.k == Kind::Mp3 && shape.shape == Shape::CountZero) {
                // without its count the encoder's delay and padding are heard too
                EXPECT_GE(got, frames) << "frames of the whole file";
                EXPECT_LE(got, frames + 2 * 1152) << "frames of the whole file";
            } else {
                EXPECT_EQ(got, frames) << "frames of the whole file";
            }
            // the last 20 ms are the file's sound, no silence put in its place
            long silentTail = 0;
            while (silentTail < got && all[size_t(got - 1 - silentTail) * chans] == 0.0f) ++silentTail;
            EXPECT_LT(silentTail, rate / 50) << "frames of silence at the end";
            // a seek to its middle plays from there to the same end
            ASSERT_TRUE(BASS_ChannelSetPosition(h, len / bpf / 2 * bpf, BASS_POS_BYTE));
            QWORD rest = 0;
            for (;;) {
                const DWORD n = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)));
                if (n == DWORD(-1) || n == 0 || rest > len) break;
                rest += n;
            }
            EXPECT_EQ(rest, len - len / bpf / 2 * bpf) << "bytes after a seek to the middle";
            BASS_StreamFree(h);
        }
    }
}

}  // namespace
