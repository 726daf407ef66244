// The application's OSC receiver: the receiver thread of OSCReceiver set up
// from the application's port and allowed-sender list, queueing one
// wxOSCThreadEvent per accepted message to its handler (the main frame).
#pragma once

#include <memory>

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

private:
    std::unique_ptr<OSCReceiver> receiver;
};
