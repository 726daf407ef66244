// Starts and stops a private icecast2 for the cast tests.
#include "icecast_server.h"

#include "hang_limit.h"
#include "loopback_socket.h"
#include "owned_folder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace icecast {

namespace {

bool portFree(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback::address(port);
    bool ok = bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string exchange(int port, const std::string &req, size_t maxBytes, int timeoutMs, bool bodyOnly) {
    int fd = loopback::connectTo(port);
    if (fd < 0) return "";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string all;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (all.size() < maxBytes) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, size_t(n));
    }
    close(fd);
    if (!bodyOnly) return all;
    size_t h = all.find("\r\n\r\n");
    return h == std::string::npos ? "" : all.substr(h + 4);
}

}  // namespace

Server::Server() : Server(20000 + (getpid() % 2000) * 7) {}

Server::Server(int firstPort) : dir_(owned::make("vlt-icecast")) {
    chmod(dir_.c_str(), 0777);  // the server runs as nobody
    // The server's location, which its status answer carries back, is the
    // folder's own name: no other fixture's server says it.
    mark_ = dir_.substr(dir_.rfind('/') + 1);
    choosePort(firstPort);
}

void Server::choosePort(int from) {
    for (int p = from;; p += 2) {
        if (p > 64000) p = 20000;
        if (portFree(p) && portFree(p + 1)) {
            port_ = p;
            break;
        }
    }
    std::ofstream(dir_ + "/icecast.xml")
        << "<icecast><limits><clients>50</clients><sources>8</sources><source-timeout>3</source-timeout>"
           "<burst-size>65535</burst-size></limits>"
           "<authentication><source-password>src&amp;pw</source-password><admin-user>admin</admin-user>"
           "<admin-password>adm1n</admin-password></authentication>"
           "<hostname>127.0.0.1</hostname><location>" << mark_ << "</location>"
           "<listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address>"
           "<shoutcast-mount>/sc</shoutcast-mount></listen-socket>"
           "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << dir_ << "</logdir>"
           "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
           "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
           "<security><chroot>0</chroot></security></icecast>\n";
}

Server::~Server() {
    if (pid_ > 0) childEnded(false);
    tell();
    stop();
    owned::remove(dir_);
}

// The server's own account of the run goes with its folder: what became of
// it and the last lines of its error log go to the test's output, which the
// test runner shows only for a test that failed.
void Server::tell() const {
    std::fprintf(stderr, "icecast2 on port %d: %s\n", port_, fate_.c_str());
    std::fflush(stderr);
    std::system(("tail -n 30 '" + dir_ + "/error.log' >&2 2>/dev/null").c_str());
}

// Whether what answers on the port is the server this fixture started:
// another fixture's icecast may hold the port (both chose it before either
// started, and this one's could not take it), or another process may have
// taken it between its choice and the server's start.
bool Server::answersAsOwn() const {
    const std::string reply = exchange(port_, "GET /status-json.xsl HTTP/1.0\r\n\r\n", 1 << 16, 3000, false);
    return reply.find("Server: Icecast") != std::string::npos &&
           reply.find("\"location\":\"" + mark_ + "\"") != std::string::npos;
}

// Whether the child has ended, and if so how (kept for the account); with
// wait, until it has.
bool Server::childEnded(bool wait) {
    int st = 0;
    const pid_t got = waitpid(pid_, &st, wait ? 0 : WNOHANG);
    if (got == 0) {
        fate_ = "running (pid " + std::to_string(pid_) + ")";
        return false;
    }
    if (got != pid_) fate_ = "lost (pid " + std::to_string(pid_) + ")";
    else if (WIFEXITED(st)) fate_ = "ended with exit status " + std::to_string(WEXITSTATUS(st));
    else if (WIFSIGNALED(st)) fate_ = "ended by signal " + std::to_string(WTERMSIG(st));
    else fate_ = "ended";
    pid_ = -1;
    return true;
}

bool Server::start() {
    // A server that could not take its port ends at once: before it has
    // served, the next free ports are tried; a start again after a stop
    // keeps the port the clients under test know, and tries it again (the
    // server may also end by itself as it starts, and then another try on
    // the same port is what it needs).
    for (int tries = 0; tries < 20; ++tries) {
        if (tries > 0 && !served_) choosePort(port_ + 2);
        const std::string cfg = dir_ + "/icecast.xml", out = dir_ + "/stdout.log", err = dir_ + "/stderr.log";
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (o >= 0) dup2(o, 1);
            if (e >= 0) dup2(e, 2);
            // icecast2 refuses to run as root: it runs as nobody
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                                   setresuid(65534, 65534, 65534) != 0))
                _exit(126);
            // A test run that is killed takes its server with it (set after
            // the change of user, which would clear it).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(125);
            execlp("icecast2", "icecast2", "-c", cfg.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            fate_ = "not started: fork failed";
            break;
        }
        fate_ = "running (pid " + std::to_string(pid_) + ")";
        bool ended = false;
        const bool up = hang::waitUntil(
            [&] {
                if (childEnded(false)) {
                    ended = true;
                    return true;
                }
                // its answer counts only while the child still runs
                return answersAsOwn() && !(ended = childEnded(false));
            },
            std::chrono::milliseconds(25));
        if (up && !ended) {
            served_ = true;
            return true;
        }
        if (!ended) break;  // up for the hang limit and still not answering as itself
        tell();
        std::fprintf(stderr, served_ ? "icecast2 did not come back on port %d; trying it again\n"
                                     : "icecast2 gave up port %d; trying the next ports\n",
                     port_);
    }
    stop();
    std::fprintf(stderr, "icecast2 did not start; see %s\n", dir_.c_str());
    tell();
    return false;
}

void Server::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    childEnded(true);
    fate_ += " (stopped by the test)";
}

std::string Server::adminGet(const std::string &path) const {
    return exchange(port_, "GET " + path + " HTTP/1.0\r\nAuthorization: Basic YWRtaW46YWRtMW4=\r\n\r\n", 1 << 20, 3000,
                    true);
}

std::string listen(int port, const std::string &mount, size_t bytes, int timeoutMs) {
    return exchange(port, "GET " + mount + " HTTP/1.0\r\n\r\n", bytes, timeoutMs, true);
}

}  // namespace icecast
