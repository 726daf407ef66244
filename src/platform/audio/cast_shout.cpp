// Casts to Icecast 2 (HTTP) and Shoutcast 1 (ICY) servers through libshout:
// the address forms, the connection and its errors, titles and statistics
// with our own HTTP requests. Shoutcast 2 is cast_sc2.cpp.
#include "encoder.h"
#include "net.h"

#include <shout/shout.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace vlt {

std::shared_ptr<Cast> openSc2Cast(const CastParams &p, const std::string &host, int port, int sid);

namespace {

constexpr int kConnectMs = 10000;
constexpr int kHttpMs = 5000;
// A server that takes no data: after this much is queued the encoder warns,
// after kDeadQueueSeconds it gives the connection up.
constexpr double kSlowQueueSeconds = 5;
constexpr double kDeadQueueSeconds = 15;

std::once_flag gShoutInit;

// UTF-8 text whose characters all fit in Latin-1, converted; other text as it is
std::string latin1(const std::string &t) {
    if (!validUtf8(t)) return t;
    std::string o;
    for (size_t i = 0; i < t.size(); ++i) {
        unsigned char c = (unsigned char)t[i];
        if (c < 0x80) {
            o += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < t.size()) {
            o += char(((c & 0x03) << 6) | ((unsigned char)t[i + 1] & 0x3F));
            ++i;
        } else {
            return t;
        }
    }
    return o;
}

class ShoutCast : public Cast {
public:
    ShoutCast(shout_t *sh, bool icy, std::string host, int port, std::string mount, std::string pass, DWORD kbps)
        : sh_(sh), icy_(icy), host_(std::move(host)), port_(port), mount_(std::move(mount)), pass_(std::move(pass)),
          kbps_(kbps ? kbps : 128) {}
    ~ShoutCast() override { close(); }

    bool send(const unsigned char *d, size_t n) override {
        std::lock_guard<std::mutex> g(m_);
        if (!sh_) return false;
        NoSigpipe np;
        int r = shout_send(sh_, d, n);
        if (r != SHOUTERR_SUCCESS && r != SHOUTERR_BUSY && r != SHOUTERR_RETRY) return false;
        // nonblocking: what the server does not take waits in libshout's queue
        ssize_t q = shout_queuelen(sh_);
        double secs = double(q) * 8.0 / (double(kbps_) * 1000.0);
        lagging_.store(secs >= kSlowQueueSeconds);
        return secs < kDeadQueueSeconds;
    }

    bool lagging() const override { return lagging_.load(); }

    void close() override {
        std::lock_guard<std::mutex> g(m_);
        if (!sh_) return;
        NoSigpipe np;
        // libshout 2.4.6 keeps part of an instance that was closed; a small
        // leak per connection, not worth the undocumented order that avoids it
        shout_close(sh_);
        shout_free(sh_);
        sh_ = nullptr;
    }

    bool setTitle(const char *title, const char *url) override {
        std::string t = title ? title : "";
        std::string charset = validUtf8(t) ? "UTF-8" : "ISO-8859-1";
        std::string req;
        if (icy_) {
            // Shoutcast 1 titles are Latin-1 (so Icecast's Shoutcast mount
            // reads them): UTF-8 that fits is sent as Latin-1
            req = "GET /admin.cgi?pass=" + percentEncode(pass_) + "&mode=updinfo&song=" + percentEncode(latin1(t));
            if (url && *url) req += "&url=" + percentEncode(url);
            req += " HTTP/1.0\r\nUser-Agent: Mozilla/5.0 (compatible; vltaudio)\r\n";
        } else {
            req = "GET /admin/metadata?mount=" + percentEncode(mount_) + "&mode=updinfo&song=" + percentEncode(t) +
                  "&charset=" + charset;
            if (url && *url) req += "&url=" + percentEncode(url);
            req += " HTTP/1.0\r\nAuthorization: Basic " + base64("source:" + pass_) + "\r\nUser-Agent: vltaudio\r\n";
        }
        req += "Host: " + host_ + ":" + std::to_string(port_) + "\r\n\r\n";
        HttpReply r;
        if (!httpExchange(host_, port_, req, kHttpMs, r)) return false;
        if (r.status == 401 || r.status == 403) return fail(BASS_ERROR_CAST_DENIED, false);
        if (r.status != 200) return fail(BASS_ERROR_UNKNOWN, false);
        return true;
    }

    bool sendMeta(DWORD, const void *, DWORD) override { return fail(BASS_ERROR_NOTAVAIL, false); }

    bool stats(DWORD type, const char *pass, std::string &xml) override {
        HttpReply r;
        std::string req;
        if (type == BASS_ENCODE_STATS_ICE && !icy_) {
            std::string cred = pass ? "admin:" + std::string(pass) : "source:" + pass_;
            req = "GET /admin/stats?mount=" + percentEncode(mount_) + " HTTP/1.0\r\nAuthorization: Basic " +
                  base64(cred) + "\r\n";
        } else if (type == BASS_ENCODE_STATS_SHOUT) {
            req = "GET /admin.cgi?mode=viewxml&pass=" + percentEncode(pass ? pass : pass_) +
                  " HTTP/1.0\r\nUser-Agent: Mozilla/5.0 (compatible; vltaudio)\r\n";
        } else {
            return fail(BASS_ERROR_ILLTYPE, false);
        }
        req += "Host: " + host_ + ":" + std::to_string(port_) + "\r\n\r\n";
        if (!httpExchange(host_, port_, req, kHttpMs, r)) return false;
        if (r.status == 401 || r.status == 403) return fail(BASS_ERROR_CAST_DENIED, false);
        if (r.status != 200) return fail(BASS_ERROR_UNKNOWN, false);
        xml = type == BASS_ENCODE_STATS_ICE ? mountStats(r.body) : r.body;
        return true;
    }

private:
    // Icecast 2.4 answers a mount's statistics with the whole server's: the
    // server's own elements (its total listeners among them) come first and
    // the mounts after. Callers read the first child of the root, so the
    // reply is cut down to the cast's own source element.
    std::string mountStats(const std::string &body) const {
        const std::string open = "<source mount=\"" + mount_ + "\"";
        size_t a = body.find(open);
        if (a == std::string::npos) return body;
        size_t b = body.find("</source>", a);
        if (b == std::string::npos) return body;
        return "<?xml version=\"1.0\"?>\n<icestats>" + body.substr(a, b + 9 - a) + "</icestats>\n";
    }

    std::mutex m_;
    std::atomic<bool> lagging_{false};
    shout_t *sh_;
    bool icy_;
    std::string host_;
    int port_;
    std::string mount_, pass_;
    DWORD kbps_;
};

// The server's answer as it words it: status, reason and the text of its
// error page without markup, on one bounded line.
std::string serverWords(const HttpReply &r) {
    std::string page;
    bool inTag = false;
    for (char c : r.body) {
        if (c == '<') inTag = true;
        else if (c == '>') { inTag = false; page += ' '; }
        else if (!inTag) page += c;
    }
    auto oneLine = [](const std::string &s) {
        std::string out;
        for (unsigned char c : s) {
            const bool blank = c < 0x20 || c == 0x7F || c == ' ';
            if (blank) { if (!out.empty() && out.back() != ' ') out += ' '; }
            else out += char(c);
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    std::string words = std::to_string(r.status) + " " + oneLine(r.reason);
    page = oneLine(page);
    // icecast's page repeats the status ("Error 403 ... 403 - Mountpoint in use"):
    // its last part after " - " is the message
    const size_t dash = page.rfind(" - ");
    if (dash != std::string::npos) page = page.substr(dash + 3);
    if (!page.empty() && words.find(page) == std::string::npos) words += ": " + page;
    if (words.size() > 200) words.resize(200);
    return words;
}

// libshout reports a refused password and a mount in use alike, and a
// refused mount as a failed connection; the server's own answer to a source
// request tells them apart. A server that gives no answer leaves the code.
std::string probeRefusal(const std::string &host, int port, const std::string &mount, const std::string &pass,
                         int *code) {
    HttpReply r;
    std::string req = "SOURCE " + mount + " HTTP/1.0\r\nAuthorization: Basic " + base64("source:" + pass) +
                      "\r\nContent-Type: audio/mpeg\r\nUser-Agent: vltaudio\r\n\r\n";
    if (!httpExchange(host, port, req, kHttpMs, r, false)) return "";
    if (r.status == 200) return "";  // it takes the source now: nothing refused
    setCastServerReply(serverWords(r));
    std::string all = r.reason + " " + r.body;
    if (r.status == 403 && all.find("in use") != std::string::npos) {
        *code = BASS_ERROR_FILEOPEN;
        return "the mount " + mount + " is in use";
    }
    if (r.status == 401) {
        *code = BASS_ERROR_CAST_DENIED;
        return "the server refused the password";
    }
    // a mount it does not take, a source limit: the reply says which
    *code = BASS_ERROR_FILEOPEN;
    return "the server refused the source: " + serverWords(r);
}

bool parsePort(const std::string &s, int &port) {
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    port = std::atoi(s.c_str());
    return port > 0 && port < 65536;
}

}  // namespace

std::shared_ptr<Cast> openCast(const CastParams &p) {
    // host:port/mount (Icecast 2), host:port,sid (Shoutcast 2), host:port (Shoutcast)
    const std::string &s = p.server;
    size_t colon = s.empty() ? std::string::npos : s.front() == '[' ? s.find("]:") : s.find(':');
    if (colon != std::string::npos && s.front() == '[') ++colon;
    if (colon == 0 || colon == std::string::npos) {
        setCastErrorText("the server address has no port");
        return fail(BASS_ERROR_ILLPARAM, std::shared_ptr<Cast>());
    }
    std::string host = s.substr(0, colon);
    std::string rest = s.substr(colon + 1);
    size_t cut = rest.find_first_of("/,");
    std::string portText = rest.substr(0, cut);
    std::string mount = cut == std::string::npos ? std::string() : rest.substr(cut);
    int port = 0;
    if (!validHost(host) || !parsePort(portText, port)) {
        setCastErrorText("the server address is not valid");
        return fail(BASS_ERROR_ILLPARAM, std::shared_ptr<Cast>());
    }
    if (!mount.empty() && mount[0] == ',') {
        int sid = 0;
        if (!parsePort(mount.substr(1), sid)) {
            setCastErrorText("the stream id is not a number");
            return fail(BASS_ERROR_ILLPARAM, std::shared_ptr<Cast>());
        }
        return openSc2Cast(p, host, port, sid);
    }
    const bool icy = mount.empty();
    if (icy) mount = "/";  // libshout's ICY title update needs a mount
    if (!validMount(mount)) {
        setCastErrorText("the mount is not valid");
        return fail(BASS_ERROR_ILLPARAM, std::shared_ptr<Cast>());
    }

    std::call_once(gShoutInit, [] { shout_init(); });
    shout_t *sh = shout_new();
    if (!sh) return fail(BASS_ERROR_MEM, std::shared_ptr<Cast>());
    shout_set_host(sh, host.front() == '[' ? host.substr(1, host.size() - 2).c_str() : host.c_str());
    shout_set_port(sh, (unsigned short)port);  // ICY: libshout itself uses the source port, port + 1
    shout_set_protocol(sh, icy ? SHOUT_PROTOCOL_ICY : SHOUT_PROTOCOL_HTTP);
    shout_set_tls(sh, SHOUT_TLS_DISABLED);
    shout_set_user(sh, "source");
    shout_set_password(sh, p.pass.c_str());
    shout_set_mount(sh, mount.c_str());
    shout_set_content_format(sh, SHOUT_FORMAT_MP3, SHOUT_USAGE_AUDIO, nullptr);
    shout_set_agent(sh, "vltaudio");
    if (!p.name.empty()) shout_set_meta(sh, SHOUT_META_NAME, headerValue(p.name).c_str());
    if (!p.url.empty()) shout_set_meta(sh, SHOUT_META_URL, headerValue(p.url).c_str());
    if (!p.genre.empty()) shout_set_meta(sh, SHOUT_META_GENRE, headerValue(p.genre).c_str());
    if (!p.desc.empty()) shout_set_meta(sh, SHOUT_META_DESCRIPTION, headerValue(p.desc).c_str());
    if (p.bitrate) shout_set_audio_info(sh, SHOUT_AI_BITRATE, std::to_string(p.bitrate).c_str());
    shout_set_public(sh, p.isPublic ? 1 : 0);
    shout_set_nonblocking(sh, 1);

    NoSigpipe np;
    int r = shout_open(sh);
    const auto end = Clock::now() + std::chrono::milliseconds(kConnectMs);
    while (r == SHOUTERR_BUSY || r == SHOUTERR_RETRY) {
        if (Clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r = shout_get_connected(sh);
        if (r == SHOUTERR_CONNECTED) r = SHOUTERR_SUCCESS;
    }
    if (r == SHOUTERR_SUCCESS) {
        return std::make_shared<ShoutCast>(sh, icy, host, port, mount, p.pass, p.bitrate);
    }
    const std::string where = host + ":" + std::to_string(port) + (icy ? "" : mount);
    std::string err = shout_get_error(sh);
    shout_free(sh);
    int code = BASS_ERROR_FILEOPEN;
    if (r == SHOUTERR_BUSY || r == SHOUTERR_RETRY) {
        code = BASS_ERROR_TIMEOUT;
        setCastErrorText("no answer from " + where);
    } else if (r == SHOUTERR_NOLOGIN && icy) {
        code = BASS_ERROR_CAST_DENIED;
        setCastErrorText(where + ": the server refused the password");
    } else if (r == SHOUTERR_NOLOGIN) {
        code = BASS_ERROR_CAST_DENIED;
        std::string why = probeRefusal(host, port, mount, p.pass, &code);
        setCastErrorText(where + ": " + (why.empty() ? std::string("the server refused the source") : why));
    } else if (r == SHOUTERR_MALLOC) {
        code = BASS_ERROR_MEM;
        setCastErrorText("out of memory");
    } else {
        // reached and refused, or not reached at all: only an answer tells
        std::string why = icy || r == SHOUTERR_NOCONNECT ? std::string() : probeRefusal(host, port, mount, p.pass, &code);
        setCastErrorText(why.empty() ? "cannot connect to " + where + ": " + err : where + ": " + why);
    }
    return fail(code, std::shared_ptr<Cast>());
}

}  // namespace vlt
