// The broadcaster module: its controls, stored rows, source list and the
// registration with the metadata collector. The broadcast is in
// VeltamoModuleCasterStreaming.cpp, the settings dialog in
// VeltamoModuleCasterDialog.cpp.
#include "broadcast/VeltamoModuleCaster.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/vltAudioOutput.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "broadcast/core/CastLink.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleCaster, VeltamoModule);

const int VeltamoModuleCaster::streamErrorId = wxNewId();
const int VeltamoModuleCaster::reconnectRequestId = wxNewId();
const int VeltamoModuleCaster::streamStatusId = wxNewId();

namespace {

// A stored number as the rows convention reads it: leading blanks and a
// sign, then digits up to the first other character; none gives 0.
int ReadRowInteger(const wxString& value)
{
    const long v = std::strtol(value.utf8_str().data(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

} // namespace

VeltamoModuleCaster::VeltamoModuleCaster() = default;

VeltamoModuleCaster::VeltamoModuleCaster(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    sourceChoiceId = NewControlId();
    startStopButtonId = NewControlId();
    settingsButtonId = NewControlId();
    serverTypeChoiceId = NewControlId();
    type = "caster";
    title = _("Broadcaster");

    // Reports reach the module only through the link and only while it is
    // not cut: the destructor cuts it before anything of the module goes.
    link = vlt::CastLink::Create([this](const vlt::CastReport& report) {
        const int id = report.kind == vlt::CastReport::StartFailed       ? streamErrorId
                       : report.kind == vlt::CastReport::ReconnectRequest ? reconnectRequestId
                                                                           : streamStatusId;
        wxThreadEvent* event = new wxThreadEvent(wxEVT_THREAD, id);
        event->SetPayload(report);
        wxQueueEvent(this, event);
    });

    Bind(wxEVT_BUTTON, &VeltamoModuleCaster::OnButton, this);
    Bind(wxEVT_MENU, &VeltamoModuleCaster::OnButton, this);
    Bind(wxEVT_TIMER, &VeltamoModuleCaster::OnTimer, this);
    Bind(wxEVT_THREAD, &VeltamoModuleCaster::OnStreamError, this, streamErrorId);
    Bind(wxEVT_THREAD, &VeltamoModuleCaster::OnReconnectRequest, this, reconnectRequestId);
    Bind(wxEVT_THREAD, &VeltamoModuleCaster::OnStatusText, this, streamStatusId);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, _("Source") + ":"), 0, wxALL, 5);
    sourceChoice = new wxChoice(this, sourceChoiceId);
    sourceChoice->SetToolTip(_("Choose a mixer output as source for streaming here"));
    sizer->Add(sourceChoice, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    infoBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Information"));
    statusText = new wxStaticText(infoBox->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    // The watcher's texts break into three lines of their own: the area
    // holds the widest of them unwrapped at the pane's minimum size, so
    // "not connected" is never cut off below "Service is running".
    vlt::CastReport lost, connected;
    connected.active = connected.hasStats = true;
    wxSize need;
    for (const wxString& text : {StatusText(lost, wxEmptyString), StatusText(connected, wxEmptyString)}) {
        wxSize lines;
        for (const wxString& line : wxSplit(text, '\n', '\0')) {
            int width = 0, height = 0;
            statusText->GetTextExtent(line, &width, &height);
            lines.x = std::max(lines.x, width);
            lines.y += height;
        }
        need.IncTo(lines);
    }
    // SetInfoText wraps at the width less 5 pixels
    statusText->SetMinSize(need + wxSize(6, 0));
    infoBox->Add(statusText, 1, wxEXPAND | wxALL, 5);
    sizer->Add(infoBox, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    startStopButton = new wxButton(this, startStopButtonId, _("Start"));
    startStopButton->SetToolTip(_("Click here to start or stop streaming"));
    buttons->Add(startStopButton, 1, wxEXPAND | wxALL, 5);
    wxBitmapButton* settingsButton = new wxBitmapButton(
        this, settingsButtonId, wxArtProvider::GetBitmap("settings_16", wxART_OTHER));
    settingsButton->SetToolTip(_("Change the settings here"));
    buttons->Add(settingsButton, 0, wxEXPAND | wxALL, 5);
    sizer->Add(buttons, 0, wxEXPAND, 0);

    SetSizer(sizer);
    Fit();
    Layout();
    statusText->SetLabel(wxEmptyString);

    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Caption(title)
                   .CloseButton(true)
                   .Right()
                   .Position(2)
                   .Hide()
                   .MinSize(GetBestSize())
                   .FloatingSize(GetBestSize());

    timer.SetOwner(this);
    timer.Start(kTickMs);  // the first tick shows the idle text
}

VeltamoModuleCaster::~VeltamoModuleCaster()
{
    // Every collector still alive forgets this broadcaster, found through
    // the registry: a closing show clears app.metaCollector before it
    // destroys its modules, in whatever order their panes stand.
    for (VeltamoModule* module : wxGetApp().GetModulesByType("metacollector"))
        if (auto* collector = dynamic_cast<VeltamoModuleMetaCollector*>(module)) collector->RemoveCaster(this);
    timer.Stop();
    if (link) {
        StopStreaming();
        // Workers still running finish with the audio library on their own;
        // nothing of theirs reaches this module any more.
        link->Cut();
    }
}

void VeltamoModuleCaster::OnRemoteCommand(RemoteCommand) {}

bool VeltamoModuleCaster::LoadModuleData()
{
    int sourceIndex = 0;
    // without an open showdeck there is nothing stored: the defaults stand
    const std::vector<ModuleSettingRow> rows =
        wxGetApp().database.IsOpen() ? ReadSettingRows() : std::vector<ModuleSettingRow>();
    for (const ModuleSettingRow& row : rows) {
        if (row.name == "type") settings.type = row.value;
        else if (row.name == "server") settings.server = row.value;
        else if (row.name == "port") settings.port = row.value;
        else if (row.name == "mount") settings.mount = row.value;
        else if (row.name == "pass") settings.pass = row.value;
        else if (row.name == "rate") settings.rate = row.value;
        else if (row.name == "name") settings.name = row.value;
        else if (row.name == "url") settings.url = row.value;
        else if (row.name == "genre") settings.genre = row.value;
        else if (row.name == "desc") settings.desc = row.value;
        else if (row.name == "public") settings.isPublic = ReadRowInteger(row.value) != 0;
        else if (row.name == "mixerchannel") sourceIndex = ReadRowInteger(row.value);
    }
    UpdateSourceList(sourceIndex);
    if (sourceChoice) sourceChoice->Bind(wxEVT_CHOICE, &VeltamoModuleCaster::OnServerTypeChoice, this);
    VeltamoWXApp& app = wxGetApp();
    if (app.metaCollector) app.metaCollector->AddCaster(this);
    UpdateInfoLabel();
    return true;
}

bool VeltamoModuleCaster::SaveModuleData(bool removeOnly)
{
    // The password is stored as typed: the show must reconnect unattended
    // after a restart, so it cannot be kept as a one-way hash. It is never
    // logged.
    const int selected = sourceChoice ? sourceChoice->GetSelection() : wxNOT_FOUND;
    WriteSettingRows({{"type", settings.type},
                      {"server", settings.server},
                      {"port", settings.port},
                      {"mount", settings.mount},
                      {"pass", settings.pass},
                      {"rate", settings.rate},
                      {"name", settings.name},
                      {"url", settings.url},
                      {"genre", settings.genre},
                      {"desc", settings.desc},
                      {"public", settings.isPublic ? "1" : "0"},
                      {"mixerchannel", wxString::Format("%d", selected == wxNOT_FOUND ? -1 : selected)}},
                     removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}

void VeltamoModuleCaster::UpdateSourceList(int index)
{
    if (!sourceChoice) return;
    EndIfSourceGone();
    const std::vector<vltAudioOutput*>& outputs = wxGetApp().outputs;
    const int count = static_cast<int>(outputs.size());
    if (index < 0 || index >= count) index = 0;
    sourceChoice->Clear();
    for (int i = 0; i < count; ++i) {
        sourceChoice->Append(outputs[i]->GetName());
        // the current source wins over the given index
        if (sourceOutput && outputs[i] == sourceOutput) index = i;
    }
    if (count == 0) {
        sourceOutput = nullptr;
        return;
    }
    sourceChoice->SetSelection(index);
    sourceOutput = outputs[index];
    sourceName = sourceOutput->GetName();
}

vltAudioOutput* VeltamoModuleCaster::ValidSourceOutput() const
{
    // The pointer is only an identity: an output the application no longer
    // lists may be freed already.
    const std::vector<vltAudioOutput*>& outputs = wxGetApp().outputs;
    if (!sourceOutput || std::find(outputs.begin(), outputs.end(), sourceOutput) == outputs.end()) return nullptr;
    return sourceOutput;
}

void VeltamoModuleCaster::UpdateInfoLabel()
{
    if (infoBox) infoBox->GetStaticBox()->SetLabelText(settings.type + ": " + settings.server);
}

void VeltamoModuleCaster::SetInfoText(const wxString& text)
{
    if (!statusText) return;
    const int width = statusText->GetSize().GetWidth() - 5;
    if (text == infoShown && width == infoWidth) return;
    infoShown = text;
    infoWidth = width;
    statusText->SetLabel(text);
    statusText->Wrap(width);
    statusText->Refresh();
}

void VeltamoModuleCaster::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == startStopButtonId && startStopButtonId != wxID_ANY) {
        if (GetEncoder()) StopStreaming();
        else StartStreaming();
    } else if (event.GetId() == settingsButtonId && settingsButtonId != wxID_ANY) {
        ShowSettingsDialog();
        UpdateInfoLabel();
    }
}

void VeltamoModuleCaster::OnServerTypeChoice(wxCommandEvent& event)
{
    if (event.GetId() == serverTypeChoiceId) {
        AdaptDialog(event.GetSelection());
    } else if (event.GetId() == sourceChoiceId) {
        const std::vector<vltAudioOutput*>& outputs = wxGetApp().outputs;
        const int selected = event.GetSelection();
        sourceOutput = selected >= 0 && selected < static_cast<int>(outputs.size()) ? outputs[selected] : nullptr;
        sourceName = sourceOutput ? sourceOutput->GetName() : wxString();
    }
}

uint32_t VeltamoModuleCaster::GetEncoder() const
{
    return link ? link->Encoder() : 0;
}

bool VeltamoModuleCaster::IsReconnecting() const
{
    return link && link->Reconnecting();
}

bool VeltamoModuleCaster::IsBroadcasting() const
{
    return GetEncoder() || starting || IsReconnecting();
}

bool VeltamoModuleCaster::EndIfSourceGone()
{
    // Another output in its place would put a monitor or pre-listen on air.
    if (!sourceOutput || ValidSourceOutput() || !IsBroadcasting()) return false;
    if (link) link->DropReconnect();
    StopStreaming();
    sourceOutput = nullptr;
    endedText = wxString::Format(_("The broadcast stopped: its source output \"%s\" was deleted."), sourceName);
    SetInfoText(endedText);
    // Nothing to answer: the status and the information bar say it.
    OperatorMessages::Report(endedText, 2, "caster: " + endedText);
    return true;
}
