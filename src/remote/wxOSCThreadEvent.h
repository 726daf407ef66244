// The event that carries one received OSC message to the main frame.
#pragma once

#include <wx/event.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "remote/OSCMessage.h"

class wxOSCThreadEvent : public wxCommandEvent
{
public:
    wxOSCThreadEvent(wxEventType type = wxEVT_NULL, int id = 0);
    wxOSCThreadEvent(const wxOSCThreadEvent& other);
    ~wxOSCThreadEvent() override;

    wxEvent* Clone() const override { return new wxOSCThreadEvent(*this); }

    const OSCMessage& GetMessage() const { return message; }
    void SetMessage(const OSCMessage& m) { message = m; }
    // The received messages that wait for their handler, and their bytes.
    struct Backlog
    {
        std::atomic<int> messages{0};
        std::atomic<size_t> bytes{0};
    };
    // Counts the event's message in the backlog until the event is handled
    // (or goes with its handler): the receiver lets no more than so much
    // wait. A copy of the event is not counted.
    void CountIn(std::shared_ptr<Backlog> backlog);
    // What a message weighs in a backlog.
    static size_t BytesOf(const OSCMessage& message);

private:
    OSCMessage message;
    std::shared_ptr<Backlog> countedIn;
    size_t countedBytes = 0;
};

wxDECLARE_EVENT(vltEVT_OSC_MESSAGE, wxOSCThreadEvent);
