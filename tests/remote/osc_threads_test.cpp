// The OSC receiver and sender threads on loopback: the sender filter with
// real senders on 127.0.0.1 and 127.0.0.2, a port in use, start/stop cycles
// under traffic, bundle chunking against a collector, and an unresolvable
// target at exit. Built also with ThreadSanitizer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/OSCPacket.h"
#include "remote/OSCReceiver.h"
#include "remote/OSCSender.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The limit of a wait for what must come: only a hang reaches it.
constexpr auto kHang = 30s;
constexpr int kHangMs = 30000;

struct Socket
{
    int fd = -1;
    explicit Socket(const char* bindAddress, int port = 0)
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, bindAddress, &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Socket()
    {
        if (fd >= 0) close(fd);
    }
    int Port() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void SendTo(int port, const std::vector<uint8_t>& data) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The datagrams that have arrived, without waiting: on loopback a
    // datagram is here once its send has returned.
    std::vector<std::vector<uint8_t>> Drain() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (;;) {
            std::vector<uint8_t> b(65536);
            const ssize_t n = recv(fd, b.data(), b.size(), MSG_DONTWAIT);
            if (n < 0) return out;
            b.resize(size_t(n));
            out.push_back(b);
        }
    }
};

// Whether a UDP socket of any process on this machine is bound to the port.
bool UdpPortBound(int port)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X ", unsigned(port));
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        FILE* f = std::fopen(table, "r");
        if (!f) continue;
        char row[512];
        bool bound = false;
        if (fgets(row, sizeof row, f)) // the heading
            while (!bound && fgets(row, sizeof row, f)) {
                // "  sl  local_address rem_address ...": the local port ends the second field
                const char* local = std::strchr(row, ':');
                local = local ? std::strchr(local + 1, ':') : nullptr;
                bound = local && std::strncmp(local, hex, 6) == 0;
            }
        std::fclose(f);
        if (bound) return true;
    }
    return false;
}

int FreePort()
{
    Socket s("127.0.0.1");
    return s.Port();
}

std::vector<uint8_t> Message(const std::string& address)
{
    OSCMessage m;
    m.Init(address, 1);
    m.PushString("x");
    OSCPacketWriter w;
    w.StartBundle(1);
    w.AddMessage(m);
    w.EndBundle();
    return std::vector<uint8_t>(w.Data() + 20, w.Data() + w.Size()); // the bare message
}

// Waits until the sender is done with the batch handed over last: what it
// sent of it has arrived by then. The batch it hands back; empty at a hang.
std::vector<OSCMessage> DoneWith(OSCSender& sender)
{
    std::vector<OSCMessage> spent;
    for (const auto end = Clock::now() + kHang; spent.empty() && Clock::now() < end;) {
        spent = sender.TakeSpent();
        if (spent.empty()) std::this_thread::sleep_for(5ms);
    }
    return spent;
}

// A receiver with its delivered messages and log lines.
struct Harness
{
    std::mutex mutex;
    std::vector<std::string> delivered;
    std::vector<std::string> log;
    std::atomic<int> endedCalls{0};
    std::unique_ptr<OSCReceiver> receiver;

    Harness(int port, std::vector<OSCReceiver::AllowedSender> allowed)
    {
        receiver = std::make_unique<OSCReceiver>(
            port, std::move(allowed),
            [this](OSCMessage&& m) {
                std::lock_guard<std::mutex> l(mutex);
                delivered.push_back(m.address);
            },
            [this](const std::string& text, int type) {
                std::lock_guard<std::mutex> l(mutex);
                log.push_back(std::to_string(type) + " " + text);
            },
            [this] { ++endedCalls; });
    }
    // Gives up only at a hang.
    bool WaitFor(const std::function<bool()>& condition)
    {
        const auto end = Clock::now() + kHang;
        while (Clock::now() < end) {
            {
                std::lock_guard<std::mutex> l(mutex);
                if (condition()) return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        std::lock_guard<std::mutex> l(mutex);
        return condition();
    }
    size_t Count(const std::string& needle)
    {
        std::lock_guard<std::mutex> l(mutex);
        size_t n = 0;
        for (const auto& line : log) n += line.find(needle) != std::string::npos;
        return n;
    }
};

} // namespace

TEST(OscReceiver, SenderFilter)
{
    using A = OSCReceiver::AllowedSender;
    struct Row {
        const char* what;
        std::vector<A> allowed;
        bool from1, from2; // 127.0.0.1 and 127.0.0.2 admitted
    };
    const std::vector<Row> rows = {
        {"empty list: this machine only", {}, true, true},
        {"localhost", {{"localhost", true}}, true, false},
        {"inactive 127.0.0.1", {{"127.0.0.1", false}}, false, false},
        {"localhost off, then 127.0.0.1 on", {{"localhost", false}, {"127.0.0.1", true}}, false, false},
        {"127.0.0.1 on, then localhost off", {{"127.0.0.1", true}, {"localhost", false}}, true, false},
        {"capital LOCALHOST", {{"LOCALHOST", true}}, false, false},
        {"other host name", {{"myhost", true}}, false, false},
        {"127.0.0.2 only", {{"127.0.0.2", true}}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(OSCReceiver::IsAllowed(row.allowed, "127.0.0.1"), row.from1);
        EXPECT_EQ(OSCReceiver::IsAllowed(row.allowed, "127.0.0.2"), row.from2);
        if (row.allowed.empty()) {
            EXPECT_FALSE(OSCReceiver::IsAllowed(row.allowed, "192.168.1.5"));
            EXPECT_FALSE(OSCReceiver::IsAllowed(row.allowed, ""));
        }

        // The same with real datagrams from both addresses. A third sender,
        // admitted in every row, sends last: the receiver takes datagrams in
        // the order they came, so once it has delivered that one it has
        // dealt with all the others.
        std::vector<A> allowed = row.allowed;
        if (!allowed.empty()) allowed.push_back({"127.0.0.3", true});
        ASSERT_EQ(OSCReceiver::IsAllowed(allowed, "127.0.0.1"), row.from1);
        ASSERT_EQ(OSCReceiver::IsAllowed(allowed, "127.0.0.2"), row.from2);
        const int port = FreePort();
        Harness h(port, allowed);
        ASSERT_TRUE(h.receiver->Start());
        ASSERT_TRUE(h.WaitFor([&] { return !h.log.empty(); }));
        Socket one("127.0.0.1"), two("127.0.0.2"), last("127.0.0.3");
        ASSERT_GE(two.fd, 0);
        ASSERT_GE(last.fd, 0);
        for (int i = 0; i < 3; ++i) {
            one.SendTo(port, Message("/one"));
            two.SendTo(port, Message("/two"));
        }
        last.SendTo(port, Message("/last"));
        ASSERT_TRUE(h.WaitFor([&] { return !h.delivered.empty() && h.delivered.back() == "/last"; }));
        h.receiver->Stop();
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) {
            if (row.from1) expected.push_back("/one");
            if (row.from2) expected.push_back("/two");
        }
        expected.push_back("/last");
        EXPECT_EQ(h.delivered, expected);
        // Refusals are logged once a second per sender, not per message.
        const size_t refusedSenders = (row.from1 ? 0 : 1) + (row.from2 ? 0 : 1);
        EXPECT_EQ(h.Count("not in the list of allowed senders"), refusedSenders);
    }
}

TEST(OscReceiver, MalformedDatagramQueuesNothing)
{
    const int port = FreePort();
    Harness h(port, {});
    ASSERT_TRUE(h.receiver->Start());
    ASSERT_TRUE(h.WaitFor([&] { return !h.log.empty(); }));
    Socket s("127.0.0.1");
    // A bundle of one sound message and one without type tags.
    std::vector<uint8_t> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const auto sound = Message("/ok");
    bundle.insert(bundle.end(), {0, 0, 0, uint8_t(sound.size())});
    bundle.insert(bundle.end(), sound.begin(), sound.end());
    bundle.insert(bundle.end(), {0, 0, 0, 4, '/', 'a', 0, 0});
    s.SendTo(port, bundle);
    s.SendTo(port, Message("/after"));
    ASSERT_TRUE(h.WaitFor([&] { return !h.delivered.empty(); }));
    h.receiver->Stop();
    EXPECT_EQ(h.delivered, std::vector<std::string>{"/after"});
}

TEST(OscReceiver, PortInUseAndInvalidPort)
{
    Socket holder("0.0.0.0");
    ASSERT_GE(holder.fd, 0);
    const int port = holder.Port();
    Harness h(port, {});
    ASSERT_TRUE(h.receiver->Start());
    ASSERT_TRUE(h.WaitFor([&] { return h.receiver->HasEnded(); }));
    h.receiver->Stop();
    EXPECT_EQ(h.log, std::vector<std::string>{"1 Error opening port " + std::to_string(port) +
                                              " for osc server: bind failed\n"});
    EXPECT_EQ(h.Count("started"), 0u);
    EXPECT_EQ(h.endedCalls, 1);

    for (int bad : {0, -1, 65536}) {
        Harness b(bad, {});
        ASSERT_TRUE(b.receiver->Start());
        ASSERT_TRUE(b.WaitFor([&] { return b.receiver->HasEnded(); }));
        b.receiver->Stop();
        EXPECT_EQ(b.Count("invalid port"), 1u) << bad;
        EXPECT_EQ(b.Count("started"), 0u) << bad;
    }
}

// A stop under steady traffic ends without waiting for the traffic to
// pause: each stop returns while datagrams still come every 200 us. The
// traffic gives up only at a hang, and a stop that waited for it then
// returns too late.
TEST(OscReceiver, FiftyStartStopCyclesUnderTraffic)
{
    const int port = FreePort();
    std::atomic<bool> running{true}, stopping{false}, gaveUp{false};
    std::thread traffic([&] {
        Socket s("127.0.0.2");
        const auto m = Message("/flood");
        auto stopBegan = Clock::now();
        bool wasStopping = false;
        while (running) {
            if (stopping && !wasStopping) stopBegan = Clock::now();
            wasStopping = stopping;
            if (wasStopping && Clock::now() - stopBegan > kHang) {
                gaveUp = true;
                while (running && stopping) std::this_thread::sleep_for(1ms);
                continue;
            }
            s.SendTo(port, m);
            std::this_thread::sleep_for(200us);
        }
    });
    size_t delivered = 0;
    for (int cycle = 0; cycle < 50 && !gaveUp; ++cycle) {
        Harness h(port, {});
        ASSERT_TRUE(h.receiver->Start());
        ASSERT_TRUE(h.WaitFor([&] { return !h.log.empty(); })); // "started", from the receiver's thread
        ASSERT_TRUE(h.WaitFor([&] { return !h.delivered.empty(); }));
        stopping = true;
        h.receiver->Stop();
        stopping = false;
        EXPECT_FALSE(gaveUp) << "cycle " << cycle << ": the stop waited for the traffic to end";
        delivered += h.delivered.size();
        EXPECT_TRUE(h.receiver->HasEnded());
        EXPECT_EQ(h.endedCalls, 0); // a requested stop is no failure
    }
    running = false;
    traffic.join();
    EXPECT_GT(delivered, 0u);
}

TEST(OscSender, ChunkingTable)
{
    struct Row {
        size_t messages;
        int badIndex; // -1 none
        std::vector<size_t> bundles; // messages per datagram received
    };
    const std::vector<Row> rows = {
        {1, -1, {1}},
        {101, -1, {101}},
        {102, -1, {101, 1}},
        {250, -1, {101, 101, 48}},
        {150, 2, {49}}, // the first bundle is spoilt by its third message
    };
    Socket collector("127.0.0.1");
    OSCSender sender;
    sender.SetTargets({{"127.0.0.1", collector.Port(), true},
                       {"127.0.0.1", collector.Port(), false}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.messages);
        std::vector<OSCMessage> batch(row.messages);
        for (size_t i = 0; i < row.messages; ++i) {
            batch[i].Init(int(i) == row.badIndex ? "x" : "/m/" + std::to_string(i), 1);
            batch[i].PushFloat(float(i));
        }
        sender.TakeSpent();
        sender.Send(batch);
        ASSERT_FALSE(DoneWith(sender).empty());
        const auto datagrams = collector.Drain();
        ASSERT_EQ(datagrams.size(), row.bundles.size());
        size_t next = row.badIndex >= 0 ? 101 : 0;
        for (size_t d = 0; d < datagrams.size(); ++d) {
            ASSERT_GE(datagrams[d].size(), 16u);
            EXPECT_EQ(std::string(datagrams[d].begin(), datagrams[d].begin() + 8),
                      std::string("#bundle\0", 8));
            OSCPacketReader reader;
            reader.Init(datagrams[d].data(), datagrams[d].size());
            OSCMessage m;
            size_t count = 0;
            while (reader.PopMessage(m)) {
                EXPECT_EQ(m.address, "/m/" + std::to_string(next++)); // in batch order
                ++count;
            }
            EXPECT_EQ(count, row.bundles[d]);
        }
    }
    EXPECT_TRUE(sender.Stop(kHangMs));
}

// The sender hands back the batch it is done with, sent or dropped for want
// of a target, once; a batch is never handed back while it is queued.
TEST(OscSender, HandsBackTheBatchItIsDoneWith)
{
    Socket collector("127.0.0.1");
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "sent" : "no target");
        OSCSender sender;
        if (reachable) sender.SetTargets({{"127.0.0.1", collector.Port(), true}});
        EXPECT_TRUE(sender.TakeSpent().empty());
        std::vector<OSCMessage> batch(3);
        for (size_t i = 0; i < batch.size(); ++i) batch[i].Init("/m/" + std::to_string(i), 1);
        sender.Send(batch);
        const std::vector<OSCMessage> spent = DoneWith(sender);
        EXPECT_EQ(collector.Drain().size(), reachable ? 1u : 0u);
        ASSERT_EQ(spent.size(), 3u);
        EXPECT_EQ(spent[2].address, "/m/2");
        EXPECT_TRUE(sender.TakeSpent().empty());
        EXPECT_TRUE(sender.Stop(kHangMs));
    }
}

TEST(OscSender, TwoTargetsOnTheSamePortBothReceive)
{
    Socket collector("127.0.0.1");
    OSCSender sender;
    sender.SetTargets({{"127.0.0.1", collector.Port(), true}, {"localhost", collector.Port(), true}});
    std::vector<OSCMessage> batch(1);
    batch[0].Init("/x", 1);
    sender.Send(batch);
    // The second name is looked up first: the datagrams are read once the
    // sender is done with the batch, and both must be there.
    ASSERT_FALSE(DoneWith(sender).empty());
    EXPECT_EQ(sender.SentDatagrams(), 2u);
    EXPECT_EQ(collector.Drain().size(), 2u);
    EXPECT_TRUE(sender.Stop(kHangMs));
}

// The stop returns while the lookup of a name still hangs: it is left to
// end on its own. The lookup is held until the test lets it go, and let go
// once the stop has returned, or at a hang.
TEST(OscSender, UnresolvableTargetStopsPromptly)
{
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        bool released = false;
        void Release()
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    OSCSender sender([gate](const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
        if (!host || std::string(host) != "no-such-host.invalid") return getaddrinfo(host, service, hints, found);
        std::unique_lock<std::mutex> lock(gate->mutex);
        ++gate->started;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
        return EAI_NONAME;
    });
    sender.SetTargets({{"no-such-host.invalid", 9000, true}, {"", 9000, true}});
    for (int i = 0; i < 20; ++i) {
        std::vector<OSCMessage> batch(3);
        for (auto& m : batch) m.Init("/x", 1);
        sender.Send(batch);
    }
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, kHang, [&] { return gate->started > 0; }));
    }
    std::atomic<bool> returned{false};
    bool ended = true;
    std::thread stopping([&] {
        ended = sender.Stop(300);
        returned = true;
    });
    for (const auto end = Clock::now() + kHang; !returned && Clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    const bool returnedWhileHeld = returned;
    gate->Release();
    stopping.join();
    EXPECT_TRUE(returnedWhileHeld) << "the stop waited for the lookup";
    EXPECT_FALSE(ended);  // the lookup was still running
    EXPECT_EQ(sender.SentDatagrams(), 0u);
}

// liblo's oscdump reads what the sender writes: every message of a batch
// that needs two bundles, in order.
TEST(OscSender, OscdumpReadsOurBundles)
{
    if (std::system("command -v oscdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "oscdump missing";
    const int port = FreePort();
    // the timeout only ends a hang; it is stopped once what it printed is read
    const std::string cmd = "echo $$; exec timeout 60 oscdump -L " + std::to_string(port);
    FILE* dump = popen(cmd.c_str(), "r");
    ASSERT_NE(dump, nullptr);
    char line[512];
    ASSERT_NE(fgets(line, sizeof line, dump), nullptr);
    const pid_t dumper = pid_t(std::atol(line));
    ASSERT_GT(dumper, 0);
    // sent before it has bound its port, the datagrams would be lost
    const auto guard = Clock::now() + 60s;
    while (!UdpPortBound(port) && Clock::now() < guard) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(UdpPortBound(port));
    OSCSender sender;
    sender.SetTargets({{"127.0.0.1", port, true}});
    std::vector<OSCMessage> batch(102);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].Init("/m/" + std::to_string(i), 1);
        batch[i].PushString("v");
    }
    sender.Send(batch);
    // A batch of one message after it: it comes after every datagram of
    // the first, so what is printed before it is all the first gave.
    std::vector<OSCMessage> after(1);
    after[0].Init("/after", 1);
    sender.Send(after);
    std::vector<std::string> lines;
    while (fgets(line, sizeof line, dump) && std::string(line).find("/after") == std::string::npos)
        lines.emplace_back(line);
    kill(dumper, SIGTERM);
    pclose(dump);
    ASSERT_EQ(lines.size(), 102u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("/m/" + std::to_string(i) + " s \"v\""), std::string::npos) << lines[i];
}

// A target whose name lookup hangs stands next to one on loopback: while
// the lookup hangs, the first time and again when it is retried, the
// loopback target still gets its batches, none held back behind a lookup.
// The lookup is let go only once the batch handed over during it arrived.
TEST(OscSender, SlowNameLookupHoldsUpNoOtherTarget)
{
    Socket collector("127.0.0.1");
    ASSERT_GE(collector.fd, 0);
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0, released = 0;
    };
    auto gate = std::make_shared<Gate>();
    OSCSender sender([gate](const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
        if (std::string(host) != "slow.example") return getaddrinfo(host, service, hints, found);
        std::unique_lock<std::mutex> lock(gate->mutex);
        const int mine = ++gate->started;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released >= mine; });
        return EAI_AGAIN;
    });
    // a lookup left hanging by a failure is let go before the sender goes
    struct LetGo
    {
        std::shared_ptr<Gate> gate;
        ~LetGo()
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->released = 1 << 20;
            gate->changed.notify_all();
        }
    } letGo{gate};
    sender.SetTargets({{"slow.example", 9000, true}, {"127.0.0.1", collector.Port(), true}});
    const auto send = [&](const std::string& address) {
        std::vector<OSCMessage> batch(1);
        batch[0].Init(address, 1);
        batch[0].PushString("x");
        sender.Send(std::move(batch));
    };
    const auto lookupsStarted = [&] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        return gate->started;
    };
    // the guards only end a hang; a batch that comes at all comes at once
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first lookup" : "retried lookup");
        const auto guard = Clock::now() + 30s;
        for (int n = 0; lookupsStarted() < round && Clock::now() < guard; ++n) {
            send("/before/" + std::to_string(n));
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(lookupsStarted(), round);
        const std::string mark = "/during/" + std::to_string(round);
        send(mark);
        bool arrived = false;
        while (!arrived && Clock::now() < guard) {
            for (const auto& datagram : collector.Drain()) {
                OSCPacketReader reader;
                reader.Init(datagram.data(), datagram.size());
                OSCMessage m;
                while (reader.PopMessage(m)) arrived = arrived || m.address == mark;
            }
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(arrived) << mark << " waited for the hanging lookup";
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->released = round;
        gate->changed.notify_all();
    }
    EXPECT_TRUE(sender.Stop(kHangMs));
}

namespace {

// A name lookup that hangs until released, counting the lookups of each
// host that run at once, as a resolver whose server does not answer.
struct HangingResolver
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int running = 0, most = 0, calls = 0;

    int Lookup(const char* host, const char* service, const addrinfo* hints, addrinfo** found)
    {
        if (std::string(host) != "hang.example") return getaddrinfo(host, service, hints, found);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++calls;
            most = std::max(most, ++running);
            released.wait(lock, [&] { return release; });
            --running;
        }
        // once it answers, the name stands for loopback
        return getaddrinfo("127.0.0.1", service, hints, found);
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        released.notify_all();
    }
};

} // namespace

// While the resolver hangs on a name, applying the target list again and
// again, and listing the name twice, adds no lookup of it: one runs at a
// time. When it answers, the list then in force gets its batches.
TEST(OscSender, OneLookupPerHostNameWhileTheResolverHangs)
{
    Socket collector("127.0.0.1");
    ASSERT_GE(collector.fd, 0);
    auto resolver = std::make_shared<HangingResolver>();
    OSCSender sender([resolver](const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
        return resolver->Lookup(host, service, hints, found);
    });
    auto batch = [] {
        std::vector<OSCMessage> b(1);
        b[0].Init("/x", 1);
        return b;
    };
    const std::vector<OSCSender::Target> targets = {{"hang.example", collector.Port(), true},
                                                    {"hang.example", collector.Port(), true}};
    for (int apply = 0; apply < 6; ++apply) {
        sender.SetTargets(targets);
        sender.Send(batch());
        std::this_thread::sleep_for(300ms);
    }
    {
        std::lock_guard<std::mutex> lock(resolver->mutex);
        EXPECT_EQ(resolver->most, 1);
        EXPECT_EQ(resolver->calls, 1);
    }
    EXPECT_TRUE(collector.Drain().empty());

    resolver->Release();
    size_t received = 0;
    for (const auto end = Clock::now() + kHang; received == 0 && Clock::now() < end;) {
        sender.Send(batch());
        DoneWith(sender);
        received = collector.Drain().size();
    }
    EXPECT_GT(received, 0u);
    EXPECT_TRUE(sender.Stop(kHangMs));
}
