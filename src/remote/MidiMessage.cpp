#include "remote/MidiMessage.h"

wxString MidiMessage::ToString() const
{
    if (!valid) return wxString();
    wxString kind;
    if (type == 1) kind = "note_on";
    else if (type == 2) kind = "note_off";
    else return wxString();
    return kind + ";" + wxString::Format("%d;%d", channel, note);
}
