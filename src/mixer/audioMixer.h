// The audio mixer: one strip per hardware output and per routed source.
#pragma once

#include "app/VeltamoModule.h"

class mixerChannel;
class outputVirtual;

class audioMixer : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(audioMixer);

public:
    audioMixer() = default;
    audioMixer(wxWindow* parent, int id);
    ~audioMixer() override;

    // Brings every strip of that channel to the channel's volume; the
    // channel is compared by identity only.
    void UpdateVolume(mixerChannel* channel);
    void SetMuteState(mixerChannel* channel, bool on);
    void SetRecordState(mixerChannel* channel, bool on);
    void AddSourcePanel(outputVirtual* output);
    void RemoveSourcePanel(outputVirtual* output);
    void StopMeterTimer();
    void StartMeterTimer();
};
