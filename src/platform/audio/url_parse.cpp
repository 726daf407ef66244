// Parsers of the URL reader (see url_parse.h). Everything here is bounded by
// the sizes in the header and by the input; nothing trusts a length it reads.
#include "url_parse.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace vlt {
namespace {

// Lowers ASCII letters only; the cast to unsigned char keeps bytes above 0x7f valid input for
// std::tolower.
std::string lower(std::string s) {
    for (auto &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Leading spaces and tabs go, and trailing spaces, tabs and carriage returns, so a line split at
// '\n' from a CRLF reply loses its '\r' too: " a\r" gives "a".
std::string trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Decimal digits only, no sign, no overflow.
bool parseNumber(const std::string &s, int64_t max, int64_t &out) {
    // At most 18 digits keeps v below 10^18, so v * 10 + digit cannot overflow int64_t and the
    // loop needs no check of its own.
    if (s.empty() || s.size() > 18) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // The limit is checked once the whole number is read: "65536" with max 65535 fails.
    if (v > max) return false;
    out = v;
    return true;
}

bool startsWithNoCase(const std::string &s, const char *prefix) {
    const size_t n = std::strlen(prefix);
    // prefix must be lower case already, since only the text's side is lowered.
    return s.size() >= n && lower(s.substr(0, n)) == prefix;
}

}  // namespace

std::string Url::authority() const {
    // A colon in the host can only be an IPv6 literal, which gets its brackets back; the port is
    // written only when it differs from the scheme's default, so https with 8443 gives
    // "host:8443".
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != (tls ? 443 : 80)) h += ":" + std::to_string(port);
    return h;
}

bool parseUrl(const std::string &text, Url &out) {
    // Any byte up to and including the space, or from DEL up, refuses the whole address.
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f) return false;
    Url u;
    std::string rest;
    if (startsWithNoCase(text, "http://")) {
        rest = text.substr(7);
    } else if (startsWithNoCase(text, "https://")) {
        u.tls = true;
        rest = text.substr(8);
    } else {
        return false;
    }
    const size_t slash = rest.find_first_of("/?#");
    std::string auth = rest.substr(0, slash);
    u.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (!u.target.empty() && u.target[0] == '?') u.target = "/" + u.target;
    const size_t hash = u.target.find('#');
    if (hash != std::string::npos) u.target.erase(hash);
    if (u.target.empty()) u.target = "/";
    if (auth.find('@') != std::string::npos) return false;  // no credentials in addresses
    std::string portText;
    // A bracketed host may be followed only by nothing or by ":port".
    if (!auth.empty() && auth[0] == '[') {
        const size_t close = auth.find(']');
        if (close == std::string::npos) return false;
        u.host = auth.substr(1, close - 1);
        const std::string after = auth.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            portText = after.substr(1);
        }
    } else {
        // Without brackets the first colon starts the port, so a bare IPv6 literal such as "::1"
        // leaves an empty host and is refused below.
        const size_t colon = auth.find(':');
        u.host = auth.substr(0, colon);
        if (colon != std::string::npos) portText = auth.substr(colon + 1);
    }
    // 253 is the longest host accepted. Colons pass the character check for bracketed IPv6 hosts.
    if (u.host.empty() || u.host.size() > 253) return false;
    for (char c : u.host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    int64_t port = u.tls ? 443 : 80;
    // "h:" keeps the default port, while ":0" and anything but decimal digits up to 65535 fail.
    if (!portText.empty() && (!parseNumber(portText, 65535, port) || port == 0)) return false;
    u.port = int(port);
    out = u;
    return true;
}

bool resolveLocation(const Url &base, const std::string &location, Url &out) {
    // Absolute values are parsed afresh. A scheme-relative "//h/x" takes base's scheme, and an
    // empty value fails.
    const std::string loc = trim(location);
    if (startsWithNoCase(loc, "http://") || startsWithNoCase(loc, "https://")) return parseUrl(loc, out);
    if (loc.empty() || loc.compare(0, 2, "//") == 0) {
        return !loc.empty() && parseUrl(std::string(base.tls ? "https:" : "http:") + loc, out);
    }
    Url u = base;
    // Host, port and scheme stay those of base. A relative path replaces the last segment of
    // base's target: base "/a/b.pls" with "c.mp3" gives "/a/c.mp3"; dot segments are kept as
    // given.
    if (loc[0] == '/') {
        u.target = loc;
    } else {
        const size_t dir = base.target.find_last_of('/');
        u.target = base.target.substr(0, dir == std::string::npos ? 0 : dir + 1) + loc;
    }
    // This path skips parseUrl, so the request-line byte check is repeated here.
    for (unsigned char c : u.target)
        if (c <= 0x20 || c >= 0x7f) return false;
    out = u;
    return true;
}

// The first field of that name wins when a reply repeats it.
const std::string *HttpHead::get(const char *lowerName) const {
    for (auto &f : fields)
        if (f.first == lowerName) return &f.second;
    return nullptr;
}

HeadParser::Result HeadParser::feed(const char *data, size_t n, size_t &used) {
    used = 0;
    const size_t before = buf_.size();
    // buf_ never grows past kMaxHead + 4 bytes; once it is that full the head is over the limit
    // anyway and the result below is Bad.
    buf_.append(data, std::min(n, kMaxHead + 4 - std::min(buf_.size(), kMaxHead + 4)));
    // the end of the head: an empty line, with or without carriage returns
    size_t end = std::string::npos, endLen = 0;
    // Scanning starts 3 bytes before the new data, so a blank line split across two calls is still
    // found.
    for (size_t i = before >= 3 ? before - 3 : 0; i < buf_.size(); ++i) {
        if (buf_[i] != '\n') continue;
        if (i + 1 < buf_.size() && buf_[i + 1] == '\n') {
            end = i;
            endLen = 2;
            break;
        }
        if (i + 2 < buf_.size() && buf_[i + 1] == '\r' && buf_[i + 2] == '\n') {
            end = i;
            endLen = 3;
            break;
        }
    }
    if (end == std::string::npos) {
        used = n;
        return buf_.size() > kMaxHead ? Bad : NeedMore;
    }
    // The head, blank line included, must fit in kMaxHead.
    if (end + endLen > kMaxHead) return Bad;
    // Only this call's bytes up to the blank line count: with before 10, end 20 and a "\n\r\n"
    // ending, used is 13 and the rest is body.
    used = end + endLen - before;
    // Keeps the last field line's '\n' and drops the blank line.
    buf_.resize(end + 1);
    return parse();
}

HeadParser::Result HeadParser::parse() {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < buf_.size()) {
        size_t nl = buf_.find('\n', at);
        if (nl == std::string::npos) nl = buf_.size();
        std::string line = buf_.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = nl + 1;
    }
    if (lines.empty()) return Bad;
    const std::string &st = lines[0];
    size_t codeAt;
    // "HTTP/1.x " puts the code at index 9; the size checks leave room for three code characters
    // in both forms.
    if (st.compare(0, 7, "HTTP/1.") == 0 && st.size() >= 12 && st[8] == ' ') {
        codeAt = 9;
    } else if (st.compare(0, 4, "ICY ") == 0 && st.size() >= 7) {
        head_.icy = true;
        codeAt = 4;
    } else {
        return Bad;
    }
    int64_t code = 0;
    // The code must be three digits from 100 up, followed by the line's end or a space.
    if (!parseNumber(st.substr(codeAt, 3), 999, code) || code < 100) return Bad;
    if (st.size() > codeAt + 3 && st[codeAt + 3] != ' ') return Bad;
    head_.status = int(code);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        const size_t colon = l.find(':');
        // Every field line needs a name before a colon. A folded continuation line has a blank in
        // its name and is refused by the check below.
        if (colon == std::string::npos || colon == 0) return Bad;
        std::string name = lower(l.substr(0, colon));
        for (char c : name)
            if (c <= 0x20 || c >= 0x7f) return Bad;
        head_.fields.emplace_back(name, trim(l.substr(colon + 1)));
    }
    if (const std::string *cl = head_.get("content-length")) {
        int64_t v;
        // Only the first Content-Length counts, up to INT64_MAX / 2.
        if (!parseNumber(*cl, INT64_MAX / 2, v)) return Bad;
        head_.contentLength = v;
    }
    if (const std::string *mi = head_.get("icy-metaint")) {
        int64_t v;
        if (!parseNumber(*mi, kMaxMetaint, v)) return Bad;
        head_.metaint = long(v);
    }
    return Done;
}

// Without a metaint everything is audio. Otherwise metaint audio bytes alternate with a length
// byte and that many 16-byte blocks: with metaint 8000 and length byte 2, 8000 audio bytes are
// followed by 32 metadata bytes. State carries over between calls, so blocks may arrive in any
// split.
void IcyDemux::feed(const char *data, size_t n, std::string &audio) {
    if (metaint_ <= 0) {
        audio.append(data, n);
        audioOut_ += n;
        return;
    }
    size_t i = 0;
    while (i < n) {
        if (metaLeft_ < 0) {
            if (audioLeft_ > 0) {
                const size_t take = std::min(n - i, size_t(audioLeft_));
                audio.append(data + i, take);
                audioOut_ += take;
                audioLeft_ -= long(take);
                i += take;
                continue;
            }
            // the length byte: blocks of 16 bytes, so at most 4080
            metaLeft_ = long(static_cast<unsigned char>(data[i++])) * 16;
            block_.clear();
        }
        const size_t take = std::min(n - i, size_t(metaLeft_));
        block_.append(data + i, take);
        metaLeft_ -= long(take);
        i += take;
        if (metaLeft_ == 0) {
            metaLeft_ = -1;
            audioLeft_ = metaint_;
            // an empty block repeats the current text
            const std::string text = block_.substr(0, block_.find('\0'));
            if (!text.empty() && text != latest_) {
                latest_ = text;
                if (changes_.size() >= kMaxPending) changes_.erase(changes_.begin());
                changes_.emplace_back(audioOut_, text);
            }
        }
    }
}

bool IcyDemux::takeChange(std::string &text, uint64_t upTo) {
    // Changes come out in order, and only once playback has passed their stamp.
    if (changes_.empty() || changes_.front().first > upTo) return false;
    text = std::move(changes_.front().second);
    changes_.erase(changes_.begin());
    return true;
}

std::vector<std::string> parsePlaylist(const std::string &body) {
    std::vector<std::string> lines;
    size_t at = 0;
    // Lines split at either '\r' or '\n', so CRLF leaves empty lines, which are dropped; at most
    // 10000 lines are read.
    while (at < body.size() && lines.size() < 10000) {
        size_t nl = body.find_first_of("\r\n", at);
        if (nl == std::string::npos) nl = body.size();
        std::string l = trim(body.substr(at, nl - at));
        if (!l.empty()) lines.push_back(l);
        at = nl + 1;
    }
    auto isStream = [](const std::string &s) { return startsWithNoCase(s, "http://") || startsWithNoCase(s, "https://"); };
    std::vector<std::string> urls;
    if (!lines.empty() && lower(lines[0]) == "[playlist]") {
        std::map<int64_t, std::string> files;  // FileN= in the order of N
        for (auto &l : lines) {
            if (!startsWithNoCase(l, "file")) continue;
            const size_t eq = l.find('=');
            int64_t n;
            // "File2=..." yields "2"; "File=" or a non-number is skipped. emplace keeps the first
            // URL for a repeated N, and the map orders entries by N.
            if (eq == std::string::npos || !parseNumber(l.substr(4, eq - 4), 1 << 20, n)) continue;
            const std::string v = trim(l.substr(eq + 1));
            if (isStream(v)) files.emplace(n, v);
        }
        for (auto &f : files) urls.push_back(f.second);
    } else {
        // l[0] exists because empty lines were dropped; '#' lines are M3U comments or directives.
        for (auto &l : lines)
            if (l[0] != '#' && isStream(l)) urls.push_back(l);
    }
    return urls;
}

bool isPlaylist(const std::string &contentType, const std::string &target, const std::string &start) {
    // Parameters after ';' are ignored, so "audio/x-mpegurl; charset=utf-8" matches.
    const std::string ct = lower(contentType.substr(0, contentType.find(';')));
    if (ct == "audio/x-scpls" || ct == "audio/x-mpegurl" || ct == "audio/mpegurl" || ct == "application/pls+xml" ||
        ct == "application/vnd.apple.mpegurl")
        return true;
    std::string path = lower(target.substr(0, target.find('?')));
    for (const char *ext : {".pls", ".m3u", ".m3u8"}) {
        const size_t n = std::strlen(ext);
        if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return true;
    }
    // A last resort sniffs the first 16 bytes, after leading blanks, for a PLS or extended M3U
    // header.
    const std::string s = lower(trim(start.substr(0, 16)));
    return s.compare(0, 10, "[playlist]") == 0 || s.compare(0, 7, "#extm3u") == 0;
}

}  // namespace vlt
