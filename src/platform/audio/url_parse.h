// The parsers of the URL reader: addresses, HTTP and ICY response heads, the
// ICY metadata interleaved with the audio, and .pls/.m3u playlists. They see
// only bytes from the network, so each bounds what it keeps and rejects what
// it cannot read; none does I/O (the fuzz target drives them directly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vlt {

struct Url {
    bool tls = false;  // https
    std::string host;  // without brackets for IPv6 literals
    int port = 0;
    std::string target;  // path and query, at least "/"
    // "host" or "host:port" for the Host header
    std::string authority() const;
};

// http:// and https:// addresses only. Control characters, blanks and bytes
// outside ASCII are refused: the address goes into the request line.
bool parseUrl(const std::string &text, Url &out);
// A Location value, absolute or relative to base.
bool resolveLocation(const Url &base, const std::string &location, Url &out);

struct HttpHead {
    int status = 0;
    bool icy = false;  // "ICY 200 OK"
    std::vector<std::pair<std::string, std::string>> fields;  // names in lower case
    int64_t contentLength = -1;
    long metaint = 0;
    // The value of a field, or null.
    const std::string *get(const char *lowerName) const;
};

// Reads a response head from bytes as they arrive.
class HeadParser {
public:
    static constexpr size_t kMaxHead = 16384;
    static constexpr long kMaxMetaint = 1 << 20;
    enum Result { NeedMore, Done, Bad };
    // Takes bytes; at Done, used tells how many belonged to the head (the
    // rest is body). Bad: not a head we read, or larger than kMaxHead.
    Result feed(const char *data, size_t n, size_t &used);
    const HttpHead &head() const { return head_; }

private:
    Result parse();
    std::string buf_;
    HttpHead head_;
};

// Splits a body with "icy-metaint" into audio and metadata blocks.
class IcyDemux {
public:
    static constexpr size_t kMaxPending = 16;
    explicit IcyDemux(long metaint = 0) : metaint_(metaint), audioLeft_(metaint) {}
    // Appends the audio bytes of data to audio.
    void feed(const char *data, size_t n, std::string &audio);
    // The next change of the metadata text that took effect at or before the
    // audio byte upTo (counted over all audio bytes fed out). Changes not
    // taken are kept up to kMaxPending; beyond that the oldest go.
    bool takeChange(std::string &text, uint64_t upTo);

private:
    long metaint_;
    long audioLeft_;
    long metaLeft_ = -1;  // -1: not inside a block
    uint64_t audioOut_ = 0;
    std::string block_;
    std::string latest_;
    std::vector<std::pair<uint64_t, std::string>> changes_;
};

// The stream addresses a .pls or .m3u playlist lists, in its order.
std::vector<std::string> parsePlaylist(const std::string &body);
// Whether a reply is a playlist, by its content type, the address's ending
// or its first bytes.
bool isPlaylist(const std::string &contentType, const std::string &target, const std::string &start);

}  // namespace vlt
