// Casting MP3 to a real icecast2 (started by the test, unprivileged, on
// loopback): connection, listeners, titles, statistics, refusals and a
// server that goes away.
#include "audio_fixtures.h"
#include "cast_test_support.h"
#include "icecast_server.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using casttest::kRate;

// Two seconds of tone, then silence.
struct PacedMix : casttest::PacedMix {
    PacedMix() : casttest::PacedMix("cast-tone", 2) {}
};

// Atomic because the test reads these counts while notifications arrive.
struct Notes {
    std::atomic<int> cast{0}, other{0};
};
// Counts cast notifications apart from every other status and ignores FREE. So other stays 0
// unless something other than the lost cast and the encoder's release is reported.
void CALLBACK onNotify(HENCODE, DWORD status, void *user) {
    auto *n = static_cast<Notes *>(user);
    if (status == BASS_ENCODE_NOTIFY_CAST) ++n->cast;
    else if (status != BASS_ENCODE_NOTIFY_FREE) ++n->other;
}

class Icecast : public ::testing::Test {
protected:
    // One icecast2 process serves every test in the suite and must start before any of them runs.
    static void SetUpTestSuite() {
        server = new icecast::Server;
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // Skips the test when no server object exists.
        if (!server) GTEST_SKIP();
    }
    std::string addr(const std::string &mount) const { return "127.0.0.1:" + std::to_string(server->port()) + mount; }
    // Each call starts a new encoder on the given mixer. EXPECT rather than ASSERT logs the error
    // code and still hands back the 0.
    HENCODE encoder(PacedMix &mix) {
        HENCODE e = BASS_Encode_MP3_Start(mix.mixer, "-b 128 --resample 44100", 0x2205, nullptr, nullptr);
        EXPECT_NE(e, 0u) << BASS_ErrorGetCode();
        return e;
    }
    // The server name carries a CR LF followed by a header line. The listener test expects it to
    // arrive as "TestX-Evil: 1" with the line break gone. Bitrate 128 matches the "-b 128" given
    // to the encoder.
    BOOL cast(HENCODE e, const std::string &address, const char *pass = icecast::Server::kSourcePass) {
        return BASS_Encode_CastInit(e, address.c_str(), pass, "audio/mpeg", "Test\r\nX-Evil: 1", "http://example.org/",
                                    "Rock", "A test stream", nullptr, 128, 0);
    }
    static icecast::Server *server;
};
icecast::Server *Icecast::server = nullptr;

// Returns the text between the first a and the first b after it, or "" if either marker is
// missing. For example, between("<x>1</x>", "<x>", "</x>") is "1", while an empty element and a
// missing one both give "".
std::string between(const std::string &s, const std::string &a, const std::string &b) {
    size_t i = s.find(a);
    if (i == std::string::npos) return "";
    i += a.size();
    size_t j = s.find(b, i);
    return j == std::string::npos ? "" : s.substr(i, j - i);
}

// Encodes a code point as UTF-8 in one to four bytes. For 0xE9, 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80
// | (0xE9 & 63) = 0xA9, which are the two bytes used for é in the titles below.
std::string utf8(unsigned long cp) {
    std::string o;
    if (cp < 0x80) {
        o += char(cp);
    } else if (cp < 0x800) {
        o += char(0xC0 | (cp >> 6));
        o += char(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
        o += char(0xE0 | (cp >> 12));
        o += char(0x80 | ((cp >> 6) & 63));
        o += char(0x80 | (cp & 63));
    } else {
        o += char(0xF0 | (cp >> 18));
        o += char(0x80 | ((cp >> 12) & 63));
        o += char(0x80 | ((cp >> 6) & 63));
        o += char(0x80 | (cp & 63));
    }
    return o;
}

// the text of an XML element's content: entities and character references
std::string unescapeXml(const std::string &s) {
    const std::pair<const char *, const char *> named[] = {{"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"apos;", "'"}, {"amp;", "&"}};
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            o += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // With no ';' left, the rest of the input is copied unchanged and decoding ends.
        if (semi == std::string::npos) return o + s.substr(i);
        // ent keeps the ';', so "&amp;" yields "amp;" to match the table. Because it is never
        // empty, ent[0] is always in range.
        std::string ent = s.substr(i + 1, semi - i);
        if (ent[0] == '#') {
            bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
            // strtoul stops at the ';'. "&#233;" is read as decimal and "&#xE9;" as hex, and both
            // give é in UTF-8.
            o += utf8(std::strtoul(ent.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
        } else {
            // A name that is not in the table adds nothing, so an unknown entity is dropped from
            // the output.
            for (auto &n : named)
                if (ent == n.first) o += n.second;
        }
        // Resumes after the ';', because the loop's ++i steps past it.
        i = semi;
    }
    return o;
}

TEST_F(Icecast, ListenerHearsTheStreamTitlesAndCountArrive) {
    PacedMix mix;
    HENCODE e = encoder(mix);
    ASSERT_TRUE(cast(e, addr("/live"))) << BASS_ErrorGetCode() << " " << VLT_Encode_CastErrorText();
    EXPECT_EQ(BASS_Encode_IsActive(e), DWORD(BASS_ACTIVE_PLAYING));

    // a listener stays connected (for 3 s of the stream) while the title
    // and the count are read
    const int hangMs = int(std::chrono::milliseconds(hang::kLimit).count());
    std::string heard;
    // At 128 kbit/s the stream runs at 16000 bytes a second, so 48000 bytes is the 3 s the comment
    // above speaks of. hangMs bounds how long the listener keeps trying.
    std::thread listener([&] { heard = icecast::listen(server->port(), "/live", 48000, hangMs); });
    std::string stats;
    // Reads the statistics through the encoder and keeps the latest text in stats for failure
    // messages. It returns true once exactly one listener is counted and, when titled is set, the
    // title element is non-empty.
    auto statsSay = [&](bool titled) {
        const char *s = BASS_Encode_CastGetStats(e, BASS_ENCODE_STATS_ICE, nullptr);
        EXPECT_NE(s, nullptr) << BASS_ErrorGetCode();
        stats = s ? s : "";
        return between(stats, "<listeners>", "</listeners>") == "1" && (!titled || !between(stats, "<title>", "</title>").empty());
    };
    EXPECT_TRUE(hang::waitUntil([&] { return statsSay(false); }, 100ms)) << stats;

    // Icecast keeps the titles of MP3 mounts in Latin-1
    const std::string title = "Tom & Jerry \"Live\" \xC3\x9C" "ber Caf\xC3\xA9 Ni\xC3\xB1o 'x' <y>";
    // Ü, é and ñ are UTF-8 for code points below 0x100, so they fit Latin-1. The &, quotes,
    // apostrophe and angle brackets must survive XML escaping, and the comparison below expects
    // the same UTF-8 bytes back.
    ASSERT_TRUE(BASS_Encode_CastSetTitle(e, title.c_str(), nullptr)) << BASS_ErrorGetCode();
    EXPECT_TRUE(hang::waitUntil([&] { return statsSay(true); }, 100ms)) << stats;
    // read as callers read it: the first element among the root's first child
    std::string firstChild = between(stats, "<icestats>", "</icestats>");
    // rfind from position 0 is a prefix test, so the root's content has to start with the /live
    // source element.
    EXPECT_EQ(firstChild.rfind("<source mount=\"/live\"", 0), 0u) << stats;
    EXPECT_EQ(between(firstChild, "<listeners>", "</listeners>"), "1") << stats;
    EXPECT_EQ(unescapeXml(between(stats, "<title>", "</title>")), title);
    // header values reach the server without the line break
    EXPECT_EQ(unescapeXml(between(stats, "<server_name>", "</server_name>")), "TestX-Evil: 1");
    // join waits until listen has returned, so heard is complete from here on.
    listener.join();

    // A listener joins mid-stream: the server's burst may begin inside a
    // frame, which a player skips up to the first frame header, as here
    // (a file must begin with one).
    size_t sync = 0;
    // True when the four bytes at i look like an MPEG audio layer III header. That means 0xFF plus
    // the top three bits of the next byte as sync, layer bits 01, a bitrate index other than 0 or
    // 15, and a sample-rate index other than 3.
    auto frameHeader = [&heard](size_t i) {
        const auto b = [&heard](size_t k) { return static_cast<unsigned char>(heard[k]); };
        return i + 4 <= heard.size() && b(i) == 0xff && (b(i + 1) & 0xe0) == 0xe0 && ((b(i + 1) >> 1) & 3) == 1 &&
               (b(i + 2) >> 4) != 0 && (b(i + 2) >> 4) != 15 && ((b(i + 2) >> 2) & 3) != 3;
    };
    while (sync < heard.size() && !frameHeader(sync)) ++sync;
    // The scan stops at the first header or at the end of the data, and a first header 4096 bytes
    // or more in counts as a failure.
    EXPECT_LT(sync, 4096u) << "no MP3 frame header near the start of what the listener heard";
    heard.erase(0, sync);
    // The bytes from the first header on are saved as a file so the decoder reads them like any
    // MP3.
    std::string path = fixtures::dir() + "/heard.mp3";
    std::ofstream(path, std::ios::binary) << heard;
    ASSERT_GT(heard.size(), 20000u);
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x200100);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::vector<float> buf(44100 * 2);
    EXPECT_GT(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)), 44100u);
    BASS_StreamFree(h);
    EXPECT_TRUE(BASS_Encode_Stop(e));
}

TEST_F(Icecast, RefusalsGiveTheirCodesAndTellWhy) {
    PacedMix mix;
    // busy holds /busy for the whole test, so the case that casts to /busy again gets the server's
    // 403.
    HENCODE busy = encoder(mix);
    ASSERT_TRUE(cast(busy, addr("/busy")));
    // Each case holds the address, the password, the expected code, a word the error text must
    // contain, and the start of the server's reply. Port 1 on loopback is used as a port with no
    // server, and 99999 is above 65535.
    struct Case {
        std::string address;
        const char *pass;
        int code;
        const char *why;
        const char *reply;  // the server's own words, "" where no server answered
    } cases[] = {
        {addr("/other"), "wrong", BASS_ERROR_CAST_DENIED, "password", "401 "},
        {addr("/busy"), icecast::Server::kSourcePass, BASS_ERROR_FILEOPEN, "in use", "403 "},
        // icecast closes on a path it rejects without a word
        {addr("//double"), icecast::Server::kSourcePass, BASS_ERROR_FILEOPEN, "cannot connect", ""},
        {"127.0.0.1:1/x", icecast::Server::kSourcePass, BASS_ERROR_FILEOPEN, "cannot connect", ""},
        {"127.0.0.1", "x", BASS_ERROR_ILLPARAM, "port", ""},
        {"", "x", BASS_ERROR_ILLPARAM, "port", ""},
        {"[::1", "x", BASS_ERROR_ILLPARAM, "port", ""},
        {"127.0.0.1:99999/x", "x", BASS_ERROR_ILLPARAM, "not valid", ""},
        {"bad host:8000/x", "x", BASS_ERROR_ILLPARAM, "not valid", ""},
        {addr("/a b"), "x", BASS_ERROR_ILLPARAM, "mount", ""},
        {addr("/a?b=1"), "x", BASS_ERROR_ILLPARAM, "mount", ""},
        {addr("/a\r\nX: y"), "x", BASS_ERROR_ILLPARAM, "mount", ""},
    };
    // Each case gets a new encoder on the shared mix, which is stopped at the end of the loop
    // body.
    for (auto &c : cases) {
        HENCODE e = encoder(mix);
        EXPECT_FALSE(cast(e, c.address, c.pass)) << c.address;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.address;
        EXPECT_NE(std::string(VLT_Encode_CastErrorText()).find(c.why), std::string::npos)
            << c.address << ": " << VLT_Encode_CastErrorText();
        const std::string reply = VLT_Encode_CastServerReply();
        // Where a server answered, its reply must begin with the status code and be one line of at
        // most 200 characters. It must contain no CR, LF or '<', so no raw headers or markup are
        // handed on.
        if (*c.reply) {
            EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.address << ": " << reply;
            EXPECT_LE(reply.size(), 200u);
            EXPECT_EQ(reply.find_first_of("\r\n<"), std::string::npos) << reply;
        } else {
            EXPECT_EQ(reply, "") << c.address;
        }
        BASS_Encode_Stop(e);
    }
    // a second cast on one encoder
    EXPECT_FALSE(cast(busy, addr("/third")));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    BASS_Encode_Stop(busy);
}

// An encoder whose server goes away notices, stops and says so once.
TEST_F(Icecast, ServerGoneIsNoticedOnceAndANewEncoderConnectsAfterRestart) {
    PacedMix mix;
    HENCODE e = encoder(mix);
    Notes notes;
    BASS_Encode_SetNotify(e, onNotify, &notes);
    ASSERT_TRUE(cast(e, addr("/gone")));
    // Half a second of casting before the server is stopped, so the connection is up and carrying
    // data.
    std::this_thread::sleep_for(500ms);
    server->stop();
    // Waits until the encoder leaves PLAYING; the next line then requires exactly STOPPED.
    EXPECT_TRUE(hang::waitUntil([&] { return BASS_Encode_IsActive(e) != BASS_ACTIVE_PLAYING; }, 20ms)) << "not noticed";
    EXPECT_EQ(BASS_Encode_IsActive(e), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_TRUE(hang::waitUntil([&] { return notes.cast.load() > 0; }));
    // A further half second gives a second cast notification time to arrive, and any such
    // notification would break the count of one.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(notes.cast.load(), 1);
    EXPECT_EQ(notes.other.load(), 0);

    // The same server object is restarted, and a new encoder on the same mix casts to the mount
    // the stopped one held.
    ASSERT_TRUE(server->start());
    HENCODE again = encoder(mix);
    EXPECT_TRUE(cast(again, addr("/gone"))) << VLT_Encode_CastErrorText();
    EXPECT_EQ(BASS_Encode_IsActive(again), DWORD(BASS_ACTIVE_PLAYING));
    BASS_Encode_SetNotify(e, nullptr, nullptr);
    EXPECT_TRUE(BASS_Encode_Stop(e));
    EXPECT_TRUE(BASS_Encode_Stop(again));
}

TEST_F(Icecast, ShoutcastSourceOnTheCompatibleMount) {
    PacedMix mix;
    HENCODE e = encoder(mix);
    // An address without a mount goes to icecast's Shoutcast-compatible mount, which appears in
    // the stats as /sc.
    ASSERT_TRUE(cast(e, addr(""))) << VLT_Encode_CastErrorText();
    std::string stats;
    // the source is up before the title goes
    EXPECT_TRUE(hang::waitUntil(
        [&] {
            // Fetched from the server's admin interface directly, not through the encoder.
            stats = server->adminGet("/admin/stats");
            return stats.find("<source mount=\"/sc\">") != std::string::npos;
        },
        100ms))
        << stats;
    // The & and the apostrophe have to come back through XML escaping, and é is UTF-8.
    const std::string title = "A & B - It's \xC3\xA9t\xC3\xA9";
    EXPECT_TRUE(BASS_Encode_CastSetTitle(e, title.c_str(), nullptr)) << BASS_ErrorGetCode();
    EXPECT_TRUE(hang::waitUntil(
        [&] {
            stats = server->adminGet("/admin/stats");
            // Only a title inside the /sc source element counts.
            return !between(between(stats, "<source mount=\"/sc\">", "</source>"), "<title>", "</title>").empty();
        },
        100ms))
        << stats;
    std::string sc = between(stats, "<source mount=\"/sc\">", "</source>");
    EXPECT_EQ(unescapeXml(between(sc, "<title>", "</title>")), title) << stats;
    // 8000 bytes at 16000 bytes a second is half a second of stream.
    std::string heard = icecast::listen(server->port(), "/sc", 8000, int(std::chrono::milliseconds(hang::kLimit).count()));
    EXPECT_GE(heard.size(), 8000u);
    EXPECT_TRUE(BASS_Encode_Stop(e));
}

// Two fixtures that settle on one port (two test commands or two cast
// binaries started together on one machine): the second one's icecast
// cannot take that port, and the fixture must not take the first one's
// server as its own. It starts its own on other ports, and a cast to it
// is heard there once the first server has gone.
TEST(IcecastFixture, TwoThatChoseOnePortEachStartTheirOwnServer) {
    // The base port comes from the process id, so parallel runs mostly differ. For pid 12345:
    // 12345 % 2000 = 345, 345 * 7 + 3 = 2418, giving port 22418. The possible range is 20003 to
    // 33996.
    const int from = 20000 + (getpid() % 2000) * 7 + 3;
    // Both objects are built with the same base, so they report the same port before either
    // starts.
    icecast::Server first(from), second(from);
    ASSERT_EQ(first.port(), second.port()) << "both fixtures settle on one port";
    ASSERT_TRUE(first.start());
    // The port is already held by first, so second has to start on another one.
    ASSERT_TRUE(second.start());
    EXPECT_NE(second.port(), first.port());
    // With first stopped, a cast heard on second's port can only have gone to second's own server.
    first.stop();

    PacedMix mix;
    HENCODE e = BASS_Encode_MP3_Start(mix.mixer, "-b 128 --resample 44100", 0x2205, nullptr, nullptr);
    ASSERT_NE(e, 0u) << BASS_ErrorGetCode();
    const std::string address = "127.0.0.1:" + std::to_string(second.port()) + "/own";
    // The nullptr arguments leave URL, genre, description and extra headers unset.
    EXPECT_TRUE(BASS_Encode_CastInit(e, address.c_str(), icecast::Server::kSourcePass, "audio/mpeg", "Own", nullptr,
                                     nullptr, nullptr, nullptr, 128, 0))
        << VLT_Encode_CastErrorText();
    const std::string heard =
        icecast::listen(second.port(), "/own", 8000, int(std::chrono::milliseconds(hang::kLimit).count()));
    EXPECT_GE(heard.size(), 8000u);
    BASS_Encode_Stop(e);
}

}  // namespace
