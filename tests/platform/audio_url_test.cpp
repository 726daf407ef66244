// URL streams against our own loopback servers: MP3 and Ogg with ICY
// metadata over HTTP, ICY and https, through playlists and redirects; bad
// addresses and bad servers; a stalled server under a running mixer.
#include "audio_fixtures.h"
#include "threads_held_up.h"
#include "url_http.h"
#include "url_test_server.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using testnet::Conn;

// The time an opening may take; a stalled server ends a stream after the
// stall time.
constexpr auto kOpenTime = std::chrono::seconds(5);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's run-queue wait so far, in ms: what the machine held
// it up by, as the kernel counts it.
double heldMs() { return double(kernelholdups::runQueueWaitNs()) / 1e6; }

// The same for another thread of this process (0 once it is gone).
double heldMsOf(long tid) {
    unsigned long long onCpu = 0, waited = 0;
    bool runnable = false;
    return kernelholdups::readTask("/proc/self/task/" + std::to_string(tid), onCpu, waited, runnable) ? double(waited) / 1e6 : 0;
}

// The server's thread that serves /stall, so that a test can tell it from
// the threads of the stream.
std::atomic<long> stallServer{0};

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
    }
    static void TearDownTestSuite() {
        delete plain;
        delete tls;
        delete files;
        vlt::setUrlCaFile("");
    }
    void TearDown() override { BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0); }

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
        s.route("/stall", [&f](Conn &c, const std::string &) {
            stallServer.store(long(syscall(SYS_gettid)));
            c.send(head("HTTP/1.0 200 OK", "audio/mpeg", 0));
            c.send(f.mp3.substr(0, f.mp3.size() / 3));
            c.pause(20000);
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
// the data that set them off: waits for them for half a second besides
// what the machine held up the threads of this process by (waitUntil).
bool syncsCame(const std::atomic<int> &count, int n) {
    return kernelholdups::waitUntil([&] { return count.load() >= n; }, std::chrono::milliseconds(500));
}

// Reads the stream to its end in small pieces, noting each new tag text; a
// stream that never ends is given up after 30 s besides the most the
// machine held up any one thread of this process meanwhile.
std::vector<float> readStream(HSTREAM s, std::vector<std::string> *tags = nullptr) {
    std::vector<float> out;
    float buf[2048];
    kernelholdups::HeldUpLimit limit(std::chrono::seconds(30));
    while (!limit.Passed()) {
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
        const auto t0 = Clock::now();
        const double held0 = heldMs();
        HSTREAM s = BASS_StreamCreateURL(c.url.c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
        const double took = ms(Clock::now() - t0), held = heldMs() - held0;
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        EXPECT_LT(took - held, ms(kOpenTime)) << "ms to open, besides " << held << " ms the machine held the thread up";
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
        {plain->url("/list.pls"), BASS_ERROR_FILEFORM, false},
        {plain->url("/empty.pls"), BASS_ERROR_FILEFORM, true},
        {plain->url("/no-head-end"), BASS_ERROR_TIMEOUT, false},
        {plain->url("/silent"), BASS_ERROR_TIMEOUT, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.url);
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, c.playlists ? 1 : 0);
        kernelholdups::ProcessHeldUp process;
        const auto t0 = Clock::now();
        const double held0 = heldMs();
        EXPECT_EQ(BASS_StreamCreateURL(c.url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
        const auto t1 = Clock::now();
        const double took = ms(t1 - t0), held = heldMs() - held0;
        const int code = BASS_ErrorGetCode();
        process.stop();
        // A server or an opener the machine kept from running for the whole
        // time-out times out whatever it would have said. That explains a
        // time-out only where the hold-ups of this process's threads (the
        // test server's among them) cover all but half of the time the open
        // took.
        const double processHeld = ms(process.within(t0, t1));
        if (code == BASS_ERROR_TIMEOUT && c.code != BASS_ERROR_TIMEOUT)
            EXPECT_GE(processHeld, took - ms(kOpenTime) / 2)
                << "ms the machine held the threads up, in an open that timed out after " << took << " ms where error "
                << c.code << " was due";
        else
            EXPECT_EQ(code, c.code);
        // the time-out, and a little for what comes after it
        EXPECT_LT(took - held, ms(kOpenTime) + 500) << "ms to fail, besides " << held << " ms the machine held the thread up";
    }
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

TEST_F(UrlTest, StalledServerNeverStallsTheMixer) {
    const std::vector<long> threadsBefore = kernelholdups::threadIds();
    HSTREAM s = BASS_StreamCreateURL(plain->url("/stall").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const std::vector<long> streamThreads =
        kernelholdups::addedThreads(threadsBefore, kernelholdups::threadIds(), {stallServer.load()});
    auto streamHeldMs = [&] {
        double held = 0;
        for (long t : streamThreads) held += heldMsOf(t);
        return held;
    };
    HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    ASSERT_NE(mixer, 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, s, BASS_MIXER_NORAMPIN));
    endSyncs = 0;
    BASS_ChannelSetSync(s, BASS_SYNC_END, 0, onEnd, nullptr);
    // pull 10 ms blocks at the pace of a device until the END, for up to
    // 14 s besides what the machine held this thread and the stream's up by
    const long frames = 441;
    std::vector<float> block(size_t(frames) * 2);
    double slowest = 0;  // ms a pull took, less what held this thread up meanwhile
    long blocks = 0, silentBlocks = 0;
    const auto start = Clock::now();
    const double heldFrom = heldMs(), streamHeldFrom = streamHeldMs();
    Clock::time_point ended{};
    while (ms(Clock::now() - start) - (heldMs() - heldFrom) - (streamHeldMs() - streamHeldFrom) < 14000) {
        const auto t0 = Clock::now();
        const double held0 = heldMs();
        const DWORD n = BASS_ChannelGetData(mixer, block.data(), DWORD(block.size() * 4));
        slowest = std::max(slowest, ms(Clock::now() - t0) - (heldMs() - held0));
        ASSERT_EQ(n, DWORD(block.size() * 4)) << "block " << blocks;
        ++blocks;
        bool silent = true;
        for (float v : block) silent = silent && v == 0.0f;
        silentBlocks += silent;
        if (endSyncs.load() && ended == Clock::time_point{}) ended = Clock::now();
        if (ended != Clock::time_point{} && Clock::now() - ended > std::chrono::milliseconds(200)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10) - (Clock::now() - t0));
    }
    EXPECT_LT(slowest, 50.0) << "ms a pull of 10 ms waited";
    EXPECT_GT(silentBlocks, blocks / 2) << "of " << blocks << ": the part that never came";
    ASSERT_NE(ended, Clock::time_point{}) << "no END sync";
    // a third of the stream came at once, then 10 s of nothing
    EXPECT_GT(ended - start, std::chrono::milliseconds(9500));
    EXPECT_EQ(endSyncs.load(), 1);
    BASS_StreamFree(mixer);
    BASS_StreamFree(s);

    // freeing a stream whose server stalls does not wait for the server:
    // the stream's thread, which the free waits for, ends at once, unless
    // the machine holds it up
    const std::vector<long> before = kernelholdups::threadIds();
    HSTREAM t = BASS_StreamCreateURL(plain->url("/stall").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(t, 0u);
    kernelholdups::ThreadsHeldUp freed(kernelholdups::addedThreads(before, kernelholdups::threadIds(), {stallServer.load()}));
    ASSERT_GT(freed.size(), 0u) << "the stream has a thread of its own";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int64_t from = kernelholdups::nowNs();
    const double held0 = heldMs();
    EXPECT_TRUE(BASS_StreamFree(t));
    const int64_t to = kernelholdups::nowNs();
    const double callerHeld = heldMs() - held0;
    freed.stop();
    const double held = callerHeld + freed.heldMsWithin(from, to);
    EXPECT_LT(double(to - from) / 1e6 - held, 300.0) << "ms to free it, besides " << held << " ms the machine held its threads up";
}

}  // namespace
