// A channel that belongs to no sound device: a chain of three decoding
// mixers at 96000 Hz into which sources play, fanned out by split streams
// to the hardware outputs it is routed to. Each connection's split stream
// is a bounded ring in the audio library, so an output that pulls slower or
// faster than the others never makes it grow without limit.
//
// GUI thread only; the hardware outputs pull the chain on their device
// threads (or the dummy output's timer).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <vector>

#include "audio/mixerChannel.h"

class vltAudioOutput;

struct VirtualOutputConnection
{
    uint32_t splitStream;   // owned by the connection
    vltAudioOutput* output; // belongs to VeltamoWXApp::outputs
};

class outputVirtual : public mixerChannel
{
public:
    explicit outputVirtual(const wxString& name);
    // Drops the connections; freeing the out stream ends their split
    // streams, which leave the hardware outputs' mixers.
    ~outputVirtual() override;

    // Adds a connection to VeltamoWXApp::outputs[index]; false (logged) for
    // an index out of range or an output that is not open.
    bool ConnectOutput(unsigned int index);
    // Removes the first connection to that output. Always true.
    bool DisconnectOutput(vltAudioOutput* output);
    bool DisconnectAll();

    int GetLevel(int side) override;
    void SetVolume(int percent) override;

    const std::vector<VirtualOutputConnection>& GetConnections() const { return connections; }

    static constexpr int kRate = 96000;

    // Name of the routing group under "/routes" in the configuration.
    wxString channelId;
    bool talkoverEnabled = true;
    bool talkoverActive = false;
    bool isInput = false;

protected:
    std::vector<VirtualOutputConnection> connections;
};

// Plugs every split stream that targets the output into its (new) mixer
// stream again; called when the output has opened.
void ReattachSources(vltAudioOutput* output);
