#include "remote/wxOSCThreadEvent.h"

wxDEFINE_EVENT(vltEVT_OSC_MESSAGE, wxOSCThreadEvent);

wxOSCThreadEvent::wxOSCThreadEvent(wxEventType type, int id) : wxCommandEvent(type, id) {}

wxOSCThreadEvent::wxOSCThreadEvent(const wxOSCThreadEvent& other)
    : wxCommandEvent(other), message(other.message)
{
}
