// The OSC sender thread: queue, target lookups, bundles on the wire.
#include "remote/OSCSender.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>

#include "remote/OSCPacket.h"

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

struct OSCSender::Shared
{
    explicit Shared(Lookup lookup_) : lookup(std::move(lookup_)) {}

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable exited;
    std::deque<std::vector<OSCMessage>> queue;
    std::vector<OSCMessage> spent;
    std::vector<Target> targets;
    bool targetsChanged = false;
    bool stop = false;
    bool done = false;
    size_t dropped = 0;
    size_t sent = 0;

    // Never changed after construction.
    const Lookup lookup;
    // Finished lookups not yet taken by the sender thread: the socket, or
    // -1, for that host and port. A lookup started for an older target list
    // still serves the list in force when it names the same host.
    struct Found
    {
        std::string host;
        int port;
        int fd;
        Clock::time_point endedAt;
    };
    std::vector<Found> found;
    // The host names being looked up. One lookup per name at a time: while a
    // resolver hangs, applying the list again must not add a thread per
    // target each time.
    std::set<std::string> lookingUp;
};

namespace {

// A target as the sender thread keeps it: a connected socket, a lookup
// under way, or the time of the next try.
struct Connection
{
    OSCSender::Target target;
    int fd = -1;
    bool lookingUp = false;
    Clock::time_point retryAt{};
};

int Connect(const OSCSender::Target& target, const OSCSender::Lookup& lookup)
{
    if (target.host.empty() || target.port < 1 || target.port > 65535) return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (lookup(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (found) freeaddrinfo(found);
    return fd;
}

// Under the lock: whether every lookup the sender thread waits for has
// handed in.
bool AllFound(const OSCSender::Shared& s, const std::vector<Connection>& connections)
{
    return std::none_of(connections.begin(), connections.end(), [&](const Connection& c) {
        return c.lookingUp && s.lookingUp.count(c.target.host) != 0;
    });
}

// Under the lock: finished lookups become connections of the unconnected
// targets of their host (also of a list applied while the lookup ran), or a
// retry counted from the end of the lookup, so a slow name is not looked up
// back to back. A target of the same host on another port looks its own up
// next.
void TakeFound(OSCSender::Shared& s, std::vector<Connection>& connections)
{
    for (const OSCSender::Shared::Found& f : s.found) {
        int fd = f.fd;
        for (Connection& c : connections) {
            if (c.fd >= 0 || c.target.host != f.host) continue;
            c.lookingUp = false;
            if (f.fd < 0) {
                c.retryAt = f.endedAt + std::chrono::seconds(OSCSender::kRetrySeconds);
            } else if (c.target.port == f.port) {
                c.fd = fd >= 0 ? fd : dup(f.fd);
                fd = -1;
            }
        }
        if (fd >= 0) close(fd);
    }
    s.found.clear();
}

// Under the lock: a lookup and connect on a thread of its own, holding the
// shared state. False when no thread could be started.
bool StartLookup(const std::shared_ptr<OSCSender::Shared>& s, const OSCSender::Target& target)
{
    s->lookingUp.insert(target.host);
    try {
        std::thread([s, target] {
            const int fd = Connect(target, s->lookup);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->lookingUp.erase(target.host);
            if (s->done) {
                if (fd >= 0) close(fd);
            } else {
                s->found.push_back({target.host, target.port, fd, Clock::now()});
            }
            s->wake.notify_all();
            s->exited.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        s->lookingUp.erase(target.host);
        return false;
    }
    return true;
}

} // namespace

OSCSender::OSCSender() : OSCSender(&::getaddrinfo) {}

OSCSender::OSCSender(Lookup lookup) : shared(std::make_shared<Shared>(std::move(lookup)))
{
    thread = std::thread(&OSCSender::Run, shared);
}

OSCSender::~OSCSender()
{
    Stop(2000);
}

void OSCSender::SetTargets(std::vector<Target> targets)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->targets = std::move(targets);
    shared->targetsChanged = true;
    shared->wake.notify_one();
}

void OSCSender::Send(std::vector<OSCMessage> batch)
{
    if (batch.empty()) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->queue.size() >= kQueueBatches) {
        shared->queue.pop_front();
        ++shared->dropped;
    }
    shared->queue.push_back(std::move(batch));
    shared->wake.notify_one();
}

bool OSCSender::Stop(int timeoutMs)
{
    if (!thread.joinable()) return true;
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->stop = true;
    shared->wake.notify_all();
    const bool ended = shared->exited.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [&] { return shared->done && shared->lookingUp.empty(); });
    const bool senderEnded = shared->done;
    lock.unlock();
    if (senderEnded) thread.join();
    else thread.detach();
    return ended;
}

std::vector<OSCMessage> OSCSender::TakeSpent()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return std::move(shared->spent);
}

size_t OSCSender::DroppedBatches() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->dropped;
}

size_t OSCSender::SentDatagrams() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->sent;
}

void OSCSender::Run(std::shared_ptr<Shared> s)
{
    std::vector<Connection> connections;
    auto closeAll = [&] {
        for (Connection& c : connections)
            if (c.fd >= 0) close(c.fd);
        connections.clear();
    };
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [&] { return s->stop || s->targetsChanged || !s->queue.empty(); });
        if (s->stop) break;
        if (s->targetsChanged) {
            s->targetsChanged = false;
            // lookups that ended meanwhile are left for the new list
            const std::vector<Target> targets = s->targets;
            lock.unlock();
            closeAll();
            for (const Target& t : targets)
                if (t.active) connections.push_back({t});
            lock.lock();
            continue;
        }
        std::vector<OSCMessage> batch = std::move(s->queue.front());
        s->queue.pop_front();
        TakeFound(*s, connections);

        // Targets not connected yet (or failed) are looked up off this
        // thread; a lookup that ends quickly still serves this batch. A
        // target whose host is being looked up already waits for that one.
        const auto now = Clock::now();
        bool started = false;
        for (Connection& c : connections) {
            if (c.fd >= 0 || c.lookingUp || now < c.retryAt) continue;
            if (s->lookingUp.count(c.target.host) != 0) {
                c.lookingUp = true;
            } else if (StartLookup(s, c.target)) {
                c.lookingUp = true;
                started = true;
            } else {
                c.retryAt = now + std::chrono::seconds(kRetrySeconds);
            }
        }
        lock.unlock();
        if (started) {
            lock.lock();
            s->wake.wait_until(lock, now + std::chrono::milliseconds(kLookupWaitMs),
                               [&] { return s->stop || AllFound(*s, connections); });
            TakeFound(*s, connections);
            lock.unlock();
        }
        // With no target reachable the batch is dropped unwritten: it is
        // rebuilt from the current state at the next tick anyway.
        const bool anyOpen =
            std::any_of(connections.begin(), connections.end(), [](const Connection& c) { return c.fd >= 0; });
        size_t sent = 0;
        for (size_t first = 0; anyOpen && first < batch.size(); first += kBundleMessages) {
            OSCPacketWriter writer;
            writer.StartBundle(1);
            const size_t last = std::min(batch.size(), first + kBundleMessages);
            for (size_t i = first; i < last; ++i) writer.AddMessage(batch[i]);
            writer.EndBundle();
            if (!writer.Data()) continue; // a malformed message spoils its bundle only
            for (Connection& c : connections) {
                if (c.fd < 0) continue;
                if (send(c.fd, writer.Data(), writer.Size(), MSG_NOSIGNAL) >= 0) {
                    ++sent;
                } else if (errno != ECONNREFUSED && errno != EMSGSIZE) {
                    // The route went away: connect again later.
                    close(c.fd);
                    c.fd = -1;
                    c.retryAt = Clock::now() + std::chrono::seconds(kRetrySeconds);
                }
            }
        }
        // The batch is kept for the next one to be built in, unless one is
        // kept already; the messages of a second one are freed here, off the
        // lock, so a Send never waits for them.
        lock.lock();
        s->sent += sent;
        if (s->spent.empty()) {
            s->spent = std::move(batch);
        } else {
            lock.unlock();
            batch = {};
            lock.lock();
        }
    }
    lock.unlock();
    closeAll();
    lock.lock();
    // Lookups that end from now on close their own sockets.
    s->done = true;
    for (const Shared::Found& f : s->found)
        if (f.fd >= 0) close(f.fd);
    s->found.clear();
    s->exited.notify_all();
}
