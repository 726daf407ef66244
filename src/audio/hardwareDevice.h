// The device side of a hardware output or input: the driver, device,
// sub-device, channels and rate it was set up with, kept and reported the
// same way by both kinds.
#pragma once

#include <wx/string.h>

#include "audio/AudioChannelConfig.h"

class mixerChannel;

class hardwareDevice
{
protected:
    // Takes the device side of config; caption, mode and volume are the channel's.
    void SetDevice(const AudioChannelConfig& config);
    // The settings record of channel as it runs on this device.
    AudioChannelConfig DeviceConfig(const mixerChannel& channel) const;
    // The device caption and the channels in use, counted from 1:
    // "caption (1,2)", in mono "caption (1)".
    wxString DeviceLabel(const mixerChannel& channel) const;

    wxString driver = "unset";
    wxString deviceId;
    int subdevice = 0;
    int channel1 = -1;
    int channel2 = -1;
    int sampleRate = -1;
};
