// Starts and stops a private icecast2 for the cast tests.
#include "icecast_server.h"

#include "hang_limit.h"
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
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

Server::Server() {
    char tmpl[] = "/tmp/vlt-icecast-XXXXXX";
    dir_ = mkdtemp(tmpl);
    chmod(dir_.c_str(), 0777);  // the server runs as nobody
    choosePort(20000 + (getpid() % 2000) * 7);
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
           "<hostname>127.0.0.1</hostname>"
           "<listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address>"
           "<shoutcast-mount>/sc</shoutcast-mount></listen-socket>"
           "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << dir_ << "</logdir>"
           "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
           "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
           "<security><chroot>0</chroot></security></icecast>\n";
}

Server::~Server() {
    stop();
    // The server's own account of the run goes with its folder: its last
    // lines go to the test's output, which the test runner shows only for
    // a test that failed.
    std::system(("tail -n 30 '" + dir_ + "/error.log' >&2 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
}

// Whether what listens on the port is an icecast: another process may have
// taken the port between its choice and the server's start, and a plain
// connection would reach that one.
bool Server::answers() const {
    const std::string reply = exchange(port_, "GET /status-json.xsl HTTP/1.0\r\n\r\n", 1 << 16, 3000, false);
    return reply.find("Server: Icecast") != std::string::npos;
}

bool Server::start() {
    // A server that could not take its port ends at once: the next free
    // ports are tried.
    for (int tries = 0; tries < 20; ++tries) {
        if (tries > 0) choosePort(port_ + 2);
        pid_ = fork();
        if (pid_ == 0) {
            std::string cfg = dir_ + "/icecast.xml";
            freopen((dir_ + "/stdout.log").c_str(), "w", stdout);
            freopen((dir_ + "/stderr.log").c_str(), "w", stderr);
            // icecast2 refuses to run as root; an ordinary user runs it as it is
            if (geteuid() == 0)
                execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "icecast2", "-c",
                       cfg.c_str(), static_cast<char *>(nullptr));
            else
                execlp("icecast2", "icecast2", "-c", cfg.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        bool ended = false;
        const bool up = hang::waitUntil(
            [&] {
                int st;
                if (waitpid(pid_, &st, WNOHANG) == pid_) {
                    ended = true;
                    return true;
                }
                return answers();
            },
            std::chrono::milliseconds(25));
        if (up && !ended) return true;
        if (!ended) break;  // up for the hang limit and still no icecast answers
        pid_ = -1;
    }
    stop();
    std::fprintf(stderr, "icecast2 did not start; see %s\n", dir_.c_str());
    return false;
}

void Server::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
}

std::string Server::adminGet(const std::string &path) const {
    return exchange(port_, "GET " + path + " HTTP/1.0\r\nAuthorization: Basic YWRtaW46YWRtMW4=\r\n\r\n", 1 << 20, 3000,
                    true);
}

std::string listen(int port, const std::string &mount, size_t bytes, int timeoutMs) {
    return exchange(port, "GET " + mount + " HTTP/1.0\r\n\r\n", bytes, timeoutMs, true);
}

}  // namespace icecast
