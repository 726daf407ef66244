// The device panel of the channel configuration dialog: device list, the
// refills that keep its choices consistent, and the record in and out.
#include "mixer/panelHardwareConfig.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "app/VeltamoInteraction.h"
#include "audio/VeltamoAudio.h"

namespace {

// Every channel item carries the channel it shows, so the record is filled
// from the channel, never from the item's position.
class ChannelData : public wxClientData
{
public:
    // Keeps its own copy of the channel record; the choice that receives it as item data deletes
    // it when its items are cleared.
    explicit ChannelData(const AudioDeviceChannel& c) : channel(c) {}
    AudioDeviceChannel channel;
};

// Same order as the rate choice's items, so an item index maps straight to a rate; index 0 (44100)
// is the fallback both when reading and when showing a record.
constexpr int kRates[] = {44100, 48000, 88200, 96000};

wxStaticText* Label(wxWindow* parent, const wxString& word)
{
    return new wxStaticText(parent, wxID_ANY, word + ":");
}

// The fields of a record that say how the channel is opened, to be compared
// and taken over together.
template <class Config>
auto DeviceSide(Config& config)
{
    // std::tie yields a tuple of references, so the result can be compared with == and also
    // assigned to, which copies all seven fields into the target record at once.
    return std::tie(config.driver, config.uuid, config.subdevice, config.channelconfig, config.channel1,
                    config.channel2, config.samplerate);
}

} // namespace

// The devices are enumerated once here; kind 1 asks for recording devices and any other kind for
// outputs.
panelHardwareConfig::panelHardwareConfig(wxWindow* parent, int kind)
    : panelHardwareConfig(parent, kind, EnumerateAudioDevices(kind == 1))
{
}

panelHardwareConfig::panelHardwareConfig(wxWindow* parent, int kind, std::vector<AudioDeviceInfo> deviceList)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      kind(kind), devices(std::move(deviceList))
{
    // OnChoice tells the choices apart by these ids; the rate and right choices keep wxID_ANY
    // because a change there needs no refill.
    deviceChoiceId = NewControlId();
    leftChoiceId = NewControlId();
    captionTextId = NewControlId();
    typeChoiceId = NewControlId();
    inputChoiceId = NewControlId();
    // No control shows the volume: it is taken from SetConfig and written back unchanged by
    // ReadControls.
    volume = 100;

    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* firstRow = new wxBoxSizer(wxHORIZONTAL);
    auto* captionColumn = new wxBoxSizer(wxVERTICAL);
    captionColumn->Add(Label(this, _("Caption")), 0, wxALL, 2);
    captionText = new wxTextCtrl(this, captionTextId, kind == 1 ? _("New input") : _("New output"));
    captionColumn->Add(captionText, 0, wxEXPAND | wxALL, 2);
    firstRow->Add(captionColumn, 1, wxEXPAND);
    auto* typeColumn = new wxBoxSizer(wxVERTICAL);
    typeColumn->Add(Label(this, _("Type")), 0, wxALL, 2);
    const wxString types[] = {"Mono", "Stereo"};
    typeChoice = new wxChoice(this, typeChoiceId, wxDefaultPosition, wxDefaultSize, 2, types);
    // A new channel starts as stereo; InputChanged forces mono when the input offers fewer than
    // two channels.
    typeChoice->SetSelection(1);
    typeColumn->Add(typeChoice, 0, wxEXPAND | wxALL, 2);
    firstRow->Add(typeColumn, 0, wxEXPAND);
    top->Add(firstRow, 0, wxEXPAND);

    auto* secondRow = new wxBoxSizer(wxHORIZONTAL);
    auto* deviceColumn = new wxBoxSizer(wxVERTICAL);
    deviceColumn->Add(Label(this, _("Device")), 0, wxALL, 2);
    deviceChoice = new wxChoice(this, deviceChoiceId);
    for (const AudioDeviceInfo& device : devices) deviceChoice->Append(device.name);
    // With an empty device list nothing is selected, and DeviceChanged leaves deviceId, the
    // caption and the input choice empty.
    if (!devices.empty()) deviceChoice->SetSelection(0);
    deviceColumn->Add(deviceChoice, 0, wxEXPAND | wxALL, 2);
    deviceColumn->Add(Label(this, _("Rate")), 0, wxALL, 2);
    const wxString rates[] = {"44100", "48000", "88200", "96000"};
    rateChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 4, rates);
    rateChoice->SetSelection(0);
    deviceColumn->Add(rateChoice, 0, wxEXPAND | wxALL, 2);
    secondRow->Add(deviceColumn, 1, wxEXPAND);
    secondRow->AddSpacer(10);

    auto* channelColumn = new wxBoxSizer(wxVERTICAL);
    inputLabel = Label(this, kind == 1 ? _("Input") : _("Output"));
    channelColumn->Add(inputLabel, 0, wxALL, 2);
    inputChoice = new wxChoice(this, inputChoiceId);
    channelColumn->Add(inputChoice, 0, wxEXPAND | wxALL, 2);
    channelColumn->Add(Label(this, _("Channels")), 0, wxALL, 2);
    auto* leftRow = new wxBoxSizer(wxHORIZONTAL);
    leftLabel = Label(this, _("Left"));
    leftChoice = new wxChoice(this, leftChoiceId);
    // The left choice stays disabled until InputChanged finds more than three channels, that is at
    // least two pairs to pick from.
    leftChoice->Disable();
    leftRow->Add(leftLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    leftRow->Add(leftChoice, 1, wxEXPAND | wxALL, 2);
    channelColumn->Add(leftRow, 0, wxEXPAND);
    auto* rightRow = new wxBoxSizer(wxHORIZONTAL);
    rightLabel = Label(this, _("Right"));
    rightChoice = new wxChoice(this, wxID_ANY);
    // The right choice stays disabled; its selection is set by LeftChanged, so a stereo pick is
    // always an even/odd pair.
    rightChoice->Disable();
    rightRow->Add(rightLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    rightRow->Add(rightChoice, 1, wxEXPAND | wxALL, 2);
    channelColumn->Add(rightRow, 0, wxEXPAND);
    secondRow->Add(channelColumn, 1, wxEXPAND);
    top->Add(secondRow, 0, wxEXPAND | wxTOP, 5);

    SetSizer(top);
    // One handler for every choice of the panel; it dispatches by control id.
    Bind(wxEVT_CHOICE, &panelHardwareConfig::OnChoice, this);
    Layout();
    // Runs the whole cascade (device, then logical input, then type and channels) so every choice
    // is filled before the panel is shown.
    FireChoice(deviceChoice);
}

void panelHardwareConfig::FireChoice(wxChoice* choice)
{
    // A synthesized event passed straight to OnChoice, not queued: the refill is finished when
    // FireChoice returns, which SetConfig relies on when it selects items right after.
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(choice->GetSelection());
    OnChoice(event);
}

void panelHardwareConfig::OnChoice(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == deviceChoiceId)
        DeviceChanged();
    else if (id == typeChoiceId)
        TypeChanged();
    else if (id == leftChoiceId)
        LeftChanged(event.GetInt());
    else if (id == inputChoiceId)
        InputChanged();
    // Lets an event raised by the operator go on to the dialog's own handlers.
    event.Skip();
}

void panelHardwareConfig::DeviceChanged()
{
    // Cleared before the lookup, so an invalid device selection leaves no inputs and the cascade
    // below sees an empty channel list.
    inputChoice->Clear();
    const int selection = deviceChoice->GetSelection();
    if (selection >= 0 && size_t(selection) < devices.size()) {
        const AudioDeviceInfo& device = devices[size_t(selection)];
        deviceId = device.deviceId;
        deviceCaption = device.name;
        for (const AudioDeviceInput& input : device.inputs) inputChoice->Append(input.name);
        if (!inputChoice->IsEmpty()) inputChoice->SetSelection(0);
    }
    // An output has one logical input, so its dialog never shows this row.
    const bool show = inputChoice->GetCount() >= 2;
    inputLabel->Show(show);
    inputChoice->Show(show);
    if (show) inputChoice->Refresh();
    // Runs even when the row is hidden, so the channel choices always follow the newly chosen
    // device.
    FireChoice(inputChoice);
}

void panelHardwareConfig::TypeChanged()
{
    const bool stereo = typeChoice->GetSelection() != 0;
    rightLabel->Show(stereo);
    rightChoice->Show(stereo);
    // Showing or hiding the right row changes the sizer's content, so the layout is redone.
    Layout();
}

void panelHardwareConfig::LeftChanged(int selection)
{
    // The right channel follows the left only while its choice is disabled.
    if (rightChoice->IsEnabled()) return;
    // Item k of the left belongs with item k of the right; the last left
    // item of an odd channel count has no partner.
    if (selection >= 0 && unsigned(selection) < rightChoice->GetCount())
        rightChoice->SetSelection(selection);
    else
        rightChoice->SetSelection(wxNOT_FOUND);
}

void panelHardwareConfig::InputChanged()
{
    // A static empty list keeps the pointer valid when no device or input is selected.
    static const std::vector<AudioDeviceChannel> none;
    const std::vector<AudioDeviceChannel>* channels = &none;
    const int device = deviceChoice->GetSelection();
    const int input = inputChoice->GetSelection();
    if (device >= 0 && size_t(device) < devices.size() && input >= 0 &&
        size_t(input) < devices[size_t(device)].inputs.size())
        channels = &devices[size_t(device)].inputs[size_t(input)].channels;

    // With fewer than two channels no pair exists: the type is forced to mono and locked.
    if (channels->size() < 2) {
        typeChoice->SetSelection(0);
        typeChoice->Disable();
    } else {
        typeChoice->Enable();
    }
    // Shows or hides the right row for the type just set.
    FireChoice(typeChoice);

    leftChoice->Clear();
    rightChoice->Clear();
    leftChoice->Disable();
    rightChoice->Disable();
    // With two or three channels there is only one pair, so the left choice stays fixed on its
    // first item.
    if (channels->size() > 3) leftChoice->Enable();
    // Even positions go to the left choice, odd ones to the right: five channels give left 0, 2, 4
    // and right 1, 3, and the last left item has no partner.
    for (size_t i = 0; i < channels->size(); i += 2) {
        leftChoice->Append((*channels)[i].name, new ChannelData((*channels)[i]));
        leftChoice->SetSelection(0);
        if (i + 1 < channels->size()) {
            rightChoice->Append((*channels)[i + 1].name, new ChannelData((*channels)[i + 1]));
            rightChoice->SetSelection(0);
            rightChoice->Refresh();
        }
    }
}

// Matches by the channel index kept in each item's data, not by the item's position.
bool panelHardwareConfig::SelectChannel(wxChoice* choice, int index)
{
    for (unsigned int item = 0; item < choice->GetCount(); ++item) {
        const auto* data = static_cast<const ChannelData*>(choice->GetClientObject(item));
        if (data && data->channel.index == index) {
            choice->SetSelection(int(item));
            return true;
        }
    }
    return false;
}

int panelHardwareConfig::ChannelOf(const wxChoice* choice)
{
    // No selection or no item data gives -1, the same value a record uses for the card's default.
    const int selection = choice->GetSelection();
    if (selection < 0) return -1;
    const auto* data = static_cast<const ChannelData*>(choice->GetClientObject(unsigned(selection)));
    return data ? data->channel.index : -1;
}

void panelHardwareConfig::SetConfig(const AudioChannelConfig& config)
{
    captionText->SetValue(config.caption);
    deviceCaption = config.devicecaption;
    // Rate item 0 is the default, so the search starts at item 1; a rate that is not offered shows
    // as 44100, and GetConfig restores it while the rate is left alone.
    rateChoice->SetSelection(0);
    for (int item = 1; item < 4; ++item)
        if (config.samplerate == kRates[item]) rateChoice->SetSelection(item);
    volume = config.volume;

    // Cleared first, so an early return below leaves GetConfig reading the controls alone.
    showing = false;
    size_t found = devices.size();
    for (size_t i = 0; i < devices.size(); ++i) {
        // Both ids are read with the record's driver before comparing, so two spellings of the
        // same device id still match.
        if (devices[i].driver == config.driver &&
            ReadDeviceId(devices[i].deviceId, config.driver) == ReadDeviceId(config.uuid, config.driver)) {
            found = i;
            break;
        }
    }
    // A device that is not listed leaves all device controls as they were, and showing stays
    // false.
    if (found == devices.size()) {
        vltMessageBox(_("The configured device is not available this time. Loading defaults here.") + " " +
                          _("Cancel the dialog to leave the incorrect configuration untouched!"),
                      _("Message"), wxOK | wxCENTRE, this);
        return;
    }

    // The type is set before the device; the cascade from the device may force mono again when the
    // first logical input has fewer than two channels.
    typeChoice->SetSelection(config.channelconfig == "stereo" ? 1 : 0);
    FireChoice(typeChoice);
    deviceChoice->SetSelection(int(found));
    FireChoice(deviceChoice);
    // Logical input 0 is already selected by the device cascade, so only a later, existing input
    // needs selecting; an index out of range stays on input 0.
    if (config.subdevice > 0 && unsigned(config.subdevice) < inputChoice->GetCount()) {
        inputChoice->SetSelection(config.subdevice);
        FireChoice(inputChoice);
        // The first logical input may have forced mono on the way; a stereo
        // record on a later one that offers two channels stays stereo.
        if (typeChoice->IsEnabled()) {
            typeChoice->SetSelection(config.channelconfig == "stereo" ? 1 : 0);
            FireChoice(typeChoice);
        }
    }
    // A channel the device lacks leaves its choice on the first pair.
    const bool leftShown = SelectChannel(leftChoice, config.channel1);
    const bool rightShown = SelectChannel(rightChoice, config.channel2);
    // Snapshot of what the controls made of the record; GetConfig compares the current controls
    // against it.
    shownRead = ReadControls();
    shown = config;
    // -1 is the card's default; another channel not listed the device lacks
    if (config.channel1 >= 0 && !leftShown) shown.channel1 = shownRead.channel1;
    if (config.channel2 >= 0 && !rightShown) shown.channel2 = shownRead.channel2;
    showing = true;
}

AudioChannelConfig panelHardwareConfig::GetConfig() const
{
    AudioChannelConfig config = ReadControls();
    // All or nothing: while the seven device fields equal what SetConfig read, the stored values
    // come back (a stored rate of 22050 shows as 44100 and returns as 22050); a change to any one
    // of them makes all seven come from the controls.
    if (showing && DeviceSide(config) == DeviceSide(shownRead)) DeviceSide(config) = DeviceSide(shown);
    return config;
}

AudioChannelConfig panelHardwareConfig::ReadControls() const
{
    AudioChannelConfig config;
    config.kind = kind == 1 ? "input" : "output";
    config.channelconfig = typeChoice->GetSelection() == 0 ? "mono" : "stereo";
    config.caption = captionText->GetValue();
    config.devicecaption = deviceCaption;
    const int device = deviceChoice->GetSelection();
    // Without a valid device selection the driver stays at the record's default.
    if (device >= 0 && size_t(device) < devices.size()) config.driver = devices[size_t(device)].driver;
    // The id comes from the one cached by DeviceChanged, which is set only for a valid device
    // selection.
    config.uuid = deviceId;
    config.volume = volume;
    const int rate = rateChoice->GetSelection();
    // The index is range-checked before it reaches kRates, so no selection reads as 44100.
    config.samplerate = kRates[rate >= 0 && rate < 4 ? rate : 0];
    // No selection (-1) is stored as logical input 0.
    config.subdevice = std::max(0, inputChoice->GetSelection());
    config.channel1 = ChannelOf(leftChoice);
    // A mono record always carries -1 as its second channel, whatever the right choice shows.
    config.channel2 = config.channelconfig == "mono" ? -1 : ChannelOf(rightChoice);
    // A stereo pick on the unpaired last channel of an odd device would name
    // a channel the device lacks: it plays that one channel as mono.
    if (config.channelconfig == "stereo" && config.channel2 < 0) config.channelconfig = "mono";
    return config;
}
