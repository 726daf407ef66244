// The local listener server on loopback: several listeners get the same
// stream, ICY metadata at its interval, a stalled listener is dropped
// without holding up the others, and the client callback sees it all.
#include "audio_fixtures.h"
#include "cast_test_support.h"
#include "loopback_socket.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using casttest::kRate;
using loopback::connectTo;

struct PacedMix : casttest::PacedMix {
    PacedMix() : casttest::PacedMix("server-tone", 8) {}
};

struct Counts {
    std::mutex m;
    int connects = 0, disconnects = 0;
    std::set<std::string> gone;  // addresses that disconnected
    std::string lastHeaders;
};
BOOL CALLBACK onClient(HENCODE, BOOL connect, const char *client, char *headers, void *user) {
    auto *c = static_cast<Counts *>(user);
    std::lock_guard<std::mutex> g(c->m);
    if (connect) {
        ++c->connects;
        c->lastHeaders = headers ? headers : "";
    } else {
        ++c->disconnects;
        c->gone.insert(client);
    }
    return TRUE;
}

std::string localAddr(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

// Reads what a server sends; gives everything after the reply headers.
struct Listener {
    int fd = -1;
    std::string headers, body;
    std::string all;
    Listener(int port, bool meta) {
        fd = connectTo(port);
        std::string req = std::string("GET / HTTP/1.0\r\nUser-Agent: test\r\n") + (meta ? "Icy-MetaData: 1\r\n" : "") + "\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    }
    // Reads until `enough` holds for what came, the server hangs up, or the
    // hang limit has passed; `each` is called after every read.
    template <class Enough>
    void readUntil(Enough enough, const std::function<void()> &each = {}) {
        const auto giveUp = Clock::now() + hang::kLimit;
        char buf[8192];
        while (!enough() && Clock::now() < giveUp) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            all.append(buf, size_t(n));
            if (each) each();
        }
        split();
    }
    // Until the reply's headers are in.
    void readReply() {
        readUntil([this] { return all.find("\r\n\r\n") != std::string::npos; });
    }
    // Until `bytes` of the body are in.
    void readBody(size_t bytes, const std::function<void()> &each = {}) {
        readUntil(
            [this, bytes] {
                const size_t h = all.find("\r\n\r\n");
                return h != std::string::npos && all.size() - h - 4 >= bytes;
            },
            each);
    }
    void split() {
        size_t h = all.find("\r\n\r\n");
        headers = all.substr(0, h == std::string::npos ? all.size() : h + 4);
        body = h == std::string::npos ? "" : all.substr(h + 4);
    }
    void hangUp() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~Listener() { hangUp(); }
};

TEST(LocalServer, ListenersShareTheStreamMetadataArrivesAStalledOneIsDropped) {
    PacedMix mix;
    HENCODE e = BASS_Encode_MP3_Start(mix.mixer, "-b 320", 0x2205, nullptr, nullptr);
    ASSERT_NE(e, 0u);
    Counts counts;
    // one second of data in the ring
    DWORD port = BASS_Encode_ServerInit(e, "127.0.0.1:0", 320 * 125, 0xFFFFFFFF, BASS_ENCODE_SERVER_META, onClient, &counts);
    ASSERT_NE(port, 0u) << BASS_ErrorGetCode();
    BASS_Encode_CastSetTitle(e, "First", nullptr);

    // a listener that never reads, with a small receive buffer
    int stalled = connectTo(int(port), 4096);
    const std::string req = "GET / HTTP/1.0\r\n\r\n";
    send(stalled, req.data(), req.size(), MSG_NOSIGNAL);
    const std::string stalledAddr = localAddr(stalled);

    // Four seconds of the stream (40 kB a second) each, while the stalled
    // listener never reads: a server that waited for it would not send
    // them. The title changes once the metadata listener has read one and a
    // half seconds.
    const size_t fourSeconds = 160000;
    Listener a(int(port), false), b(int(port), false), c(int(port), true);
    bool retitled = false;
    std::thread ta([&] { a.readBody(fourSeconds); }), tb([&] { b.readBody(fourSeconds); });
    c.readBody(fourSeconds, [&] {
        if (!retitled && c.all.size() > 60000) retitled = BASS_Encode_CastSetTitle(e, "Second & 'quoted'", nullptr) != 0;
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(retitled);

    EXPECT_NE(a.headers.find("200 OK"), std::string::npos);
    EXPECT_EQ(a.headers.find("icy-metaint"), std::string::npos);
    EXPECT_NE(c.headers.find("icy-metaint: 16000"), std::string::npos);
    for (const Listener *l : {&a, &b, &c}) EXPECT_GE(l->body.size(), fourSeconds) << "not slowed by the stalled listener";

    // the metadata blocks sit exactly every 16000 bytes
    std::string audio;
    std::vector<std::string> titles;
    size_t at = 0;
    bool wellFormed = true;
    while (at + 16000 < c.body.size()) {
        audio += c.body.substr(at, 16000);
        at += 16000;
        size_t len = size_t((unsigned char)c.body[at]) * 16;
        if (at + 1 + len > c.body.size()) break;
        std::string block = c.body.substr(at + 1, len);
        if (len) {
            if (block.rfind("StreamTitle='", 0) != 0) wellFormed = false;
            titles.push_back(block.substr(13, block.find("';") - 13));
        }
        at += 1 + len;
    }
    EXPECT_TRUE(wellFormed);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "First");
    EXPECT_EQ(titles[1], "Second & 'quoted'");

    // the same stream: what b and c received lies within what a received
    ASSERT_GT(b.body.size(), 8192u);
    auto inA = [&](const std::string &part) {
        return std::search(a.body.begin(), a.body.end(), part.begin(), part.end()) != a.body.end();
    };
    EXPECT_TRUE(inA(b.body.substr(b.body.size() / 2, 4096)));
    EXPECT_TRUE(inA(audio.substr(audio.size() / 2, 4096)));

    // the stalled listener is dropped
    EXPECT_TRUE(hang::waitUntil([&] {
        std::lock_guard<std::mutex> g(counts.m);
        return counts.gone.count(stalledAddr) > 0;
    }));
    {
        std::lock_guard<std::mutex> g(counts.m);
        EXPECT_EQ(counts.gone.count(stalledAddr), 1u);
        EXPECT_NE(counts.lastHeaders.find("GET / HTTP/1.0"), std::string::npos);
    }
    close(stalled);
    a.hangUp();
    b.hangUp();
    c.hangUp();
    hang::waitUntil([&] {
        std::lock_guard<std::mutex> g(counts.m);
        return counts.disconnects == 4;
    });
    {
        std::lock_guard<std::mutex> g(counts.m);
        EXPECT_EQ(counts.connects, 4);
        EXPECT_EQ(counts.disconnects, 4);
    }
    EXPECT_TRUE(BASS_Encode_Stop(e));
    // the port is free again at once: a new server opens on it
    HENCODE again = BASS_Encode_MP3_Start(mix.mixer, "-b 128", 0x2205, nullptr, nullptr);
    std::string p = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(BASS_Encode_ServerInit(again, p.c_str(), 80000, 0xFFFFFFFF, 2, nullptr, nullptr), port);
    // and a second server on a port in use fails
    HENCODE third = BASS_Encode_MP3_Start(mix.mixer, "-b 128", 0x2205, nullptr, nullptr);
    EXPECT_EQ(BASS_Encode_ServerInit(third, p.c_str(), 80000, 0xFFFFFFFF, 2, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUSY);
    BASS_Encode_Stop(third);
    BASS_Encode_Stop(again);
}

}  // namespace

namespace {

TEST(LocalServer, ClientsOverTheCapAreTurnedAwayAndRefusedOnesToo) {
    PacedMix mix;
    HENCODE e = BASS_Encode_MP3_Start(mix.mixer, "-b 128", 0x2205, nullptr, nullptr);
    struct Gate {
        std::atomic<int> asked{0};
    } gate;
    // the callback refuses the fifth listener
    auto refuseSome = [](HENCODE, BOOL connect, const char *, char *, void *user) -> BOOL {
        auto *g = static_cast<Gate *>(user);
        return !connect || ++g->asked != 5;
    };
    DWORD port = BASS_Encode_ServerInit(e, "127.0.0.1:0", 16000, 0, 0, refuseSome, &gate);
    ASSERT_NE(port, 0u);
    std::vector<std::unique_ptr<Listener>> ls;
    for (int i = 0; i < 5; ++i) ls.push_back(std::make_unique<Listener>(int(port), false));
    for (auto &l : ls) l->readReply();
    int refused = 0;
    for (auto &l : ls) refused += l->headers.find("403") != std::string::npos;
    EXPECT_EQ(refused, 1);
    // fill up to the cap of 64, then one more
    for (int i = 0; i < 60; ++i) ls.push_back(std::make_unique<Listener>(int(port), false));
    // all of them are in before the one over the cap asks
    int served = 0;
    for (size_t i = 5; i < ls.size(); ++i) {
        ls[i]->readReply();
        served += ls[i]->headers.find("200 OK") != std::string::npos;
    }
    EXPECT_EQ(served, 60);
    Listener extra(int(port), false);
    extra.readReply();
    EXPECT_NE(extra.headers.find("503"), std::string::npos) << extra.headers;
    EXPECT_TRUE(BASS_Encode_Stop(e));
}

}  // namespace

namespace {

TEST(LocalServer, AClientCallbackMayStopItsEncoder) {
    PacedMix mix;
    HENCODE e = BASS_Encode_MP3_Start(mix.mixer, "-b 128", 0x2205, nullptr, nullptr);
    struct Ctx {
        std::atomic<bool> stopped{false};
    } ctx;
    auto stopIt = [](HENCODE h, BOOL connect, const char *, char *, void *user) -> BOOL {
        if (connect) static_cast<Ctx *>(user)->stopped = BASS_Encode_Stop(h) != FALSE;
        return TRUE;
    };
    DWORD port = BASS_Encode_ServerInit(e, "127.0.0.1:0", 16000, 0, 0, stopIt, &ctx);
    ASSERT_NE(port, 0u);
    Listener l(int(port), false);
    EXPECT_TRUE(hang::waitUntil([&] { return ctx.stopped.load(); }));
    EXPECT_EQ(BASS_Encode_IsActive(e), DWORD(BASS_ACTIVE_STOPPED));
    // the listening socket goes with the server
    EXPECT_TRUE(hang::waitUntil(
        [&] {
            const int fd = connectTo(int(port));
            if (fd >= 0) close(fd);
            return fd < 0;
        },
        10ms));
}

}  // namespace
