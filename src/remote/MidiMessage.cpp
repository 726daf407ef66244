// MIDI messages: trigger texts, note names and raw bytes.
#include "remote/MidiMessage.h"

#include <wx/arrstr.h>

#include <cstdint>
#include <cstdlib>

namespace {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F",
                                    "F#", "G", "G#", "A", "A#", "B"};

// A field read like strtol in base 10 in the locale's encoding; no digits, or
// a field the locale cannot encode, gives 0.
int IntValue(const wxString& field)
{
    const wxCharBuffer narrow = field.mb_str();
    if (!narrow.data()) return 0;
    return int(uint32_t(std::strtol(narrow.data(), nullptr, 10)));
}

// The note of an octave and semitone, truncated to 32 bits like the fields;
// a huge octave must not overflow on the way.
int NoteOf(int octave, int semitone)
{
    return int(uint32_t(12 * int64_t(octave) + 24 + semitone));
}

} // namespace

void MidiMessage::FromString(const wxString& text)
{
    *this = MidiMessage();
    if (text.empty()) return;
    const wxArrayString fields = wxSplit(text, ';', '\\');
    if (fields.size() < 3) return;
    if (fields[0] == "note_on") type = 1;
    else if (fields[0] == "note_off") type = 2;
    else return;
    channel = IntValue(fields[1]);
    note = NoteNameToNumber(fields[2]);
    if (fields.size() >= 4) velocity = IntValue(fields[3]);
    valid = channel >= 1 && note >= 0;
}

void MidiMessage::FromBytes(const std::vector<unsigned char>& bytes)
{
    *this = MidiMessage();
    if (bytes.empty()) return;
    const int status = bytes[0];
    const int data1 = bytes.size() > 1 ? bytes[1] : -1;
    const int data2 = bytes.size() > 2 ? bytes[2] : -1;
    if (status >= 0x90 && status <= 0x9F) {
        type = data2 == 0 ? 2 : 1; // a note on with velocity 0 is a note off
        channel = status - 0x8F;
    } else if (status >= 0x80 && status <= 0x8F) {
        type = 2;
        channel = status - 0x7F;
    } else {
        return;
    }
    note = data1;
    velocity = data2;
    valid = true;
}

wxString MidiMessage::ToString() const
{
    if (!valid) return wxString();
    if (type == 1) return wxString::Format("note_on;%d;%d", channel, note);
    if (type == 2) return wxString::Format("note_off;%d;%d", channel, note);
    return wxString();
}

wxString MidiMessage::GetNoteName() const
{
    if (!valid || type != 1) return wxString();
    return NoteNumberToName(note);
}

int MidiMessage::NoteNameToNumber(const wxString& text)
{
    const int value = IntValue(text);
    if (wxString::Format("%d", value) == text) return value;
    static const int sharps[] = {1, 3, 6, 8, 10};
    for (int semitone : sharps)
        if (text.StartsWith(kNoteNames[semitone]))
            return NoteOf(IntValue(text.Mid(2)), semitone);
    static const int naturals[] = {0, 2, 4, 5, 7, 9, 11};
    for (int semitone : naturals)
        if (text.StartsWith(kNoteNames[semitone]))
            return NoteOf(IntValue(text.Mid(1)), semitone);
    return -1;
}

wxString MidiMessage::NoteNumberToName(int note)
{
    // A note from a short byte message is -1: it has no name.
    if (note < 0) return wxString();
    return wxString(kNoteNames[note % 12]) + wxString::Format("%d", note / 12 - 2);
}
