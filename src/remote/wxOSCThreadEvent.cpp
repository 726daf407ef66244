/*
 * Defines the OSC event type and its backlog accounting. An event counted in a shared Backlog adds
 * one message and its weight there, and takes them out again when it is recounted or destroyed.
 */
#include "remote/wxOSCThreadEvent.h"

wxDEFINE_EVENT(vltEVT_OSC_MESSAGE, wxOSCThreadEvent);

wxOSCThreadEvent::wxOSCThreadEvent(wxEventType type, int id) : wxCommandEvent(type, id) {}

// A copy gets only the message, so it starts counted in no backlog and with zero weight.
wxOSCThreadEvent::wxOSCThreadEvent(const wxOSCThreadEvent& other)
    : wxCommandEvent(other), message(other.message)
{
}

wxOSCThreadEvent::~wxOSCThreadEvent()
{
    // Takes the event's share out of its backlog. The same as recounting it into none.
    CountIn(nullptr);
}

size_t wxOSCThreadEvent::BytesOf(const OSCMessage& message)
{
    // Weight is the event object plus the sizes of the message's strings, storage and index
    // entries, so a message with large arguments weighs more.
    return sizeof(wxOSCThreadEvent) + message.address.size() + message.typeTags.size() + message.storage.size() +
           message.argIndex.size() * sizeof(message.argIndex[0]);
}

void wxOSCThreadEvent::CountIn(std::shared_ptr<Backlog> backlog)
{
    if (countedIn) {
        --countedIn->messages;
        // Subtracts the weight recorded when the event was counted, not a fresh BytesOf, so the
        // total stays matched even if the message changed meanwhile.
        countedIn->bytes -= countedBytes;
    }
    countedIn = std::move(backlog);
    // Reset before the check, so counting into no backlog leaves zero weight behind.
    countedBytes = 0;
    if (countedIn) {
        countedBytes = BytesOf(message);
        ++countedIn->messages;
        countedIn->bytes += countedBytes;
    }
}
