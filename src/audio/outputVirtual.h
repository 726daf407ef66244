// A channel that belongs to no sound device: sources play into it and it is
// fanned out to the hardware outputs it is routed to.
#pragma once

#include <wx/string.h>

#include "audio/mixerChannel.h"

class vltAudioOutput;

class outputVirtual : public mixerChannel
{
public:
    explicit outputVirtual(const wxString& name);
    ~outputVirtual() override;

    // Adds a connection to VeltamoWXApp::outputs[index].
    bool ConnectOutput(unsigned int index);
    bool DisconnectOutput(vltAudioOutput* output);
    bool DisconnectAll();

    // Name of the routing group under "/routes" in the configuration.
    wxString channelId;
    bool talkoverEnabled = true;
    bool talkoverActive = false;
    bool isInput = false;
};
