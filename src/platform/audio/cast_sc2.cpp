// Casts to Shoutcast 2 servers: the Ultravox 2.1 handshake, MP3 data, the
// XML metadata and cover pictures in fragments, and the statistics page.
#include "cast_sc2.h"

#include "encoder.h"
#include "net.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vlt {

namespace sc2 {

std::string xteaHex(const std::string &keyText, const std::string &value) {
    unsigned char kb[16] = {};
    std::memcpy(kb, keyText.data(), std::min<size_t>(16, keyText.size()));
    uint32_t k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = uint32_t(kb[i * 4]) << 24 | uint32_t(kb[i * 4 + 1]) << 16 | uint32_t(kb[i * 4 + 2]) << 8 | kb[i * 4 + 3];
    std::string v = value;
    if (v.size() % 8) v.resize(v.size() + 8 - v.size() % 8, '\0');
    std::string out;
    char hex[17];
    for (size_t b = 0; b < v.size(); b += 8) {
        auto word = [&](size_t at) {
            return uint32_t((unsigned char)v[at]) << 24 | uint32_t((unsigned char)v[at + 1]) << 16 |
                   uint32_t((unsigned char)v[at + 2]) << 8 | uint32_t((unsigned char)v[at + 3]);
        };
        uint32_t v0 = word(b), v1 = word(b + 4), sum = 0;
        for (int i = 0; i < 32; ++i) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
            sum += 0x9E3779B9u;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
        }
        std::snprintf(hex, sizeof hex, "%08x%08x", v0, v1);
        out += hex;
    }
    return out;
}

}  // namespace sc2

namespace {

using namespace sc2;

std::atomic<int> gHandshakeMs{0};
int handshakeMs() {
    const int t = gHandshakeMs.load();
    return t > 0 ? t : kHandshakeMs;
}

std::string message(uint16_t type, const void *payload, size_t n) {
    std::string m(6 + n + 1, '\0');
    m[0] = char(kSync);
    m[1] = char(kQos);
    auto put16 = [&](size_t at, unsigned v) {
        m[at + (kBigEndian ? 0 : 1)] = char((v >> 8) & 0xFF);
        m[at + (kBigEndian ? 1 : 0)] = char(v & 0xFF);
    };
    put16(2, type);
    put16(4, unsigned(n));
    if (n) std::memcpy(&m[6], payload, n);
    return m;
}

// Milliseconds left until a deadline, rounded up: a wait of that long ends
// at the deadline or after it (0 once it has passed).
int msUntil(Clock::time_point end) {
    return int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count()));
}

// False when the peer closed or failed, or the deadline passed.
bool recvExact(int fd, void *buf, size_t n, Clock::time_point end) {
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        const int left = msUntil(end);
        pollfd pf{fd, POLLIN, 0};
        if (left <= 0 || poll(&pf, 1, left) <= 0) return false;
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Metadata goes into the same connection as the audio, between whole
// messages. The encoder thread may sit in a send for as long as the server
// does not read (up to its timeout): a title or picture from another thread
// is queued and returns at once, and the encoder thread sends what is queued
// before its next audio message.
class Sc2Cast : public Cast {
public:
    Sc2Cast(int fd, std::string host, int port, int sid, std::string pass, size_t maxPayload)
        : fd_(fd), host_(std::move(host)), port_(port), sid_(sid), pass_(std::move(pass)), max_(maxPayload) {}
    ~Sc2Cast() override { close(); }

    bool send(const unsigned char *d, size_t n) override {
        while (n > 0) {
            size_t k = std::min(n, max_);
            if (!sendQueuedMeta() || !put(kMp3Data, d, k)) return false;
            d += k;
            n -= k;
        }
        return true;
    }

    void close() override {
        closed_.store(true);
        std::lock_guard<std::mutex> g(m_);
        if (fd_ < 0) return;
        std::string bye = message(kTerminate, nullptr, 0);
        sendAll(fd_, bye.data(), bye.size(), 1000);
        ::close(fd_);
        fd_ = -1;
    }

    bool setTitle(const char *title, const char *) override {
        std::string t = escape(title ? title : "");
        std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><metadata><TIT2>" + t + "</TIT2></metadata>";
        return sendMeta(kXmlMetadata, doc.data(), DWORD(doc.size()));
    }

    bool sendMeta(DWORD type, const void *data, DWORD length) override {
        // metadata classes 3 to 6; one document or picture in up to 32 pieces
        if (type < 0x3000 || type > 0x6FFF) return fail(BASS_ERROR_ILLTYPE, false);
        const size_t piece = max_ - kFragmentHeader;
        const size_t span = length ? (length + piece - 1) / piece : 1;
        if (span > size_t(kMaxFragments)) return fail(BASS_ERROR_ILLPARAM, false);
        if (closed_.load()) return fail(BASS_ERROR_FILEOPEN, false);
        const uint16_t id = uint16_t(++metaId_);
        auto *p = static_cast<const unsigned char *>(data);
        std::string doc, buf;
        for (size_t i = 0; i < span; ++i) {
            size_t n = std::min(piece, size_t(length) - i * piece);
            buf.assign(kFragmentHeader, '\0');
            buf[0] = char(id >> 8);
            buf[1] = char(id & 0xFF);
            buf[2] = char(span >> 8);
            buf[3] = char(span & 0xFF);
            buf[4] = char((i + 1) >> 8);
            buf[5] = char((i + 1) & 0xFF);
            if (n) buf.append(reinterpret_cast<const char *>(p + i * piece), n);
            doc += message(uint16_t(type), buf.data(), buf.size());
        }
        std::lock_guard<std::mutex> g(queueMtx_);
        // a server that reads nothing for long has the oldest dropped; the
        // newest title is the one that counts
        if (queue_.size() >= kMaxQueued) queue_.erase(queue_.begin());
        queue_.push_back(std::move(doc));
        return true;
    }

    bool stats(DWORD type, const char *pass, std::string &xml) override {
        if (type != BASS_ENCODE_STATS_SHOUT) return fail(BASS_ERROR_ILLTYPE, false);
        std::string path = "/stats?sid=" + std::to_string(sid_);
        if (pass) path += "&pass=" + percentEncode(pass);
        HttpReply r;
        std::string req = "GET " + path + " HTTP/1.0\r\nHost: " + host_ + ":" + std::to_string(port_) +
                          "\r\nUser-Agent: Mozilla/5.0 (compatible; vltaudio)\r\n\r\n";
        if (!httpExchange(host_, port_, req, 5000, r)) return false;
        if (r.status == 401 || r.status == 403) return fail(BASS_ERROR_CAST_DENIED, false);
        if (r.status != 200) return fail(BASS_ERROR_UNKNOWN, false);
        xml = r.body;
        return true;
    }

    // characters XML does not allow are dropped before escaping
    static std::string escape(const std::string &s) {
        std::string o;
        for (char c : s) {
            if ((unsigned char)c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
            if (c == '&') o += "&amp;";
            else if (c == '<') o += "&lt;";
            else if (c == '>') o += "&gt;";
            else o += c;
        }
        return o;
    }

private:
    static constexpr size_t kMaxQueued = 16;  // documents waiting for the encoder thread

    bool put(uint16_t type, const void *d, size_t n) {
        std::string m = message(type, d, n);
        std::lock_guard<std::mutex> g(m_);
        if (fd_ < 0) return false;
        return sendAll(fd_, m.data(), m.size(), 5000);
    }

    // On the encoder thread: the queued documents, each whole, in order.
    bool sendQueuedMeta() {
        std::vector<std::string> docs;
        {
            std::lock_guard<std::mutex> g(queueMtx_);
            docs.swap(queue_);
        }
        std::lock_guard<std::mutex> g(m_);
        for (const auto &doc : docs)
            if (fd_ < 0 || !sendAll(fd_, doc.data(), doc.size(), 5000)) return false;
        return true;
    }

    std::mutex m_;  // the socket: held through a send, by the encoder thread and close only
    int fd_;
    std::string host_;
    int port_, sid_;
    std::string pass_;
    size_t max_;
    std::atomic<unsigned> metaId_{0};
    std::atomic<bool> closed_{false};
    std::mutex queueMtx_;  // never held across a send
    std::vector<std::string> queue_;
};

// One handshake step: sends and reads the reply of the same type, by the
// handshake's deadline (messages of other types meanwhile do not put it off).
bool ask(int fd, uint16_t type, const std::string &payload, std::string &reply, std::string &why, Clock::time_point end) {
    std::string m = message(type, payload.data(), payload.size());
    if (!sendAll(fd, m.data(), m.size(), msUntil(end))) {
        why = Clock::now() >= end ? "no reply from the server" : "the server closed the connection";
        return false;
    }
    for (;;) {
        unsigned char h[6];
        if (!recvExact(fd, h, 6, end)) {
            why = "no reply from the server";
            return false;
        }
        auto get16 = [&](int at) { return kBigEndian ? unsigned(h[at]) << 8 | h[at + 1] : unsigned(h[at + 1]) << 8 | h[at]; };
        size_t n = get16(4);
        std::string body(n + 1, '\0');
        if (h[0] != kSync || !recvExact(fd, &body[0], n + 1, end) || body[n] != 0) {
            why = Clock::now() >= end ? "no reply from the server" : "the server's reply is not Ultravox";
            return false;
        }
        body.resize(n);
        if (get16(2) != type) continue;  // not the answer to this
        reply = body;
        return true;
    }
}

std::atomic<int> gSendBufferForTests{0};

}  // namespace

void setSc2HandshakeTimeForTests(std::chrono::milliseconds time) { gHandshakeMs.store(int(time.count())); }

void setCastSendBufferForTests(int bytes) { gSendBufferForTests.store(bytes); }
int castSendBufferForTests() { return gSendBufferForTests.load(); }

std::shared_ptr<Cast> openSc2Cast(const CastParams &p, const std::string &host, int port, int sid) {
    std::string why;
    const std::string where = host + ":" + std::to_string(port) + "," + std::to_string(sid);
    // the whole handshake, connection and every step, is given one time
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(handshakeMs());
    int fd = tcpConnect(host, port, handshakeMs(), &why);
    if (fd < 0) {
        setCastErrorText(why);
        return nullptr;
    }
    if (const int buffer = castSendBufferForTests())
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    std::string reply;
    // answered: the server's reply refused it, and is its own word on why
    auto refuse = [&](int code, const std::string &text, bool answered = false) {
        ::close(fd);
        setCastErrorText(where + ": " + text);
        if (answered) setCastServerReply(headerValue(reply).substr(0, 200));
        return fail(code, std::shared_ptr<Cast>());
    };
    if (!ask(fd, kCipherKey, kVersion, reply, why, end)) return refuse(BASS_ERROR_FILEOPEN, why);
    if (reply.rfind("ACK:", 0) != 0) return refuse(BASS_ERROR_FILEOPEN, "the server refused the protocol: " + reply, true);
    const std::string key = reply.substr(4);
    // "dj:password" names the DJ too
    std::string uid, pw = p.pass;
    size_t colon = p.pass.find(':');
    if (colon != std::string::npos) {
        uid = p.pass.substr(0, colon);
        pw = p.pass.substr(colon + 1);
    }
    std::string auth = std::string(kVersion) + ":" + std::to_string(sid) + ":" + xteaHex(key, uid) + ":" + xteaHex(key, pw);
    if (!ask(fd, kAuthenticate, auth, reply, why, end)) return refuse(BASS_ERROR_FILEOPEN, why);
    if (reply.rfind("ACK", 0) != 0) {
        if (reply.find(kDenied) != std::string::npos) return refuse(BASS_ERROR_CAST_DENIED, "the server refused the password", true);
        if (reply.find(kStreamIdError) != std::string::npos)
            return refuse(BASS_ERROR_FILEOPEN, "stream " + std::to_string(sid) + " is in use or not configured", true);
        return refuse(BASS_ERROR_FILEOPEN, "the server refused the source: " + reply, true);
    }
    const std::string mime = p.content.empty() ? "audio/mpeg" : headerValue(p.content);
    if (!ask(fd, kMimeType, mime, reply, why, end)) return refuse(BASS_ERROR_FILEOPEN, why);
    if (reply.rfind("ACK", 0) != 0) return refuse(BASS_ERROR_FILEOPEN, "the server refused the type " + mime + ": " + reply, true);
    const std::string bps = std::to_string(p.bitrate * 1000);
    if (!ask(fd, kBitrate, bps + ":" + bps, reply, why, end)) return refuse(BASS_ERROR_FILEOPEN, why);
    if (reply.rfind("ACK", 0) != 0) return refuse(BASS_ERROR_FORMAT, "the server refused the bitrate: " + reply, true);
    const std::string want = std::to_string(kMaxPayload);
    if (!ask(fd, kMaxPayloadSize, want + ":" + std::to_string(kFragmentHeader + 256), reply, why, end))
        return refuse(BASS_ERROR_FILEOPEN, why);
    if (reply.rfind("ACK:", 0) != 0) return refuse(BASS_ERROR_FILEOPEN, "no payload size agreed: " + reply);
    size_t granted = std::strtoul(reply.c_str() + 4, nullptr, 10);
    if (granted < kFragmentHeader + 256 || granted > kMaxPayload) return refuse(BASS_ERROR_FILEOPEN, "bad payload size " + reply);
    const std::pair<uint16_t, std::string> info[] = {{kStationName, headerValue(p.name)},
                                                     {kStationGenre, headerValue(p.genre)},
                                                     {kStationUrl, headerValue(p.url)},
                                                     {kStationPublic, p.isPublic ? "1" : "0"}};
    for (auto &i : info) {
        if (i.second.empty()) continue;
        if (!ask(fd, i.first, i.second, reply, why, end)) return refuse(BASS_ERROR_FILEOPEN, why);  // a NAK here is not fatal
    }
    if (!ask(fd, kStandby, "", reply, why, end)) return refuse(BASS_ERROR_FILEOPEN, why);
    if (reply.rfind("ACK", 0) != 0) return refuse(BASS_ERROR_FILEOPEN, "the server did not start the stream: " + reply);
    return std::make_shared<Sc2Cast>(fd, host, port, sid, pw, granted);
}

}  // namespace vlt
