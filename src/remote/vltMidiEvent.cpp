/*
 * Defines the MIDI event type and the copy constructor, which Clone uses so the message travels
 * with each copy.
 */
#include "remote/vltMidiEvent.h"

wxDEFINE_EVENT(vltEVT_MIDI_MESSAGE, vltMidiEvent);

vltMidiEvent::vltMidiEvent(wxEventType type, int id) : wxCommandEvent(type, id) {}

vltMidiEvent::vltMidiEvent(const vltMidiEvent& other)
    : wxCommandEvent(other), message(other.message)
{
}
