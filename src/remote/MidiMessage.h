// One MIDI message as the program knows it: note on or note off.
#pragma once

#include <wx/string.h>

class MidiMessage
{
public:
    // 0 no message, 1 note on, 2 note off
    int type = 0;
    // counted from 1; -1 unset
    int channel = -1;
    // -1 unset
    int note = -1;
    int velocity = 127;
    bool valid = false;

    // The trigger text: "note_on;" or "note_off;", channel, ";", note.
    // Empty for a message that is not valid. Equal texts mean the same
    // trigger.
    wxString ToString() const;
};
