#include "remote/MidiInterface.h"

#include <rtmidi/RtMidi.h>
#include <wx/app.h>
#include <wx/intl.h>

#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "remote/vltMidiEvent.h"

namespace {

// Runs on the MIDI library's input thread: touches nothing but the event
// queue of the application object.
void OnMidiInput(double, std::vector<unsigned char>* bytes, void*)
{
    if (bytes) MidiInterface::QueueInput(*bytes);
}

void OnMidiError(RtMidiError::Type, const std::string& text, void*)
{
    Log("MIDI: " + wxString::FromUTF8(text.c_str()), 1);
}

template <class Port> int FindPort(Port& port, const wxString& name)
{
    const unsigned int count = port.getPortCount();
    for (unsigned int i = 0; i < count; ++i)
        if (wxString::FromUTF8(port.getPortName(i).c_str()) == name) return int(i);
    return -1;
}

void WarnMissingPort(const wxString& text)
{
    vltMessageBox(text + "\n" + _("Please select another in the preferences!"), _("MIDI error"),
                  wxOK | wxICON_WARNING | wxCENTRE);
}

} // namespace

void MidiInterface::QueueInput(const std::vector<unsigned char>& bytes)
{
    if (!wxTheApp) return;
    MidiMessage message;
    message.FromBytes(bytes);
    if (!message.valid) return;
    auto* event = new vltMidiEvent(vltEVT_MIDI_MESSAGE, wxID_ANY);
    event->SetMessage(message);
    wxQueueEvent(wxTheApp, event);
}

// A port that is not open keeps its configured name, so the configuration
// written at exit still names it when its device comes back.
MidiInterface::MidiInterface(bool enabled, const wxString& inputName, const wxString& outputName)
    : inputPortName(inputName), outputPortName(outputName), wanted(enabled)
{
    if (!enabled) return;
    try {
        midiIn = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Veltamo");
        midiIn->setErrorCallback(OnMidiError);
        midiOut = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Veltamo");
        midiOut->setErrorCallback(OnMidiError);
    } catch (const RtMidiError& error) {
        // No sequencer on this machine: MIDI stays off for this run; the
        // stored setting and port names are kept.
        const wxString text = wxString::FromUTF8(error.what());
        Log("MIDI: " + text, 1);
        vltMessageBox(_("MIDI could not be started:") + "\n" + text, _("MIDI error"),
                      wxOK | wxICON_WARNING | wxCENTRE);
        midiIn.reset();
        midiOut.reset();
        return;
    }

    try {
        const int in = FindPort(*midiIn, inputName);
        if (in >= 0) {
            midiIn->openPort(unsigned(in), "Veltamo In");
            midiIn->setCallback(OnMidiInput);
            midiIn->ignoreTypes(true, true, true);
        } else {
            WarnMissingPort(_("Last used MIDI input port could not be found."));
        }
        const int out = FindPort(*midiOut, outputName);
        if (out >= 0) {
            midiOut->openPort(unsigned(out), "Veltamo Out");
            outputOpen = true;
        } else {
            WarnMissingPort(_("Last used MIDI output port could not be found."));
        }
    } catch (const RtMidiError& error) {
        Log("MIDI: " + wxString::FromUTF8(error.what()), 1);
    }
}

MidiInterface::~MidiInterface()
{
    if (midiIn) midiIn->closePort();
    if (midiOut) midiOut->closePort();
}

bool MidiInterface::SendMessage(const MidiMessage& message)
{
    if (!message.valid || (message.type != 1 && message.type != 2)) return false;
    if (message.channel < 1 || message.channel > 16) return false;
    if (message.note < 0 || message.note > 127) return false;
    if (message.velocity < 0 || message.velocity > 127) return false;
    if (!midiOut || !outputOpen) return false;
    const std::vector<unsigned char> bytes = {
        (unsigned char)((message.type == 1 ? 0x90 : 0x80) + message.channel - 1),
        (unsigned char)message.note, (unsigned char)message.velocity};
    try {
        midiOut->sendMessage(&bytes);
    } catch (const RtMidiError& error) {
        Log("MIDI: " + wxString::FromUTF8(error.what()), 1);
        return false;
    }
    return true;
}

int MidiInterface::GetStatus() const
{
    return midiIn ? 2 : 0;
}

wxString MidiInterface::GetInputPortName() const
{
    return inputPortName;
}

wxString MidiInterface::GetOutputPortName() const
{
    return outputPortName;
}
