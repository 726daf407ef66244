// The output strip of the mixer: construction, the tick, and the handlers.
#include "mixer/audioMixerPanelOutput.h"

#include "audio/vltAudioOutput.h"

wxBEGIN_EVENT_TABLE(audioMixerPanelOutput, wxPanel)
wxEND_EVENT_TABLE()

audioMixerPanelOutput::audioMixerPanelOutput(wxWindow* parent, vltAudioOutput* output)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    SetLabel("Output-Panel");
    faderId = wxWindow::NewControlId();
    recordId = wxWindow::NewControlId();
    muteId = wxWindow::NewControlId();
    settingsId = wxWindow::NewControlId();
    deleteId = wxWindow::NewControlId();
    hardwareSettingsId = wxWindow::NewControlId();
    channel = output;
}

audioMixerPanelOutput::~audioMixerPanelOutput() = default;

void audioMixerPanelOutput::UpdateMeters() {}
void audioMixerPanelOutput::UpdateVolume() {}
void audioMixerPanelOutput::SetRecordState(bool) {}
void audioMixerPanelOutput::SetMuteState(bool) {}
void audioMixerPanelOutput::DestroyLater() {}
void audioMixerPanelOutput::OnVolumeScroll(wxScrollEvent&) {}
void audioMixerPanelOutput::OnButton(wxCommandEvent&) {}
