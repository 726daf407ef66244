// Virtual outputs: the 96 kHz chain, its connections to hardware outputs and
// their re-attachment when an output opens again.
#include "audio/outputVirtual.h"

#include <wx/thread.h>

#include <algorithm>
#include <cassert>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "audio/vltAudioOutput.h"
#include "vltaudio.h"

namespace {

constexpr DWORD kDecodeMixer = 0x220100;           // FLOAT | DECODE | NONSTOP
// DOWNMIX fits each source to its mixer's channel count. BUFFER keeps the data the mixer level
// reads use, so LeveledStreamLevel works on the leveled stream.
constexpr DWORD kChainLink = BASS_MIXER_DOWNMIX | BASS_MIXER_BUFFER;

} // namespace

// CheckReachLater sends these two events to each virtual output.
wxDEFINE_EVENT(vltEVT_OUTPUT_NOT_OPEN, wxCommandEvent);
wxDEFINE_EVENT(vltEVT_OUTPUT_OPEN, wxCommandEvent);

// The three streams are decoding mixers chained mixer to leveled to out. Each is set to device 0,
// the audio library's no-sound device, so none plays by itself. The chain is heard only through
// the split streams that ConnectOutput feeds into hardware outputs.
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

// Each connection makes its own split stream of outStream, so one virtual output can feed several
// outputs. On failure the split is freed and nothing is recorded. index counts into the
// application's outputs.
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

// The output is also dropped from the awaited list, so it is not connected when it opens. Only its
// first connection is removed, and the result is always true.
bool outputVirtual::DisconnectOutput(vltAudioOutput* output)
{
    awaited.erase(std::remove(awaited.begin(), awaited.end(), output), awaited.end());
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->output != output) continue;
        RemoveConnection(it);
        break;
    }
    return true;
}

// The reach check is queued only when there was something to disconnect.
bool outputVirtual::DisconnectAll()
{
    for (const VirtualOutputConnection& connection : connections) {
        BASS_Mixer_ChannelRemove(connection.splitStream);
        BASS_StreamFree(connection.splitStream);
    }
    if (!connections.empty()) CheckReachLater();
    connections.clear();
    awaited.clear();
    return true;
}

// Outputs that are null, already connected or already awaited are not added, so each output
// appears once.
void outputVirtual::AwaitOutput(vltAudioOutput* output)
{
    if (output && !RoutesTo(output)) awaited.push_back(output);
}

// The output leaves the awaited list even when connecting fails, so it gets one attempt per
// opening. A negative index gives false.
bool outputVirtual::ConnectAwaited(vltAudioOutput* output)
{
    const auto found = std::find(awaited.begin(), awaited.end(), output);
    if (found == awaited.end()) return false;
    awaited.erase(found);
    const int index = GetOutputIndex(output);
    return index >= 0 && ConnectOutput(unsigned(index));
}

// The result stays false when the output is awaited, because the channel is not heard there yet.
bool outputVirtual::ConnectFallback(unsigned int index)
{
    if (ConnectOutput(index)) return true;
    // An output that is not open (its card missing) is waited for, so the
    // channel is heard there once it opens.
    if (!wxTheApp || index >= wxGetApp().outputs.size()) return false;
    vltAudioOutput* output = wxGetApp().outputs[index];
    if (!output->IsInitialised()) AwaitOutput(output);
    return false;
}

// The iterator and any later ones are invalid after the erase, so DisconnectOutput stops at once.
void outputVirtual::RemoveConnection(std::vector<VirtualOutputConnection>::iterator connection)
{
    BASS_Mixer_ChannelRemove(connection->splitStream);
    BASS_StreamFree(connection->splitStream);
    connections.erase(connection);
    CheckReachLater();
}

bool outputVirtual::RoutesTo(const vltAudioOutput* output) const
{
    return std::find(awaited.begin(), awaited.end(), output) != awaited.end() ||
           std::any_of(connections.begin(), connections.end(),
                       [output](const VirtualOutputConnection& c) { return c.output == output; });
}

// The split's current mixer is compared with the output's current mixer stream. After the output
// re-opens with a new stream, the comparison stays false until ReattachSources adds the split
// again.
bool outputVirtual::ReachesOpenOutput() const
{
    // An open output's mix holds the split stream; one that closed and
    // opened again holds it once ReattachSources has run.
    return std::any_of(connections.begin(), connections.end(), [](const VirtualOutputConnection& c) {
        return c.output && c.output->IsInitialised() && c.output->mixerStream &&
               BASS_Mixer_ChannelGetMixer(c.splitStream) == c.output->mixerStream;
    });
}

// A virtual output with no connections reports 0 on both sides.
int outputVirtual::GetLevel(int side)
{
    if (connections.empty()) return 0;
    return LeveledStreamLevel(side);
}

// While muted, only the percent is stored. SetMute(false) then applies it through PlayingLevel.
void outputVirtual::SetVolume(int percent)
{
    volume = percent;
    if (!muted && mixerStream) BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_VOL, PlayingLevel());
    QueueVolumeEvent();
}

// Runs for an output that has opened again. Each existing split not yet in its new mixer stream is
// added, awaited connections to it are made, and one reach check is queued.
void ReattachSources(vltAudioOutput* output)
{
    if (!wxTheApp || !output || !output->mixerStream) return;
    for (outputVirtual* source : wxGetApp().virtualOutputs) {
        for (const VirtualOutputConnection& connection : source->GetConnections())
            if (connection.output == output &&
                BASS_Mixer_ChannelGetMixer(connection.splitStream) != output->mixerStream)
                BASS_Mixer_StreamAddChannel(output->mixerStream, connection.splitStream, kChainLink);
        source->ConnectAwaited(output);
    }
    CheckReachLater();
}

void CheckReachLater()
{
    if (!wxTheApp) return;
    // The check runs after the current event, so it sees the connections as all pending changes
    // left them.
    wxTheApp->CallAfter([] {
        // By the list as it is then: a handler may remove a module, and its
        // output with it.
        const std::vector<outputVirtual*> sources = wxGetApp().virtualOutputs;
        for (outputVirtual* source : sources) {
            // The list is read again on every pass, because a handler of the previous event may
            // have deleted a virtual output.
            const std::vector<outputVirtual*>& now = wxGetApp().virtualOutputs;
            if (std::find(now.begin(), now.end(), source) == now.end()) continue;
            wxCommandEvent event(source->ReachesOpenOutput() ? vltEVT_OUTPUT_OPEN : vltEVT_OUTPUT_NOT_OPEN);
            event.SetEventObject(source);
            source->SafelyProcessEvent(event);
        }
    });
}
