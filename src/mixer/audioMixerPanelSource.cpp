// The source strip of the mixer: construction, routing, pan, the tick and
// the handlers.
#include "mixer/audioMixerPanelSource.h"

#include "audio/outputVirtual.h"

wxBEGIN_EVENT_TABLE(audioMixerPanelSource, wxPanel)
wxEND_EVENT_TABLE()

audioMixerPanelSource::audioMixerPanelSource(wxWindow* parent, outputVirtual* output)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    SetLabel("Input-Panel");
    faderId = wxWindow::NewControlId();
    panId = wxWindow::NewControlId();
    routingId = wxWindow::NewControlId();
    talkoverId = wxWindow::NewControlId();
    settingsId = wxWindow::NewControlId();
    deleteId = wxWindow::NewControlId();
    hardwareSettingsId = wxWindow::NewControlId();
    muteId = wxWindow::NewControlId();
    timerId = wxWindow::NewControlId();
    channel = output;
}

audioMixerPanelSource::~audioMixerPanelSource() = default;

void audioMixerPanelSource::UpdateMeters() {}
void audioMixerPanelSource::UpdateVolume() {}
void audioMixerPanelSource::FillRoutingList() {}
void audioMixerPanelSource::SetMuteState(bool) {}
void audioMixerPanelSource::DestroyLater() {}
int audioMixerPanelSource::PanPosition(float) { return 50; }
wxString audioMixerPanelSource::PanText(float) { return wxString(); }
void audioMixerPanelSource::OnTimer(wxTimerEvent&) {}
void audioMixerPanelSource::OnPanScroll(wxScrollEvent&) {}
void audioMixerPanelSource::OnRoutingChanged(wxCommandEvent&) {}
void audioMixerPanelSource::OnTalkoverCheck(wxCommandEvent&) {}
void audioMixerPanelSource::OnButton(wxCommandEvent&) {}
