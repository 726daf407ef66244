// The local listener server: a TCP listener that serves an encoder's MP3 to
// HTTP clients from a ring (with a burst on connect), ICY metadata to clients
// that ask, the client callback, a cap on clients, and slow clients dropped.
#include "callback_rules.h"
#include "encoder.h"
#include "net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vlt {

namespace {

// Streams an encoder's MP3 bytes to HTTP clients over TCP. send() and setTitle() run on the
// encoder's side under m_, writing into a byte ring addressed by absolute position w_. run() on
// the server thread polls the listener, an eventfd that send() and close() signal, and every
// client socket: it accepts clients, reads each GET request, asks the client callback, then pumps
// ring bytes with optional ICY metadata blocks. A client whose position falls more than the ring's
// size behind w_ is dropped; close() sets stop_ and joins or detaches the thread.
constexpr int kMaxClients = 64;
constexpr size_t kMaxRequest = 8192;
constexpr auto kRequestTime = std::chrono::seconds(5);
// With ICY metadata, one metadata block (a length byte, then that many 16-byte units) follows
// every 16000 audio bytes.
constexpr int kMetaInt = 16000;        // audio bytes between two metadata blocks
constexpr int kClientSendBuffer = 16384;  // kernel buffer: keeps a listener's delay and a stall's reach small

// A client is in its request phase until streaming is set; pending is always sent before any more
// ring bytes.
struct Client {
    int fd = -1;
    std::string addr;
    std::string request;
    Clock::time_point since;
    bool streaming = false;
    bool wantsMeta = false;
    // Compared against w_: w_ - pos is what the client is still owed.
    uint64_t pos = 0;       // absolute ring position of the next audio byte
    int untilMeta = kMetaInt;
    std::string pending;    // reply headers or a metadata block still to send
    std::string lastTitle;  // the title this client has been sent
};

class LocalServer : public ServerOutput, public std::enable_shared_from_this<LocalServer> {
public:
    // A buffer of 0 becomes a 1-byte ring so the modulo in send() and pump() never divides by
    // zero. If eventfd fails, wake_ stays -1 and wake() does nothing, so new data is noticed only
    // at run()'s 200 ms poll timeout.
    LocalServer(DWORD encoder, int listenFd, size_t cap, DWORD burst, bool meta, ENCODECLIENTPROC *proc, void *user)
        : encoder_(encoder), listen_(listenFd), ring_(cap ? cap : 1), burst_(burst), meta_(meta), proc_(proc), user_(user) {
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~LocalServer() override {
        if (listen_ >= 0) ::close(listen_);
        if (wake_ >= 0) ::close(wake_);
    }

    void startThread() {
        // The thread holds its own shared_ptr, so the server outlives every outside reference
        // until run() returns.
        auto self = shared_from_this();
        thr_ = std::thread([self] { self->run(); });
    }

    bool send(const unsigned char *d, size_t n) override {
        {
            std::lock_guard<std::mutex> g(m_);
            // After close(), data is accepted and discarded.
            if (stop_) return true;
            const size_t cap = ring_.size();
            // Example: cap 1000, n 2500: the first 1500 bytes are skipped but still counted in w_,
            // so client positions stay absolute, and the last 1000 are written.
            if (n > cap) {  // only the newest part can stay
                d += n - cap;
                w_ += n - cap;
                n = cap;
            }
            // The second memcpy copies the wrapped part; it copies 0 bytes when the data fits
            // before the ring's end.
            size_t at = size_t(w_ % cap), first = std::min(n, cap - at);
            std::memcpy(ring_.data() + at, d, first);
            std::memcpy(ring_.data(), d + first, n - first);
            w_ += n;
        }
        wake();
        return true;
    }

    void setTitle(const std::string &t) override {
        // Control bytes are stripped so the title stays inside the quoted StreamTitle.
        std::string clean;
        for (unsigned char c : t)
            if (c >= 0x20 && c != 0x7f) clean += char(c);
        // 3000 plus the 15 bytes of "StreamTitle='';" stays under 4080, the most a block's length
        // byte can announce.
        if (clean.size() > 3000) clean.resize(3000);  // a block holds 255 * 16 bytes
        std::lock_guard<std::mutex> g(m_);
        title_ = clean;
    }

    void close() override {
        bool detach;
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
            detach = inCallback_;
        }
        wake();
        // A thread that was never started has nothing to join.
        if (!thr_.joinable()) return;
        // a client callback is running: it may be the one stopping the
        // encoder, waiting for the thread that calls this; the server's
        // thread ends by itself once the callback returns
        if (detach || thr_.get_id() == std::this_thread::get_id())
            thr_.detach();
        else
            joinOutsideLocks(std::move(thr_));
    }

private:
    void wake() {
        uint64_t one = 1;
        if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    }

    // false: the client is rejected
    bool callback(bool connect, Client &c) {
        // Without a callback every client is accepted.
        if (!proc_) return true;
        {
            std::lock_guard<std::mutex> g(m_);
            // During teardown no callback runs: a connecting client counts as accepted, and a
            // disconnect is not reported.
            if (stop_) return connect;  // being torn down: no more callbacks
            inCallback_ = true;
        }
        // The callback gets a copy, or null for an empty request, so whatever it writes never
        // reaches c.request.
        std::string headers = c.request;
        BOOL r;
        {
            InCallback in(CallbackKind::ServerClient);
            r = proc_(encoder_, connect ? TRUE : FALSE, c.addr.c_str(), headers.empty() ? nullptr : &headers[0], user_);
        }
        std::lock_guard<std::mutex> g(m_);
        inCallback_ = false;
        return r != FALSE;
    }

    // The client is moved out before the erase so the disconnect callback can still read its
    // address and request.
    void drop(size_t i, bool wasStreaming) {
        Client c = std::move(clients_[i]);
        clients_.erase(clients_.begin() + long(i));
        ::close(c.fd);
        // Only clients whose connect was accepted get a disconnect callback.
        if (wasStreaming) callback(false, c);
    }

    void accept() {
        for (;;) {
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            int fd = ::accept4(listen_, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // The listener is nonblocking: a negative result means the backlog is drained.
            if (fd < 0) return;
            // Beyond 64 clients, a 503 is sent and the loop goes on draining the backlog.
            if (clients_.size() >= size_t(kMaxClients)) {
                static const char full[] = "HTTP/1.0 503 Service Unavailable\r\n\r\n";
                (void)!::send(fd, full, sizeof full - 1, MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            int sz = kClientSendBuffer;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
            char host[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
            // The numeric host:port text is what the callback receives as the client's address.
            getnameinfo(reinterpret_cast<sockaddr *>(&sa), len, host, sizeof host, serv, sizeof serv,
                        NI_NUMERICHOST | NI_NUMERICSERV);
            Client c;
            c.fd = fd;
            c.addr = std::string(host) + ":" + serv;
            c.since = Clock::now();
            clients_.push_back(std::move(c));
        }
    }

    // reads the request; true when the client stays
    bool readRequest(Client &c) {
        char buf[2048];
        // Reads until recv fails (EAGAIN or any other error); 0 means the peer closed.
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n == 0) return false;
            if (n < 0) break;
            c.request.append(buf, size_t(n));
            if (c.request.size() > kMaxRequest) return false;
        }
        size_t end = c.request.find("\r\n\r\n");
        // An incomplete request may wait for more data while it is younger than 5 seconds.
        if (end == std::string::npos) return Clock::now() - c.since < kRequestTime;
        // Anything after the blank line is discarded.
        c.request.resize(end + 4);
        if (c.request.compare(0, 4, "GET ") != 0) return false;
        std::string lower;
        for (char ch : c.request) lower += char(std::tolower((unsigned char)ch));
        // Lowercased so the header name matches in any case; it must start a line and have exactly
        // one space before the 1.
        c.wantsMeta = meta_ && lower.find("\nicy-metadata: 1") != std::string::npos;
        if (!callback(true, c)) {
            static const char no[] = "HTTP/1.0 403 Forbidden\r\n\r\n";
            (void)!::send(c.fd, no, sizeof no - 1, MSG_NOSIGNAL);
            return false;
        }
        c.streaming = true;
        c.pending = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nCache-Control: no-cache\r\nServer: vltaudio\r\n";
        if (c.wantsMeta) c.pending += "icy-metaint: " + std::to_string(kMetaInt) + "\r\n";
        c.pending += "\r\n";
        std::lock_guard<std::mutex> g(m_);
        // The burst starts no earlier than the oldest byte the ring holds. Example: w_ 5000, ring
        // 4096, burst 8192: held is 4096, so pos is 904.
        uint64_t held = std::min<uint64_t>(w_, ring_.size());
        c.pos = w_ - std::min<uint64_t>(held, burst_);
        return true;
    }

    std::string metaBlock(Client &c) {
        std::string t;
        {
            std::lock_guard<std::mutex> g(m_);
            t = title_;
        }
        // An unchanged title is sent as a single zero length byte: an empty block.
        if (t == c.lastTitle) return std::string(1, '\0');
        c.lastTitle = t;
        std::string body = "StreamTitle='" + t + "';";
        // Example: title "ab" gives the 17-byte body StreamTitle='ab'; which needs 2 blocks,
        // padded to 32 bytes after a length byte of 2.
        size_t blocks = (body.size() + 15) / 16;
        body.resize(blocks * 16, '\0');
        return std::string(1, char(blocks)) + body;
    }

    // sends what the client can take; false when it must go
    bool pump(Client &c) {
        for (;;) {
            if (!c.pending.empty()) {
                ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
                // A full socket keeps the client; any other send error drops it.
                if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
                c.pending.erase(0, size_t(n));
                // Part of pending is left: wait for POLLOUT before sending ring bytes.
                if (!c.pending.empty()) return true;
            }
            std::unique_lock<std::mutex> g(m_);
            const size_t cap = ring_.size();
            // The writer has overwritten bytes this client had not been sent.
            if (w_ - c.pos > cap) return false;  // fell out of the ring: too slow
            size_t avail = size_t(w_ - c.pos);
            if (avail == 0) return true;
            // The chunk stops at untilMeta so the metadata block lands exactly after every
            // kMetaInt audio bytes.
            if (c.wantsMeta) avail = std::min(avail, size_t(c.untilMeta));
            size_t at = size_t(c.pos % cap);
            // Stops at the ring's end; the next loop turn sends the wrapped part.
            size_t n = std::min(avail, cap - at);
            // m_ is held across the nonblocking send so send() cannot overwrite these bytes
            // mid-copy.
            ssize_t s = ::send(c.fd, ring_.data() + at, n, MSG_NOSIGNAL);
            g.unlock();
            if (s < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            c.pos += uint64_t(s);
            if (c.wantsMeta) {
                c.untilMeta -= int(s);
                if (c.untilMeta == 0) {
                    c.untilMeta = kMetaInt;
                    c.pending = metaBlock(c);
                }
            }
            // A short send means the socket buffer is full.
            if (size_t(s) < n) return true;
        }
    }

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_);
                if (stop_) break;
            }
            fds.clear();
            fds.push_back({listen_, POLLIN, 0});
            fds.push_back({wake_, POLLIN, 0});
            uint64_t w;
            {
                std::lock_guard<std::mutex> g(m_);
                w = w_;
            }
            for (auto &c : clients_) {
                short ev = POLLIN;
                // POLLOUT is asked for only when something is owed; otherwise poll would return at
                // once every round.
                if (c.streaming && (!c.pending.empty() || c.pos < w)) ev |= POLLOUT;
                fds.push_back({c.fd, ev, 0});
            }
            // The 200 ms timeout bounds how late stop_ is seen when no wake arrives.
            if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                (void)!::read(wake_, &v, sizeof v);
            }
            if (fds[0].revents & POLLIN) accept();
            // Clients accepted this round have no pollfd yet and wait for the next round; the
            // backward walk keeps drop()'s erase from shifting unvisited indexes.
            const size_t n = std::min(clients_.size(), fds.size() - 2);
            for (size_t i = n; i-- > 0;) {
                Client &c = clients_[i];
                const short re = fds[i + 2].revents;
                bool keep = true;
                // Request-phase clients are read every round whatever revents says; recv is
                // nonblocking.
                if (!c.streaming) {
                    keep = readRequest(c);
                } else {
                    if (re & (POLLHUP | POLLERR)) {
                        keep = false;
                    } else if (re & POLLIN) {
                        // Data from a streaming listener is discarded; only end of stream matters.
                        char sink[512];
                        ssize_t r = ::recv(c.fd, sink, sizeof sink, 0);
                        if (r == 0) keep = false;  // the listener hung up
                    }
                    if (keep) keep = pump(c);
                }
                if (!keep) drop(i, c.streaming);
            }
        }
        // On stop, remaining clients are closed without disconnect callbacks.
        for (auto &c : clients_) ::close(c.fd);
        clients_.clear();
        ::close(listen_);
        listen_ = -1;
    }

    const DWORD encoder_;
    int listen_;
    int wake_ = -1;
    std::mutex m_;
    std::vector<unsigned char> ring_;  // m_
    uint64_t w_ = 0;                   // m_: bytes ever written
    std::string title_;                // m_
    bool stop_ = false;                // m_
    bool inCallback_ = false;          // m_
    const DWORD burst_;
    const bool meta_;
    ENCODECLIENTPROC *const proc_;
    void *const user_;
    std::thread thr_;
    std::vector<Client> clients_;  // server thread only
};

}  // namespace

std::shared_ptr<ServerOutput> openLocalServer(DWORD encoder, const std::string &port, DWORD buffer, DWORD burst,
                                              DWORD flags, ENCODECLIENTPROC *proc, void *user) {
    // "port" (every interface) or "address:port"
    std::string addr, portText = port;
    // rfind splits "[::1]:8000" at its last colon; the brackets are then stripped.
    size_t colon = port.rfind(':');
    if (colon != std::string::npos) {
        addr = port.substr(0, colon);
        portText = port.substr(colon + 1);
        if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
    }
    // Up to 5 digits and at most 65535; 0 passes, and the port the kernel picks is read back
    // below.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(portText.c_str()) > 65535)
        return fail(BASS_ERROR_ILLPARAM, std::shared_ptr<ServerOutput>());
    if (buffer == 0) return fail(BASS_ERROR_ILLPARAM, std::shared_ptr<ServerOutput>());
    // no address: every interface, IPv6 with IPv4 mapped where there is IPv6
    const int families[] = {addr.empty() ? AF_INET6 : AF_UNSPEC, AF_INET};
    int fd = -1, err = EADDRNOTAVAIL;
    bool resolved = false;
    for (int family : families) {
        addrinfo hints{}, *res = nullptr;
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        if (getaddrinfo(addr.empty() ? nullptr : addr.c_str(), portText.c_str(), &hints, &res) != 0 || !res) continue;
        resolved = true;
        fd = socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1, zero = 0;
        if (fd >= 0) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (res->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            if (bind(fd, res->ai_addr, res->ai_addrlen) != 0 || listen(fd, 16) != 0) {
                err = errno;
                ::close(fd);
                fd = -1;
            }
        } else {
            err = errno;
        }
        freeaddrinfo(res);
        // Stops on success, on an address in use or access denied (which IPv4 would hit too), or
        // on any failure with a named address.
        if (fd >= 0 || err == EADDRINUSE || err == EACCES || !addr.empty()) break;
    }
    // In use or denied gives BUSY; failing to resolve or bind gives ILLPARAM.
    if (fd < 0)
        return fail(resolved && (err == EADDRINUSE || err == EACCES) ? BASS_ERROR_BUSY : BASS_ERROR_ILLPARAM,
                    std::shared_ptr<ServerOutput>());
    sockaddr_storage bound{};
    socklen_t blen = sizeof bound;
    // Read from the socket so a requested port of 0 reports the one actually bound.
    getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &blen);
    const int boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                            : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    auto s = std::make_shared<LocalServer>(encoder, fd, size_t(buffer), burst, (flags & BASS_ENCODE_SERVER_META) != 0,
                                           proc, user);
    s->port = boundPort;
    s->startThread();
    return s;
}

}  // namespace vlt
