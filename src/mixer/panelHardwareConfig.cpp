// The device list of the channel configuration dialog's hardware panel.
#include "mixer/panelHardwareConfig.h"

panelHardwareConfig::panelHardwareConfig(wxWindow* parent, bool isInput)
    : wxPanel(parent, wxID_ANY), devices(EnumerateAudioDevices(isInput))
{
}
