#include "remote/preferencesPanelOSC.h"

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/intl.h>
#include <wx/preferences.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "app/VeltamoApp.h"

preferencesPanelOSC::preferencesPanelOSC(wxWindow* parent) : wxPanel(parent)
{
    const VeltamoWXApp& app = wxGetApp();
    enableCtrl = new wxCheckBox(this, wxID_ANY, _("Enable OSC"));
    enableCtrl->SetValue(app.oscEnabled);
    enableCtrl->Bind(wxEVT_CHECKBOX, &preferencesPanelOSC::OnChange, this);
    portCtrl = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 1, 65535, int(app.oscPort ? app.oscPort : 8000));
    portCtrl->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) {
        wxCommandEvent event;
        OnChange(event);
    });

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, _("Receive on UDP port")), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    row->Add(portCtrl, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(enableCtrl, 0, wxALL, 10);
    sizer->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
}

void preferencesPanelOSC::OnChange(wxCommandEvent&)
{
    if (wxPreferencesEditor::ShouldApplyChangesImmediately()) TransferDataFromWindow();
}

bool preferencesPanelOSC::TransferDataFromWindow()
{
    VeltamoWXApp& app = wxGetApp();
    app.oscPort = unsigned(portCtrl->GetValue());
    app.oscEnabled = enableCtrl->GetValue();
    wxConfigBase::Get()->Write("/osc_port", long(app.oscPort));
    wxConfigBase::Get()->Write("/osc_enable", app.oscEnabled);
    // The receiver works on copies taken when it starts: restart it so it
    // sees the new settings.
    app.StopOSCServer();
    if (app.oscEnabled) app.StartOSCServer();
    return true;
}
