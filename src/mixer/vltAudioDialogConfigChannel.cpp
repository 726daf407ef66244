// The channel configuration dialog: the hardware panel, a line and OK/Cancel.
#include "mixer/vltAudioDialogConfigChannel.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "mixer/panelHardwareConfig.h"

vltAudioDialogConfigChannel::vltAudioDialogConfigChannel(wxWindow* parent, int kind, vltAudioOutput* output,
                                                         vltAudioInput* input)
    : wxDialog(parent, wxID_ANY, _("Audio channel configuration"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The panel enumerates the devices of this kind itself when it is built.
    panel = new panelHardwareConfig(this, kind);
    sizer->Add(panel, 1, wxEXPAND | wxALL, 10);
    // The note is added only for an output that is recording at the moment the dialog opens.
    if (output && output->IsRecording()) {
        // said before OK: opening the output again interrupts its recording
        auto* note = new wxStaticText(this, wxID_ANY, RecordingNote());
        // Wrapping keeps the long note from widening the dialog to one line.
        note->Wrap(FromDIP(360));
        sizer->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    }
    sizer->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
    SetSizer(sizer);
    // When both channels are given the output's settings are shown; with neither the panel keeps
    // its defaults.
    if (output)
        panel->SetConfig(output->GetConfig());
    else if (input)
        panel->SetConfig(input->GetConfig());
    // Fitted after SetConfig because showing a record can show or hide the input and right-channel
    // rows.
    sizer->Fit(this);
}

wxString vltAudioDialogConfigChannel::RecordingNote()
{
    return _("This output is being recorded. New settings that open it again interrupt the recording; it goes on "
             "in a new file beside the first once the output is open.");
}

AudioChannelConfig vltAudioDialogConfigChannel::GetConfig() const
{
    // Reads the controls directly, so before OK it reflects whatever the operator has changed so
    // far.
    return panel->GetConfig();
}
