// The channel base: events, mute, pan, talkover lowering, levels and the
// stream release.
#include "audio/mixerChannel.h"

#include <wx/app.h>

#include <algorithm>
#include <cmath>

#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "mixer/audioMixer.h"
#include "mixer/audioPlugin.h"
#include "vltaudio.h"

namespace {

void QueueToApp(const wxEventType type, wxObject* object)
{
    if (!wxTheApp) return;
    wxCommandEvent* event = new wxCommandEvent(type, -1);
    event->SetEventObject(object);
    wxQueueEvent(wxTheApp, event);
}

} // namespace

mixerChannel::mixerChannel(const wxString& name_) : name(name_), deviceCaption(name_)
{
    QueueToApp(vltEVT_CHANNEL_CREATED, this);
}

void mixerChannel::Rename(const wxString& newName)
{
    if (newName == name) return;
    name = newName;
    QueueToApp(vltEVT_CHANNEL_RENAMED, this);
}

mixerChannel::~mixerChannel()
{
    QueueToApp(vltEVT_CHANNEL_DESTROYED, nullptr);
    StopRecording();
    // last first; each takes its effect off the mixer stream (a derived
    // channel may have freed that already)
    while (!plugins.empty()) plugins.pop_back();
    for (uint32_t* stream : {&mixerStream, &leveledStream, &outStream})
        if (*stream) {
            BASS_StreamFree(*stream);
            *stream = 0;
        }
}

void mixerChannel::SetMute(bool on)
{
    muted = on;
    if (mixerStream) BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_VOL, PlayingLevel());
    if (wxTheApp && wxGetApp().mixer) wxGetApp().mixer->SetMuteState(this, on);
}

void mixerChannel::SetPan(float value)
{
    pan = value;
    if (mixerStream) BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_PAN, value);
}

void mixerChannel::SetTalkoverLowering(float factor, int fadeMs)
{
    talkoverLowering = std::clamp(factor, 0.0f, 1.0f);
    if (!mixerStream) return;
    // a muted channel stays at 0 at once; a set also ends a slide still running
    if (fadeMs < 1 || muted)
        BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_VOL, PlayingLevel());
    else
        BASS_ChannelSlideAttribute(mixerStream, BASS_ATTRIB_VOL, PlayingLevel(), DWORD(fadeMs));
}

float mixerChannel::PlayingLevel() const
{
    return muted ? 0.0f : float(volume) / 100.0f * talkoverLowering;
}

float mixerChannel::GetPan() const
{
    float value = 0.0f;
    if (mixerStream && BASS_ChannelGetAttribute(mixerStream, BASS_ATTRIB_PAN, &value)) return value;
    // a closed channel keeps the pan it will get when it opens again
    return pan;
}


void mixerChannel::ApplyChannelSettings()
{
    if (!mixerStream) return;
    BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_VOL, PlayingLevel());
    BASS_ChannelSetAttribute(mixerStream, BASS_ATTRIB_PAN, pan);
    for (const std::unique_ptr<audioPlugin>& plugin : plugins) plugin->ChannelReopened();
}

int mixerChannel::LeveledStreamLevel(int side) const
{
    if (!leveledStream || (side != 1 && side != 2)) return 0;
    const DWORD level = BASS_Mixer_ChannelGetLevel(leveledStream);
    if (level == DWORD(-1)) return 0;
    const DWORD word = side == 1 ? (level & 0xffff) : (level >> 16);
    // single precision, ties to even, as the meters always showed it
    return int(std::nearbyint(float(word) / 32768.0f * 100.0f));
}

void mixerChannel::QueueVolumeEvent()
{
    QueueToApp(vltEVT_CHANNEL_VOLUME, this);
}
