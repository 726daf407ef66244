// The HTTP request of a button action: one GET, in the background, never
// holding up the GUI thread. http and https, the scheme's port unless the URL
// names one (1..65535), user and password from the URL sent as basic
// authentication and never written to the log. At most eight requests run at
// once; a further one is dropped with a log line. At exit the program waits,
// bounded, for the running ones. Free of the toolkit.
#pragma once

#include <functional>
#include <string>

class HttpRequests
{
public:
    static constexpr int kMaxInFlight = 8;
    static constexpr int kAttempts = 3;          // connection attempts
    static constexpr int kRetryPauseMs = 2000;   // between them
    static constexpr long kConnectTimeoutS = 5;
    static constexpr long kTotalTimeoutS = 10;

    // type 0 status, 1 error; called from the request threads.
    using LogLine = std::function<void(const std::string& text, int type)>;
    static void SetLog(LogLine log);
    // Certificates to trust instead of the system's (tests).
    static void SetCertificateAuthority(const std::string& file);

    // Starts the request; false (with a log line) when the URL is refused or
    // eight requests are running already.
    static bool Start(const std::string& url);
    // Asks running requests to give up and waits at most timeoutMs for them.
    // True when none is left.
    static bool WaitForAll(int timeoutMs);
    static int InFlight();

    // The URL as it may appear in the log and on screen: without user-info,
    // and with the value of every query parameter replaced by "***" (a
    // token or key often rides there); empty when it cannot be parsed.
    static std::string Redacted(const std::string& url);
};
