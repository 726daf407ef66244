#include "mixer/audioMixer.h"

#include <wx/intl.h>

#include "app/VeltamoApp.h"

wxIMPLEMENT_DYNAMIC_CLASS(audioMixer, VeltamoModule);

audioMixer::audioMixer(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "mixer";
    title = _("Audio mixer");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Float().Hide();
    wxGetApp().mixer = this;
}

audioMixer::~audioMixer()
{
    if (wxTheApp && wxGetApp().mixer == this) wxGetApp().mixer = nullptr;
}

void audioMixer::UpdateVolume(mixerChannel*) {}

void audioMixer::SetMuteState(mixerChannel*, bool) {}

void audioMixer::SetRecordState(mixerChannel*, bool) {}

void audioMixer::AddSourcePanel(outputVirtual*) {}

void audioMixer::RemoveSourcePanel(outputVirtual*) {}

void audioMixer::StopMeterTimer() {}

void audioMixer::StartMeterTimer() {}
