// The MIDI ports of the program.
#pragma once

#include <wx/string.h>

#include <memory>
#include <vector>

#include "remote/MidiMessage.h"

class RtMidiIn;
class RtMidiOut;

class MidiInterface
{
public:
    // With enabled false no port is opened. Never fails the caller.
    MidiInterface(bool enabled, const wxString& inputPortName, const wxString& outputPortName);
    ~MidiInterface();

    MidiInterface(const MidiInterface&) = delete;
    MidiInterface& operator=(const MidiInterface&) = delete;

    // 0 while MIDI is switched off (no input port object), otherwise 2.
    int GetStatus() const;
    // The setting the interface was made with, kept when the machine has no
    // MIDI sequencer, so the user's choice survives a run without one.
    bool IsWanted() const { return wanted; }
    // Sends a note on or note off on the output port. False for a message
    // that is not valid, a channel outside 1..16, a note or velocity outside
    // 0..127, or no open output port.
    bool SendMessage(const MidiMessage& message);

    // What the MIDI library's input thread does with the bytes it received:
    // a note becomes a vltMidiEvent queued to the application; anything else
    // is dropped. Any thread; allocates and queues, nothing more.
    static void QueueInput(const std::vector<unsigned char>& bytes);
    // The configured port names (also while a port could not be opened).
    wxString GetInputPortName() const;
    wxString GetOutputPortName() const;

private:
    std::unique_ptr<RtMidiIn> midiIn;
    std::unique_ptr<RtMidiOut> midiOut;
    wxString inputPortName;
    wxString outputPortName;
    bool wanted = false;
    bool outputOpen = false;
};
