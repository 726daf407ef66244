// Files whose headers claim what audio cannot be, and Ogg Vorbis files made
// of links of different formats: made at test time in the test's own folder,
// each either refused at the open with an error code or played whole and
// right.
#include "audio_fixtures.h"
#include "flac_plugin.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using fixtures::Format;

namespace {

std::vector<unsigned char> slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string spit(const std::string &name, const std::vector<unsigned char> &data) {
    const std::string path = fixtures::dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return path;
}

size_t find(const std::vector<unsigned char> &d, const char *tag) {
    const size_t n = std::strlen(tag);
    for (size_t i = 0; i + n <= d.size(); ++i)
        if (std::memcmp(d.data() + i, tag, n) == 0) return i;
    return std::string::npos;
}

void putLE32(std::vector<unsigned char> &d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The same file with its header's rate set to rate, made from a good one.
std::vector<unsigned char> withRate(Format f, const std::vector<unsigned char> &good, uint32_t rate) {
    auto d = good;
    switch (f) {
        case Format::Wav16: {
            const size_t fmt = find(d, "fmt ");
            const uint32_t blockAlign = uint32_t(d[fmt + 20]) | uint32_t(d[fmt + 21]) << 8;
            putLE32(d, fmt + 12, rate);
            putLE32(d, fmt + 16, uint32_t(uint64_t(rate) * blockAlign));
            break;
        }
        case Format::Aiff16: {
            // an 80-bit extended float: sign and exponent, then the mantissa
            // with its leading one
            const size_t comm = find(d, "COMM") + 16;
            int e = 0;
            while ((uint64_t(rate) >> (e + 1)) != 0) ++e;
            const uint64_t mant = uint64_t(rate) << (63 - e);
            d[comm] = static_cast<unsigned char>((16383 + e) >> 8);
            d[comm + 1] = static_cast<unsigned char>((16383 + e) & 0xff);
            for (int i = 0; i < 8; ++i) d[comm + 2 + i] = static_cast<unsigned char>(mant >> (56 - 8 * i));
            break;
        }
        case Format::Ogg: {
            const auto o = fixtures::oggWithRate(std::string(d.begin(), d.end()), rate);
            d.assign(o.begin(), o.end());
            break;
        }
        case Format::Flac16: {
            // STREAMINFO, 20 bits of rate after the block and frame sizes
            const size_t si = 8 + 10;
            d[si] = static_cast<unsigned char>(rate >> 12);
            d[si + 1] = static_cast<unsigned char>(rate >> 4);
            d[si + 2] = static_cast<unsigned char>(((rate & 0xf) << 4) | (d[si + 2] & 0x0f));
            break;
        }
        default: break;
    }
    return d;
}

void loadPlugin() { ASSERT_TRUE(fixtures::loadFlacPlugin()) << "VLT_FLAC_PLUGIN"; }

// A rate in a header is believed only from 1 kHz to 384 kHz; outside that the
// open fails with the format error, for every file format and for the
// streams and mixers a caller makes.
TEST(Headers, RatesOutsideWhatAudioCanBeAreRefusedAtTheOpen) {
    loadPlugin();
    const int rate = 44100;
    const auto stereo = fixtures::signal(rate / 2, 2, rate);
    struct Base {
        const char *name;
        Format f;
        uint32_t biggest;  // the largest rate its header can hold
    };
    const Base bases[] = {
        {"wav", Format::Wav16, 2000000000u},
        {"aiff", Format::Aiff16, 2000000000u},
        {"ogg", Format::Ogg, 2147483647u},
        {"flac", Format::Flac16, 1048575u},
    };
    for (const Base &b : bases) {
        const auto good = slurp(fixtures::write(std::string("hdr-") + b.name, b.f, stereo, 2, rate));
        ASSERT_GT(good.size(), 1000u) << b.name;
        const struct {
            uint32_t rate;
            bool opens;
        } cases[] = {{999, false}, {1000, true}, {384000, true}, {384001, false}, {b.biggest, false}};
        for (const auto &c : cases) {
            const std::string what = std::string(b.name) + " at " + std::to_string(c.rate) + " Hz";
            const std::string path = spit(std::string("hdr-rate.") + b.name, withRate(b.f, good, c.rate));
            HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            if (!c.opens) {
                EXPECT_EQ(h, 0u) << what;
                EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT) << what;
                if (h) BASS_StreamFree(h);
                continue;
            }
            ASSERT_NE(h, 0u) << what << ": error " << BASS_ErrorGetCode();
            BASS_CHANNELINFO info{};
            EXPECT_TRUE(BASS_ChannelGetInfo(h, &info)) << what;
            EXPECT_EQ(info.freq, c.rate) << what;
            float buf[512];
            EXPECT_GT(BASS_ChannelGetData(h, buf, sizeof buf), 0u) << what;
            BASS_StreamFree(h);
        }
    }
    // what a caller makes itself holds to the same range
    for (DWORD freq : {999u, 1000u, 384000u, 384001u}) {
        const bool opens = freq >= 1000 && freq <= 384000;
        HSTREAM push = BASS_StreamCreate(freq, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        EXPECT_EQ(push != 0, opens) << "push stream at " << freq;
        if (push) BASS_StreamFree(push);
        else EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT) << freq;
        HSTREAM mix = BASS_Mixer_StreamCreate(freq, 2, BASS_STREAM_DECODE);
        EXPECT_EQ(mix != 0, opens) << "mixer at " << freq;
        if (mix) BASS_StreamFree(mix);
        else EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT) << freq;
    }
}

std::vector<float> tone(long frames, int chans, int rate, const std::vector<double> &amp) {
    std::vector<float> v(size_t(frames) * chans);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c)
            v[size_t(i) * chans + c] = float(amp[size_t(c)] * std::sin(2 * M_PI * 440.0 * (c + 1) * i / rate));
    return v;
}

double rms(const std::vector<float> &d, int chans, int c, long from, long to) {
    double sum = 0;
    for (long i = from; i < to; ++i) sum += double(d[size_t(i) * chans + c]) * d[size_t(i) * chans + c];
    return std::sqrt(sum / double(to - from));
}

// Ogg Vorbis files joined end to end: every link plays on the stream's
// channels (a mono link on all of them, a stereo one on its own two), at the
// file's rate, for the whole length, also after a seek into the second link;
// links of different rates are refused at the open.
TEST(Headers, ChainedOggLinksOfDifferentFormatsPlayRightOrAreRefused) {
    const int rate = 44100;
    const long second = rate;
    struct Link {
        int chans;
        int rate;
        std::vector<double> amp;  // of each channel's tone
    };
    const Link stereo{2, rate, {0.5, 0.25}}, mono{1, rate, {0.4}}, slow{2, rate / 2, {0.5, 0.25}};
    const struct {
        const char *name;
        Link a, b;
        bool opens;
    } cases[] = {
        {"stereo then mono", stereo, mono, true},
        {"mono then stereo", mono, stereo, true},
        {"stereo then stereo at half the rate", stereo, slow, false},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> joined;
        for (const Link *l : {&c.a, &c.b}) {
            const auto part = slurp(fixtures::write("chain-part", Format::Ogg, tone(l->rate, l->chans, l->rate, l->amp),
                                                    l->chans, l->rate));
            ASSERT_GT(part.size(), 1000u) << c.name;
            joined.insert(joined.end(), part.begin(), part.end());
        }
        const std::string path = spit("chained.ogg", joined);
        HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (!c.opens) {
            EXPECT_EQ(h, 0u) << c.name;
            EXPECT_NE(BASS_ErrorGetCode(), BASS_OK) << c.name;
            if (h) BASS_StreamFree(h);
            continue;
        }
        ASSERT_NE(h, 0u) << c.name << ": error " << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, DWORD(rate)) << c.name;
        ASSERT_EQ(info.chans, 2u) << c.name;
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(2 * second) * 2 * sizeof(float)) << c.name;
        std::vector<float> all(size_t(2 * second) * 2 + 4096);
        size_t got = 0;
        for (;;) {
            const DWORD n = BASS_ChannelGetData(h, all.data() + got, DWORD((all.size() - got) * sizeof(float)));
            if (n == DWORD(-1) || n == 0) break;
            got += n / sizeof(float);
            if (got == all.size()) break;
        }
        EXPECT_EQ(got, size_t(2 * second) * 2) << c.name;
        all.resize(std::max(got, size_t(2 * second) * 2));
        // away from the joint and the ends, where the encoder's edges are
        const Link *links[] = {&c.a, &c.b};
        for (int k = 0; k < 2; ++k) {
            const long from = k * second + rate / 10, to = (k + 1) * second - rate / 10;
            for (int ch = 0; ch < 2; ++ch) {
                const double want = links[k]->amp[size_t(std::min(ch, links[k]->chans - 1))] / std::sqrt(2.0);
                EXPECT_NEAR(rms(all, 2, ch, from, to), want, 0.1 * want)
                    << c.name << ": link " << k << ", channel " << ch;
            }
        }
        // a seek into the second link plays that link
        ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(second + rate / 2) * 2 * sizeof(float), BASS_POS_BYTE));
        std::vector<float> part(size_t(rate / 4) * 2);
        ASSERT_EQ(BASS_ChannelGetData(h, part.data(), DWORD(part.size() * sizeof(float))),
                  DWORD(part.size() * sizeof(float)));
        for (int ch = 0; ch < 2; ++ch) {
            const double want = c.b.amp[size_t(std::min(ch, c.b.chans - 1))] / std::sqrt(2.0);
            EXPECT_NEAR(rms(part, 2, ch, 0, rate / 4), want, 0.1 * want) << c.name << ": after a seek, channel " << ch;
        }
        BASS_StreamFree(h);
    }
}

}  // namespace
