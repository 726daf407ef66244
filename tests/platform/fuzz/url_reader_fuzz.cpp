// Fuzz target of the URL reader's parsers: response heads fed in pieces, the
// ICY metadata de-interleaving of the body, playlists, addresses and
// redirect locations. Input: one byte for the piece size, two for an
// icy-metaint to use when the head gives none, then the server's bytes.
// Built as a libFuzzer target with clang (VELTAMO_FUZZ) and run over its
// seed corpus and mutations of it as an ordinary test.
#include "url_parse.h"

#include <cstdlib>
#include <cstring>

using namespace vlt;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkUrl(const Url &u) {
    check(!u.host.empty() && u.port > 0 && u.port <= 65535);
    check(!u.target.empty() && u.target[0] == '/');
    for (unsigned char c : u.target) check(c > 0x20 && c < 0x7f);
    for (unsigned char c : u.host) check(c > 0x20 && c < 0x7f);
}

void demux(const uint8_t *p, size_t n, long metaint, size_t piece) {
    IcyDemux d(metaint);
    std::string audio, text;
    uint64_t fed = 0;
    for (size_t at = 0; at < n; at += piece) {
        const size_t k = std::min(piece, n - at);
        d.feed(reinterpret_cast<const char *>(p + at), k, audio);
        fed += k;
        check(audio.size() <= fed);
        while (d.takeChange(text, audio.size())) check(!text.empty() && text.size() <= 255 * 16);
    }
    if (metaint <= 0) check(audio.size() == n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const size_t piece = size_t(data[0] % 64) + 1;
    const long fallbackMetaint = long(data[1]) << 8 | data[2];
    data += 3;
    size -= 3;
    const std::string text(reinterpret_cast<const char *>(data), size);

    HeadParser hp;
    HeadParser::Result r = HeadParser::NeedMore;
    size_t at = 0;
    while (at < size && r == HeadParser::NeedMore) {
        const size_t k = std::min(piece, size - at);
        size_t used = 0;
        r = hp.feed(text.data() + at, k, used);
        check(used <= k);
        at += r == HeadParser::Done ? used : k;
    }
    if (r == HeadParser::Done) {
        const HttpHead &h = hp.head();
        check(h.status >= 100 && h.status <= 999);
        check(h.metaint >= 0 && h.metaint <= HeadParser::kMaxMetaint);
        check(at <= HeadParser::kMaxHead);
        demux(data + at, size - at, h.metaint, piece);
        Url base;
        check(parseUrl("http://127.0.0.1:8000/dir/list.pls", base));
        Url next;
        if (const std::string *loc = h.get("location"))
            if (resolveLocation(base, *loc, next)) checkUrl(next);
    } else {
        demux(data, size, fallbackMetaint, piece);
    }

    for (const std::string &u : parsePlaylist(text)) {
        Url parsed;
        if (parseUrl(u, parsed)) checkUrl(parsed);
    }
    (void)isPlaylist(text, text, text);
    Url u;
    if (parseUrl(text, u)) checkUrl(u);
    Url base, next;
    check(parseUrl("https://[::1]/a/b?c=d", base));
    if (resolveLocation(base, text, next)) checkUrl(next);
    return 0;
}
