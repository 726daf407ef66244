#include "remote/preferencesPanelMidi.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/VeltamoApp.h"
#include "remote/MidiInterface.h"

preferencesPanelMidi::preferencesPanelMidi(wxWindow* parent) : wxPanel(parent)
{
    const VeltamoWXApp& app = wxGetApp();
    wxString text;
    if (app.midi && app.midi->GetStatus() > 0)
        text = _("MIDI input port") + ": " + app.midi->GetInputPortName() + "\n" +
               _("MIDI output port") + ": " + app.midi->GetOutputPortName();
    else
        text = _("MIDI is switched off.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALL, 10);
    SetSizerAndFit(sizer);
}

bool preferencesPanelMidi::TransferDataFromWindow()
{
    return true;
}
