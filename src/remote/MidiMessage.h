// One MIDI message as the program knows it: note on or note off, read from a
// trigger text or from the bytes of the MIDI input, written as a trigger text.
#pragma once

#include <wx/string.h>

#include <vector>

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

    // Resets the record and reads "note_on;1;60" or "note_off;1;C3;100".
    // The note may be a number or a name with octave; the velocity is
    // optional. Only the type, a channel >= 1 and a note >= 0 make it valid.
    void FromString(const wxString& text);
    // Resets the record and reads raw bytes as the MIDI input delivers them;
    // safe on the MIDI library's thread.
    void FromBytes(const std::vector<unsigned char>& bytes);

    // The trigger text: "note_on;" or "note_off;", channel, ";", note.
    // Empty for a message that is not valid. Equal texts mean the same
    // trigger.
    wxString ToString() const;
    // "C3" for a valid note on; empty otherwise.
    wxString GetNoteName() const;

    // A note field: a plain decimal number, or a name such as C#3 or D-1.
    // -1 when it is neither.
    static int NoteNameToNumber(const wxString& text);
    // 60 gives "C3"; for notes >= 0.
    static wxString NoteNumberToName(int note);
};
