// HTTP/ICY requests with redirects over TCP sockets or libcurl's TLS (used in
// connect-only mode: libcurl does the TLS, our client speaks the protocol,
// since libcurl refuses "ICY 200 OK" replies).
#include "url_http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace vlt {
namespace {

// httpOpen follows at most this many redirects: with redirects counting 0 to 5, the redirect reply
// seen when the count is already 5 fails, so a request plus five hops succeeds and a sixth hop
// fails.
constexpr int kMaxRedirects = 5;

// Guards caFile, which setUrlCaFile writes and connectTls reads, possibly from different threads.
std::mutex caMtx;
std::string caFile;

// Remaining time in milliseconds, floored at 0 for a passed deadline and capped at 1,000,000 so
// the int cast cannot overflow; a deadline 2.5 s ahead gives 2500.
int msUntil(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : int(std::min<long long>(ms, 1000000));
}

// Waits for fd to become ready; false at the deadline.
bool waitFd(int fd, short events, Clock::time_point deadline) {
    // The timeout is recomputed on every pass, so a poll interrupted by a signal still ends at the
    // same deadline.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, msUntil(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        // Other poll errors report ready, so the following recv or send fails and the caller sees
        // the socket's own error.
        if (errno != EINTR) return true;  // let the call report the error
    }
}

// Owns a nonblocking socket descriptor and closes it on destruction.
class TcpTransport : public Transport {
public:
    explicit TcpTransport(int fd) : fd_(fd) {}
    ~TcpTransport() override { ::close(fd_); }
    // Reads first and waits only after EAGAIN, so data already buffered returns without polling; a
    // zero-byte read is the peer's orderly close.
    long recv(char *buf, size_t n, Clock::time_point deadline) override {
        for (;;) {
            const ssize_t r = ::recv(fd_, buf, n, 0);
            if (r > 0) return long(r);
            if (r == 0) return Closed;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return Failed;
            if (!waitFd(fd_, POLLIN, deadline)) return TimedOut;
        }
    }
    bool sendAll(const char *buf, size_t n, Clock::time_point deadline) override {
        while (n > 0) {
            // MSG_NOSIGNAL stops a vanished peer from raising SIGPIPE on plain sockets, so no
            // SigpipeGuard is needed here.
            const ssize_t r = ::send(fd_, buf, n, MSG_NOSIGNAL);
            if (r > 0) {
                buf += r;
                n -= size_t(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFd(fd_, POLLOUT, deadline)) return false;
                continue;
            }
            return false;
        }
        return true;
    }

private:
    int fd_;
};

// OpenSSL writes to its socket with write(): a peer that went away raises
// SIGPIPE, which would end the program. libcurl only guards its own calls
// when it may use signals, and it must not (other threads). So SIGPIPE is
// blocked on this thread around each TLS call, and one it raised is taken.
class SigpipeGuard {
public:
    // Notes whether SIGPIPE was already pending before blocking it, so the destructor takes only a
    // signal raised during the guarded call.
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        // The pending signal is taken with a zero-timeout wait before the old mask comes back;
        // unblocking first would deliver it.
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

class TlsTransport : public Transport {
public:
    // The active socket is kept so recv and sendAll can poll it when libcurl reports CURLE_AGAIN.
    explicit TlsTransport(CURL *c) : c_(c) { curl_easy_getinfo(c_, CURLINFO_ACTIVESOCKET, &fd_); }
    ~TlsTransport() override {
        SigpipeGuard g;
        curl_easy_cleanup(c_);
    }
    long recv(char *buf, size_t n, Clock::time_point deadline) override {
        SigpipeGuard g;
        for (;;) {
            size_t got = 0;
            const CURLcode r = curl_easy_recv(c_, buf, n, &got);
            // CURLE_OK with zero bytes means the peer closed the connection.
            if (r == CURLE_OK) return got > 0 ? long(got) : long(Closed);
            if (r != CURLE_AGAIN) return Failed;
            if (!waitFd(int(fd_), POLLIN, deadline)) return TimedOut;
        }
    }
    bool sendAll(const char *buf, size_t n, Clock::time_point deadline) override {
        SigpipeGuard g;
        while (n > 0) {
            size_t sent = 0;
            const CURLcode r = curl_easy_send(c_, buf, n, &sent);
            if (r == CURLE_OK) {
                buf += sent;
                n -= sent;
                continue;
            }
            // Any error other than CURLE_AGAIN, or the deadline passing while waiting, ends the
            // send as failed.
            if (r != CURLE_AGAIN || !waitFd(int(fd_), POLLOUT, deadline)) return false;
        }
        return true;
    }

private:
    CURL *c_;
    curl_socket_t fd_ = CURL_SOCKET_BAD;
};

// Resolves host; a name lookup runs on a helper thread so that the deadline
// holds even when the resolver does not answer.
addrinfo *resolve(const Url &u, Clock::time_point deadline, int &err) {
    // First tries the host as a numeric address, which needs no lookup and no helper thread.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string port = std::to_string(u.port);
    addrinfo *res = nullptr;
    if (getaddrinfo(u.host.c_str(), port.c_str(), &hints, &res) == 0) return res;
    // Shared through shared_ptr so the detached thread can outlive this call; abandoned tells a
    // late thread to free its own result.
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, abandoned = false;
        addrinfo *res = nullptr;
    };
    auto st = std::make_shared<State>();
    std::thread([st, host = u.host, port] {
        addrinfo h{};
        h.ai_family = AF_UNSPEC;
        h.ai_socktype = SOCK_STREAM;
        h.ai_flags = AI_NUMERICSERV;
        addrinfo *r = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &h, &r) != 0) r = nullptr;
        std::lock_guard<std::mutex> g(st->m);
        if (st->abandoned) {
            if (r) freeaddrinfo(r);
        } else {
            st->res = r;
        }
        st->done = true;
        st->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lk(st->m);
    // done is checked under the lock, so on timeout the thread has not stored a result yet and
    // will see abandoned and free it.
    if (!st->cv.wait_until(lk, deadline, [&] { return st->done; })) {
        st->abandoned = true;
        err = BASS_ERROR_TIMEOUT;
        return nullptr;
    }
    // A lookup that answered but failed is reported as no network.
    if (!st->res) err = BASS_ERROR_NONET;
    return st->res;
}

std::unique_ptr<Transport> connectTcp(const Url &u, Clock::time_point deadline, int &err) {
    addrinfo *res = resolve(u, deadline, err);
    if (!res) return nullptr;
    // Each failing address overwrites err, so the cause reported is the last address's.
    err = BASS_ERROR_FILEOPEN;
    std::unique_ptr<Transport> t;
    for (addrinfo *a = res; a && !t; a = a->ai_next) {
        // Nonblocking so connect returns EINPROGRESS and the wait below can honour the deadline.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            // The deadline is shared by all addresses, so a timeout stops trying the rest.
            if (!waitFd(fd, POLLOUT, deadline)) {
                ::close(fd);
                err = BASS_ERROR_TIMEOUT;
                break;
            }
            int soerr = 0;
            socklen_t len = sizeof soerr;
            // SO_ERROR yields the outcome of the pending connect; it is copied into errno for the
            // unreachable check below.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
            r = soerr ? -1 : 0;
            errno = soerr;
        }
        if (r == 0) {
            t = std::make_unique<TcpTransport>(fd);
        } else {
            err = (errno == ENETUNREACH || errno == EHOSTUNREACH) ? BASS_ERROR_NONET : BASS_ERROR_FILEOPEN;
            ::close(fd);
        }
    }
    // The address list is freed on every path out of the loop; a connected descriptor now belongs
    // to the transport.
    freeaddrinfo(res);
    return t;
}

std::unique_ptr<Transport> connectTls(const Url &u, Clock::time_point deadline, int &err) {
    static std::once_flag once;
    // call_once runs libcurl's global init once per process, even when several threads connect at
    // the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *c = curl_easy_init();
    if (!c) {
        err = BASS_ERROR_MEM;
        return nullptr;
    }
    // Only scheme, authority and root are given: in connect-only mode libcurl connects and does
    // the TLS handshake, and request() sends the real target itself.
    const std::string address = "https://" + u.authority() + "/";
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // At least 1 ms, since libcurl treats a timeout of 0 as no timeout at all.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max(1, msUntil(deadline))));
    {
        std::lock_guard<std::mutex> g(caMtx);
        if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    }
    // Covers writes made during the TLS handshake.
    SigpipeGuard g;
    const CURLcode r = curl_easy_perform(c);
    if (r != CURLE_OK) {
        curl_easy_cleanup(c);
        switch (r) {
            case CURLE_OPERATION_TIMEDOUT: err = BASS_ERROR_TIMEOUT; break;
            case CURLE_COULDNT_RESOLVE_HOST: err = BASS_ERROR_NONET; break;
            default: err = BASS_ERROR_FILEOPEN; break;  // refused, or a certificate not trusted
        }
        return nullptr;
    }
    // The transport takes ownership of the handle and cleans it up.
    return std::make_unique<TlsTransport>(c);
}

// One request and its reply head.
bool request(const Url &u, Clock::time_point deadline, HttpReply &out, int &err) {
    auto conn = u.tls ? connectTls(u, deadline, err) : connectTcp(u, deadline, err);
    if (!conn) return false;
    // HTTP/1.0 with Connection: close, so the body runs until the peer closes; Icy-MetaData asks
    // stream servers to interleave metadata.
    const std::string req = "GET " + u.target + " HTTP/1.0\r\nHost: " + u.authority() +
                            "\r\nUser-Agent: Veltamo\r\nAccept: */*\r\nIcy-MetaData: 1\r\nConnection: close\r\n\r\n";
    if (!conn->sendAll(req.data(), req.size(), deadline)) {
        // A failed send is called a timeout only if the deadline has passed.
        err = Clock::now() >= deadline ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEOPEN;
        return false;
    }
    HeadParser parser;
    char buf[4096];
    for (;;) {
        const long n = conn->recv(buf, sizeof buf, deadline);
        if (n == Transport::TimedOut) {
            err = BASS_ERROR_TIMEOUT;
            return false;
        }
        // Any non-positive result other than a timeout means the stream ended or failed before the
        // head was complete.
        if (n <= 0) {
            err = BASS_ERROR_FILEFORM;  // closed before the head was complete
            return false;
        }
        size_t used = 0;
        const auto r = parser.feed(buf, size_t(n), used);
        if (r == HeadParser::Bad) {
            err = BASS_ERROR_FILEFORM;
            return false;
        }
        if (r == HeadParser::Done) {
            // Bytes after the head in the last read are the start of the body and are kept, so
            // reading from conn continues where they stop.
            out.body.assign(buf + used, size_t(n) - used);
            break;
        }
    }
    // The reply keeps the open connection so the caller can read the rest of the body.
    out.conn = std::move(conn);
    out.url = u;
    out.head = parser.head();
    return true;
}

}  // namespace

void setUrlCaFile(const std::string &path) {
    std::lock_guard<std::mutex> g(caMtx);
    caFile = path;
}

bool httpOpen(const Url &url, Clock::time_point deadline, HttpReply &out, int &err) {
    // Each hop replaces this local copy; the caller's url is left as given.
    Url u = url;
    for (int redirects = 0;; ++redirects) {
        HttpReply r;
        if (!request(u, deadline, r, err)) return false;
        const int st = r.head.status;
        // A Location header is resolved against the current URL, so relative redirects work.
        if (st == 301 || st == 302 || st == 303 || st == 307 || st == 308) {
            const std::string *loc = r.head.get("location");
            Url next;
            if (!loc || redirects >= kMaxRedirects || !resolveLocation(u, *loc, next)) {
                err = BASS_ERROR_FILEOPEN;
                return false;
            }
            u = next;
            continue;
        }
        // 1xx, 4xx, 5xx and 3xx codes other than the redirects above all fail.
        if (st < 200 || st > 299) {
            err = BASS_ERROR_FILEOPEN;
            return false;
        }
        // Only a 2xx reply is moved into out.
        out = std::move(r);
        return true;
    }
}

}  // namespace vlt
