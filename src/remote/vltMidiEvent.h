// The event that carries a received MIDI message to the GUI thread.
#pragma once

#include <wx/event.h>

#include "remote/MidiMessage.h"

class vltMidiEvent : public wxCommandEvent
{
public:
    vltMidiEvent(wxEventType type = wxEVT_NULL, int id = 0);
    vltMidiEvent(const vltMidiEvent& other);

    wxEvent* Clone() const override { return new vltMidiEvent(*this); }

    const MidiMessage& GetMessage() const { return message; }
    void SetMessage(const MidiMessage& m) { message = m; }

private:
    MidiMessage message;
};

wxDECLARE_EVENT(vltEVT_MIDI_MESSAGE, vltMidiEvent);
