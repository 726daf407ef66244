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
    if (!bytes || bytes->size() < 3 || !wxTheApp) return;
    const unsigned char status = (*bytes)[0] & 0xF0;
    MidiMessage message;
    if (status == 0x90 && (*bytes)[2] > 0) message.type = 1;
    else if (status == 0x80 || status == 0x90) message.type = 2;
    else return;
    message.channel = ((*bytes)[0] & 0x0F) + 1;
    message.note = (*bytes)[1] & 0x7F;
    message.velocity = (*bytes)[2] & 0x7F;
    message.valid = true;
    auto* event = new vltMidiEvent(vltEVT_MIDI_MESSAGE, wxID_ANY);
    event->SetMessage(message);
    wxQueueEvent(wxTheApp, event);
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

// A port that is not open keeps its configured name, so the configuration
// written at exit still names it when its device comes back.
MidiInterface::MidiInterface(bool enabled, const wxString& inputName, const wxString& outputName)
    : inputPortName(inputName), outputPortName(outputName)
{
    if (!enabled) return;
    try {
        midiIn = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Veltamo");
        midiIn->setErrorCallback(OnMidiError);
        midiOut = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Veltamo");
        midiOut->setErrorCallback(OnMidiError);
    } catch (const RtMidiError& error) {
        Log("MIDI: " + wxString::FromUTF8(error.what()), 1);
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
