// A loopback radio station for the stream player tests: ICY MP3 sent in real
// time with a title the test changes, and the ways a station fails (slow to
// answer, never answering, falling silent, no server at all).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "url_test_server.h"

namespace stationtest {

class Station
{
public:
    // Routes: "/station" plays at once; "/slow" answers after slowMs, then
    // plays; "/mute" takes the request and never answers.
    explicit Station(int slowMs = 1000);

    std::string Url(const std::string& path) const { return server.url(path); }
    // An address on loopback where nothing listens.
    static std::string RefusedUrl();

    void SetTitle(const std::string& text);
    // From now on the station sends nothing more but keeps its connections,
    // until Resume.
    void FallSilent() { silent.store(true); }
    void Resume() { silent.store(false); }
    // Connections being served now; a listener that goes away ends its own
    // within half a second of the next send (which fails).
    int Serving() const { return serving.load(); }
    // Connections that got the station's answer so far.
    int Answered() const { return answered.load(); }
    // When the last audio went out (steady clock, ms), for a silent station.
    long long LastSentMs() const { return lastSentMs.load(); }
    // Bytes of MP3 per second the station sends after its first burst.
    static constexpr long kBytesPerSecond = 16000;

private:
    void Play(testnet::Conn& c);

    std::string audio;  // 128 kbit/s MP3, 44.1 kHz stereo
    std::mutex mutex;
    std::string title = "First Song";
    std::atomic<bool> silent{false};
    std::atomic<int> serving{0};
    std::atomic<int> answered{0};
    std::atomic<long long> lastSentMs{0};
    int slowMs;
    testnet::Server server;  // last: its handlers use the members above
};

}  // namespace stationtest
