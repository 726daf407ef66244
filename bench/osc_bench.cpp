// OSC input latency: datagrams from a loopback sender at 1000 messages per
// second, timed from the send to the handler on the toolkit's event loop
// (the receiver thread queues an event, as it does to the main frame), against
// a baseline of a plain thread that receives the same datagrams with recv.
// Runs of both kinds are interleaved at random; reported: p50 and p99 per
// kind, the median ratio of the p99s and its spread, and the peak rate the
// handler keeps up with.
// Usage: bench_osc [repetitions] [seed]
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "remote/OSCPacket.h"
#include "remote/OSCReceiver.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// One message carrying its send time (nanoseconds) as two "i" arguments.
std::vector<uint8_t> Datagram(int64_t sent)
{
    OSCMessage m;
    m.Init("/pplayer_1/next", 1);
    m.typeTags = "ii";
    m.argIndex = {{0, 4}, {4, 4}};
    for (int shift : {56, 48, 40, 32, 24, 16, 8, 0}) m.storage.push_back(uint8_t(uint64_t(sent) >> shift));
    OSCPacketWriter w;
    w.StartBundle(1);
    w.AddMessage(m);
    w.EndBundle();
    return std::vector<uint8_t>(w.Data() + 20, w.Data() + w.Size());
}

int64_t SentTime(OSCMessage& m)
{
    int32_t hi = 0, lo = 0;
    m.GetInt(0, hi);
    m.GetInt(1, lo);
    return int64_t(uint64_t(uint32_t(hi)) << 32 | uint32_t(lo));
}

// Sends count datagrams at rate per second from 127.0.0.2.
void Send(int port, int count, int rate)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (rate > 0) std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / rate));
        const auto d = Datagram(Now());
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(fd);
}

struct Result
{
    double p50 = 0, p99 = 0;
    size_t got = 0;
};

Result Summarise(std::vector<int64_t> lat)
{
    Result r;
    r.got = lat.size();
    if (lat.empty()) return r;
    std::sort(lat.begin(), lat.end());
    r.p50 = lat[lat.size() / 2] / 1e6;
    r.p99 = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)] / 1e6;
    return r;
}

// Baseline: a plain thread with recv, no parsing, no event loop.
Result Baseline(int count, int rate)
{
    const int port = FreePort();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<int64_t> lat;
    std::thread sender(Send, port, count, rate);
    std::vector<uint8_t> buf(2048);
    OSCPacketReader reader;
    while (int(lat.size()) < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) break;
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        const int64_t now = Now();
        reader.Init(buf.data(), size_t(n));
        OSCMessage m;
        while (reader.PopMessage(m)) lat.push_back(now - SentTime(m));
    }
    sender.join();
    close(fd);
    return Summarise(lat);
}

// The program's path: receiver thread, queued event, handler on the loop.
class Sink : public wxEvtHandler
{
public:
    std::vector<int64_t> lat;
};

Result ThroughTheLoop(int count, int rate)
{
    const int port = FreePort();
    Sink sink;
    sink.Bind(wxEVT_THREAD, [&](wxThreadEvent& e) {
        OSCMessage m = e.GetPayload<OSCMessage>();
        sink.lat.push_back(Now() - SentTime(m));
    });
    OSCReceiver receiver(
        port, {}, [&](OSCMessage&& m) {
            auto* e = new wxThreadEvent(wxEVT_THREAD);
            e->SetPayload(m);
            wxQueueEvent(&sink, e);
        },
        [](const std::string&, int) {});
    receiver.Start();
    while (receiver.BoundPort() == 0 && !receiver.HasEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        Send(port, count, rate);
        done = true;
    });
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto limit = Clock::now() + std::chrono::seconds(30);
    int64_t quietSince = 0;
    while (int(sink.lat.size()) < count && Clock::now() < limit) {
        // Wakes up for queued events; the time-out only ends a quiet wait.
        loop.DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
        if (done && !quietSince) quietSince = Now();
        if (quietSince && Now() - quietSince > 500000000) break;
    }
    sender.join();
    receiver.Stop();
    return Summarise(sink.lat);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxAppConsole);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int reps = argc > 1 ? std::atoi(argv[1]) : 7;
    std::mt19937 rng(argc > 2 ? unsigned(std::atoi(argv[2])) : 1u);
    const int count = 1000, rate = 1000;
    std::vector<double> base50, base99, loop50, loop99, ratio99;
    for (int r = 0; r < reps; ++r) {
        Result b, l;
        if (rng() & 1) {
            b = Baseline(count, rate);
            l = ThroughTheLoop(count, rate);
        } else {
            l = ThroughTheLoop(count, rate);
            b = Baseline(count, rate);
        }
        std::printf("rep %d: baseline p50 %.3f p99 %.3f ms (%zu)  loop p50 %.3f p99 %.3f ms (%zu)\n", r,
                    b.p50, b.p99, b.got, l.p50, l.p99, l.got);
        base50.push_back(b.p50);
        base99.push_back(b.p99);
        loop50.push_back(l.p50);
        loop99.push_back(l.p99);
        ratio99.push_back(b.p99 > 0 ? l.p99 / b.p99 : 0);
    }
    std::sort(ratio99.begin(), ratio99.end());
    std::printf("1000 msg/s, %d reps: baseline p50 %.3f p99 %.3f ms; through the event loop p50 %.3f p99 %.3f ms; "
                "p99 ratio median %.2f (min %.2f, max %.2f)\n",
                reps, Median(base50), Median(base99), Median(loop50), Median(loop99), Median(ratio99),
                ratio99.front(), ratio99.back());

    // Peak rate: 20000 messages as fast as the sender can go.
    const auto start = Clock::now();
    const Result burst = ThroughTheLoop(20000, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("burst: %zu of 20000 handled in %.3f s (%.0f msg/s), p99 %.3f ms\n", burst.got, seconds,
                burst.got / seconds, burst.p99);
    return 0;
}
