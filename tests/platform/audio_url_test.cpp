// URL streams against our own loopback servers: MP3 and Ogg with ICY
// metadata over HTTP, ICY and https, through playlists and redirects; bad
// addresses and bad servers; a stalled server under a running mixer.
#include "audio_fixtures.h"
#include "hang_limit.h"
#include "url_http.h"
#include "url_test_server.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using testnet::Conn;

// The layer's times as the tests set them: an opening that is not meant to
// time out, and a stream that is not meant to end for a stall, get as long
// as only a hang takes.
void urlTimes(std::chrono::milliseconds open, std::chrono::milliseconds stall = 10 * hang::kLimit) {
    vlt::setUrlTimesForTests(open, stall);
}

const char *kFirst = "StreamTitle='First';StreamUrl='';";
const char *kSecond = "StreamTitle='Second';";

std::string head(const char *status, const char *type, long metaint, const std::string &more = "") {
    std::string h = std::string(status) + "\r\nContent-Type: " + type + "\r\nicy-br: 128\r\n";
    if (metaint) h += "icy-metaint: " + std::to_string(metaint) + "\r\n";
    return h + more + "\r\n";
}

struct Files {
    std::string mp3, ogg, mp3Path, oggPath;
};

// The radio stream: a first title in the first block, the second from the
// middle on.
void radio(Conn &c, const std::string &status, const char *type, const std::string &audio) {
    const long metaint = 4096;
    const int middle = int(audio.size() / metaint / 2);
    if (!c.send(head(status.c_str(), type, metaint))) return;
    testnet::sendIcy(c, audio, metaint, [&](int block) -> std::string {
        if (block == 0) return kFirst;
        if (block == middle) return kSecond;
        return "";
    });
}

class UrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto sig = fixtures::signal(44100 * 3, 2, 44100);
        files = new Files;
        files->mp3Path = fixtures::write("radio.mp3", fixtures::Format::Mp3, sig, 2, 44100);
        files->oggPath = fixtures::write("radio.ogg", fixtures::Format::Ogg, sig, 2, 44100);
        files->mp3 = testnet::readFile(files->mp3Path);
        files->ogg = testnet::readFile(files->oggPath);
        cert = fixtures::dir() + "/cert.pem";
        const std::string key = fixtures::dir() + "/key.pem";
        ASSERT_TRUE(testnet::makeCertificate(cert, key));
        plain = new testnet::Server();
        tls = new testnet::Server(cert, key);
        for (auto *s : {plain, tls}) addRoutes(*s);
        vlt::setUrlCaFile(cert);
        urlTimes(hang::kLimit);
    }
    static void TearDownTestSuite() {
        delete plain;
        delete tls;
        delete files;
        vlt::setUrlCaFile("");
        vlt::setUrlTimesForTests(std::chrono::seconds(5), std::chrono::seconds(10));
    }
    void TearDown() override {
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
        urlTimes(hang::kLimit);
    }

    static void addRoutes(testnet::Server &s) {
        const Files &f = *files;
        s.route("/radio.mp3", [&f](Conn &c, const std::string &) { radio(c, "HTTP/1.0 200 OK", "audio/mpeg", f.mp3); });
        s.route("/icy.mp3", [&f](Conn &c, const std::string &) { radio(c, "ICY 200 OK", "audio/mpeg", f.mp3); });
        s.route("/radio.ogg", [&f](Conn &c, const std::string &) { radio(c, "HTTP/1.1 200 OK", "application/ogg", f.ogg); });
        s.route("/list.pls", [&s](Conn &c, const std::string &) {
            const std::string body = "[playlist]\nNumberOfEntries=2\nFile2=" + s.url("/missing") + "\nFile1=" +
                                     s.url("/radio.mp3") + "\nTitle1=Radio\n";
            c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n" + body);
        });
        s.route("/empty.pls", [](Conn &c, const std::string &) {
            c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n[playlist]\nNumberOfEntries=0\n");
        });
        s.route("/list.m3u", [&s](Conn &c, const std::string &) {
            c.send("HTTP/1.0 200 OK\r\n\r\n#EXTM3U\n#EXTINF:-1,Radio\n" + s.url("/icy.mp3") + "\n");
        });
        // a chain of redirects: /r5 takes five to reach the stream
        for (int i = 1; i <= 6; ++i)
            s.route("/r" + std::to_string(i), [i](Conn &c, const std::string &) {
                c.send("HTTP/1.1 302 Found\r\nLocation: " + (i == 1 ? std::string("/radio.mp3") : "r" + std::to_string(i - 1)) +
                       "\r\n\r\n");
            });
        s.route("/huge-rate.ogg", [&f](Conn &c, const std::string &) {
            c.send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\n" + fixtures::oggWithRate(f.ogg, 2147483647u));
        });
        s.route("/loop", [](Conn &c, const std::string &) { c.send("HTTP/1.1 301 Moved\r\nLocation: /loop\r\n\r\n"); });
        s.route("/garbage", [](Conn &c, const std::string &) { c.send("SSH-2.0-OpenSSH_9.2\r\n\r\n\x01\x02\x03"); });
        s.route("/no-head-end", [](Conn &c, const std::string &) {
            c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n");
            c.pause(8000);
        });
        s.route("/silent", [](Conn &c, const std::string &) { c.pause(8000); });
        s.route("/huge-head", [](Conn &c, const std::string &) {
            c.send("HTTP/1.0 200 OK\r\n");
            for (int i = 0; i < 400 && c.send("X-Pad: " + std::string(100, 'a') + "\r\n"); ++i) {
            }
        });
        s.route("/html", [](Conn &c, const std::string &) {
            c.send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>" + std::string(8000, 'x') + "</html>");
        });
        s.route("/bad-metaint", [](Conn &c, const std::string &) {
            c.send("HTTP/1.0 200 OK\r\nicy-metaint: 99999999999\r\n\r\n");
        });
        s.route("/cut", [&f](Conn &c, const std::string &) {
            // promises more than it sends and closes in the middle of a frame
            c.send(head("HTTP/1.0 200 OK", "audio/mpeg", 0, "Content-Length: 9999999\r\n"));
            c.send(f.mp3.substr(0, f.mp3.size() / 2 + 77));
        });
        s.route("/short-length", [&f](Conn &c, const std::string &) {
            c.send(head("HTTP/1.0 200 OK", "audio/mpeg", 0, "Content-Length: 12000\r\n"));
            c.send(f.mp3);
        });
        s.route("/big-meta", [&f](Conn &c, const std::string &) {
            c.send(head("HTTP/1.0 200 OK", "audio/mpeg", 8192));
            testnet::sendIcy(c, f.mp3, 8192, [](int) { return std::string(255 * 16, 'A'); });
        });
    }

    static Files *files;
    static std::string cert;
    static testnet::Server *plain, *tls;
};
Files *UrlTest::files = nullptr;
std::string UrlTest::cert;
testnet::Server *UrlTest::plain = nullptr;
testnet::Server *UrlTest::tls = nullptr;

std::vector<float> decodeFile(const std::string &path) {
    HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::vector<float> out;
    float buf[4096];
    DWORD n;
    while ((n = BASS_ChannelGetData(s, buf, sizeof buf)) != DWORD(-1) && n > 0) out.insert(out.end(), buf, buf + n / 4);
    BASS_StreamFree(s);
    return out;
}

std::atomic<int> metaSyncs{0}, endSyncs{0};
void CALLBACK onMeta(HSYNC, DWORD, DWORD, void *) { metaSyncs.fetch_add(1); }
void CALLBACK onEnd(HSYNC, DWORD, DWORD, void *) { endSyncs.fetch_add(1); }

// The syncs of a stream may come on a thread of their own, a little after
// the data that set them off.
bool syncsCame(const std::atomic<int> &count, int n) {
    return hang::waitUntil([&] { return count.load() >= n; });
}

// Reads the stream to its end in small pieces, noting each new tag text; a
// stream that never ends is given up at the hang limit.
std::vector<float> readStream(HSTREAM s, std::vector<std::string> *tags = nullptr) {
    std::vector<float> out;
    float buf[2048];
    const auto giveUp = Clock::now() + hang::kLimit;
    while (Clock::now() < giveUp) {
        const DWORD n = BASS_ChannelGetData(s, buf, sizeof buf);
        if (n == DWORD(-1)) break;
        out.insert(out.end(), buf, buf + n / 4);
        if (tags) {
            const char *t = BASS_ChannelGetTags(s, BASS_TAG_META);
            if (t && (tags->empty() || tags->back() != t)) tags->push_back(t);
        }
        if (n == 0 && BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED) break;
    }
    return out;
}

TEST_F(UrlTest, StreamsDecodeLikeTheFileAndAnnounceTitleChanges) {
    const auto mp3 = decodeFile(files->mp3Path), ogg = decodeFile(files->oggPath);
    ASSERT_GT(mp3.size(), 44100u * 2 * 2);
    struct Case {
        const char *name;
        std::string url;
        bool isOgg;
        bool playlists;
    } cases[] = {
        {"HTTP", plain->url("/radio.mp3"), false, false},
        {"ICY 200 OK", plain->url("/icy.mp3"), false, false},
        {"Ogg", plain->url("/radio.ogg"), true, false},
        {"https", tls->url("/radio.mp3"), false, false},
        {"https Ogg", tls->url("/radio.ogg"), true, false},
        {"pls", plain->url("/list.pls"), false, true},
        {"m3u", plain->url("/list.m3u"), false, true},
        {"five redirects", plain->url("/r5"), false, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, c.playlists ? 1 : 0);
        // an opening that waited for its time-out would fail with it
        HSTREAM s = BASS_StreamCreateURL(c.url.c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        metaSyncs = 0;
        ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_META, 0, onMeta, nullptr), 0u);
        float freq = 0, rate = 0;
        EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_FREQ, &freq));
        EXPECT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_BITRATE, &rate));
        EXPECT_EQ(freq, 44100.0f);
        EXPECT_EQ(rate, 128.0f);
        std::vector<std::string> tags;
        const auto got = readStream(s, &tags);
        const auto &want = c.isOgg ? ogg : mp3;
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the decoded samples differ from the file's";
        EXPECT_EQ(tags, (std::vector<std::string>{kFirst, kSecond}));
        syncsCame(metaSyncs, 2);
        EXPECT_EQ(metaSyncs.load(), 2);
        BASS_StreamFree(s);
    }
}

// An Ogg radio announces a new title with a new link of its chained stream.
TEST_F(UrlTest, OggChainLinksAnnounceTheirTitles) {
    const auto sig = fixtures::signal(44100 * 3 / 2, 2, 44100);
    std::string chained;
    for (const char *title : {"One", "Two"}) {
        const std::string f = fixtures::write(std::string("link-") + title + ".ogg", fixtures::Format::Ogg, sig, 2, 44100);
        const std::string cmd = "vorbiscomment -w -t ARTIST='The Band' -t TITLE=" + std::string(title) + " '" + f + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        chained += testnet::readFile(f);
    }
    const std::string path = fixtures::dir() + "/chained.ogg";
    std::ofstream(path, std::ios::binary) << chained;
    testnet::Server server;
    server.route("/chained.ogg", [&chained](Conn &c, const std::string &) {
        c.send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\n" + chained);
    });
    HSTREAM s = BASS_StreamCreateURL(server.url("/chained.ogg").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    metaSyncs = 0;
    BASS_ChannelSetSync(s, BASS_SYNC_META, 0, onMeta, nullptr);
    std::vector<std::string> tags;
    const auto got = readStream(s, &tags);
    EXPECT_TRUE(got == decodeFile(path));
    EXPECT_EQ(tags, (std::vector<std::string>{"StreamTitle='The Band - One';", "StreamTitle='The Band - Two';"}));
    syncsCame(metaSyncs, 2);
    EXPECT_EQ(metaSyncs.load(), 2);
    BASS_StreamFree(s);
}

// A station that changes its format between parts (a mono jingle in a
// stereo programme, a part at another rate, Ogg links of other channel
// counts) plays on in the format it opened with: a part of fewer channels
// spread over them as a file's would be, one of more folded onto them, one
// of another rate resampled to the same duration. Each part of a second
// carries a tone of its own on each channel, found on the channels it
// belongs on at its level.
TEST_F(UrlTest, AStationThatChangesItsFormatPlaysOnInTheFormatItOpenedWith) {
    struct Part {
        int chans, rate;
    };
    struct Row {
        const char *what;
        fixtures::Format format;
        std::vector<Part> parts;
    };
    const Row rows[] = {
        {"MP3 stereo, mono, stereo", fixtures::Format::Mp3, {{2, 44100}, {1, 44100}, {2, 44100}}},
        {"MP3 at 44.1 kHz, then 22.05 kHz", fixtures::Format::Mp3, {{2, 44100}, {2, 22050}}},
        {"Ogg links of 6, 1 and 2 channels", fixtures::Format::Ogg, {{6, 44100}, {1, 44100}, {2, 44100}}},
        {"Ogg links of 2, 6 and 2 channels, the last at 32 kHz", fixtures::Format::Ogg, {{2, 44100}, {6, 44100}, {2, 32000}}},
    };
    // part p, channel c: a tone of its own frequency and level (low on the
    // LFE of six, which the encoder keeps to low frequencies)
    const auto freqOf = [](size_t p, int c) { return c == 3 ? 50.0 + 20.0 * double(p) : 300.0 + 200.0 * double(p) + 50.0 * c; };
    const auto levelOf = [](size_t p, int c) { return 0.2 + 0.05 * double(p) + 0.03 * c; };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string body;
        for (size_t p = 0; p < row.parts.size(); ++p) {
            const Part &part = row.parts[p];
            std::vector<float> v(size_t(part.rate) * size_t(part.chans));
            for (long i = 0; i < part.rate; ++i)
                for (int c = 0; c < part.chans; ++c)
                    v[size_t(i) * size_t(part.chans) + size_t(c)] =
                        float(levelOf(p, c) * std::sin(2 * M_PI * freqOf(p, c) * double(i) / part.rate));
            body += testnet::readFile(fixtures::write("part-" + std::to_string(p), row.format, v, part.chans, part.rate));
        }
        testnet::Server server;
        const bool ogg = row.format == fixtures::Format::Ogg;
        server.route("/station", [&](Conn &c, const std::string &) {
            c.send(head("HTTP/1.0 200 OK", ogg ? "application/ogg" : "audio/mpeg", 0) + body);
        });
        HSTREAM s = BASS_StreamCreateURL(server.url("/station").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr,
                                         nullptr);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        const Part opened = row.parts[0];
        EXPECT_EQ(info.freq, DWORD(opened.rate));
        ASSERT_EQ(info.chans, DWORD(opened.chans));
        const auto got = readStream(s);
        const int chans = opened.chans;
        const long frames = long(got.size()) / chans;
        // every part a second long, give or take the codec's delay and padding
        // (two MP3 frames a part)
        EXPECT_NEAR(double(frames), double(opened.rate) * double(row.parts.size()),
                    0.06 * opened.rate * double(row.parts.size()))
            << "frames";
        for (size_t p = 0; p < row.parts.size() && frames >= long(row.parts.size()) * opened.rate * 9 / 10; ++p) {
            // the middle of the part: each of its tones on the stream's channels
            const long from = long(p) * opened.rate + opened.rate / 4, to = from + opened.rate / 2;
            const int have = row.parts[p].chans;
            for (int c = 0; c < have; ++c)
                for (int o = 0; o < chans; ++o) {
                    double sn = 0, cs = 0;
                    for (long i = from; i < to; ++i) {
                        const double w = 2 * M_PI * freqOf(p, c) * double(i) / opened.rate;
                        sn += got[size_t(i) * size_t(chans) + size_t(o)] * std::sin(w);
                        cs += got[size_t(i) * size_t(chans) + size_t(o)] * std::cos(w);
                    }
                    const double level = 2.0 * std::hypot(sn, cs) / double(to - from);
                    // a part of one channel on all of them, of fewer on the first
                    // ones; of six on two folded: each channel at a quarter of
                    // its level at least on the side it belongs on (the centre
                    // on both, the LFE on neither), nothing on the other
                    double lo = 0, hi = 0.01;
                    if (have == 1 || (have <= chans && c == o)) lo = hi = levelOf(p, c);
                    if (have > chans && c != 3 && (c == 2 || c % 2 == o)) {
                        lo = levelOf(p, c) / 4;
                        hi = levelOf(p, c);
                    }
                    if (lo == hi) {
                        // (Vorbis codes the LFE of six coarsely)
                        const double within = have == 6 && c == 3 ? 0.3 : 0.1;
                        EXPECT_NEAR(level, lo, within * lo) << "part " << p << ", its channel " << c << " on channel " << o;
                    } else {
                        EXPECT_GE(level, lo) << "part " << p << ", its channel " << c << " on channel " << o;
                        EXPECT_LE(level, hi) << "part " << p << ", its channel " << c << " on channel " << o;
                    }
                }
        }
        BASS_StreamFree(s);
    }
}

TEST_F(UrlTest, BadAddressesAndServersFailInTime) {
    int closedPort;
    {
        testnet::Server gone;
        closedPort = gone.port();
    }
    struct Case {
        std::string url;
        int code;
        bool playlists;
    } cases[] = {
        {"not an address", BASS_ERROR_ILLPARAM, false},
        {"ftp://127.0.0.1/radio.mp3", BASS_ERROR_ILLPARAM, false},
        {"http://127.0.0.1/a b", BASS_ERROR_ILLPARAM, false},
        {"http://127.0.0.1/x\r\nX-Injected: 1", BASS_ERROR_ILLPARAM, false},
        {"http://127.0.0.1:99999/", BASS_ERROR_ILLPARAM, false},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", BASS_ERROR_FILEOPEN, false},
        {plain->url("/nothing-here"), BASS_ERROR_FILEOPEN, false},
        {plain->url("/loop"), BASS_ERROR_FILEOPEN, false},
        {plain->url("/r6"), BASS_ERROR_FILEOPEN, false},
        {plain->url("/garbage"), BASS_ERROR_FILEFORM, false},
        {plain->url("/huge-head"), BASS_ERROR_FILEFORM, false},
        {plain->url("/bad-metaint"), BASS_ERROR_FILEFORM, false},
        {plain->url("/html"), BASS_ERROR_FILEFORM, false},
        {plain->url("/huge-rate.ogg"), BASS_ERROR_FORMAT, false},
        {plain->url("/list.pls"), BASS_ERROR_FILEFORM, false},
        {plain->url("/empty.pls"), BASS_ERROR_FILEFORM, true},
        {plain->url("/no-head-end"), BASS_ERROR_TIMEOUT, false},
        {plain->url("/silent"), BASS_ERROR_TIMEOUT, false},
    };
    // Servers that keep quiet (for 8 s) meet an opening time of 1 s: one
    // that waited for them past it would end with what they do after. The
    // rest have as long as only a hang takes, and each fails for its own
    // reason.
    const auto shortOpen = std::chrono::milliseconds(1000);
    for (auto &c : cases) {
        SCOPED_TRACE(c.url);
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, c.playlists ? 1 : 0);
        const bool timesOut = c.code == BASS_ERROR_TIMEOUT;
        urlTimes(timesOut ? shortOpen : std::chrono::milliseconds(hang::kLimit));
        const auto t0 = Clock::now();
        EXPECT_EQ(BASS_StreamCreateURL(c.url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
        const auto took = Clock::now() - t0;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code);
        if (timesOut) {
            // (the layer waits in whole milliseconds)
            EXPECT_GE(took, shortOpen - std::chrono::milliseconds(2)) << "timed out before its time";
        }
    }
    urlTimes(hang::kLimit);
    // a certificate nobody vouches for
    vlt::setUrlCaFile(fixtures::dir() + "/no-such-ca.pem");
    EXPECT_EQ(BASS_StreamCreateURL(tls->url("/radio.mp3").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    vlt::setUrlCaFile(cert);
}

TEST_F(UrlTest, ServersThatBreakTheirWordEndTheStream) {
    const auto full = decodeFile(files->mp3Path);
    struct Case {
        const char *path;
        bool shorter;  // ends before the file does
    } cases[] = {{"/cut", true}, {"/short-length", true}, {"/big-meta", false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        HSTREAM s = BASS_StreamCreateURL(plain->url(c.path).c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        endSyncs = 0;
        BASS_ChannelSetSync(s, BASS_SYNC_END, 0, onEnd, nullptr);
        std::vector<std::string> tags;
        const auto got = readStream(s, &tags);
        EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
        syncsCame(endSyncs, 1);
        EXPECT_EQ(endSyncs.load(), 1);
        if (c.shorter) {
            EXPECT_LT(got.size(), full.size());
            EXPECT_GT(got.size(), 0u);
        } else {
            EXPECT_EQ(got, full);
            ASSERT_EQ(tags.size(), 1u);
            EXPECT_EQ(tags[0], std::string(255 * 16, 'A'));
        }
        BASS_StreamFree(s);
    }
}

// The Ogg CRC: polynomial 0x04c11db7, no reflection, initial 0.
uint32_t oggCrc(const std::string &page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= uint32_t(byte) << 24;
        for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// An Ogg radio whose pages, after its headers and a little audio, come
// with a gap in their sequence numbers each: many thousand gaps in a row
// end the stream, as a broken stream does, and never the program.
TEST_F(UrlTest, AnOggStreamOfEndlessSequenceGapsEnds) {
    const std::string &file = files->ogg;
    // the file's pages up to the third audio page, and the sequence number of the last
    std::string start;
    uint32_t serial = 0, sequence = 0;
    int audioPages = 0;
    for (size_t at = 0; at + 27 <= file.size() && audioPages < 3;) {
        ASSERT_EQ(file.compare(at, 4, "OggS"), 0);
        const unsigned char segments = (unsigned char)file[at + 26];
        size_t body = 0;
        for (int i = 0; i < segments; ++i) body += (unsigned char)file[at + 27 + size_t(i)];
        const size_t size = 27 + segments + body;
        int64_t granule = 0;
        std::memcpy(&granule, file.data() + at + 6, 8);
        std::memcpy(&serial, file.data() + at + 14, 4);
        std::memcpy(&sequence, file.data() + at + 18, 4);
        if (granule > 0) ++audioPages;
        start += file.substr(at, size);
        at += size;
    }
    ASSERT_EQ(audioPages, 3);
    // then empty pages, each two on from the one before
    std::string gaps;
    constexpr int kPages = 300000;
    gaps.reserve(size_t(kPages) * 27);
    for (int i = 0; i < kPages; ++i) {
        std::string page("OggS\0\0", 6);
        const int64_t noGranule = -1;
        page.append(reinterpret_cast<const char *>(&noGranule), 8);
        page.append(reinterpret_cast<const char *>(&serial), 4);
        sequence += 2;
        page.append(reinterpret_cast<const char *>(&sequence), 4);
        page.append(4, '\0');  // the CRC, reckoned with these four bytes 0
        page.push_back('\0');  // no segments
        const uint32_t crc = oggCrc(page);
        std::memcpy(&page[22], &crc, 4);
        gaps += page;
    }
    testnet::Server server;
    server.route("/gaps.ogg", [&](Conn &c, const std::string &) {
        c.send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\n" + start + gaps);
    });
    HSTREAM s = BASS_StreamCreateURL(server.url("/gaps.ogg").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                     nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    endSyncs = 0;
    BASS_ChannelSetSync(s, BASS_SYNC_END, 0, onEnd, nullptr);
    const auto got = readStream(s);
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
    syncsCame(endSyncs, 1);
    EXPECT_EQ(endSyncs.load(), 1);
    EXPECT_GT(got.size(), 0u);  // the audio before the gaps was heard
    BASS_StreamFree(s);
}

// A server that sends a third of the stream and then nothing, until the
// test ends it.
struct StallServer {
    testnet::Server server;
    std::atomic<int> stalled{0};  // connections that stall
    explicit StallServer(const std::string &mp3) {
        server.route("/stall", [this, mp3](Conn &c, const std::string &) {
            c.send(head("HTTP/1.0 200 OK", "audio/mpeg", 0));
            c.send(mp3.substr(0, mp3.size() / 3));
            ++stalled;
            while (c.pause(1000)) {
            }
        });
    }
};

TEST_F(UrlTest, StalledServerNeverStallsTheMixer) {
    auto stall = std::make_unique<StallServer>(files->mp3);
    HSTREAM s = BASS_StreamCreateURL(stall->server.url("/stall").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    ASSERT_NE(mixer, 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, s, BASS_MIXER_NORAMPIN));
    endSyncs = 0;
    BASS_ChannelSetSync(s, BASS_SYNC_END, 0, onEnd, nullptr);
    // Twenty seconds of 10 ms blocks while the server sends nothing more,
    // pulled as fast as they come: each pull that waited for the network
    // would wait its while, and the blocks would outlast the hang limit.
    const long frames = 441;
    std::vector<float> block(size_t(frames) * 2);
    long blocks = 0, silentBlocks = 0;
    auto pull = [&] {
        const DWORD n = BASS_ChannelGetData(mixer, block.data(), DWORD(block.size() * 4));
        ++blocks;
        bool silent = true;
        for (float v : block) silent = silent && v == 0.0f;
        silentBlocks += silent;
        return n;
    };
    const auto giveUp = Clock::now() + hang::kLimit;
    while (blocks < 2000 && Clock::now() < giveUp) ASSERT_EQ(pull(), DWORD(block.size() * 4)) << "block " << blocks;
    EXPECT_EQ(blocks, 2000) << "blocks pulled while the server held back";
    EXPECT_GT(silentBlocks, blocks / 2) << "of " << blocks << ": the part that never came";
    // still waiting for more: a stall ends the stream only after the stall time
    EXPECT_NE(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(endSyncs.load(), 0);
    // once that is short, the stall ends the stream: one END
    urlTimes(hang::kLimit, std::chrono::milliseconds(200));
    EXPECT_TRUE(hang::waitUntil([&] {
        pull();
        return endSyncs.load() > 0;
    }));
    EXPECT_EQ(endSyncs.load(), 1);
    BASS_StreamFree(mixer);
    BASS_StreamFree(s);
    urlTimes(hang::kLimit);

    // Freeing a stream whose server stalls does not wait for the server: the
    // stream's thread, which the free waits for, ends at once. The free is
    // made while the server holds back, and returns while it still does.
    HSTREAM t = BASS_StreamCreateURL(stall->server.url("/stall").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(t, 0u);
    ASSERT_TRUE(hang::waitUntil([&] { return stall->stalled.load() == 2; }));
    std::atomic<bool> freed{false};
    std::thread freeing([&] {
        EXPECT_TRUE(BASS_StreamFree(t));
        freed = true;
    });
    EXPECT_TRUE(hang::waitUntil([&] { return freed.load(); })) << "the free waited for the server";
    stall.reset();  // lets the server go, and with it a free that waited
    freeing.join();
}

}  // namespace
