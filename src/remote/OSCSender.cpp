// The OSC sender thread: queue, target resolution, bundles on the wire.
#include "remote/OSCSender.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "remote/OSCPacket.h"

struct OSCSender::Shared
{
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
};

namespace {

using Clock = std::chrono::steady_clock;

// A target as the sender thread keeps it: a connected socket, or the time
// of the next try.
struct Connection
{
    OSCSender::Target target;
    int fd = -1;
    Clock::time_point retryAt{};
};

int Connect(const OSCSender::Target& target)
{
    if (target.host.empty() || target.port < 1 || target.port > 65535) return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

} // namespace

OSCSender::OSCSender() : shared(std::make_shared<Shared>())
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
    shared->wake.notify_one();
    const bool ended = shared->exited.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [&] { return shared->done; });
    lock.unlock();
    if (ended) thread.join();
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
            const std::vector<Target> targets = s->targets;
            lock.unlock();
            closeAll();
            for (const Target& t : targets)
                if (t.active) connections.push_back({t, -1, Clock::time_point{}});
            lock.lock();
            continue;
        }
        std::vector<OSCMessage> batch = std::move(s->queue.front());
        s->queue.pop_front();
        lock.unlock();

        // Targets not connected yet (or failed) are tried here, at most
        // every few seconds; the lookup may take long and holds no lock.
        const auto now = Clock::now();
        for (Connection& c : connections) {
            if (c.fd >= 0 || now < c.retryAt) continue;
            c.fd = Connect(c.target);
            if (c.fd < 0) c.retryAt = now + std::chrono::seconds(kRetrySeconds);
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
    s->done = true;
    s->exited.notify_all();
}
