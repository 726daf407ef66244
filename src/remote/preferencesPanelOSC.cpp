// The OSC page: a port that is not a plain number in 1..65535 changes nothing;
// the host lists grow by one empty row whenever the last one is filled.
#include "remote/preferencesPanelOSC.h"

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/dataview.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cerrno>
#include <cstdlib>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "remote/OSCSenderThread.h"

namespace {

// Column numbers in the order MakeList appends them; kPort exists only in a list made with its
// port column.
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
    // One value per column: two for the allowed hosts, three for the targets.
    if (list->GetColumnCount() > kPort) row.push_back(wxVariant(port));
    list->AppendItem(row);
}

bool RowIsEmpty(wxDataViewListCtrl* list, unsigned row)
{
    // A row is empty only when every text cell is empty and its active box is unticked; a ticked
    // row with no host still counts as filled.
    for (unsigned c = kHost; c < list->GetColumnCount(); ++c)
        if (!list->GetTextValue(row, c).empty()) return false;
    return !list->GetToggleValue(row, kActive);
}

} // namespace

preferencesPanelOSC::preferencesPanelOSC(wxWindow* parent) : preferencesPanel(parent)
{
    const VeltamoWXApp& app = wxGetApp();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Connection settings"));
    wxWindow* box = group->GetStaticBox();
    enableCheck = new wxCheckBox(box, wxID_ANY, _("Enable OSC functionality"), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, "check");
    enableCheck->SetValue(app.oscEnabled);
    group->Add(enableCheck, 0, wxEXPAND | wxALL, 5);
    group->Add(new wxStaticText(box, wxID_ANY, _("Incomming port") + ":", wxDefaultPosition,
                                wxDefaultSize, 0, "staticText"),
               0, wxALL, 5);
    portText = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "text");
    // ChangeValue: filling the page is no edit.
    portText->ChangeValue(wxString::Format("%u", app.oscPort));
    group->Add(portText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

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
    // Each list ends with an empty row to type into and holds at least kMinRows rows.
    KeepOneEmptyRow(allowedHostsList);
    KeepOneEmptyRow(targetsList);

    sizer->Add(group, 1, wxEXPAND | wxALL, 5);
    AddApplyButton(_("Apply changes"));
    sizer->SetSizeHints(this);
    Layout();

    // The base panel does not catch checkbox events, so the page binds its box; the port text's
    // binding joins the base one and sets the same flag.
    enableCheck->Bind(wxEVT_CHECKBOX, &preferencesPanelOSC::OnChange, this);
    portText->Bind(wxEVT_TEXT, &preferencesPanelOSC::OnChange, this);
    // List cell edits are dataview events, which the base panel does not catch.
    allowedHostsList->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, &preferencesPanelOSC::OnListEdited, this);
    targetsList->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, &preferencesPanelOSC::OnListEdited, this);
}

void preferencesPanelOSC::KeepOneEmptyRow(wxDataViewListCtrl* list)
{
    const unsigned rows = unsigned(list->GetItemCount());
    const bool lastEmpty = rows > 0 && RowIsEmpty(list, rows - 1);
    // The loop always adds one row (n == rows) and goes on until kMinRows; with 4 rows, the last
    // filled and kMinRows at most 4, one row is added, and an empty list gets kMinRows rows, or
    // one.
    if (!lastEmpty || rows < kMinRows)
        for (unsigned n = rows; n < kMinRows || n == rows; ++n) AppendRow(list, false, "", "");
}

// An edited row is an edit of the page: it enables "Apply changes".
void preferencesPanelOSC::OnListEdited(wxDataViewEvent& event)
{
    KeepOneEmptyRow(static_cast<wxDataViewListCtrl*>(event.GetEventObject()));
    // A blank command event carries the change to OnChange, which marks the page and enables its
    // button; its Skip goes nowhere.
    wxCommandEvent change;
    OnChange(change);
}

long preferencesPanelOSC::ParsePort(const wxString& text)
{
    const wxCharBuffer narrow = text.mb_str();
    // A null buffer means the text does not convert to the local encoding, and the port is
    // refused.
    if (!narrow.data()) return -1;
    // Cleared first, as strtol sets errno only when it fails.
    errno = 0;
    const long value = std::strtol(narrow.data(), nullptr, 10);
    // "80x" and "080" both read as 80 but render back as "80" and are refused below; "65536" fails
    // the range.
    if (errno == ERANGE || value < 1 || value > 65535) return -1;
    // Exactly its own rendering: no blanks, sign, leading zeros or tail.
    if (wxString::Format("%ld", value) != text) return -1;
    return value;
}

bool preferencesPanelOSC::Apply()
{
    VeltamoWXApp& app = wxGetApp();
    const long port = ParsePort(portText->GetValue());
    // An invalid port stops the whole apply: nothing is stored, the receiver keeps running and the
    // application's lists stay as they were.
    if (port < 0) {
        vltMessageBox(_("OSC server port invalid") + "!", "Message", wxOK | wxCENTRE);
        return false;
    }
    app.oscEnabled = enableCheck->GetValue();
    app.oscPort = unsigned(port);
    wxConfigBase* config = wxConfigBase::Get();
    config->SetPath("/");
    config->Write("osc_port", port);
    config->Write("osc_enable", app.oscEnabled);

    // The receiver copied its list when it started: the lists change while
    // none runs, and the new one starts with the complete new list.
    app.StopOSCServer();
    app.oscInputFilters.clear();
    for (unsigned r = 0; r < unsigned(allowedHostsList->GetItemCount()); ++r) {
        const wxString host = allowedHostsList->GetTextValue(r, kHost);
        // Only rows with a host are kept, ticked or not; the empty rows added for typing are
        // dropped here.
        if (!host.empty()) app.oscInputFilters.push_back({host, 0, allowedHostsList->GetToggleValue(r, kActive)});
    }
    app.oscTargets.clear();
    for (unsigned r = 0; r < unsigned(targetsList->GetItemCount()); ++r) {
        const wxString host = targetsList->GetTextValue(r, kHost);
        const wxString portCell = targetsList->GetTextValue(r, kPort);
        // A target needs both a host and a port text; a partly filled row is left out.
        if (host.empty() || portCell.empty()) continue;
        long value = 0;
        const wxCharBuffer narrow = portCell.mb_str();
        // The port cell is read with strtol alone: its leading digits count, so "9000x" gives
        // 9000, and a cell that does not convert gives 0.
        if (narrow.data()) value = std::strtol(narrow.data(), nullptr, 10);
        app.oscTargets.push_back({host, int(value), targetsList->GetToggleValue(r, kActive)});
    }
    // Hands the new target list to the running sender; with no sender nothing happens, and one
    // made later reads the list when it is created.
    OSCSenderThread::UpdateTargets();
    // The receiver was stopped above in every case, so it stays stopped when OSC is switched off.
    if (app.oscEnabled) app.StartOSCServer();
    return true;
}
