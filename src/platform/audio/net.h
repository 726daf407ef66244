// Small blocking network helpers of the casts: TCP connect with a time
// limit, one HTTP request and its reply, and the text checks and encodings
// that keep what we send to servers well-formed.
#pragma once

#include <string>

namespace vlt {

// A connected TCP socket or -1 with the error set (FILEOPEN: refused or
// unreachable, TIMEOUT, ILLPARAM: unknown host); why in *why.
int tcpConnect(const std::string &host, int port, int timeoutMs, std::string *why);
// Sends everything (no SIGPIPE); false on error or time-out.
bool sendAll(int fd, const void *data, size_t n, int timeoutMs);

struct HttpReply {
    int status = 0;
    std::string reason, headers, body;
};
// Sends request (a complete HTTP/1.0 request) and reads the reply until the
// server closes or the body is complete. headOnly stops after the headers.
// False with the error set when no reply came.
bool httpExchange(const std::string &host, int port, const std::string &request, int timeoutMs, HttpReply &out,
                  bool headOnly = false, std::string *why = nullptr);

std::string percentEncode(const std::string &s);
std::string base64(const std::string &s);
// CR, LF and the other control characters removed: a header value.
std::string headerValue(const std::string &s);
bool validHost(const std::string &h);
// "/" followed by URL path characters, no spaces, queries or controls
bool validMount(const std::string &m);
bool validUtf8(const std::string &s);

// Blocks SIGPIPE for the calling thread while it lives; a SIGPIPE raised
// meanwhile is discarded, so writing to a closed socket returns EPIPE.
class NoSigpipe {
public:
    NoSigpipe();
    ~NoSigpipe();

private:
    bool wasBlocked_;
};

}  // namespace vlt
