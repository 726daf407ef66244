// The MIDI ports of the program.
#pragma once

#include <wx/string.h>

#include <memory>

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
    // The configured port names (also while a port could not be opened).
    wxString GetInputPortName() const;
    wxString GetOutputPortName() const;

private:
    std::unique_ptr<RtMidiIn> midiIn;
    std::unique_ptr<RtMidiOut> midiOut;
    wxString inputPortName;
    wxString outputPortName;
};
