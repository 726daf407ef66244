// The loopback radio station of the stream player tests.
#include "station_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "audio_fixtures.h"

namespace stationtest {
namespace {

// The station announces this interval in the icy-metaint header, and a length byte and title
// follow every 4000 bytes of audio.
constexpr long kMetaint = 4000;  // a quarter second of audio between titles
constexpr int kBurstBlocks = 8;  // what a real server has buffered for a new listener

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds one to the counter it is given for as long as it lives, so Serving falls again on every
// return path of Play.
struct Count
{
    explicit Count(std::atomic<int>& n) : n(n) { ++n; }
    ~Count() { --n; }
    std::atomic<int>& n;
};

}  // namespace

Station::Station(int slowMs) : slowMs(slowMs)
{
    const int rate = 44100;
    audio = testnet::readFile(
        fixtures::write("station", fixtures::Format::Mp3, fixtures::signal(rate * 40, 2, rate), 2, rate));
    server.route("/station", [this](testnet::Conn& c, const std::string&) { Play(c); });
    server.route("/slow", [this](testnet::Conn& c, const std::string&) {
        // Plays only when the pause returns true; otherwise the handler ends without answering and
        // Answered stays as it was.
        if (c.pause(this->slowMs)) Play(c);
    });
    server.route("/mute", [](testnet::Conn& c, const std::string&) { c.pause(60000); });
}

// The zeroed sin_port asks the kernel for a free port, which getsockname reads back before the
// socket is closed unlistened.
std::string Station::RefusedUrl()
{
    // A port the kernel just gave out and nobody took again.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/station";
}

void Station::SetTitle(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    title = text;
}

void Station::Play(testnet::Conn& c)
{
    Count count(serving);
    ++answered;
    const std::string head = "ICY 200 OK\r\nicy-name: Loopback FM\r\ncontent-type: audio/mpeg\r\nicy-br: 128\r\n"
                             "icy-metaint: " +
                             std::to_string(kMetaint) + "\r\n\r\n";
    if (!c.send(head)) return;
    // Only whole 4000-byte blocks are sent, so a shorter tail of the MP3 is dropped and the
    // connection then ends.
    for (size_t at = 0, block = 0; at + kMetaint <= audio.size(); at += kMetaint, ++block) {
        // silent: keep the connection and send nothing until resumed
        while (silent.load())
            if (!c.pause(20)) return;
        if (!c.send(audio.data() + at, kMetaint)) return;
        std::string meta;
        {
            // The title is copied under the lock because SetTitle runs on the test's thread.
            std::lock_guard<std::mutex> lock(mutex);
            meta = "StreamTitle='" + title + "';StreamUrl='';";
        }
        // Padded with zeros to 16-byte blocks: "StreamTitle='First Song';StreamUrl='';" is 38
        // bytes, so 48 are sent with a length byte of 3.
        meta.resize((meta.size() + 15) / 16 * 16, '\0');
        const char blocks = char(meta.size() / 16);
        if (!c.send(&blocks, 1) || !c.send(meta)) return;
        lastSentMs.store(NowMs());
        // Blocks 0 to 7 go out at once, and each later block is followed by 4000*1000/16000 = 250
        // ms, which paces the stream at kBytesPerSecond.
        if (block >= kBurstBlocks && !c.pause(int(kMetaint * 1000 / kBytesPerSecond))) return;
    }
}

}  // namespace stationtest
