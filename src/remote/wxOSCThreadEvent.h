// The event that carries one received OSC message to the main frame.
#pragma once

#include <wx/event.h>

#include "remote/OSCMessage.h"

class wxOSCThreadEvent : public wxCommandEvent
{
public:
    wxOSCThreadEvent(wxEventType type = wxEVT_NULL, int id = 0);
    wxOSCThreadEvent(const wxOSCThreadEvent& other);

    wxEvent* Clone() const override { return new wxOSCThreadEvent(*this); }

    const OSCMessage& GetMessage() const { return message; }
    void SetMessage(const OSCMessage& m) { message = m; }

private:
    OSCMessage message;
};

wxDECLARE_EVENT(vltEVT_OSC_MESSAGE, wxOSCThreadEvent);
