// The application's OSC receiver: the receiver thread of OSCReceiver set up
// from the application's port and allowed-sender list, queueing one
// wxOSCThreadEvent per accepted message to its handler (the main frame). At
// most kMostWaiting of them, of at most kMostWaitingBytes, wait for the
// handler at a time: a flood beyond that is dropped, and counted in the log,
// so the program's memory stays where it was.
#pragma once

#include <cstddef>
#include <memory>

#include "remote/wxOSCThreadEvent.h"

class wxEvtHandler;
class OSCReceiver;

class OSCServerThread
{
public:
    // Copies the port and the allowed senders of the application (GUI
    // thread); a changed list takes effect with the next start.
    explicit OSCServerThread(wxEvtHandler* handler);
    // Stops and joins the thread.
    ~OSCServerThread();

    OSCServerThread(const OSCServerThread&) = delete;
    OSCServerThread& operator=(const OSCServerThread&) = delete;

    bool Start();
    // Joins the thread; returns within one poll interval of the receiver.
    void Stop();
    // The thread ended on its own (bind or socket failure).
    bool HasEnded() const;

    static constexpr int kMostWaiting = 4096;
    static constexpr size_t kMostWaitingBytes = size_t(8) << 20;
    // The messages dropped so far because so much waited.
    size_t Dropped() const { return *dropped; }

private:
    // Shared with the receiver thread and with the events waiting.
    std::shared_ptr<wxOSCThreadEvent::Backlog> backlog = std::make_shared<wxOSCThreadEvent::Backlog>();
    std::shared_ptr<std::atomic<size_t>> dropped = std::make_shared<std::atomic<size_t>>(0);
    std::unique_ptr<OSCReceiver> receiver;
};
