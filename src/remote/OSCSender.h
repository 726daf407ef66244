// The OSC sender: one joinable thread that sends batches of messages, packed
// into bundles of at most 101 messages, to every active target, in the order
// the batches were made. The queue is bounded: when it is full the oldest
// batch goes, so a slow or dead target never holds memory or lets an older
// state arrive after a newer one. Targets are resolved on the sender's own
// thread when the list changes; a target that fails is tried again at most
// every 5 s. Free of the toolkit, so it runs under ThreadSanitizer.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/OSCMessage.h"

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

    OSCSender();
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
    // Asks the thread to end and joins it if it ends within timeoutMs (a
    // name lookup can hang far longer); otherwise the thread is left to end
    // on its own: it owns everything it touches. True when it was joined.
    bool Stop(int timeoutMs);

    // Counts for tests and the log.
    size_t DroppedBatches() const;
    size_t SentDatagrams() const;

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared;
    std::thread thread;
};
