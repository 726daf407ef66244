// The MIDI port object: switching MIDI on and off, choosing hardware ports,
// sending notes, and handing received notes to the GUI thread.
#include "remote/MidiInterface.h"

#include <wx/app.h>
#include <wx/intl.h>

#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "remote/vltMidiEvent.h"

namespace {

const char* const kInputClient = "Veltamo virtual MIDI in";
const char* const kInputVirtualPort = "Veltamo virtual MIDI input";
const char* const kOutputClient = "Veltamo virtual MIDI out";
const char* const kOutputVirtualPort = "Veltamo virtual MIDI out";
// Names given to the local ports that OpenPort opens towards a chosen hardware port, as opposed to
// the client and virtual port names above.
const char* const kInputPort = "Veltamo MIDI in";
const char* const kOutputPort = "Veltamo MIDI out";
// Passed to CreateInput as the input object's queue limit.
constexpr unsigned kInputQueueLimit = 100;

// what() is taken as UTF-8.
wxString Text(const std::exception& error)
{
    return wxString::FromUTF8(error.what());
}

// The plain box of port errors; every failure is logged as well, for the
// file only: the box is the one the operator gets.
void Report(const wxString& text)
{
    LogToFileOnly("MIDI: " + text, 1);
    vltMessageBox(text, "Message", wxOK | wxCENTRE);
}

void ReportOutput(const wxString& text)
{
    LogToFileOnly("MIDI: " + text, 1);
    // Output failures get their own title and an error icon, unlike Report's plain box.
    vltMessageBox(text, _("MIDI output error"), wxOK | wxICON_ERROR);
}

void WarnMissingPort(const wxString& text)
{
    LogToFileOnly("MIDI: " + text, 1);
    vltMessageBox(text + "\n" + _("Please select another in the preferences!"), _("MIDI error"),
                  wxOK | wxICON_WARNING | wxCENTRE);
}

// Index of the first port whose name equals name exactly, or -1 when none does or the back end
// fails while listing; such a failure is logged, while the caller warns of the missing port.
int FindPort(MidiEndpoint& endpoint, const wxString& name)
{
    try {
        const unsigned count = endpoint.GetPortCount();
        for (unsigned i = 0; i < count; ++i)
            if (wxString::FromUTF8(endpoint.GetPortName(i).c_str()) == name) return int(i);
    } catch (const MidiBackendError& error) {
        Log("MIDI: " + Text(error), 1);
    }
    return -1;
}

} // namespace

// Runs on the back end's input thread. Bytes that are no note on or off are dropped; for example
// {0x90, 60, 0} becomes a note off on channel 1 for note 60. wxQueueEvent takes ownership of the
// event and hands it to the GUI thread; without an application object there is nothing to deliver
// to.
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

MidiInterface::MidiInterface(bool enabled, const wxString& inputName, const wxString& outputName,
                             std::unique_ptr<MidiBackend> midiBackend)
    : backend(midiBackend ? std::move(midiBackend) : MidiBackend::CreateRtMidi()),
      inputPortName(inputName), outputPortName(outputName), wanted(enabled)
{
    // Disabled, no object is made; wanted stays false and the configured names are kept.
    if (!enabled) return;
    OpenVirtualPorts();
    // A port not found leaves the configured name and index -1; the object check covers an
    // OpenVirtualPorts that could not create it.
    if (!inputName.empty() && input) {
        const int index = FindPort(*input, inputName);
        if (index >= 0)
            OpenInput(index);
        else
            WarnMissingPort(_("Last used MIDI input port could not be found."));
    }
    if (!outputName.empty() && output) {
        const int index = FindPort(*output, outputName);
        if (index >= 0)
            OpenOutput(index);
        else
            WarnMissingPort(_("Last used MIDI output port could not be found."));
    }
}

MidiInterface::~MidiInterface()
{
    CloseObjects();
}

bool MidiInterface::OpenVirtualPorts()
{
    wanted = true;
    // Dropping the old objects also drops any open hardware port; inputIndex and outputIndex are
    // not reset.
    CloseObjects();
    // A machine without a sequencer fails both objects with the same text:
    // one box says it once.
    wxArrayString failures;
    // Creation failures are gathered for one box; port and callback failures are reported at once
    // but keep the object.
    try {
        input = backend->CreateInput(kInputClient, kInputQueueLimit);
    } catch (const MidiBackendError& error) {
        failures.Add(Text(error));
    }
    if (input) {
        try {
            input->OpenVirtualPort(kInputVirtualPort);
        } catch (const MidiBackendError& error) {
            Report("Error on creating virtual MIDI input port: " + Text(error));
        }
        try {
            // Set even when the virtual port failed; QueueInput is static, so the callback needs
            // no object pointer.
            input->SetCallback(&MidiInterface::QueueInput);
        } catch (const MidiBackendError& error) {
            Report(Text(error));
        }
    }
    try {
        output = backend->CreateOutput(kOutputClient);
    } catch (const MidiBackendError& error) {
        // A text already gathered from the input is not added a second time.
        if (failures.Index(Text(error)) == wxNOT_FOUND) failures.Add(Text(error));
    }
    if (output) {
        try {
            output->OpenVirtualPort(kOutputVirtualPort);
        } catch (const MidiBackendError& error) {
            Report("Error on creating virtual MIDI output port: " + Text(error));
        }
    }
    if (!failures.empty()) {
        wxString text = _("MIDI could not be started:");
        for (const wxString& line : failures) text += "\n" + line;
        LogToFileOnly("MIDI: " + text, 1);
        vltMessageBox(text, _("MIDI error"), wxOK | wxICON_WARNING | wxCENTRE);
    }
    // MIDI that cannot start here is off, and stored off: kept on, every
    // later start would put up the same box.
    if (!input && !output) wanted = false;
    return input || output;
}

// Closing the input's port stops the library's input thread, also when
// only the virtual port is open, so the callback is never removed, nor the
// object deleted, while the thread may call it.
void MidiInterface::CloseObjects()
{
    if (input) {
        try {
            input->ClosePort();
            input->CancelCallback();
        } catch (const MidiBackendError& error) {
            Log("MIDI: " + Text(error), 1);
        }
        input.reset();
    }
    if (output) {
        try {
            // An output is closed only when a port is open on it.
            if (output->IsPortOpen()) output->ClosePort();
        } catch (const MidiBackendError& error) {
            Log("MIDI: " + Text(error), 1);
        }
        output.reset();
    }
}

bool MidiInterface::Close()
{
    wanted = false;
    // Indices and names are left as they are.
    CloseObjects();
    return true;
}

bool MidiInterface::OpenPort(MidiEndpoint* endpoint, int index, const char* portName,
                             const wxString& what, int& storedIndex, wxString& storedName)
{
    // Without the object MIDI is off and nothing is stored.
    if (!endpoint) {
        Report(what + _("MIDI not initialized"));
        return false;
    }
    try {
        // Any open port of this direction is closed before the new one is opened, also for index
        // -1.
        if (endpoint->IsPortOpen()) endpoint->ClosePort();
        wxString name;
        // For -1 no port is opened and an empty name is stored; otherwise the name is read before
        // opening, as the port list gives it now.
        if (index >= 0) {
            name = wxString::FromUTF8(endpoint->GetPortName(unsigned(index)).c_str());
            endpoint->OpenPort(unsigned(index), portName);
        }
        // Stored only after success: when the back end throws, the remembered index and name stay
        // unchanged.
        storedIndex = index;
        storedName = name;
    } catch (const MidiBackendError& error) {
        Report(what + Text(error));
        return false;
    }
    return true;
}

bool MidiInterface::OpenInput(int index)
{
    return OpenPort(input.get(), index, kInputPort, _("Error on opening midi input port:"),
                    inputIndex, inputPortName);
}

bool MidiInterface::OpenOutput(int index)
{
    return OpenPort(output.get(), index, kOutputPort, _("Error on opening midi output port:"),
                    outputIndex, outputPortName);
}

int MidiInterface::GetStatus() const
{
    // Depends on the input object only; with just an output object the status is still 0.
    return input ? 2 : 0;
}

wxArrayString MidiInterface::PortNames(MidiEndpoint* endpoint)
{
    wxArrayString names;
    if (!endpoint) return names;
    wxString errors;
    unsigned count = 0;
    // Each failure is collected and the listing goes on; a failing count leaves the list empty,
    // and all errors come out in one box.
    try {
        count = endpoint->GetPortCount();
    } catch (const MidiBackendError& error) {
        errors += Text(error) + "\n";
    }
    for (unsigned i = 0; i < count; ++i) {
        try {
            names.Add(wxString::FromUTF8(endpoint->GetPortName(i).c_str()));
        } catch (const MidiBackendError& error) {
            errors += Text(error) + "\n";
        }
    }
    if (!errors.empty()) Report(errors);
    return names;
}

wxArrayString MidiInterface::GetInputPortNames()
{
    return PortNames(input.get());
}

wxArrayString MidiInterface::GetOutputPortNames()
{
    return PortNames(output.get());
}

wxString MidiInterface::GetInputPortName() const
{
    return inputPortName;
}

wxString MidiInterface::GetOutputPortName() const
{
    return outputPortName;
}

bool MidiInterface::SendMessage(const MidiMessage& message)
{
    // The checks run in this order, so a missing output object is reported before anything wrong
    // with the message.
    if (!output) {
        ReportOutput(_("No MIDI ouput available."));
        return false;
    }
    if (message.type != 1 && message.type != 2) {
        ReportOutput(_("Only note on / note offmessages allowed."));
        return false;
    }
    // A note read from a text is not valid for a channel below 1 or a note
    // below 0: the range is what is wrong with it.
    if (!message.valid || message.channel < 1 || message.channel > 16 || message.note < 0 || message.note > 127 ||
        message.velocity < 0 || message.velocity > 127) {
        ReportOutput(_("MIDI channel, note or velocity out of range."));
        return false;
    }
    // Status byte 0x90 for note on or 0x80 for note off, plus channel minus 1: note on, channel
    // 10, note 60, velocity 100 gives {0x99, 60, 100}.
    const std::vector<unsigned char> bytes = {
        (unsigned char)((message.type == 1 ? 0x90 : 0x80) + message.channel - 1),
        (unsigned char)message.note, (unsigned char)message.velocity};
    try {
        output->SendMessage(bytes);
    } catch (const MidiBackendError& error) {
        ReportOutput(Text(error));
        return false;
    }
    return true;
}
