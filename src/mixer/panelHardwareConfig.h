// The device part of the channel configuration dialog. For now it only
// builds the device list once, as the dialog will offer it; the choices of
// device, logical input and channels arrive with the mixer.
#pragma once

#include <wx/panel.h>

#include <vector>

#include "audio/AudioDevices.h"

class panelHardwareConfig : public wxPanel
{
public:
    // Lists the recording devices for an input, the output devices otherwise.
    panelHardwareConfig(wxWindow* parent, bool isInput);

    const std::vector<AudioDeviceInfo>& GetDevices() const { return devices; }

private:
    std::vector<AudioDeviceInfo> devices;
};
