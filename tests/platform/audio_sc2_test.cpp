// Shoutcast 2 casts against the test peer: handshake, credentials, audio,
// XML metadata and cover pictures in pieces, statistics, refusals and a
// server that goes away.
#include "audio_fixtures.h"
#include "cast_test_support.h"
#include "hang_limit.h"
#include "cast_sc2.h"
#include "encoder.h"
#include "sc2_peer.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using casttest::kRate;

// Silence is enough here.
struct PacedMix : casttest::PacedMix {
    PacedMix() : casttest::PacedMix("", 0) {}
};

std::string addr(const sc2peer::Peer &p, int sid = 1) { return "127.0.0.1:" + std::to_string(p.port()) + "," + std::to_string(sid); }

HENCODE encoder(PacedMix &mix) { return BASS_Encode_MP3_Start(mix.mixer, "-b 128", 0x2205, nullptr, nullptr); }

// The name ends in CRLF so that the handshake test can check the line break never reaches the
// peer, and the public flag shows up there as isPublic "1". kbps is passed on so the bitrate
// refusal can offer 128 to a peer that allows at most 96000.
BOOL cast(HENCODE e, const std::string &address, const char *pass, DWORD kbps = 128) {
    return BASS_Encode_CastInit(e, address.c_str(), pass, "audio/mpeg", "Station\r\n", "http://example.org/", "Jazz",
                                "desc", nullptr, kbps, BASS_ENCODE_CAST_PUBLIC);
}

// Checks f every 10 ms and gives false once bound has passed, so an ASSERT on it fails instead of
// hanging.
template <class F>
bool waitFor(F f, std::chrono::milliseconds bound = 3000ms) {
    auto t0 = Clock::now();
    while (!f()) {
        if (Clock::now() - t0 > bound) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Each result is hex of whole 8-byte blocks: the 2-byte "dj" and the 8-byte "ABCDEFGH" give 16 hex
// digits, while the 9-byte "secret123" gives 32. The last check decrypts upper-case hex with the
// peer's own code and expects the original password back.
TEST(Sc2Cipher, CheckValuesOfTheDescription) {
    std::string key;
    for (int i = 0; i < 16; ++i) key += char(i);
    EXPECT_EQ(vlt::sc2::xteaHex(key, "ABCDEFGH"), "497df3d072612cb5");
    EXPECT_EQ(vlt::sc2::xteaHex("examplekey", "dj"), "122e2d486d8f2ab2");
    EXPECT_EQ(vlt::sc2::xteaHex("examplekey", "secret123"), "e12122d992c5d12261ea1417f8239201");
    EXPECT_EQ(vlt::sc2::xteaHex("examplekey", ""), "");
    EXPECT_EQ(sc2peer::xteaDecryptHex("examplekey", "E13F41EE0663099AF8DB85A4103B7F2F"), "secret123");
}

TEST(Sc2Cast, HandshakeAudioMetadataCoverAndStatistics) {
    sc2peer::Peer peer({});
    PacedMix mix;
    HENCODE e = encoder(mix);
    // The pass string is split at the colon into user and password, which the peer reports as "dj"
    // and "secret123".
    ASSERT_TRUE(cast(e, addr(peer), "dj:secret123")) << BASS_ErrorGetCode() << " " << VLT_Encode_CastErrorText();
    // Waits until more than 16000 audio bytes have arrived, so the metadata below is sent on a
    // cast that is already running.
    ASSERT_TRUE(waitFor([&] { return peer.report().audioBytes > 16000; }));

    // a document of several pieces and a cover of several pieces
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><metadata><TIT2>It&apos;s</TIT2><TPE1>A &amp; B</TPE1><TALB>";
    // The 40000-byte album and the 70000-byte cover are each too large for one message, so both go
    // in several pieces. Every cover byte comes from its index, so a lost or reordered piece
    // changes the bytes that are put back together.
    doc += std::string(40000, 'x') + "</TALB></metadata>";
    std::string cover(70000, '\0');
    for (size_t i = 0; i < cover.size(); ++i) cover[i] = char(i * 31 + 7);
    // The cover starts with the JPEG start marker, as a JPEG picture does.
    cover[0] = char(0xFF);
    cover[1] = char(0xD8);
    EXPECT_TRUE(BASS_Encode_CastSendMeta(e, BASS_ENCODE_CAST_META_XML, doc.data(), DWORD(doc.size())));
    EXPECT_TRUE(BASS_Encode_CastSendMeta(e, BASS_ENCODE_CAST_ART_PLAYING_JPEG, cover.data(), DWORD(cover.size())));
    // The title reaches the peer as a second XML document, with & escaped and ' left as it is.
    // That is why the wait below expects exactly two documents.
    EXPECT_TRUE(BASS_Encode_CastSetTitle(e, "A & B - It's", nullptr));
    ASSERT_TRUE(waitFor([&] { return peer.report().docs.size() == 2 && !peer.report().playingArt.empty(); }));

    // The peer answers the statistics request with 7 current listeners. Icecast statistics are
    // refused on a Shoutcast 2 cast and give null.
    const char *stats = BASS_Encode_CastGetStats(e, BASS_ENCODE_STATS_SHOUT, nullptr);
    ASSERT_NE(stats, nullptr) << BASS_ErrorGetCode();
    EXPECT_NE(std::string(stats).find("<SHOUTCASTSERVER><CURRENTLISTENERS>7</CURRENTLISTENERS>"), std::string::npos);
    EXPECT_EQ(BASS_Encode_CastGetStats(e, BASS_ENCODE_STATS_ICE, nullptr), nullptr);

    EXPECT_TRUE(BASS_Encode_Stop(e));
    ASSERT_TRUE(waitFor([&] { return peer.report().closed; }));
    sc2peer::Report r = peer.report();
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    // The peer records the type of each message it receives, in order. Adding, dropping or
    // reordering a handshake step or a metadata message makes this exact comparison fail.
    const std::vector<unsigned> order = {0x1009, 0x1001, 0x1002, 0x1003, 0x1008, 0x1100, 0x1101, 0x1102, 0x1103, 0x1005};
    EXPECT_EQ(r.transcript, order);
    EXPECT_EQ(r.uid, "dj");
    EXPECT_EQ(r.password, "secret123");
    EXPECT_EQ(r.mime, "audio/mpeg");
    EXPECT_EQ(r.name, "Station");  // no line break reaches the server
    EXPECT_EQ(r.genre, "Jazz");
    EXPECT_EQ(r.isPublic, "1");
    EXPECT_TRUE(r.terminated);
    ASSERT_GE(r.firstAudio.size(), 2u);
    // 0xFF, followed by a byte whose top three bits are set, is the MPEG frame sync, so the audio
    // starts on a frame boundary.
    EXPECT_EQ((unsigned char)r.firstAudio[0], 0xFFu);  // starts on an MPEG frame
    EXPECT_EQ((unsigned char)r.firstAudio[1] & 0xE0u, 0xE0u);
    EXPECT_EQ(r.docs[0], doc);
    EXPECT_EQ(r.docs[1], "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><metadata><TIT2>A &amp; B - It's</TIT2></metadata>");
    EXPECT_EQ(r.playingArt, cover);
}

TEST(Sc2Cast, SmallerGrantedPayloadIsKept) {
    sc2peer::Config c;
    // The peer grants a payload of only 4000 bytes. The cast has to keep to that size, and the
    // 9000-byte document must still arrive whole.
    c.payloadLimit = 4000;
    sc2peer::Peer peer(c);
    PacedMix mix;
    HENCODE e = encoder(mix);
    ASSERT_TRUE(cast(e, addr(peer), "dj:secret123"));
    std::string doc(9000, 'd');
    EXPECT_TRUE(BASS_Encode_CastSendMeta(e, BASS_ENCODE_CAST_META_XML, doc.data(), DWORD(doc.size())));
    // more than 32 pieces at this size
    std::string big(33 * 3994 + 1, 'b');
    // The oversized picture is refused with ILLPARAM, yet the cast goes on: audio and the earlier
    // document still arrive, and the peer reports no errors.
    EXPECT_FALSE(BASS_Encode_CastSendMeta(e, BASS_ENCODE_CAST_ART_PLAYING_JPEG, big.data(), DWORD(big.size())));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    ASSERT_TRUE(waitFor([&] { return peer.report().audioBytes > 8000 && peer.report().docs.size() == 1; }));
    BASS_Encode_Stop(e);
    ASSERT_TRUE(waitFor([&] { return peer.report().closed; }));
    auto r = peer.report();
    EXPECT_EQ(r.grantedPayload, 4000u);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(r.docs[0], doc);
}

TEST(Sc2Cast, RefusalsGiveTheirCodesAndTellWhy) {
    struct Case {
        const char *what;
        sc2peer::Config cfg;
        const char *pass;
        int sid;
        DWORD kbps;
        int code;
        const char *why;
    };
    // A peer that says the stream is in use, and one that allows at most 96000 bits per second,
    // below the 128 kbps offered.
    sc2peer::Config busy;
    busy.busy = true;
    sc2peer::Config narrow;
    narrow.maxBps = 96000;
    const Case cases[] = {
        {"wrong password", {}, "dj:wrong", 1, 128, BASS_ERROR_CAST_DENIED, "password"},
        {"wrong dj", {}, "dk:secret123", 1, 128, BASS_ERROR_CAST_DENIED, "password"},
        {"stream in use", busy, "dj:secret123", 1, 128, BASS_ERROR_FILEOPEN, "in use"},
        {"unknown stream", {}, "dj:secret123", 2, 128, BASS_ERROR_FILEOPEN, "stream 2"},
        {"bitrate", narrow, "dj:secret123", 1, 128, BASS_ERROR_FORMAT, "bitrate"},
    };
    // One mix is shared, while each case starts its own encoder and stops it before its peer goes
    // out of scope.
    PacedMix mix;
    for (const Case &c : cases) {
        sc2peer::Peer peer(c.cfg);
        HENCODE e = encoder(mix);
        EXPECT_FALSE(cast(e, addr(peer, c.sid), c.pass, c.kbps)) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.what;
        // The error text must carry the case's words, and the stored reply must begin with NAK.
        EXPECT_NE(std::string(VLT_Encode_CastErrorText()).find(c.why), std::string::npos)
            << c.what << ": " << VLT_Encode_CastErrorText();
        // every one of them is the server's answer, given in its own words
        EXPECT_EQ(std::string(VLT_Encode_CastServerReply()).rfind("NAK", 0), 0u)
            << c.what << ": " << VLT_Encode_CastServerReply();
        BASS_Encode_Stop(e);
        auto r = peer.report();
        EXPECT_TRUE(r.errors.empty()) << c.what << ": " << r.errors.front();
    }
    HENCODE e = encoder(mix);
    // Nothing answers there, so the start fails with FILEOPEN and leaves an empty server reply.
    EXPECT_FALSE(cast(e, "127.0.0.1:1,1", "x"));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_STREQ(VLT_Encode_CastServerReply(), "");  // nobody answered
    EXPECT_FALSE(cast(e, "127.0.0.1:8000,abc", "x"));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_Encode_Stop(e);
}

// A server that never gives the answer a handshake step waits for (it says
// nothing, or keeps sending messages of other types) is given up within the
// handshake's time: the start fails and says why, and never waits longer.
TEST(Sc2Cast, AHandshakeTheServerNeverAnswersIsGivenUpInTime) {
    const struct {
        const char *what;
        sc2peer::Config::Answers answers;
    } rows[] = {{"no answer", sc2peer::Config::Answers::Nothing},
                {"only messages of other types", sc2peer::Config::Answers::OtherTypes}};
    // With a 300 ms handshake time, a give-up shows up well inside the hang limit. The value is
    // set back to zero after both rows.
    vlt::setSc2HandshakeTimeForTests(std::chrono::milliseconds(300));
    PacedMix mix;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        sc2peer::Config c;
        c.answers = row.answers;
        // The peer is held by pointer so it can be destroyed while the start may still be waiting
        // on it.
        auto peer = std::make_unique<sc2peer::Peer>(c);
        HENCODE e = encoder(mix);
        // back is atomic because it is polled while the thread runs. The other results are read
        // only after join, which orders them after the thread's writes.
        std::atomic<bool> back{false};
        BOOL started = TRUE;
        int code = 0;
        std::string why;
        std::thread starting([&] {
            started = cast(e, addr(*peer), "dj:secret123");
            code = BASS_ErrorGetCode();
            why = VLT_Encode_CastErrorText();
            back = true;
        });
        // given up at the hang limit only: the peer going away then lets a
        // start that waited for ever return
        EXPECT_TRUE(hang::waitUntil([&] { return back.load(); })) << "the start waited for the server";
        // Destroying the peer lets a start that never gave up return, so the join cannot hang.
        peer.reset();
        starting.join();
        EXPECT_FALSE(started);
        EXPECT_EQ(code, BASS_ERROR_FILEOPEN);
        EXPECT_NE(why.find("no reply from the server"), std::string::npos) << why;
        BASS_Encode_Stop(e);
    }
    vlt::setSc2HandshakeTimeForTests(std::chrono::milliseconds(0));
}

struct CastNotes {
    std::atomic<int> cast{0}, other{0};
};
// Counts cast notices apart from all others. Free notices are not counted, so other stays at 0
// unless some other status arrives.
void CALLBACK onNotify(HENCODE, DWORD status, void *user) {
    auto *n = static_cast<CastNotes *>(user);
    if (status == BASS_ENCODE_NOTIFY_CAST) ++n->cast;
    else if (status != BASS_ENCODE_NOTIFY_FREE) ++n->other;
}

TEST(Sc2Cast, ServerGoneIsNoticedOnce) {
    sc2peer::Peer peer({});
    PacedMix mix;
    HENCODE e = encoder(mix);
    CastNotes notes;
    BASS_Encode_SetNotify(e, onNotify, &notes);
    ASSERT_TRUE(cast(e, addr(peer), "dj:secret123"));
    ASSERT_TRUE(waitFor([&] { return peer.report().audioBytes > 0; }));
    peer.dropSession();
    // Up to 5 s are allowed for the encoder to notice the dropped session and leave the playing
    // state.
    EXPECT_TRUE(waitFor([&] { return BASS_Encode_IsActive(e) != BASS_ACTIVE_PLAYING; }, 5000ms));
    // The extra 300 ms give a second cast notice time to arrive, so the check for exactly one can
    // catch it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(notes.cast.load(), 1);
    EXPECT_EQ(notes.other.load(), 0);
    // The callback is cleared before Stop, so no notice reaches notes while the encoder is freed.
    BASS_Encode_SetNotify(e, nullptr, nullptr);
    BASS_Encode_Stop(e);
}

// A title sent while the server reads nothing, so that the encoder's send
// waits for it: the call neither waits nor fails, the cast lives on, and the
// title reaches the server once it reads again.
TEST(Sc2Cast, ATitleNeverWaitsForASendTheServerHolds) {
    sc2peer::Config c;
    // A 4096-byte receive buffer on the peer, together with the 4096-byte send buffer set below,
    // fills up soon after the peer stops reading.
    c.receiveBuffer = 4096;
    sc2peer::Peer peer(c);
    // small buffers on both sides, and a quarter second of queue: a held
    // server stops the encoder's sends within moments, and its queue overflows
    struct Seams {
        // The seams are set in a constructor and undone in a destructor, so later tests get back
        // 20 seconds of queue and a send buffer of 0 even when an ASSERT returns early.
        Seams() {
            vlt::setCastSendBufferForTests(4096);
            vlt::setEncoderQueueSeconds(0.25);
        }
        ~Seams() {
            vlt::setCastSendBufferForTests(0);
            vlt::setEncoderQueueSeconds(20.0);
        }
    } seams;
    PacedMix mix;
    HENCODE e = encoder(mix);
    CastNotes notes;
    BASS_Encode_SetNotify(e, onNotify, &notes);
    ASSERT_TRUE(cast(e, addr(peer), "dj:secret123")) << BASS_ErrorGetCode();
    ASSERT_TRUE(waitFor([&] { return peer.report().audioBytes > 0; }));
    const auto enc = vlt::lookupEncoder(e);
    ASSERT_TRUE(enc);
    peer.holdReading(true);
    // dropped rising above zero shows that the queue overflowed, which means the encoder's send is
    // blocked by the held peer.
    ASSERT_TRUE(waitFor([&] { return enc->tap->dropped.load() > 0; }, 30000ms)) << "the encoder's send never waited";
    // The title is set while the send is still blocked. The call has to return true without
    // waiting for the peer.
    EXPECT_TRUE(BASS_Encode_CastSetTitle(e, "Held", nullptr)) << BASS_ErrorGetCode();
    peer.holdReading(false);
    // The document the held title has to become once the peer reads again.
    const std::string held = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><metadata><TIT2>Held</TIT2></metadata>";
    EXPECT_TRUE(waitFor([&] {
        const auto docs = peer.report().docs;
        return std::find(docs.begin(), docs.end(), held) != docs.end();
    }, 30000ms));
    // No cast notice and a playing state show that the held send did not end the cast.
    EXPECT_EQ(notes.cast.load(), 0);
    EXPECT_EQ(BASS_Encode_IsActive(e), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(peer.report().errors.empty()) << peer.report().errors.front();
    BASS_Encode_SetNotify(e, nullptr, nullptr);
    BASS_Encode_Stop(e);
}

}  // namespace
