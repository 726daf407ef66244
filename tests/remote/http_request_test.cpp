// HTTP requests of button actions against loopback servers (plain, TLS with
// a certificate made for the test, silent), with the log they leave.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/HttpRequest.h"
#include "../platform/owned_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The servers' ports, logs and keys: removed when the run ends, and by the
// next run when this one is killed.
struct RunFolder
{
    const std::string path = owned::make("vlt-http");
    ~RunFolder() { owned::remove(path); }
};

std::string Dir()
{
    static const RunFolder folder;
    return folder.path;
}

std::string Read(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Server
{
    pid_t pid = -1;
    int port = 0;
    std::string log;
    explicit Server(const std::string& name, std::vector<std::string> extra = {})
    {
        const std::string portFile = Dir() + "/" + name + ".port";
        log = Dir() + "/" + name + ".log";
        std::remove(portFile.c_str());
        const std::string script = std::string(std::getenv("VELTAMO_SOURCE_DIR")) +
                                   "/tests/remote/http_server.py";
        pid = fork();
        if (pid == 0) {
            std::vector<std::string> args = {"python3", script, portFile, log};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        for (int i = 0; i < 2000 && port == 0; ++i) { // python may start slowly on a busy machine
            std::this_thread::sleep_for(10ms);
            port = std::atoi(Read(portFile).c_str());
        }
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // rest: "user:pw@/path" or "@/path" (no user-info).
    std::string Url(const std::string& scheme, const std::string& rest) const
    {
        const size_t at = rest.find('@');
        const std::string userInfo = at == 0 ? "" : rest.substr(0, at + 1);
        return scheme + "://" + userInfo + "127.0.0.1:" + std::to_string(port) + rest.substr(at + 1);
    }
};

// The limit of a wait for what must come: only a hang reaches it.
constexpr auto kHang = 60s;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A line of the log and when it came.
struct LogLine
{
    std::string text;
    Clock::time_point at;
};

std::mutex logMutex;
std::vector<std::string> logLines;
std::vector<LogLine> logged;

std::string AllLogLocked()
{
    std::string all;
    for (auto& line : logLines) all += line + "\n";
    return all;
}

std::string AllLog()
{
    std::lock_guard<std::mutex> l(logMutex);
    return AllLogLocked();
}

bool WaitIdle(std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (HttpRequests::InFlight() > 0 && Clock::now() < end) std::this_thread::sleep_for(10ms);
    return HttpRequests::InFlight() == 0;
}

class Http : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        HttpRequests::SetLog([](const std::string& text, int type) {
            const LogLine line{text, Clock::now()};
            std::lock_guard<std::mutex> l(logMutex);
            logLines.push_back(std::to_string(type) + " " + text);
            logged.push_back(line);
        });
    }
    void SetUp() override
    {
        std::lock_guard<std::mutex> l(logMutex);
        logLines.clear();
        logged.clear();
    }
};

} // namespace

TEST_F(Http, RequestArrivesWithPathQueryAndCredentialsNeverLogged)
{
    Server server("plain");
    ASSERT_GT(server.port, 0);
    // "user:pw" is dXNlcjpwdw== in basic authentication.
    ASSERT_TRUE(HttpRequests::Start(server.Url("http", "user:pw@/cue/go?scene=3&x=a%20b")));
    ASSERT_TRUE(HttpRequests::Start(server.Url("http", "@/second")));
    ASSERT_TRUE(WaitIdle(kHang));
    // the two run side by side: either may reach the server first
    const std::string got = Read(server.log);
    EXPECT_TRUE(got == "/cue/go?scene=3&x=a%20b|Basic dXNlcjpwdw==\n/second|\n" ||
                got == "/second|\n/cue/go?scene=3&x=a%20b|Basic dXNlcjpwdw==\n")
        << got;
    EXPECT_EQ(AllLog(), "");

    // A failure is logged, without the user-info and the query's values.
    ASSERT_TRUE(HttpRequests::Start(server.Url("https", "secret:hunter2@/tls-to-plain?key=sesame")));
    ASSERT_TRUE(WaitIdle(kHang));
    EXPECT_NE(AllLog().find("failed"), std::string::npos);
    EXPECT_NE(AllLog().find("/tls-to-plain?key=***"), std::string::npos) << AllLog();
    EXPECT_EQ(AllLog().find("hunter2"), std::string::npos);
    EXPECT_EQ(AllLog().find("secret"), std::string::npos);
    EXPECT_EQ(AllLog().find("sesame"), std::string::npos);
    EXPECT_EQ(HttpRequests::Redacted("http://a:b@h:81/p?q"), "http://h:81/p?q");
}

// What the log and the error box show of a URL: who asks and what, never
// the credentials, a token or a key.
TEST(HttpRedacted, UserInfoAndQueryValuesNeverShow)
{
    const std::pair<const char*, const char*> rows[] = {
        {"http://h/p?key=SECRET", "http://h/p?key=***"},
        {"https://u:pw@h:8443/cue?scene=3&token=abc%20d&go", "https://h:8443/cue?scene=***&token=***&go"},
        {"http://h/p?key=a=b&=lonely&&x=", "http://h/p?key=***&=***&&x=***"},
        {"http://h/p?key=SECRET#part", "http://h/p?key=***#part"},
        {"http://h/nothing-asked", "http://h/nothing-asked"},
        {"not a url", ""},
    };
    for (const auto& [url, shown] : rows) EXPECT_EQ(HttpRequests::Redacted(url), shown) << url;
}

TEST_F(Http, RefusedUrls)
{
    const char* bad[] = {"ftp://127.0.0.1/x", "file:///etc/passwd", "http://127.0.0.1:0/",
                         "http://127.0.0.1:65536/", "not a url", "http://u:topsecret@127.0.0.1:99999/"};
    for (const char* url : bad) EXPECT_FALSE(HttpRequests::Start(url)) << url;
    EXPECT_EQ(HttpRequests::InFlight(), 0);
    EXPECT_EQ(AllLog().find("topsecret"), std::string::npos);
}

TEST_F(Http, HttpsWithATestCertificate)
{
    const std::string cert = Dir() + "/cert.pem", key = Dir() + "/key.pem";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                             " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    Server server("tls", {"--tls", cert, key});
    ASSERT_GT(server.port, 0);
    // Not trusted: refused by certificate check.
    ASSERT_TRUE(HttpRequests::Start(server.Url("https", "@/untrusted")));
    ASSERT_TRUE(WaitIdle(kHang));
    EXPECT_NE(AllLog().find("failed"), std::string::npos);
    HttpRequests::SetCertificateAuthority(cert);
    ASSERT_TRUE(HttpRequests::Start(server.Url("https", "@/secure?a=1")));
    ASSERT_TRUE(WaitIdle(kHang));
    HttpRequests::SetCertificateAuthority("");
    EXPECT_EQ(Read(server.log), "/secure?a=1|\n");
}

TEST_F(Http, RefusedAndSilentServersEndWithinTheirTimeOuts)
{
    int freePort;
    {
        Server probe("probe");
        freePort = probe.port; // nothing listens there once it is gone
    }
    Server silent("silent", {"--silent"});
    ASSERT_GT(silent.port, 0);
    const std::string refused = "http://127.0.0.1:" + std::to_string(freePort) + "/";
    const std::string never = silent.Url("http", "@/never");
    const auto start = Clock::now();
    ASSERT_TRUE(HttpRequests::Start(refused));
    ASSERT_TRUE(HttpRequests::Start(never));
    ASSERT_TRUE(WaitIdle(kHang)); // neither waits for ever
    // Each request's thread logs its failure as it ends: not before its
    // pauses or its time-out have passed, and the refused one, done after
    // its three attempts, first.
    const double pauses = 2 * HttpRequests::kRetryPauseMs, total = HttpRequests::kTotalTimeoutS * 1000.0;
    const struct
    {
        std::string url;
        const char* why;
        double atLeastMs;
    } rows[] = {
        {refused, "three connection attempts 2 s apart", pauses - 100},
        {never, "the total time-out", total - 100},
    };
    std::lock_guard<std::mutex> l(logMutex);
    std::vector<std::string> ended;
    for (const LogLine& line : logged)
        for (const auto& row : rows)
            if (line.text.rfind("HTTP request to " + row.url + " failed: ", 0) == 0) ended.push_back(row.url);
    EXPECT_EQ(ended, (std::vector<std::string>{refused, never})) << AllLogLocked();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto line = std::find_if(logged.begin(), logged.end(), [&](const LogLine& line) {
            return line.text.rfind("HTTP request to " + row.url + " failed: ", 0) == 0;
        });
        ASSERT_NE(line, logged.end()) << AllLogLocked();
        EXPECT_GE(Ms(line->at - start), row.atLeastMs);
    }
}

TEST_F(Http, NinthRequestInFlightIsDroppedAndExitWaitIsBounded)
{
    Server slow("slow", {"--slow"});
    ASSERT_GT(slow.port, 0);
    for (int i = 0; i < HttpRequests::kMaxInFlight; ++i)
        ASSERT_TRUE(HttpRequests::Start(slow.Url("http", "@/n" + std::to_string(i))));
    EXPECT_FALSE(HttpRequests::Start(slow.Url("http", "@/ninth")));
    EXPECT_NE(AllLog().find("HTTP request dropped, 8 requests are running"), std::string::npos);
    // At exit the running requests are asked to give up: each ends
    // failed, none waits for the answer the server gives after 20 s, and
    // the wait ends as the last of them ends, long before its own bound,
    // and so before any answer was given.
    EXPECT_TRUE(HttpRequests::WaitForAll(int(std::chrono::milliseconds(kHang).count())));
    EXPECT_EQ(Read(slow.log).find("answered"), std::string::npos) << Read(slow.log);
    EXPECT_EQ(HttpRequests::InFlight(), 0);
    std::lock_guard<std::mutex> l(logMutex);
    const std::string aborted = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    size_t gaveUp = 0;
    for (const LogLine& line : logged)
        if (line.text.find(" failed: " + aborted) != std::string::npos) ++gaveUp;
    EXPECT_EQ(gaveUp, size_t(HttpRequests::kMaxInFlight)) << AllLogLocked();
}
