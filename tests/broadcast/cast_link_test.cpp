// The broadcaster's workers against a real icecast2 (unprivileged, loopback):
// hand-over of encoders, reconnect requests that name a dead encoder, the
// one title sender, and links cut while their workers still run.
#include "broadcast/core/CastLink.h"

#include "cast_test_support.h"
#include "icecast_server.h"
#include "loopback_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;

void TestLog(const std::string& line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(line);
}

size_t LogCount(const std::string& part)
{
    std::lock_guard<std::mutex> lock(logMutex);
    size_t n = 0;
    for (const std::string& l : logLines) n += l.find(part) != std::string::npos;
    return n;
}

std::string Between(const std::string& s, const std::string& a, const std::string& b)
{
    size_t i = s.find(a);
    if (i == std::string::npos) return "";
    i += a.size();
    const size_t j = s.find(b, i);
    return j == std::string::npos ? "" : s.substr(i, j - i);
}

// What a module would queue: the reports, kept for the test thread.
struct Inbox
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<vlt::CastReport> reports;

    vlt::CastLink::Deliver Sink()
    {
        return [this](const vlt::CastReport& r) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(r);
            arrived.notify_all();
        };
    }
    // The first report of that kind after index from; false on timeout.
    bool WaitFor(vlt::CastReport::Kind kind, vlt::CastReport& out, size_t from = 0, int ms = 15000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (size_t i = from; i < reports.size(); ++i)
                if (reports[i].kind == kind) {
                    out = reports[i];
                    return true;
                }
            return false;
        });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports.size();
    }
};

bool Eventually(const std::function<bool()>& condition, int ms = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

class CastLinkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vlt::CastHooks hooks;
        hooks.log = &TestLog;
        vlt::SetCastHooks(hooks);
        server = new icecast::Server;
        if (!server->start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        EXPECT_TRUE(vlt::CastLink::WaitForWorkers(20000));
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server) GTEST_SKIP() << "icecast2 did not start";
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.clear();  // each test counts only its own lines, also when repeated
    }
    void TearDown() override
    {
        if (link) {
            const HENCODE e = link->TakeEncoder();
            if (e) BASS_Encode_Stop(e);
            link->Cut();
        }
        EXPECT_TRUE(vlt::CastLink::WaitForWorkers(20000));
    }

    vlt::CastJob Job(const std::string& mount, int port = 0)
    {
        vlt::CastJob job;
        job.type = vlt::CastServerType::Icecast2;
        job.options = "-b 128 --resample 44100";
        job.address = "127.0.0.1:" + std::to_string(port ? port : server->port()) + mount;
        job.pass = icecast::Server::kSourcePass;
        job.name = "Test";
        job.bitrate = 128;
        return job;
    }
    // Starts on mix and waits until the encoder is handed over.
    HENCODE Start(casttest::PacedMix& mix, const std::string& mount, const char* keptTitle = nullptr)
    {
        link = vlt::CastLink::Create(inbox.Sink());
        if (keptTitle) {
            vlt::CastMeta meta;
            meta.title = keptTitle;
            link->PostMeta(meta, 0);  // idle: only kept
        }
        EXPECT_TRUE(link->StartStarter(mix.mixer, Job(mount)));
        EXPECT_TRUE(Eventually([&] { return link->Encoder() != 0 || inbox.Count() > 0; }));
        return link->Encoder();
    }
    std::string MountStats(const std::string& mount)
    {
        return Between(server->adminGet("/admin/stats"), "<source mount=\"" + mount + "\">", "</source>");
    }
    // The watcher's look at the current encoder, as on the module's tick:
    // true when it asked for a reconnect naming dead and the link took it.
    bool WatcherRequestsReconnectOf(HENCODE dead)
    {
        const size_t from = inbox.Count();
        vlt::CastLink::WatchStart started = vlt::CastLink::WatchStart::StillRunning;
        Eventually([&] {
            started = link->StartWatcher(vlt::CastServerType::Icecast2);
            return started != vlt::CastLink::WatchStart::StillRunning;
        }, 30000);
        vlt::CastReport request;
        return started == vlt::CastLink::WatchStart::Started &&
               inbox.WaitFor(vlt::CastReport::ReconnectRequest, request, from, 30000) && request.encoder == dead &&
               link->AcceptReconnect(dead);
    }
    // Waits for the running reconnect; while it failed, does what the
    // module's next ticks do until the dead encoder is replaced. Icecast lets
    // go of a mount only a moment after its source's socket closed, so a
    // reconnect right after stopping the old encoder may find the mount still
    // held: the retry waits for the mount to be free. 0 when no encoder came.
    HENCODE ReconnectUntilReplaced(DWORD stream, HENCODE dead, const std::string& mount)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!Eventually([&] { return !link->Reconnecting(); }, 30000)) return 0;
            if (link->Encoder() != dead) return link->Encoder();
            if (!Eventually([&] { return MountStats(mount).empty(); }, 30000)) return 0;
            if (!WatcherRequestsReconnectOf(dead) || !link->StartReconnect(stream, dead, Job(mount))) return 0;
        }
        return 0;
    }

    static icecast::Server* server;
    Inbox inbox;
    std::shared_ptr<vlt::CastLink> link;
};
icecast::Server* CastLinkTest::server = nullptr;

TEST_F(CastLinkTest, StartedBroadcastIsHeardAndWatched)
{
    casttest::PacedMix mix("cast-link-tone", 2);
    const HENCODE e = Start(mix, "/link");
    ASSERT_NE(e, 0u);
    EXPECT_GT(icecast::listen(server->port(), "/link", 8192, 5000).size(), 4096u);

    ASSERT_EQ(link->StartWatcher(vlt::CastServerType::Icecast2), vlt::CastLink::WatchStart::Started);
    vlt::CastReport status;
    ASSERT_TRUE(inbox.WaitFor(vlt::CastReport::Status, status));
    EXPECT_EQ(status.encoder, e);
    EXPECT_TRUE(status.active);
    EXPECT_TRUE(status.hasStats);
    EXPECT_NE(status.stats.find("<listeners>"), std::string::npos) << status.stats;
    // the watcher ends, and only then may the next one start
    EXPECT_TRUE(Eventually(
        [&] { return link->StartWatcher(vlt::CastServerType::Icecast2) != vlt::CastLink::WatchStart::StillRunning; }));
}

TEST_F(CastLinkTest, RapidTitlesEndWithTheNewestOnAir)
{
    casttest::PacedMix mix("cast-link-tone", 2);
    const HENCODE e = Start(mix, "/titles", "Kept while idle");
    ASSERT_NE(e, 0u);
    // what was kept before the start goes out with it
    EXPECT_TRUE(Eventually([&] { return Between(MountStats("/titles"), "<title>", "</title>") == "Kept while idle"; }))
        << MountStats("/titles");
    for (int i = 1; i <= 20; ++i) {
        vlt::CastMeta meta;
        meta.title = "Title " + std::to_string(i);
        ASSERT_TRUE(link->PostMeta(meta, e));
    }
    EXPECT_TRUE(Eventually([&] { return Between(MountStats("/titles"), "<title>", "</title>") == "Title 20"; }))
        << MountStats("/titles");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Between(MountStats("/titles"), "<title>", "</title>"), "Title 20");
}

TEST_F(CastLinkTest, StartFailuresReportTheirCode)
{
    struct Case
    {
        const char* what;
        std::string pass;
        int port;  // 0: the server's
        int code;
    };
    // a port nobody listens on
    int closedPort;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback::address(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        closedPort = ntohs(a.sin_port);
        close(fd);
    }
    const Case cases[] = {{"wrong password", "nope", 0, BASS_ERROR_CAST_DENIED},
                          {"nobody listening", icecast::Server::kSourcePass, closedPort, BASS_ERROR_FILEOPEN}};
    casttest::PacedMix mix("cast-link-tone", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inbox box;
        auto failing = vlt::CastLink::Create(box.Sink());
        vlt::CastJob job = Job("/fail", c.port);
        job.pass = c.pass;
        ASSERT_TRUE(failing->StartStarter(mix.mixer, job));
        vlt::CastReport report;
        ASSERT_TRUE(box.WaitFor(vlt::CastReport::StartFailed, report));
        EXPECT_TRUE(report.encoderMade);
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(failing->Encoder(), 0u);
        failing->Cut();
    }
}

TEST_F(CastLinkTest, ReconnectRequestsOnlyForTheCurrentDeadEncoder)
{
    casttest::PacedMix mix("cast-link-tone", 2);
    const HENCODE first = Start(mix, "/again");
    ASSERT_NE(first, 0u);
    EXPECT_FALSE(link->AcceptReconnect(first + 1));  // names another encoder
    EXPECT_FALSE(link->AcceptReconnect(0));
    ASSERT_TRUE(link->AcceptReconnect(first));
    EXPECT_FALSE(link->AcceptReconnect(first));  // one reconnect at a time
    ASSERT_TRUE(link->StartReconnect(mix.mixer, first, Job("/again")));
    const HENCODE second = ReconnectUntilReplaced(mix.mixer, first, "/again");
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(LogCount("reconnecting should be successfull"), 1u);
    // a late request for the replaced encoder changes nothing
    EXPECT_FALSE(link->AcceptReconnect(first));
    EXPECT_EQ(link->Encoder(), second);
    EXPECT_GT(icecast::listen(server->port(), "/again", 4096, 5000).size(), 2048u);
}

// Icecast refuses a source for a mount it still holds (also a while after a
// dropped connection). A reconnect that fails keeps the dead encoder as the
// current one, so the watcher's next request is taken and tried again.
TEST_F(CastLinkTest, FailedReconnectIsRequestedAgainUntilTheMountIsFree)
{
    casttest::PacedMix mix("cast-link-tone", 2);
    struct Holder
    {
        Inbox box;
        std::shared_ptr<vlt::CastLink> link = vlt::CastLink::Create(box.Sink());
        void Release()
        {
            if (const HENCODE e = link->TakeEncoder()) BASS_Encode_Stop(e);
            link->Cut();
        }
        ~Holder() { Release(); }
    } holder;
    ASSERT_TRUE(holder.link->StartStarter(mix.mixer, Job("/held")));
    ASSERT_TRUE(Eventually([&] { return holder.link->Encoder() != 0 || holder.box.Count() > 0; }));
    ASSERT_NE(holder.link->Encoder(), 0u);

    const HENCODE first = Start(mix, "/moving");
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(link->AcceptReconnect(first));
    ASSERT_TRUE(link->StartReconnect(mix.mixer, first, Job("/held")));
    ASSERT_TRUE(Eventually([&] { return !link->Reconnecting(); }));
    EXPECT_EQ(link->Encoder(), first);
    EXPECT_EQ(LogCount("reconnecting should be successfull"), 0u);
    EXPECT_TRUE(WatcherRequestsReconnectOf(first));

    holder.Release();
    ASSERT_TRUE(Eventually([&] { return MountStats("/held").empty(); }, 30000)) << MountStats("/held");
    ASSERT_TRUE(link->Reconnecting());  // the request taken above
    ASSERT_TRUE(link->StartReconnect(mix.mixer, first, Job("/held")));
    ASSERT_TRUE(Eventually([&] { return !link->Reconnecting(); }));
    const HENCODE second = link->Encoder();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(LogCount("reconnecting should be successfull"), 1u);
    EXPECT_GT(icecast::listen(server->port(), "/held", 4096, 5000).size(), 2048u);
}

TEST_F(CastLinkTest, StopWhileReconnectingLeavesNothingBehind)
{
    casttest::PacedMix mix("cast-link-tone", 2);
    const HENCODE first = Start(mix, "/stopped");
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(link->AcceptReconnect(first));
    ASSERT_TRUE(link->StartReconnect(mix.mixer, first, Job("/stopped")));
    // the operator stops at once: what the reconnect makes is nobody's
    const HENCODE taken = link->TakeEncoder();
    EXPECT_EQ(taken, first);
    BASS_Encode_Stop(taken);
    EXPECT_FALSE(link->AcceptReconnect(first));
    ASSERT_TRUE(Eventually([&] { return !link->Reconnecting(); }));
    EXPECT_EQ(link->Encoder(), 0u);
    EXPECT_TRUE(Eventually([&] { return MountStats("/stopped").empty(); }, 8000)) << MountStats("/stopped");
}

TEST_F(CastLinkTest, LinkCutWhileConnectingDeliversNothing)
{
    // A server that takes the connection and never answers keeps the starter
    // in its connect while the module goes.
    int port = 0;
    const int silent = loopback::silentListener(port);
    ASSERT_GE(silent, 0);

    casttest::PacedMix mix("cast-link-tone", 2);
    auto delivered = std::make_shared<std::atomic<int>>(0);
    {
        auto doomed = vlt::CastLink::Create([delivered](const vlt::CastReport&) { ++*delivered; });
        ASSERT_TRUE(doomed->StartStarter(mix.mixer, Job("/never", port)));
        vlt::CastMeta meta;
        meta.title = "held";
        doomed->PostMeta(meta, 0);
        std::this_thread::sleep_for(300ms);
        doomed->Cut();
    }  // the module's reference is gone; the starter still holds the link
    close(silent);
    ASSERT_TRUE(vlt::CastLink::WaitForWorkers(20000));
    EXPECT_EQ(delivered->load(), 0);
}

}  // namespace
