// The OSC receiver thread: socket, poll loop, sender filter.
#include "remote/OSCReceiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <cstring>

#include "remote/OSCPacket.h"

// Only stores the settings; no socket is opened until Start runs the thread.
OSCReceiver::OSCReceiver(int port_, std::vector<AllowedSender> allowed_, Deliver deliver_,
                         LogLine log_, Ended ended_)
    : port(port_), allowed(std::move(allowed_)), deliver(std::move(deliver_)),
      log(std::move(log_)), onEnded(std::move(ended_))
{
}

OSCReceiver::~OSCReceiver()
{
    // Joining here keeps the thread from outliving the members it uses.
    Stop();
}

bool OSCReceiver::Start()
{
    // A thread that is already running is not started twice.
    if (thread.joinable()) return false;
    try {
        thread = std::thread(&OSCReceiver::Run, this);
    } catch (const std::system_error&) {
        // Marking the receiver ended lets HasEnded report the failure to whoever polls it.
        ended = true;
        return false;
    }
    return true;
}

void OSCReceiver::Stop()
{
    stopRequested = true;
    // Joining from the receiver thread itself, as from onEnded, would fail, so there only the
    // request is set.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

bool OSCReceiver::IsAllowed(const std::vector<AllowedSender>& allowed, const std::string& address)
{
    if (allowed.empty()) {
        in_addr a{};
        return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
    }
    std::string compared = address;
    for (const AllowedSender& entry : allowed) {
        if (entry.host == "localhost" && compared == "127.0.0.1") compared = "localhost";
        if (entry.active && compared == entry.host) return true;
    }
    return false;
}

bool OSCReceiver::Open()
{
    const std::string prefix = "Error opening port " + std::to_string(port) + " for osc server: ";
    if (port < 1 || port > 65535) {
        log(prefix + "invalid port\n", 1);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // A null host with AI_PASSIVE yields the wildcard address, so the socket listens on every IPv4
    // interface.
    const int lookup = getaddrinfo(nullptr, std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        log(prefix + gai_strerror(lookup) + "\n", 1);
        return false;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        // SOCK_CLOEXEC keeps the socket out of child processes.
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0) {
            sockaddr_in local{};
            socklen_t length = sizeof local;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
                boundPort = ntohs(local.sin_port);
            socketHandle = fd;
            break;
        }
        close(fd);
    }
    freeaddrinfo(found);
    // socketHandle stays -1 when no address could be bound.
    if (socketHandle < 0) {
        log(prefix + "bind failed\n", 1);
        return false;
    }
    return true;
}

void OSCReceiver::Refused(const std::string& address)
{
    // One line a second per sender: a flood from a foreign host must not
    // flood the log.
    const auto now = std::chrono::steady_clock::now();
    auto it = lastRefusal.find(address);
    if (it != lastRefusal.end() && now - it->second < std::chrono::seconds(1)) return;
    // Past 1024 senders the map is emptied, so many distinct addresses cannot grow it without
    // bound.
    if (lastRefusal.size() > 1024) lastRefusal.clear();
    lastRefusal[address] = now;
    log("app: OSC message from sender which is not in the list of allowed senders", 0);
}

void OSCReceiver::Run()
{
    if (!Open()) {
        ended = true;
        // onEnded is skipped when Stop already asked for the end.
        if (!stopRequested && onEnded) onEnded();
        return;
    }
    log("OSC Server started on port " + std::to_string(port), 0);

    // 131072 bytes holds any UDP datagram, so none is cut short.
    std::vector<uint8_t> buffer(kBufferSize);
    OSCPacketReader reader;
    bool failed = false;
    while (!stopRequested) {
        pollfd p{socketHandle, POLLIN, 0};
        const int ready = poll(&p, 1, kPollMs);
        // A timeout or failed poll returns to the stop check, which bounds the wait in Stop to
        // about kPollMs.
        if (ready <= 0) continue;
        sockaddr_storage sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t size = recvfrom(socketHandle, buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (size < 0) {
            const int e = errno;
            // Transient errors, including a refusal reported for an earlier packet, keep the loop
            // going; any other error ends the receiver.
            if (e == EAGAIN || e == EINTR || e == ECONNRESET || e == ECONNREFUSED) continue;
            log("OSC Server on port " + std::to_string(port) + " stopped: " + std::strerror(e), 1);
            failed = true;
            break;
        }
        // The datagram is parsed before the sender check, so a refused sender still costs one
        // Refused call per message.
        reader.Init(buffer.data(), size_t(size));
        char host[NI_MAXHOST] = "";
        std::string address;
        // NI_NUMERICHOST gives the dotted-decimal form that IsAllowed compares; an unknown sender
        // leaves the address empty.
        if (sender.ss_family != 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&sender), senderLength, host, sizeof host,
                        nullptr, 0, NI_NUMERICHOST) == 0)
            address = host;
        OSCMessage message;
        while (reader.PopMessage(message)) {
            // The moved-from message is assigned afresh by the next PopMessage.
            if (IsAllowed(allowed, address)) deliver(std::move(message));
            else Refused(address);
        }
    }
    close(socketHandle);
    socketHandle = -1;
    // Reset so BoundPort reports 0 once the socket is closed.
    boundPort = 0;
    ended = true;
    // onEnded runs only when a receive error ended the loop, not after a requested stop.
    if (failed && !stopRequested && onEnded) onEnded();
}
