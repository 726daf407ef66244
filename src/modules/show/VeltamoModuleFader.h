// The fader module: one slider bound to the volume of one channel.
#pragma once

#include "app/VeltamoModule.h"

class mixerChannel;

class VeltamoModuleFader : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleFader);

public:
    VeltamoModuleFader() = default;
    VeltamoModuleFader(wxWindow* parent, int id);
    ~VeltamoModuleFader() override;

    // Brings the slider to the bound channel's volume.
    void UpdateFader();
    // Refills the channel choice from the application's channels and binds
    // the fader to the selection.
    void UpdateChannelList();

    // The bound channel; null when none.
    mixerChannel* channel = nullptr;
};
