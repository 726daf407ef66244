// The URL reader's connection: our own small HTTP/ICY client over a plain TCP
// socket, or over TLS from libcurl for https. Every call is bounded by a
// deadline; nothing here waits without one.
#pragma once

#include "internal.h"
#include "url_parse.h"

#include <memory>

namespace vlt {

class Transport {
public:
    virtual ~Transport() = default;
    enum { Closed = 0, Failed = -1, TimedOut = -2 };
    // Bytes received (> 0), Closed, Failed, or TimedOut at the deadline.
    virtual long recv(char *buf, size_t n, Clock::time_point deadline) = 0;
    virtual bool sendAll(const char *buf, size_t n, Clock::time_point deadline) = 0;
};

// A CA bundle for https certificates instead of the system's (tests).
void setUrlCaFile(const std::string &path);
// The time an opening may take (5 s) and the time a stream waits for more
// data before it ends (10 s), for tests.
void setUrlTimesForTests(std::chrono::milliseconds open, std::chrono::milliseconds stall);

struct HttpReply {
    std::unique_ptr<Transport> conn;
    Url url;  // after redirects
    HttpHead head;
    std::string body;  // body bytes that came with the head
};

// Requests url, following at most 5 redirects. On failure sets err to the
// error code: ILLPARAM (address not usable), NONET, FILEOPEN (refused, HTTP
// error, too many redirects), TIMEOUT, FILEFORM (not an HTTP or ICY reply).
bool httpOpen(const Url &url, Clock::time_point deadline, HttpReply &out, int &err);

}  // namespace vlt
