// OSC input latency through the program: datagrams from a loopback sender at
// 1000 messages per second reach the application's receiver, which queues
// them to the real main frame, whose handler routes them to a module; timed
// from the send to the module's command handler. The baseline is a plain
// thread that receives the same datagrams with recv. Runs of both kinds are
// interleaved at random; reported: p50 and p99 per kind, the median ratio of
// the p99s and its spread, and the peak rate the frame keeps up with.
// Needs a display: tests/support/run-isolated --display build/bench/bench_osc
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

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "remote/OSCPacket.h"
#include "bench_common.h"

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

// One message carrying its send time (nanoseconds) as its string argument,
// which the frame hands to the module as the command's text.
std::vector<uint8_t> Datagram(int64_t sent)
{
    OSCMessage m;
    m.Init("/pplayer_1/next", 1);
    m.PushString(std::to_string(sent));
    OSCPacketWriter w;
    w.StartBundle(1);
    w.AddMessage(m);
    w.EndBundle();
    return std::vector<uint8_t>(w.Data() + 20, w.Data() + w.Size());
}

int64_t SentTime(OSCMessage& m)
{
    std::string text;
    m.GetString(0, text);
    return std::atoll(text.c_str());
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

// The program's path: the application's receiver thread, the event queued to
// the main frame, the frame's routing, and the module's command handler.
class TimingModule : public VeltamoModule
{
public:
    explicit TimingModule(wxWindow* parent) : VeltamoModule(parent, 0) { type = "pplayer"; }
    void OnRemoteCommand(RemoteCommand command) override
    {
        lat.push_back(Now() - std::atoll(command.stringValue.utf8_str()));
    }
    std::vector<int64_t> lat;
};

Result ThroughTheFrame(TimingModule* module, int count, int rate)
{
    VeltamoWXApp& app = wxGetApp();
    module->lat.clear();
    app.oscPort = unsigned(FreePort());
    if (!app.StartOSCServer()) {
        std::fprintf(stderr, "bench_osc: the receiver did not start\n");
        return {};
    }
    // The receiver binds on its own thread before the first datagram.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        Send(int(app.oscPort), count, rate);
        done = true;
    });
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const auto limit = Clock::now() + std::chrono::seconds(30);
    int64_t quietSince = 0;
    while (int(module->lat.size()) < count && Clock::now() < limit) {
        // Wakes up for queued events; the time-out only ends a quiet wait.
        loop->DispatchTimeout(10);
        app.ProcessPendingEvents();
        if (done && !quietSince) quietSince = Now();
        if (quietSince && Now() - quietSince > 500000000) break;
    }
    sender.join();
    app.StopOSCServer();
    return Summarise(module->lat);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    bench::takeSmokeFlag(argc, argv);
    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_osc: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    VeltamoWXApp& app = wxGetApp();
    auto* frame = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = frame;
    frame->showdeckLoaded = true; // routing needs a ready showdeck, nothing more
    auto* module = new TimingModule(frame->modulePanel);
    app.oscInputFilters.clear(); // this machine only: the sender is on loopback
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);

    const int reps = argc > 1 ? std::atoi(argv[1]) : bench::repetitions(7);
    std::mt19937 rng(argc > 2 ? unsigned(std::atoi(argv[2])) : 1u);
    const int count = 1000, rate = 1000;
    std::vector<double> base50, base99, frame50, frame99, ratio99;
    for (int r = 0; r < reps; ++r) {
        Result b, f;
        if (rng() & 1) {
            b = Baseline(count, rate);
            f = ThroughTheFrame(module, count, rate);
        } else {
            f = ThroughTheFrame(module, count, rate);
            b = Baseline(count, rate);
        }
        std::printf("rep %d: baseline p50 %.3f p99 %.3f ms (%zu)  frame p50 %.3f p99 %.3f ms (%zu)\n", r,
                    b.p50, b.p99, b.got, f.p50, f.p99, f.got);
        base50.push_back(b.p50);
        base99.push_back(b.p99);
        frame50.push_back(f.p50);
        frame99.push_back(f.p99);
        ratio99.push_back(b.p99 > 0 ? f.p99 / b.p99 : 0);
    }
    std::sort(ratio99.begin(), ratio99.end());
    std::printf("1000 msg/s, %d reps: baseline p50 %.3f p99 %.3f ms; through the main frame p50 %.3f "
                "p99 %.3f ms (goal p99 <= 5 ms); p99 ratio median %.2f (min %.2f, max %.2f)\n",
                reps, Median(base50), Median(base99), Median(frame50), Median(frame99),
                Median(ratio99), ratio99.front(), ratio99.back());

    // Peak rate: 20000 messages as fast as the sender can go.
    const auto start = Clock::now();
    const Result burst = ThroughTheFrame(module, 20000, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("burst: %zu of 20000 handled in %.3f s (%.0f msg/s), p99 %.3f ms\n", burst.got,
                seconds, burst.got / seconds, burst.p99);

    frame->showdeckLoaded = false;
    app.mainFrame = nullptr;
    frame->Destroy();
    app.ProcessPendingEvents();
    wxEntryCleanup();
    return 0;
}
