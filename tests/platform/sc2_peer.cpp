// The Shoutcast 2 test peer.
#include "sc2_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace sc2peer {

namespace {

// Reads exactly n bytes, looping over short receives; each wait for data may take up to 15 s, and
// a timeout, an error or a closed connection gives false with buf partly filled.
bool readN(int fd, void *buf, size_t n) {
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 15000) <= 0) return false;
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Frames a message the way session reads one: the sync byte, a zero QoS byte, the big-endian
// 16-bit type and payload length, the payload, then a zero trailer. MSG_NOSIGNAL stops a send to a
// closed source from raising SIGPIPE.
void reply(int fd, unsigned type, const std::string &text) {
    std::string m;
    m += char(0x5A);
    m += char(0);
    m += char(type >> 8);
    m += char(type & 0xFF);
    m += char(text.size() >> 8);
    m += char(text.size() & 0xFF);
    m += text;
    m += char(0);
    send(fd, m.data(), m.size(), MSG_NOSIGNAL);
}

// Always returns at least one field, so "" gives {""} and "a::b" gives {"a", "", "b"}.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// a payload of "<desired>:<minimum>"
bool pair(const std::string &s, long &a, long &b) {
    // Needs exactly two non-empty fields: "128:64" gives a=128 and b=64, while "128:" or "1:2:3"
    // fail.
    auto f = split(s, ':');
    if (f.size() != 2 || f[0].empty() || f[1].empty()) return false;
    char *e1, *e2;
    a = std::strtol(f[0].c_str(), &e1, 10);
    b = std::strtol(f[1].c_str(), &e2, 10);
    // strtol stops at the first non-digit, so "128k" leaves *e1 non-zero and the pair is refused.
    return !*e1 && !*e2;
}

// A metadata item being rebuilt: the id and piece count in progress, and its pieces by 1-based
// index. The map keeps them in index order for joining.
struct Pieces {
    unsigned id = 0, span = 0;
    std::map<unsigned, std::string> got;
};

}  // namespace

// Key bytes past 16 are ignored and a shorter key is zero-padded. Each four key bytes form one
// big-endian word.
std::string xteaDecryptHex(const std::string &key, const std::string &hex) {
    uint32_t k[4] = {};
    unsigned char kb[16] = {};
    for (size_t i = 0; i < 16 && i < key.size(); ++i) kb[i] = (unsigned char)key[i];
    for (int i = 0; i < 4; ++i) k[i] = uint32_t(kb[4 * i]) << 24 | uint32_t(kb[4 * i + 1]) << 16 | uint32_t(kb[4 * i + 2]) << 8 | kb[4 * i + 3];
    std::string out;
    // Each 16 hex digits form one block of two big-endian words. A trailing partial block is
    // skipped.
    for (size_t b = 0; b + 16 <= hex.size(); b += 16) {
        uint32_t v0 = uint32_t(std::strtoul(hex.substr(b, 8).c_str(), nullptr, 16));
        uint32_t v1 = uint32_t(std::strtoul(hex.substr(b + 8, 8).c_str(), nullptr, 16));
        // Standard XTEA decryption: the sum starts where 32 rounds leave it and steps back by the
        // delta, undoing the half-rounds in reverse.
        uint32_t sum = 0xC6EF3720u;
        for (int i = 0; i < 32; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
            sum -= 0x9E3779B9u;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
        }
        // Eight output bytes per block, big-endian.
        for (int s = 24; s >= 0; s -= 8) out += char((v0 >> s) & 0xFF);
        for (int s = 24; s >= 0; s -= 8) out += char((v1 >> s) & 0xFF);
    }
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

Peer::Peer(Config c) : cfg_(std::move(c)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // set before listening, so the window offered in the handshake is small
    if (cfg_.receiveBuffer > 0)
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &cfg_.receiveBuffer, sizeof cfg_.receiveBuffer);
    // Binds to loopback on port 0, so the system picks a free port, which getsockname reads back
    // for port().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listen_, 8);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The acceptor stops first so conns_ stops growing. The live session is then shut down so its
// reads fail, and only after that are the connection threads joined.
Peer::~Peer() {
    stop_ = true;
    acceptor_.join();
    dropSession();
    for (auto &t : conns_) t.join();
    close(listen_);
}

// Returns a copy taken under the lock while the session thread keeps writing rep_.
Report Peer::report() {
    std::lock_guard<std::mutex> g(m_);
    return rep_;
}

// exchange lets only one caller shut the socket down. The -1 also ends session's Nothing and
// OtherTypes waits; serve still closes the fd.
void Peer::dropSession() {
    int fd = sessionFd_.exchange(-1);
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

// Polls every 50 ms so stop_ is seen promptly. Only this thread grows conns_ until the destructor
// joins it.
void Peer::acceptLoop() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listen_, nullptr, nullptr);
        if (fd >= 0) conns_.emplace_back([this, fd] { serve(fd); });
    }
}

// Peeks at the first byte without consuming it: 'G' means the statistics page, anything else a
// source session. A connection silent for 5 s is just closed.
void Peer::serve(int fd) {
    char first;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) > 0 && recv(fd, &first, 1, MSG_PEEK) == 1) {
        if (first == 'G') http(fd);
        else session(fd);
    }
    close(fd);
}

// Reads one byte at a time, so nothing past the blank line ending the headers is consumed.
void Peer::http(int fd) {
    std::string req;
    char c;
    while (req.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) req += c;
    std::string body, status = "200 OK";
    // The sid must be followed by a space or '&', so "sid=12" does not match sid 1.
    if (req.rfind("GET /stats?sid=" + std::to_string(cfg_.sid) + " ", 0) == 0 ||
        req.rfind("GET /stats?sid=" + std::to_string(cfg_.sid) + "&", 0) == 0) {
        bool on = report().streaming;
        body = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><SHOUTCASTSERVER><CURRENTLISTENERS>" +
               std::to_string(cfg_.listeners) + "</CURRENTLISTENERS><PEAKLISTENERS>9</PEAKLISTENERS><STREAMSTATUS>" +
               (on ? "1" : "0") + "</STREAMSTATUS></SHOUTCASTSERVER>";
    } else {
        status = "404 Not Found";
    }
    std::string out = "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

void Peer::session(int fd) {
    sessionFd_ = fd;
    {
        // a source that comes back (a reconnect) goes through the handshake again
        std::lock_guard<std::mutex> g(m_);
        rep_.streaming = rep_.terminated = rep_.closed = false;
    }
    auto error = [&](const std::string &e) {
        std::lock_guard<std::mutex> g(m_);
        rep_.errors.push_back(e);
    };
    // the steps that must come, in order; 0x1004 and station info may be left out
    const unsigned required[] = {0x1009, 0x1001, 0x1002, 0x1003, 0x1008, 0x1005};
    size_t next = 0;
    // The frame limit until a 0x1008 grant replaces it; it applies to every later message, audio
    // included.
    size_t limit = 16377;
    Pieces docs, playing, station;
    for (;;) {
        while (hold_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        unsigned char h[6];
        if (!readN(fd, h, 6)) break;
        if (h[0] != 0x5A || h[1] != 0) {
            error("bad sync or qos");
            break;
        }
        unsigned type = unsigned(h[2]) << 8 | h[3];
        size_t n = size_t(h[4]) << 8 | h[5];
        if (n > limit) {
            error("payload of " + std::to_string(n) + " bytes over " + std::to_string(limit));
            break;
        }
        std::string payload(n + 1, '\0');
        if (!readN(fd, &payload[0], n + 1)) break;
        if (payload[n] != 0) {
            error("trailer is not zero");
            break;
        }
        payload.resize(n);
        bool streaming;
        {
            std::lock_guard<std::mutex> g(m_);
            streaming = rep_.streaming;
            if (!streaming) rep_.transcript.push_back(type);
        }
        // In Nothing mode the first message is recorded, then the session sits unanswered until
        // dropped or stopped.
        if (!streaming && cfg_.answers == Config::Answers::Nothing) {
            while (!stop_ && sessionFd_.load() >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
        }
        if (!streaming && cfg_.answers == Config::Answers::OtherTypes) {
            // a status message of its own, never the answer
            for (;;) {
                reply(fd, 0x1100, "ACK");
                pollfd pf{fd, POLLIN, 0};
                if (stop_ || sessionFd_.load() < 0 || (poll(&pf, 1, 3) > 0 && (pf.revents & (POLLHUP | POLLERR)))) break;
                char drop[256];
                if (pf.revents & POLLIN && recv(fd, drop, sizeof drop, MSG_DONTWAIT) == 0) break;
            }
            break;
        }
        if (!streaming) {
            // Types 0x1004 and 0x1100 to 0x1103 may come anywhere and do not advance next. Any
            // other type must be the next required one, and a seventh mandatory message is out of
            // order.
            const bool optional = type == 0x1004 || (type >= 0x1100 && type <= 0x1103);
            if (!optional && (next >= 6 || type != required[next])) {
                error("handshake out of order at " + std::to_string(type));
                reply(fd, type, "NAK:Parse Error");
                break;
            }
            if (!optional) ++next;
            std::lock_guard<std::mutex> g(m_);
            switch (type) {
                case 0x1009:
                    // A version other than "2.1" is refused. Otherwise the reply carries cfg_.key,
                    // the key used below to decrypt the 0x1001 credentials.
                    if (payload != "2.1") reply(fd, type, "NAK:Version Error");
                    else reply(fd, type, "ACK:" + cfg_.key);
                    break;
                case 0x1001: {
                    // Expects four fields, version:sid:uid-hex:password-hex. Both hex fields must
                    // be whole 16-digit blocks, so an empty one passes.
                    auto f = split(payload, ':');
                    bool hexOk = f.size() == 4;
                    for (size_t i = 2; hexOk && i < 4; ++i) {
                        hexOk = f[i].size() % 16 == 0 && f[i].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
                    }
                    if (!hexOk) {
                        reply(fd, type, "NAK:2.1:Parse Error");
                        break;
                    }
                    if (f[0] != "2.1") {
                        reply(fd, type, "NAK:2.1:Version Error");
                        break;
                    }
                    // The credentials are recorded before the sid check, so the report has them
                    // even after a NAK.
                    rep_.uid = xteaDecryptHex(cfg_.key, f[2]);
                    rep_.password = xteaDecryptHex(cfg_.key, f[3]);
                    // A wrong sid and busy both give Stream ID Error. The identity is checked only
                    // after that.
                    if (std::atoi(f[1].c_str()) != cfg_.sid || cfg_.busy) reply(fd, type, "NAK:2.1:Stream ID Error");
                    else if (rep_.password != cfg_.password || rep_.uid != cfg_.uid) reply(fd, type, "NAK:2.1:Deny");
                    else reply(fd, type, "ACK:2.1:Allow");
                    break;
                }
                case 0x1002: rep_.mime = payload; reply(fd, type, "ACK"); break;
                case 0x1003: {
                    long avg, max;
                    if (!pair(payload, avg, max)) {
                        reply(fd, type, "NAK:Parse Error");
                        break;
                    }
                    // A value under 10000 counts as kbit/s, so 128 becomes 128000. Only the first
                    // value is compared, inclusive at both ends.
                    if (avg < 10000) avg *= 1000;  // kbit/s
                    reply(fd, type, avg < cfg_.minBps || avg > cfg_.maxBps ? "NAK:Bit Rate Error" : "ACK");
                    break;
                }
                case 0x1004:
                case 0x1008: {
                    long want, min;
                    // Grants the smaller of the wanted size and the cap, 64 for 0x1004. For
                    // example, "20000:4096" against a cap of 16377 grants 16377, while a minimum
                    // above the cap is refused.
                    long cap = type == 0x1008 ? long(cfg_.payloadLimit) : 64;
                    if (!pair(payload, want, min)) {
                        reply(fd, type, "NAK:Parse Error");
                        break;
                    }
                    long grant = std::min(want, cap);
                    if (grant < min) {
                        reply(fd, type, "NAK:Size Error");
                        break;
                    }
                    if (type == 0x1008) rep_.grantedPayload = limit = size_t(grant);
                    reply(fd, type, "ACK:" + std::to_string(grant));
                    break;
                }
                case 0x1100: rep_.name = payload; reply(fd, type, "ACK"); break;
                case 0x1101: rep_.genre = payload; reply(fd, type, "ACK"); break;
                case 0x1102: rep_.url = payload; reply(fd, type, "ACK"); break;
                case 0x1103: rep_.isPublic = payload; reply(fd, type, "ACK"); break;
                case 0x1005: rep_.streaming = true; reply(fd, type, "ACK:Data transfer mode"); break;
            }
            // next was advanced before the switch, so a NAKed step still counts as done.
            continue;
        }
        // streaming
        if (type == 0x1006) {
            std::lock_guard<std::mutex> g(m_);
            rep_.terminated = true;
            break;
        }
        if (type == 0x7000) {
            std::lock_guard<std::mutex> g(m_);
            // Tops up firstAudio from successive payloads until it holds four bytes. audioBytes
            // counts every audio byte.
            if (rep_.firstAudio.size() < 4) rep_.firstAudio += payload.substr(0, 4 - rep_.firstAudio.size());
            rep_.audioBytes += long(n);
            continue;
        }
        // Types whose top four bits are 3 or 4 are metadata pieces, each with a 6-byte big-endian
        // header of id, count and 1-based index.
        if ((type >> 12) == 3 || (type >> 12) == 4) {
            if (n < 6) {
                error("metadata piece without its header");
                continue;
            }
            unsigned id = unsigned((unsigned char)payload[0]) << 8 | (unsigned char)payload[1];
            unsigned span = unsigned((unsigned char)payload[2]) << 8 | (unsigned char)payload[3];
            unsigned index = unsigned((unsigned char)payload[4]) << 8 | (unsigned char)payload[5];
            // 0x3902 rebuilds documents; other types with bit 0x100 set build the playing picture,
            // the rest the station picture.
            Pieces &p = type == 0x3902 ? docs : (type & 0x100) ? playing : station;
            if (span < 1 || span > 32 || index < 1 || index > span) {
                error("piece " + std::to_string(index) + " of " + std::to_string(span));
                continue;
            }
            // A new id or span drops the partial item, so pieces of two items of one kind cannot
            // interleave.
            if (p.id != id || p.span != span) p = Pieces{id, span, {}};
            // A repeated index is reported, but it still replaces the earlier piece.
            if (p.got.count(index)) error("piece " + std::to_string(index) + " twice");
            p.got[index] = payload.substr(6);
            // Once all span pieces are held they join in index order. Documents accumulate,
            // pictures replace the last, and the reset lets the same id come again.
            if (p.got.size() == span) {
                std::string whole;
                for (auto &g : p.got) whole += g.second;
                std::lock_guard<std::mutex> g(m_);
                if (type == 0x3902) rep_.docs.push_back(whole);
                else if (type & 0x100) rep_.playingArt = whole;
                else rep_.streamArt = whole;
                p = Pieces{};
            }
            continue;
        }
        // Unknown types while streaming are recorded without ending the session.
        error("unexpected type " + std::to_string(type) + " while streaming");
    }
    // serve closes the fd after this returns.
    sessionFd_ = -1;
    std::lock_guard<std::mutex> g(m_);
    rep_.closed = true;
}

}  // namespace sc2peer
