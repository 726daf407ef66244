// The loopback test server of url_test_server.h.
#include "url_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testnet {
namespace {

// Writes the whole buffer to a plain socket, looping because send may take only part of it.
// MSG_NOSIGNAL keeps a client that closed from raising SIGPIPE, so a gone client only makes this
// return false.
class PlainConn : public Conn {
public:
    explicit PlainConn(int fd) : fd_(fd) {}
    bool send(const void *data, size_t n) override {
        auto *p = static_cast<const char *>(data);
        while (n > 0) {
            const ssize_t r = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

private:
    int fd_;
};

class TlsConn : public Conn {
public:
    explicit TlsConn(SSL *s) : s_(s) {}
    bool send(const void *data, size_t n) override {
        auto *p = static_cast<const char *>(data);
        while (n > 0) {
            // SSL_write takes an int length, so the buffer goes in pieces of at most 16384 bytes,
            // one TLS record. For example, 40000 bytes go as 16384, 16384 and 7232.
            const int r = SSL_write(s_, p, int(std::min<size_t>(n, 16384)));
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

private:
    SSL *s_;
};

}  // namespace

// Sleeps in 10 ms steps so a stopping server is seen within about 10 ms. With no stopping flag it
// simply waits the whole ms.
bool Conn::pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (stopping && stopping->load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !(stopping && stopping->load());
}

// The TLS context is built first, so a bad certificate or key throws before any socket or thread
// exists. Binding port 0 lets the kernel pick a free loopback port, which getsockname then reads
// back.
Server::Server(const std::string &certFile, const std::string &keyFile) {
    if (!certFile.empty()) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("TLS set-up failed");
        ssl_ = ctx;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("cannot listen");
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The acceptor starts last, once ssl_ is set, because serve reads it.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Setting stop_ ends the acceptor within one 50 ms poll and makes pause and sendIcy return, so
// stalling handlers end and their workers can be joined. The acceptor is joined first, so no
// worker is added while workers_ is walked.
Server::~Server() {
    stop_.store(true);
    acceptor_.join();
    for (auto &w : workers_) w.join();
    ::close(listenFd_);
    if (ssl_) SSL_CTX_free(static_cast<SSL_CTX *>(ssl_));
}

void Server::route(const std::string &path, Handler h) {
    std::lock_guard<std::mutex> g(m_);
    routes_[path] = std::move(h);
}

std::string Server::url(const std::string &path) const {
    return std::string(ssl_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void Server::acceptLoop() {
    while (!stop_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        // A 50 ms poll is used instead of a blocking accept so the loop keeps seeing stop_.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(m_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void Server::serve(int fd) {
    // A client that gives up must not end the test process. Only this
    // thread's writes are covered: the code under test must guard its own.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // A two-second receive timeout ends a client that never sends a full request.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL *ssl = nullptr;
    if (ssl_) {
        ssl = SSL_new(static_cast<SSL_CTX *>(ssl_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    std::string req;
    char buf[1024];
    // Reads until the blank line that ends the headers, 64 KiB, an error or the timeout. A body is
    // not awaited.
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
        const int n = ssl ? SSL_read(ssl, buf, sizeof buf) : int(::recv(fd, buf, sizeof buf, 0));
        if (n <= 0) break;
        req.append(buf, size_t(n));
    }
    std::string path;
    // Only GET is routed. The path is the text up to the next space, so "GET /a.mp3 HTTP/1.0"
    // gives "/a.mp3". Any other request leaves path empty.
    if (req.compare(0, 4, "GET ") == 0) path = req.substr(4, req.find(' ', 4) - 4);
    Handler h;
    {
        // An exact route wins. Otherwise the first "prefix*" route in map order whose prefix
        // begins the path is used, so "/live*" serves "/live/1". The handler is copied under the
        // lock so it runs without holding m_.
        std::lock_guard<std::mutex> g(m_);
        auto it = routes_.find(path);
        if (it != routes_.end()) h = it->second;
        for (auto &r : routes_)  // "prefix*" routes
            if (!h && !r.first.empty() && r.first.back() == '*' && path.compare(0, r.first.size() - 1, r.first, 0, r.first.size() - 1) == 0)
                h = r.second;
    }
    std::unique_ptr<Conn> c;
    if (ssl)
        c = std::make_unique<TlsConn>(ssl);
    else
        c = std::make_unique<PlainConn>(fd);
    // Handlers see stop_ through the connection, which is how pause and sendIcy end when the
    // server goes away.
    c->stopping = &stop_;
    if (h)
        h(*c, req);
    else
        c->send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    // SSL is shut down and freed before the descriptor it uses is closed.
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::close(fd);
}

bool makeCertificate(const std::string &certFile, const std::string &keyFile) {
    // The paths are quoted for the shell. -nodes leaves the key unencrypted so it loads without a
    // pass phrase, and the IP subjectAltName lets a client check the certificate against
    // 127.0.0.1.
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            keyFile + "' -out '" + certFile + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

void sendIcy(Conn &c, const std::string &audio, long metaint, const std::function<std::string(int)> &meta) {
    size_t at = 0;
    // Each block is metaint audio bytes followed by metadata, and a short last block gets none.
    // For example, 10 bytes with metaint 4 go as 4, meta(0), 4, meta(1), 2.
    for (int block = 0; at < audio.size(); ++block) {
        const size_t n = std::min(size_t(metaint), audio.size() - at);
        if (!c.send(audio.data() + at, n)) return;
        at += n;
        if (n < size_t(metaint)) return;
        std::string text = meta(block);
        // The length byte counts 16-byte units, so the text is padded with zeros. 20 characters
        // give k = 2 and 32 bytes, while an empty text sends a lone zero byte.
        const size_t k = (text.size() + 15) / 16;
        text.resize(k * 16, '\0');
        const char len = char(k);
        if (!c.send(&len, 1) || !c.send(text)) return;
        if (c.stopping && c.stopping->load()) return;
    }
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace testnet
