// The device part of the channel configuration dialog: it lists the devices
// once when built and keeps the device, logical-input, type and channel
// choices consistent, so a stereo channel is always an even/odd pair.
#pragma once

#include <wx/panel.h>

#include <vector>

#include "audio/AudioChannelConfig.h"
#include "audio/AudioDevices.h"

class wxChoice;
class wxCommandEvent;
class wxStaticText;
class wxTextCtrl;

class panelHardwareConfig : public wxPanel
{
public:
    // kind 0 lists the output devices, 1 the recording devices.
    panelHardwareConfig(wxWindow* parent, int kind);
    // The same over a device list the caller already holds (its first entry
    // is the dummy device, as EnumerateAudioDevices gives it).
    panelHardwareConfig(wxWindow* parent, int kind, std::vector<AudioDeviceInfo> devices);

    // Shows a stored record; a device that is not listed now gets a box and
    // leaves the device controls on the first device. The dummy device is
    // found whatever device id the record gives it, as the channels open it.
    void SetConfig(const AudioChannelConfig& config);
    // The record as the controls stand. While the device, logical input,
    // type, channel and rate controls show what they showed for the record
    // SetConfig was given, its device side is given back as it was stored:
    // what the controls cannot show as it is (the card's default channels,
    // a rate not offered, a mode in capitals) comes back unchanged when the
    // operator changed nothing there. Channels the device lacks are given as
    // shown, on the first pair.
    AudioChannelConfig GetConfig() const;

    const std::vector<AudioDeviceInfo>& GetDevices() const { return devices; }

    void OnChoice(wxCommandEvent& event);

    wxTextCtrl* captionText = nullptr;
    wxChoice* typeChoice = nullptr;
    wxChoice* deviceChoice = nullptr;
    wxChoice* rateChoice = nullptr;
    wxStaticText* inputLabel = nullptr;
    wxChoice* inputChoice = nullptr;
    wxStaticText* leftLabel = nullptr;
    wxChoice* leftChoice = nullptr;
    wxStaticText* rightLabel = nullptr;
    wxChoice* rightChoice = nullptr;

private:
    // Runs the refill of that choice as if the operator had changed it.
    void FireChoice(wxChoice* choice);
    void DeviceChanged();
    void TypeChanged();
    void LeftChanged(int selection);
    void InputChanged();
    // Selects the item of that channel; false when the choice has none.
    bool SelectChannel(wxChoice* choice, int index);
    static int ChannelOf(const wxChoice* choice);
    // The record the controls show, without regard to what SetConfig was given.
    AudioChannelConfig ReadControls() const;

    int kind;
    std::vector<AudioDeviceInfo> devices;
    wxString deviceId;
    wxString deviceCaption;
    int volume = 100;
    // The record SetConfig was given (with the channels the device lacks as
    // shown), and what the controls made of it; showing is false while the
    // controls show no stored record.
    AudioChannelConfig shown, shownRead;
    bool showing = false;
    int captionTextId;
    int typeChoiceId;
    int deviceChoiceId;
    int inputChoiceId;
    int leftChoiceId;
};
