// The OSC page of the preferences editor.
#include "remote/preferencesPanelOSC.h"

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/dataview.h>
#include <wx/intl.h>
#include <wx/preferences.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cstdlib>

#include "app/VeltamoApp.h"
#include "remote/OSCSenderThread.h"

namespace {

enum { kActive = 0, kHost = 1, kPort = 2 };

wxDataViewListCtrl* MakeList(wxWindow* parent, bool withPort)
{
    auto* list = new wxDataViewListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(170, 150),
                                        wxDV_SINGLE | wxDV_ROW_LINES);
    list->AppendToggleColumn("aktiv", wxDATAVIEW_CELL_ACTIVATABLE, 45);
    list->AppendTextColumn("Host", wxDATAVIEW_CELL_EDITABLE);
    if (withPort) list->AppendTextColumn("Port", wxDATAVIEW_CELL_EDITABLE);
    return list;
}

void AppendRow(wxDataViewListCtrl* list, bool active, const wxString& host, const wxString& port)
{
    wxVector<wxVariant> row;
    row.push_back(wxVariant(active));
    row.push_back(wxVariant(host));
    if (list->GetColumnCount() > kPort) row.push_back(wxVariant(port));
    list->AppendItem(row);
}

bool RowIsEmpty(wxDataViewListCtrl* list, unsigned row)
{
    for (unsigned c = kHost; c < list->GetColumnCount(); ++c)
        if (!list->GetTextValue(row, c).empty()) return false;
    return !list->GetToggleValue(row, kActive);
}

} // namespace

preferencesPanelOSC::preferencesPanelOSC(wxWindow* parent) : wxPanel(parent)
{
    const VeltamoWXApp& app = wxGetApp();
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Connection settings"));
    // Children of the page itself, so the page finds them as its own.
    wxWindow* box = this;
    enableCtrl = new wxCheckBox(box, wxID_ANY, _("Enable OSC functionality"));
    enableCtrl->SetValue(app.oscEnabled);
    enableCtrl->Bind(wxEVT_CHECKBOX, &preferencesPanelOSC::OnChange, this);
    group->Add(enableCtrl, 0, wxEXPAND | wxALL, 5);
    group->Add(new wxStaticText(box, wxID_ANY, _("Incomming port") + ":"), 0, wxALL, 5);
    // Only ports 1..65535 can be entered: anything else leaves the port as
    // it was.
    const int port = app.oscPort >= 1 && app.oscPort <= 65535 ? int(app.oscPort) : 8000;
    portCtrl = new wxSpinCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 1, 65535, port);
    portCtrl->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) {
        wxCommandEvent event;
        OnChange(event);
    });
    group->Add(portCtrl, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(box, wxID_ANY, _("Allowed hosts for incoming data") + ":"), 0,
              wxTOP | wxLEFT | wxRIGHT, 5);
    allowedHostsList = MakeList(box, false);
    left->Add(allowedHostsList, 1, wxEXPAND | wxALL, 5);
    left->Add(new wxStaticText(box, wxID_ANY,
                               _("With no host listed, only this computer may send.")),
              0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    right->Add(new wxStaticText(box, wxID_ANY, _("Targets for outgoing osc data") + ":"), 0,
               wxTOP | wxLEFT | wxRIGHT, 5);
    targetsList = MakeList(box, true);
    right->Add(targetsList, 1, wxEXPAND | wxALL, 5);
    columns->Add(left, 1, wxEXPAND);
    columns->Add(new wxStaticLine(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL),
                 0, wxEXPAND | wxALL, 5);
    columns->Add(right, 1, wxEXPAND);
    group->Add(columns, 1, wxEXPAND);

    for (const OscInputFilter& f : app.oscInputFilters) AppendRow(allowedHostsList, f.active, f.host, "");
    for (const OscTarget& t : app.oscTargets)
        AppendRow(targetsList, t.active, t.host, wxString::Format("%d", t.port));
    KeepOneEmptyRow(allowedHostsList);
    KeepOneEmptyRow(targetsList);
    allowedHostsList->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, &preferencesPanelOSC::OnListEdited, this);
    targetsList->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, &preferencesPanelOSC::OnListEdited, this);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(group, 1, wxEXPAND | wxALL, 5);
    SetSizerAndFit(sizer);
}

void preferencesPanelOSC::KeepOneEmptyRow(wxDataViewListCtrl* list)
{
    const unsigned rows = unsigned(list->GetItemCount());
    const bool lastEmpty = rows > 0 && RowIsEmpty(list, rows - 1);
    if (!lastEmpty || rows < kMinRows)
        for (unsigned n = rows; n < kMinRows || n == rows; ++n) AppendRow(list, false, "", "");
}

void preferencesPanelOSC::OnListEdited(wxDataViewEvent& event)
{
    KeepOneEmptyRow(static_cast<wxDataViewListCtrl*>(event.GetEventObject()));
    wxCommandEvent change;
    OnChange(change);
}

void preferencesPanelOSC::OnChange(wxCommandEvent&)
{
    if (wxPreferencesEditor::ShouldApplyChangesImmediately()) TransferDataFromWindow();
}

bool preferencesPanelOSC::TransferDataFromWindow()
{
    VeltamoWXApp& app = wxGetApp();
    const int port = portCtrl->GetValue();
    app.oscEnabled = enableCtrl->GetValue();
    if (port >= 1 && port <= 65535) app.oscPort = unsigned(port);
    wxConfigBase::Get()->Write("/osc_port", long(app.oscPort));
    wxConfigBase::Get()->Write("/osc_enable", app.oscEnabled);

    // The receiver copied its list when it started: the lists change while
    // none runs, and the new one starts with the complete new list.
    app.StopOSCServer();
    app.oscInputFilters.clear();
    for (unsigned r = 0; r < unsigned(allowedHostsList->GetItemCount()); ++r) {
        const wxString host = allowedHostsList->GetTextValue(r, kHost);
        if (!host.empty()) app.oscInputFilters.push_back({host, 0, allowedHostsList->GetToggleValue(r, kActive)});
    }
    app.oscTargets.clear();
    for (unsigned r = 0; r < unsigned(targetsList->GetItemCount()); ++r) {
        const wxString host = targetsList->GetTextValue(r, kHost);
        const wxString portText = targetsList->GetTextValue(r, kPort);
        if (host.empty() || portText.empty()) continue;
        long value = 0;
        const wxCharBuffer narrow = portText.mb_str();
        if (narrow.data()) value = std::strtol(narrow.data(), nullptr, 10);
        app.oscTargets.push_back({host, int(value), targetsList->GetToggleValue(r, kActive)});
    }
    OSCSenderThread::UpdateTargets();
    if (app.oscEnabled) app.StartOSCServer();
    return true;
}
