// TCP connect with a time limit, one HTTP exchange, and the checks and
// encodings of texts sent to streaming servers.
#include "net.h"

#include "internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vlt {

namespace {
// Gives the milliseconds left until end, clamped at 0. Once the deadline has passed, poll is given
// 0 and returns at once.
int remainingMs(Clock::time_point end) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return ms < 0 ? 0 : int(ms);
}
}  // namespace

// Resolves host, then tries each address in turn with a non-blocking connect. The first address
// that connects is returned with Nagle's algorithm off. If none connects, the last error found
// goes into *why.
int tcpConnect(const std::string &host, int port, int timeoutMs, std::string *why) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string svc = std::to_string(port);
    std::string h = host;
    // A bracketed literal such as "[::1]" loses its brackets, because getaddrinfo takes the bare
    // address. A host of exactly "[]" (size 2) is kept as it is.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (getaddrinfo(h.c_str(), svc.c_str(), &hints, &res) != 0 || !res) {
        if (why) *why = "unknown host " + host;
        return fail(BASS_ERROR_FILEOPEN, -1);
    }
    // This one deadline covers every address together, so a slow first address leaves less time
    // for the next ones.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // This value is reported if no address gets far enough to set its own error, for example when
    // every socket() call fails.
    int err = ECONNREFUSED;
    bool timedOut = false;
    for (addrinfo *a = res; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        // EINPROGRESS means the handshake is still going on. The socket becoming writable signals
        // that it ended, and SO_ERROR then tells whether it succeeded.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            r = poll(&p, 1, remainingMs(end));
            if (r == 1) {
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                r = err == 0 ? 0 : -1;
            } else {
                // poll returning 0 means the deadline passed. timedOut reflects only the latest
                // address tried, and at the end it chooses TIMEOUT over FILEOPEN.
                timedOut = r == 0;
                err = timedOut ? ETIMEDOUT : errno;
                r = -1;
            }
        } else if (r != 0) {
            err = errno;
        }
        if (r == 0) {
            freeaddrinfo(res);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        close(fd);
    }
    freeaddrinfo(res);
    if (why) *why = "cannot connect to " + host + ":" + svc + ": " + std::strerror(err);
    return fail(timedOut ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEOPEN, -1);
}

// Calls send until all n bytes are out. MSG_NOSIGNAL makes a closed peer an error instead of
// SIGPIPE. When a non-blocking socket is full, it waits in poll for room, up to one deadline
// shared by all attempts.
bool sendAll(int fd, const void *data, size_t n, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd pf{fd, POLLOUT, 0};
            // A deadline or a poll failure returns false, and part of the data may already have
            // been sent.
            if (poll(&pf, 1, remainingMs(end)) <= 0) return false;
            continue;
        }
        // send returning 0, or any other error, ends the call here.
        return false;
    }
    return true;
}

// Reads the reply into one buffer until one of these happens: the headers end (with headOnly), the
// Content-Length body is complete, the peer closes, the deadline passes, or 4 MiB have arrived. It
// then splits out the status, headers and body.
bool httpExchange(const std::string &host, int port, const std::string &request, int timeoutMs, HttpReply &out,
                  bool headOnly, std::string *why) {
    int fd = tcpConnect(host, port, timeoutMs, why);
    if (fd < 0) return false;
    // Connecting has its own limit of timeoutMs. Sending and reading share this later deadline.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!sendAll(fd, request.data(), request.size(), timeoutMs)) {
        close(fd);
        if (why) *why = "the server closed the connection";
        return fail(BASS_ERROR_FILEOPEN, false);
    }
    std::string all;
    size_t headEnd = std::string::npos;
    long contentLength = -1;
    char buf[4096];
    for (;;) {
        if (headEnd != std::string::npos) {
            if (headOnly) break;
            // Example: if the headers end at 120 and Content-Length is 50, reading stops once all
            // holds 170 bytes.
            if (contentLength >= 0 && all.size() - headEnd >= size_t(contentLength)) break;
        }
        if (all.size() > (4u << 20)) break;  // a statistics page is far smaller
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, remainingMs(end));
        // A time-out before the blank line ending the headers is a failure. After it, whatever
        // part of the body has come is kept.
        if (r <= 0) {
            if (headEnd == std::string::npos) {
                close(fd);
                if (why) *why = "no reply from the server";
                return fail(BASS_ERROR_TIMEOUT, false);
            }
            break;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // A return of 0 means the server closed, which is the usual end of an HTTP/1.0 reply
        // without Content-Length.
        if (n <= 0) break;
        all.append(buf, size_t(n));
        if (headEnd == std::string::npos) {
            size_t e = all.find("\r\n\r\n");
            if (e != std::string::npos) {
                headEnd = e + 4;
                std::string lower;
                // Lower-cases only the headers, so the search ignores case. The leading "\n" keeps
                // it from matching the status line or the end of another header's name.
                for (size_t i = 0; i < headEnd; ++i) lower += char(std::tolower((unsigned char)all[i]));
                size_t cl = lower.find("\ncontent-length:");
                // 16 is the length of "\ncontent-length:". strtol skips the spaces after the
                // colon.
                if (cl != std::string::npos) contentLength = std::strtol(lower.c_str() + cl + 16, nullptr, 10);
            }
        }
    }
    close(fd);
    // If no blank line was seen, everything received counts as headers and the body is empty.
    if (headEnd == std::string::npos) headEnd = all.size();
    size_t lineEnd = all.find("\r\n");
    std::string status = all.substr(0, std::min(lineEnd, headEnd));
    // "HTTP/1.0 200 OK" or "ICY 200 OK"
    size_t sp = status.find(' ');
    if (sp == std::string::npos) {
        if (why) *why = "the server's reply is not HTTP";
        return fail(BASS_ERROR_FILEOPEN, false);
    }
    // Example: "ICY 200 OK" gives status 200 and reason "OK".
    out.status = std::atoi(status.c_str() + sp + 1);
    size_t sp2 = status.find(' ', sp + 1);
    out.reason = sp2 == std::string::npos ? std::string() : status.substr(sp2 + 1);
    out.headers = all.substr(0, headEnd);
    out.body = all.substr(headEnd);
    return true;
}

// Keeps letters, digits and "-_.~" and writes every other byte as %XX in uppercase hex. For
// example, a space becomes %20, and "é" in UTF-8 becomes %C3%A9.
std::string percentEncode(const std::string &s) {
    static const char *hex = "0123456789ABCDEF";
    std::string o;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            o += char(c);
        } else {
            o += '%';
            o += hex[c >> 4];
            o += hex[c & 15];
        }
    }
    return o;
}

std::string base64(const std::string &s) {
    static const char *t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    size_t i = 0;
    // Each group of 3 bytes forms a 24-bit value, which is cut into four 6-bit indices: "Man"
    // becomes "TWFu".
    for (; i + 2 < s.size(); i += 3) {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
        o += t[v >> 18];
        o += t[(v >> 12) & 63];
        o += t[(v >> 6) & 63];
        o += t[v & 63];
    }
    // One leftover byte gives two characters and "==", so "M" becomes "TQ==". Two leftover bytes
    // give three characters and "=".
    if (i + 1 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16;
        o += t[v >> 18];
        o += t[(v >> 12) & 63];
        o += "==";
    } else if (i + 2 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
        o += t[v >> 18];
        o += t[(v >> 12) & 63];
        o += t[(v >> 6) & 63];
        o += '=';
    }
    return o;
}

// Drops bytes below 0x20 and DEL, so the value cannot end the header line early. Bytes from 0x80
// up are kept.
std::string headerValue(const std::string &s) {
    std::string o;
    for (unsigned char c : s)
        if (c >= 0x20 && c != 0x7f) o += char(c);
    return o;
}

// Accepts either a bracketed address of hex digits, colons and dots, or a name of letters, digits,
// dots, hyphens and underscores that does not start with a hyphen or a dot.
bool validHost(const std::string &h) {
    if (h.empty() || h.size() > 253) return false;
    if (h.front() == '[') {
        if (h.back() != ']' || h.size() < 3) return false;
        for (size_t i = 1; i + 1 < h.size(); ++i)
            if (!std::isxdigit((unsigned char)h[i]) && h[i] != ':' && h[i] != '.') return false;
        return true;
    }
    for (unsigned char c : h)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    return h.front() != '-' && h.front() != '.';
}

bool validMount(const std::string &m) {
    if (m.empty() || m[0] != '/' || m.size() > 255) return false;
    for (unsigned char c : m) {
        if (c <= 0x20 || c >= 0x7f) return false;
        // These characters would start a query or fragment, break quoting, or begin a percent
        // escape.
        if (std::strchr("?#\"<>\\%{}|^`", c)) return false;
    }
    return true;
}

bool validUtf8(const std::string &s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        // n is the number of continuation bytes the lead byte announces: 0xxxxxxx none, 110xxxxx
        // one, 1110xxxx two, 11110xxx three. A lead byte of 10xxxxxx or 11111xxx is rejected. Each
        // continuation byte must be 10xxxxxx and lie inside the string.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0) return false;
        for (int k = 1; k <= n; ++k)
            if (i + size_t(k) >= s.size() || ((unsigned char)s[i + size_t(k)] >> 6) != 2) return false;
        i += size_t(n) + 1;
    }
    return true;
}

// Remembers whether SIGPIPE was blocked already, so the destructor leaves such a thread as it
// found it.
NoSigpipe::NoSigpipe() {
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    wasBlocked_ = sigismember(&old, SIGPIPE) == 1;
}

// If SIGPIPE was blocked before, nothing is undone. Otherwise, pending SIGPIPEs are consumed with
// a zero time-out before unblocking, so none raised meanwhile is delivered when the signal is
// unblocked.
NoSigpipe::~NoSigpipe() {
    if (wasBlocked_) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace vlt
