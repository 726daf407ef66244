// The OSC sender: one joinable thread that sends batches of messages, packed
// into bundles of at most 101 messages, to every active target, in the order
// the batches were made. The queue is bounded: when it is full the oldest
// batch goes, so a slow or dead target never holds memory or lets an older
// state arrive after a newer one. Target names are looked up on threads of
// their own, one per name at a time, so a host that takes seconds to
// resolve never holds up the batches of the others; a target that fails is
// tried again 5 s after its lookup ended. Free of the toolkit, so it runs under ThreadSanitizer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/OSCMessage.h"

struct addrinfo;

class OSCSender
{
public:
    struct Target
    {
        std::string host;
        int port = 0;
        bool active = false;
    };

    static constexpr size_t kBundleMessages = 101;
    static constexpr size_t kQueueBatches = 8;
    static constexpr int kRetrySeconds = 5;
    // How long a batch waits for lookups it started itself: a dotted
    // address or a name from the hosts file is ready by then, so the batch
    // that follows a new target list already reaches it.
    static constexpr int kLookupWaitMs = 200;

    // The name lookup, getaddrinfo's signature; results are freed with
    // freeaddrinfo. Called on lookup threads, several at a time.
    using Lookup = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                     addrinfo** found)>;

    OSCSender();
    explicit OSCSender(Lookup lookup);
    // Stops with a bound of 2 s.
    ~OSCSender();

    OSCSender(const OSCSender&) = delete;
    OSCSender& operator=(const OSCSender&) = delete;

    // Any thread; never blocks on the network.
    void SetTargets(std::vector<Target> targets);
    void Send(std::vector<OSCMessage> batch);
    // Any thread: the last batch the sender is done with, messages and all,
    // or an empty one. A caller that builds the same shape of batch again
    // and again starts its messages again (OSCMessage::Init keeps their
    // room), so a steady stream of batches allocates nothing and frees
    // nothing on either thread.
    std::vector<OSCMessage> TakeSpent();
    // Asks the thread to end and waits at most timeoutMs for it and for the
    // name lookups still running (one can hang far longer). What does not
    // end in time is left to end on its own: it owns everything it touches.
    // True when nothing is left running.
    bool Stop(int timeoutMs);

    // Counts for tests and the log.
    size_t DroppedBatches() const;
    size_t SentDatagrams() const;

    // What the sender thread, its lookups and the callers share.
    struct Shared;

private:
    static void Run(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared;
    std::thread thread;
};
