// A channel that belongs to no sound device: a chain of three decoding
// mixers at 96000 Hz into which sources play, fanned out by split streams
// to the hardware outputs it is routed to. Each connection's split stream
// is a bounded ring in the audio library, so an output that pulls slower or
// faster than the others never makes it grow without limit.
//
// GUI thread only; the hardware outputs pull the chain on their device
// threads (or the dummy output's timer).
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

#include "audio/mixerChannel.h"

class vltAudioOutput;

// Sent to a virtual output that reaches no open output after a route of it
// went or an output closed: whatever plays into it would stand still, shown
// as playing, and go on by itself once the output is back. Its object is the
// virtual output. Those who play into one bind to it and stop.
wxDECLARE_EVENT(vltEVT_OUTPUT_NOT_OPEN, wxCommandEvent);
// Sent to a virtual output that reaches an open output after a route of it
// was made or an output opened: a start is taken again. Nothing that stood
// still goes on by itself for it. Its object is the virtual output.
wxDECLARE_EVENT(vltEVT_OUTPUT_OPEN, wxCommandEvent);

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
    // Removes the first connection to that output and any route waiting for
    // it. Always true.
    bool DisconnectOutput(vltAudioOutput* output);
    bool DisconnectAll();

    // A route to an output that is not open (a card missing when the routes
    // are read) cannot be connected yet; it is kept here and connected when
    // that output opens (ReattachSources).
    void AwaitOutput(vltAudioOutput* output);
    // Connects the route waiting for output, if there is one; true when it
    // was connected.
    bool ConnectAwaited(vltAudioOutput* output);
    // The way out of a channel that has no route at all (a new module): a
    // connection like any other, or a route waiting for that output when it
    // is not open (its card missing too). Never for a channel whose own
    // route waits: that one plays nowhere else. True when it was connected.
    bool ConnectFallback(unsigned int index);
    // The routes waiting for their outputs.
    const std::vector<vltAudioOutput*>& GetAwaitedOutputs() const { return awaited; }
    // Whether a connection or a waiting route leads to that output.
    bool RoutesTo(const vltAudioOutput* output) const;

    // Whether an open hardware output takes this output's sound: nothing
    // else pulls the chain, so without one whatever plays into it stands
    // still.
    bool ReachesOpenOutput() const;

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
    std::vector<vltAudioOutput*> awaited;

private:
    // Takes the connection's split stream out of its output and frees it.
    void RemoveConnection(std::vector<VirtualOutputConnection>::iterator connection);
};

// Plugs every split stream that targets the output into its (new) mixer
// stream again and connects the routes waiting for it; called when the
// output has opened.
void ReattachSources(vltAudioOutput* output);

// A route went or came, or an output closed or opened: once the handler that
// did it has returned, every virtual output that reaches no open output then
// gets vltEVT_OUTPUT_NOT_OPEN, every other one vltEVT_OUTPUT_OPEN. Later, so
// that a change made in steps (an output opened again, the routes set anew)
// is judged as it ends, and so that no player is stopped from inside the
// audio layer's own calls.
void CheckReachLater();
