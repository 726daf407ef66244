// The OSC receiver: one joinable thread that listens on a UDP port, parses
// each datagram, drops what is malformed or comes from a sender that is not
// allowed, and hands every other message to a delivery function. Free of the
// toolkit, so it runs under ThreadSanitizer in a test of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "remote/OSCMessage.h"

class OSCReceiver
{
public:
    struct AllowedSender
    {
        std::string host;
        bool active = false;
    };
    // Both run on the receiver thread: they may only queue or log (the
    // program's log is safe from any thread); they must not block.
    using Deliver = std::function<void(OSCMessage&& message)>;
    // type 0 status, 1 error
    using LogLine = std::function<void(const std::string& text, int type)>;
    // Called on the receiver thread as its last act when it ends on its own
    // (failed bind, failed socket); not called after Stop.
    using Ended = std::function<void()>;

    OSCReceiver(int port, std::vector<AllowedSender> allowed, Deliver deliver, LogLine log,
                Ended ended = {});
    // Stops and joins.
    ~OSCReceiver();

    OSCReceiver(const OSCReceiver&) = delete;
    OSCReceiver& operator=(const OSCReceiver&) = delete;

    // False when the thread could not be created.
    bool Start();
    // Asks the thread to end and joins it; the loop looks at the request at
    // least every 30 ms, so this returns promptly. No lock is held here.
    void Stop();
    // True once the thread has left its loop (also after a failed bind).
    bool HasEnded() const { return ended; }
    // The port the socket is bound to; 0 until bound or after a failure.
    int BoundPort() const { return boundPort; }

    // The sender decision, open for tests: an empty list admits this machine
    // only (127.0.0.0/8); otherwise the listed, active, dotted-decimal hosts,
    // where "localhost" also names 127.0.0.1.
    static bool IsAllowed(const std::vector<AllowedSender>& allowed, const std::string& address);

    static constexpr int kPollMs = 30;
    static constexpr size_t kBufferSize = 131072;

private:
    void Run();
    bool Open();
    void Refused(const std::string& address);

    const int port;
    const std::vector<AllowedSender> allowed;
    Deliver deliver;
    LogLine log;
    Ended onEnded;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> ended{false};
    std::atomic<int> boundPort{0};
    int socketHandle = -1;
    // Last refusal logged per sender address (receiver thread only).
    std::map<std::string, std::chrono::steady_clock::time_point> lastRefusal;
};
