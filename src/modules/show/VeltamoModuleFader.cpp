// The fader module: layout, channel list, slider and the settings row.
#include "modules/show/VeltamoModuleFader.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>

#include "app/VeltamoApp.h"
#include "audio/mixerChannel.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "controls/vltFader.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleFader, VeltamoModule);

VeltamoModuleFader::VeltamoModuleFader() = default;

VeltamoModuleFader::VeltamoModuleFader(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "fader";
    title = _("Fader");

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    channelChoice = new wxChoice(this, wxID_ANY);
    sizer->Add(channelChoice, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    slider = new vltFader(this, wxID_ANY, 50, 0, 100);
    sizer->Add(slider, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    channelChoice->Bind(wxEVT_CHOICE, &VeltamoModuleFader::OnChannelChoice, this);
    slider->Bind(wxEVT_SLIDER, &VeltamoModuleFader::OnSlider, this);
    Layout();

    const wxSize best = GetBestSize();
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Right()
                   .Layer(100)
                   .Position(0)
                   .Caption(title)
                   .CloseButton(true)
                   .BestSize(best.x, 1500)
                   .MinSize(best);
}

VeltamoModuleFader::~VeltamoModuleFader() = default;

void VeltamoModuleFader::OnRemoteCommand(RemoteCommand) {}

mixerChannel* VeltamoModuleFader::GetLiveChannel() const
{
    if (!channel) return nullptr;
    const VeltamoWXApp& app = wxGetApp();
    for (const outputVirtual* output : app.virtualOutputs)
        if (output == channel) return channel;
    for (const vltAudioOutput* output : app.outputs)
        if (output == channel) return channel;
    return nullptr;
}

wxString VeltamoModuleFader::ChannelIdentity(const mixerChannel* channel)
{
    if (!channel) return wxString();
    const VeltamoWXApp& app = wxGetApp();
    for (const outputVirtual* output : app.virtualOutputs)
        if (output == channel)
            return output->channelId.empty() ? "channel:" + output->GetName() : "virtual:" + output->channelId;
    for (const vltAudioOutput* output : app.outputs)
        if (output == channel) return "output:" + output->GetName();
    return wxString();
}

void VeltamoModuleFader::BindSelection()
{
    const int selected = channelChoice->GetSelection();
    channel = selected == wxNOT_FOUND ? nullptr : static_cast<mixerChannel*>(channelChoice->GetClientData(selected));
    boundId = ChannelIdentity(channel);
    boundName = GetLiveChannel() ? channel->GetName() : wxString();
}

void VeltamoModuleFader::UpdateChannelList()
{
    if (!channelChoice) return;
    const VeltamoWXApp& app = wxGetApp();
    channelChoice->Clear();
    for (outputVirtual* output : app.virtualOutputs)
        channelChoice->Append(output->GetName(), static_cast<mixerChannel*>(output));
    for (vltAudioOutput* output : app.outputs)
        channelChoice->Append(output->GetName(), static_cast<mixerChannel*>(output));

    int selected = channelChoice->IsEmpty() ? wxNOT_FOUND : 0;
    bool gone = channel != nullptr;
    // Its address alone does not name it: a new channel may have taken the
    // address of one that went.
    for (unsigned int i = 0; channel && i < channelChoice->GetCount(); ++i)
        if (channelChoice->GetClientData(i) == channel && ChannelIdentity(channel) == boundId) {
            selected = int(i);
            gone = false;
            break;
        }
    if (gone && !boundId.empty()) {
        wantedId = boundId;
        wantedName = boundName;
    }
    bool found = false;
    if (!wantedId.empty()) {
        // Waiting for the stored channel: it binds once it is listed, and
        // until then nothing is bound.
        selected = wxNOT_FOUND;
        for (unsigned int i = 0; i < channelChoice->GetCount(); ++i)
            if (ChannelIdentity(static_cast<mixerChannel*>(channelChoice->GetClientData(i))) == wantedId) {
                selected = int(i);
                break;
            }
        if (selected == wxNOT_FOUND) {
            selected = channelChoice->Append(wxString::Format(_("%s (not available)"), wantedName), static_cast<void*>(nullptr));
        } else {
            wantedId.clear();
            wantedName.clear();
            found = true;
        }
    }
    if (selected != wxNOT_FOUND) channelChoice->SetSelection(selected);
    BindSelection();
    // A stored channel that has just appeared shows its volume.
    if (found) UpdateFader();
}

void VeltamoModuleFader::UpdateFader()
{
    const mixerChannel* live = GetLiveChannel();
    if (!live || !slider) return;
    // SetValue raises no slider event, so nothing is written back.
    if (slider->GetValue() != live->GetVolume()) slider->SetValue(live->GetVolume());
}

void VeltamoModuleFader::OnChannelChoice(wxCommandEvent&)
{
    // The operator's choice replaces a stored channel still awaited, unless
    // it is that channel's own line.
    if (channelChoice->GetSelection() != wxNOT_FOUND && channelChoice->GetClientData(channelChoice->GetSelection())) {
        wantedId.clear();
        wantedName.clear();
    }
    BindSelection();
    UpdateFader();
}

void VeltamoModuleFader::OnSlider(wxCommandEvent&)
{
    if (mixerChannel* live = GetLiveChannel()) live->SetVolume(slider->GetValue());
}

bool VeltamoModuleFader::LoadModuleData()
{
    const VeltamoWXApp& app = wxGetApp();
    long wanted = 0;
    wxString storedId, storedName;
    if (app.database.IsOpen())
        for (const ModuleSettingRow& row : ReadSettingRows()) {
            if (row.name == "selected_channel") wanted = std::strtol(row.value.utf8_str().data(), nullptr, 10);
            if (row.name == "selected_channel_id") storedId = row.value;
            if (row.name == "selected_channel_name") storedName = row.value;
        }
    // The position in the list is what a show stored by an older version
    // holds; it counts only the channels that exist at this point.
    wantedId = storedId;
    wantedName = storedName.empty() ? storedId.AfterFirst(':') : storedName;

    UpdateChannelList();
    if (storedId.empty() && wanted >= 0 && static_cast<unsigned long>(wanted) < channelChoice->GetCount())
        channelChoice->SetSelection(int(wanted));
    BindSelection();
    UpdateFader();
    return true;
}

bool VeltamoModuleFader::SaveModuleData(bool removeOnly)
{
    int selected = channelChoice ? channelChoice->GetSelection() : wxNOT_FOUND;
    mixerChannel* live = GetLiveChannel();
    if (!live) selected = wxNOT_FOUND;
    // The channel itself, so the fader finds it whatever the list holds when
    // the show is opened again; the position stays for older versions.
    const wxString id = live ? ChannelIdentity(live) : wantedId;
    const wxString name = live ? live->GetName() : wantedName;
    std::vector<ModuleSettingRow> rows{{"selected_channel", wxString::Format("%d", selected)}};
    if (!id.empty()) {
        rows.push_back({"selected_channel_id", id});
        rows.push_back({"selected_channel_name", name});
    }
    WriteSettingRows(rows, removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}
