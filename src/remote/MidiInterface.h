// The program's one MIDI port object: an input and an output object of the
// MIDI back end, each with its virtual port and at most one hardware port.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>
#include <vector>

#include "remote/MidiBackend.h"
#include "remote/MidiMessage.h"

// Every operation runs on the GUI thread. Failures are shown through the
// modal seam and logged; none throws.
class MidiInterface
{
public:
    // With enabled true MIDI is switched on and the named hardware ports are
    // opened when ports of exactly these names exist. A null back end means
    // RtMidi on the ALSA sequencer.
    MidiInterface(bool enabled, const wxString& inputPortName, const wxString& outputPortName,
                  std::unique_ptr<MidiBackend> backend = nullptr);
    ~MidiInterface();

    MidiInterface(const MidiInterface&) = delete;
    MidiInterface& operator=(const MidiInterface&) = delete;

    // (Re)creates both objects with their virtual ports, dropping any open
    // hardware port: MIDI on. True when at least one object exists; when
    // none can be made, MIDI is off and no longer wanted.
    bool OpenVirtualPorts();
    // Deletes both objects: MIDI off. The port numbers and names are kept,
    // so switching on again can reopen the same ports. Always true.
    bool Close();
    // Closes the open hardware port of that direction and opens port index
    // (none for -1). False, with a message, while MIDI is off or when the
    // library refuses; the remembered port then stays as it was.
    bool OpenInput(int index);
    bool OpenOutput(int index);

    // 0 while MIDI is off (no input object), otherwise 2.
    int GetStatus() const;
    // Whether MIDI is to be on, as the configuration stores it: the setting
    // the object was made with, then what the last OpenVirtualPorts or Close
    // asked for; false once MIDI could not start, so that a machine without
    // a sequencer does not say so again at every start.
    bool IsWanted() const { return wanted; }

    wxArrayString GetInputPortNames();
    wxArrayString GetOutputPortNames();
    // The hardware port chosen last: the name of the port last opened, empty
    // after choosing none, and the configured name while that port could not
    // be found, so the configuration still names it when its device returns.
    wxString GetInputPortName() const;
    wxString GetOutputPortName() const;

    // Sends a note on or note off. False, with a message, without an output
    // object, for a message that is not valid, a channel outside 1..16, a
    // note or velocity outside 0..127, or when the library refuses.
    bool SendMessage(const MidiMessage& message);

    // What the back end's input thread does with the bytes it received: a
    // note becomes a vltMidiEvent queued to the application; anything else
    // is dropped. Any thread; allocates and queues, nothing more.
    static void QueueInput(const std::vector<unsigned char>& bytes);

    // Hardware port numbers last opened; -1 for none.
    int inputIndex = -1;
    int outputIndex = -1;

private:
    void CloseObjects();
    wxArrayString PortNames(MidiEndpoint* endpoint);
    bool OpenPort(MidiEndpoint* endpoint, int index, const char* portName, const wxString& what,
                  int& storedIndex, wxString& storedName);

    std::unique_ptr<MidiBackend> backend;
    std::unique_ptr<MidiEndpoint> input;
    std::unique_ptr<MidiEndpoint> output;
    wxString inputPortName;
    wxString outputPortName;
    bool wanted = false;
};
