// Virtual outputs: the 96 kHz chain, its connections to hardware outputs and
// their re-attachment when an output opens again.
#include "audio/outputVirtual.h"

#include <wx/thread.h>

#include <algorithm>
#include <cassert>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "audio/vltAudioOutput.h"
#include "mixer/audioMixer.h"
#include "vltaudio.h"

namespace {

constexpr DWORD kDecodeMixer = 0x220100;           // FLOAT | DECODE | NONSTOP
constexpr DWORD kChainLink = BASS_MIXER_DOWNMIX | BASS_MIXER_BUFFER;

} // namespace

wxDEFINE_EVENT(vltEVT_OUTPUT_NOT_OPEN, wxCommandEvent);
wxDEFINE_EVENT(vltEVT_OUTPUT_OPEN, wxCommandEvent);

outputVirtual::outputVirtual(const wxString& name_) : mixerChannel(name_)
{
    mixerStream = BASS_Mixer_StreamCreate(kRate, 2, kDecodeMixer);
    BASS_ChannelSetDevice(mixerStream, 0);
    leveledStream = BASS_Mixer_StreamCreate(kRate, 2, kDecodeMixer);
    BASS_ChannelSetDevice(leveledStream, 0);
    BASS_Mixer_StreamAddChannel(leveledStream, mixerStream, kChainLink);
    outStream = BASS_Mixer_StreamCreate(kRate, 2, kDecodeMixer);
    BASS_ChannelSetDevice(outStream, 0);
    BASS_Mixer_StreamAddChannel(outStream, leveledStream, kChainLink);
}

outputVirtual::~outputVirtual()
{
    connections.clear();
}

bool outputVirtual::ConnectOutput(unsigned int index)
{
    assert(wxThread::IsMain());
    if (!wxTheApp || index >= wxGetApp().outputs.size()) {
        ::Log(wxString("outputVirtual::ConnectOutput: failed because ") + "output id " +
                  wxString::Format("%u", index) + " does not exist in the system",
              0);
        return false;
    }
    vltAudioOutput* output = wxGetApp().outputs[index];
    const HSTREAM split = BASS_Split_StreamCreate(outStream, BASS_STREAM_DECODE, nullptr);
    if (split) BASS_ChannelSetDevice(split, 0);
    if (!split || !BASS_Mixer_StreamAddChannel(output->mixerStream, split, kChainLink)) {
        if (split) BASS_StreamFree(split);
        ::Log("outputVirtual::ConnectOutput: could not create mixer stream", 0);
        return false;
    }
    connections.push_back({split, output});
    CheckReachLater();
    return true;
}

bool outputVirtual::DisconnectOutput(vltAudioOutput* output)
{
    awaited.erase(std::remove(awaited.begin(), awaited.end(), output), awaited.end());
    if (output == standInAwaited) standInAwaited = nullptr;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->output != output) continue;
        if (it->splitStream == standIn) standIn = 0;
        RemoveConnection(it);
        break;
    }
    if (awaited.empty()) StandInBecomesRoute();
    return true;
}

bool outputVirtual::DisconnectAll()
{
    for (const VirtualOutputConnection& connection : connections) {
        BASS_Mixer_ChannelRemove(connection.splitStream);
        BASS_StreamFree(connection.splitStream);
    }
    if (!connections.empty()) CheckReachLater();
    connections.clear();
    awaited.clear();
    standIn = 0;
    standInAwaited = nullptr;
    return true;
}

void outputVirtual::AwaitOutput(vltAudioOutput* output)
{
    // a route of the channel's own outranks a stand-in for it
    if (output == standInAwaited) standInAwaited = nullptr;
    if (output && !RoutesTo(output)) awaited.push_back(output);
}

bool outputVirtual::ConnectAwaited(vltAudioOutput* output)
{
    const int index = GetOutputIndex(output);
    if (output == standInAwaited) {
        // Only stands in: the channel's own outputs are still missing.
        standInAwaited = nullptr;
        if (index < 0 || !ConnectOutput(unsigned(index))) return false;
        standIn = connections.back().splitStream;
        ::Log("outputVirtual::ConnectAwaited: hardware output " + output->GetName() + " is open, mixer channel \"" +
                  GetName() + "\" plays there until its own output opens",
              0);
        return true;
    }
    const auto found = std::find(awaited.begin(), awaited.end(), output);
    if (found == awaited.end()) return false;
    awaited.erase(found);
    const bool connected = index >= 0 && ConnectOutput(unsigned(index));
    if (!connected) {
        if (awaited.empty()) StandInBecomesRoute();
        return false;
    }
    if (!standIn && !standInAwaited) return false;
    // A pre-listen channel meant for headphones must not stay on the main
    // output once its own output is there.
    ::Log("outputVirtual::ConnectAwaited: hardware output " + output->GetName() + " is open, mixer channel \"" +
              GetName() + "\" leaves its fallback",
          0);
    DropStandIn();
    return true;
}

bool outputVirtual::ConnectFallback(unsigned int index)
{
    if (ConnectOutput(index)) {
        if (!awaited.empty()) standIn = connections.back().splitStream;
        return true;
    }
    // An output that is not open (its card missing) is waited for, so the
    // channel is heard there once it opens.
    if (!wxTheApp || index >= wxGetApp().outputs.size()) return false;
    vltAudioOutput* output = wxGetApp().outputs[index];
    if (output->IsInitialised() || RoutesTo(output)) return false;
    if (awaited.empty())
        awaited.push_back(output);
    else
        standInAwaited = output;
    return false;
}

bool outputVirtual::IsStandIn(const VirtualOutputConnection& connection) const
{
    return standIn != 0 && connection.splitStream == standIn;
}

void outputVirtual::DropStandIn()
{
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->splitStream != standIn) continue;
        RemoveConnection(it);
        break;
    }
    standIn = 0;
    standInAwaited = nullptr;
}

void outputVirtual::StandInBecomesRoute()
{
    standIn = 0;
    if (standInAwaited) awaited.push_back(standInAwaited);
    standInAwaited = nullptr;
}

void outputVirtual::RemoveConnection(std::vector<VirtualOutputConnection>::iterator connection)
{
    BASS_Mixer_ChannelRemove(connection->splitStream);
    BASS_StreamFree(connection->splitStream);
    connections.erase(connection);
    CheckReachLater();
}

bool outputVirtual::RoutesTo(const vltAudioOutput* output) const
{
    return (output && output == standInAwaited) ||
           std::find(awaited.begin(), awaited.end(), output) != awaited.end() ||
           std::any_of(connections.begin(), connections.end(),
                       [output](const VirtualOutputConnection& c) { return c.output == output; });
}

bool outputVirtual::ReachesOpenOutput() const
{
    // An open output's mix holds the split stream; one that closed and
    // opened again holds it once ReattachSources has run.
    return std::any_of(connections.begin(), connections.end(), [](const VirtualOutputConnection& c) {
        return c.output && c.output->IsInitialised() && c.output->mixerStream &&
               BASS_Mixer_ChannelGetMixer(c.splitStream) == c.output->mixerStream;
    });
}

int outputVirtual::GetLevel(int side)
{
    if (connections.empty()) return 0;
    return LeveledStreamLevel(side);
}

void outputVirtual::SetVolume(int percent)
{
    volume = percent;
    if (!muted && mixerStream) BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_VOL, PlayingLevel());
    QueueVolumeEvent();
}

void ReattachSources(vltAudioOutput* output)
{
    if (!wxTheApp || !output || !output->mixerStream) return;
    bool standInMoved = false;
    for (outputVirtual* source : wxGetApp().virtualOutputs) {
        for (const VirtualOutputConnection& connection : source->GetConnections())
            if (connection.output == output &&
                BASS_Mixer_ChannelGetMixer(connection.splitStream) != output->mixerStream)
                BASS_Mixer_StreamAddChannel(output->mixerStream, connection.splitStream, kChainLink);
        if (source->ConnectAwaited(output)) standInMoved = true;
    }
    // the strips' ticks show where each channel plays
    if (standInMoved && wxGetApp().mixer) wxGetApp().mixer->RefreshRoutingLists();
    CheckReachLater();
}

void CheckReachLater()
{
    if (!wxTheApp) return;
    wxTheApp->CallAfter([] {
        // By the list as it is then: a handler may remove a module, and its
        // output with it.
        const std::vector<outputVirtual*> sources = wxGetApp().virtualOutputs;
        for (outputVirtual* source : sources) {
            const std::vector<outputVirtual*>& now = wxGetApp().virtualOutputs;
            if (std::find(now.begin(), now.end(), source) == now.end()) continue;
            wxCommandEvent event(source->ReachesOpenOutput() ? vltEVT_OUTPUT_OPEN : vltEVT_OUTPUT_NOT_OPEN);
            event.SetEventObject(source);
            source->SafelyProcessEvent(event);
        }
    });
}
