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

void VeltamoModuleFader::BindSelection()
{
    const int selected = channelChoice->GetSelection();
    channel = selected == wxNOT_FOUND ? nullptr : static_cast<mixerChannel*>(channelChoice->GetClientData(selected));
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
    for (unsigned int i = 0; channel && i < channelChoice->GetCount(); ++i)
        if (channelChoice->GetClientData(i) == channel) {
            selected = int(i);
            break;
        }
    if (selected != wxNOT_FOUND) channelChoice->SetSelection(selected);
    BindSelection();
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
    if (app.database.IsOpen())
        for (const ModuleSettingRow& row : ReadSettingRows())
            if (row.name == "selected_channel") wanted = std::strtol(row.value.utf8_str().data(), nullptr, 10);

    UpdateChannelList();
    if (wanted >= 0 && static_cast<unsigned long>(wanted) < channelChoice->GetCount())
        channelChoice->SetSelection(int(wanted));
    BindSelection();
    UpdateFader();
    return true;
}

bool VeltamoModuleFader::SaveModuleData(bool removeOnly)
{
    const int selected = channelChoice ? channelChoice->GetSelection() : wxNOT_FOUND;
    WriteSettingRows({{"selected_channel", wxString::Format("%d", selected)}}, removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}
