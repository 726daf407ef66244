// The file player's transport: play, pause and stop with fades, the loop
// and end at the end point in the mixing thread, the state timer that
// completes fades, ends and waiting loads, and the owner notifications.
#include "audio/bassplayer.h"

#include <wx/intl.h>
#include <wx/window.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "audio/outputVirtual.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "vltaudio.h"

namespace {

constexpr DWORD kMixerFlags = BASS_MIXER_NORAMPIN | BASS_MIXER_BUFFER;
// What a mix still holds of a stream is tens of milliseconds at most.
constexpr auto kMostEndHeld = std::chrono::milliseconds(250);

wxString ErrorName(int code)
{
    switch (code) {
        case BASS_ERROR_HANDLE: return "BASS_ERROR_HANDLE";
        case BASS_ERROR_DECODE: return "BASS_ERROR_DECODE";
        case BASS_ERROR_ALREADY: return "BASS_ERROR_ALREADY";
        case BASS_ERROR_SPEAKER: return "BASS_ERROR_SPEAKER\t";
        default: return wxString();
    }
}

}  // namespace

void bassplayer::Notify(const wxString& text)
{
    if (!owner) return;
    wxCommandEvent event(vltEVT_PLAYER, wxID_ANY);
    event.SetEventObject(this);
    event.SetString(text);
    owner->GetEventHandler()->ProcessEvent(event);
}

void bassplayer::PostMaxGainCalculated()
{
    if (!owner) return;
    wxCommandEvent* event = new wxCommandEvent(vltEVT_PLAYER, wxID_ANY);
    event->SetEventObject(this);
    event->SetString("maxgaincalculated");
    owner->GetEventHandler()->QueueEvent(event);
}

void bassplayer::UpdateTimer()
{
    const bool needed = playing || stopping || pausing || queued || endReached.load();
    if (needed) {
        if (!timer) timer = std::make_unique<wxTimer>(this);
        if (!timer->IsRunning()) timer->Start(1, wxTIMER_CONTINUOUS);
    } else if (timer && timer->IsRunning()) {
        timer->Stop();
    }
}

bool bassplayer::Play(int fadeMs)
{
    Log("Trying to start playing " + displayName, 0);
    const DWORD handle = stream.load();
    if (playing && (stopping || pausing)) {
        // Play during a fade-out takes the fade back: the player goes on
        // playing and no pause or stop follows.
        stopping = pausing = false;
        if (fadeMs < 1)
            BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 1.0f);
        else
            BASS_ChannelSlideAttribute(handle, BASS_ATTRIB_VOL, 1.0f, DWORD(fadeMs));
        return true;
    }
    if (fadeMs < 1) {
        BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 1.0f);
    } else {
        BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.0f);
        BASS_ChannelSlideAttribute(handle, BASS_ATTRIB_VOL, 1.0f, DWORD(fadeMs));
    }
    // (the position alone: a press of a button costs no more than that)
    const QWORD position = handle && endPosition ? BASS_ChannelGetPosition(handle, BASS_POS_BYTE) : QWORD(-1);
    const bool atEnd = position != QWORD(-1) && position >= endPosition;
    if (atEnd && loop.load()) Seek(startPosition);
    if (atEnd && !loop.load()) {
        // Played from the end point or past it: it ends at once, and
        // nothing of it is heard.
        playing = true;
        wxGetApp().AddPlayingPlayer(this);
        EndNow();
        return true;
    }
    FinishGainSlide();
    const DWORD mixer = output ? output->mixerStream : 0;
    if (!BASS_Mixer_StreamAddChannel(mixer, handle, kMixerFlags)) {
        const int code = BASS_ErrorGetCode();
        Log(_("Could not start player") + "!\n" + _("Error") + ": " + ErrorName(code), 0);
        return false;
    }
    playing = true;
    endReached.store(false);
    endHeld = false;
    wxGetApp().AddPlayingPlayer(this);
    VeltamoWXApp& app = wxGetApp();
    if (!onPflOutput && app.metaCollector) app.metaCollector->SetData(artist, title);
    UpdateTimer();
    return true;
}

void bassplayer::LeaveMixer(bool rewind)
{
    const DWORD handle = stream.load();
    BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.0f);
    BASS_Mixer_ChannelRemove(handle);
    FinishGainSlide();
    if (rewind) Seek(startPosition);
    // Where the mixer left the stream is read once more.
    ++seeks;
    playing = false;
    if (wxTheApp) wxGetApp().RemovePlayingPlayer(this);
}

bool bassplayer::Pause(int fadeMs)
{
    // Whatever fade was pending, this is now the one that counts.
    stopping = false;
    if (fadeMs < 1) {
        pausing = false;
        BASS_ChannelSetAttribute(stream.load(), BASS_ATTRIB_VOL, 0.0f);
        BASS_ChannelPause(stream.load());
        LeaveMixer(false);
        UpdateTimer();
        Notify("pause");
        return true;
    }
    BASS_ChannelSlideAttribute(stream.load(), BASS_ATTRIB_VOL, 0.0f, DWORD(fadeMs));
    pausing = true;
    UpdateTimer();
    return true;
}

bool bassplayer::Stop(int fadeMs)
{
    pausing = false;
    if (fadeMs < 1) {
        stopping = false;
        BASS_ChannelSetAttribute(stream.load(), BASS_ATTRIB_VOL, 0.0f);
        BASS_ChannelStop(stream.load());
        LeaveMixer(true);
        UpdateTimer();
        Notify("stop");
        return true;
    }
    BASS_ChannelSlideAttribute(stream.load(), BASS_ATTRIB_VOL, 0.0f, DWORD(fadeMs));
    stopping = true;
    UpdateTimer();
    return true;
}

// Mix-time: seeks or halts the stream inside the mixing step, so a loop has
// no gap and nothing past the end point is ever heard.
void bassplayer::EndSyncProc(uint32_t, uint32_t channel, uint32_t, void* user)
{
    bassplayer* player = static_cast<bassplayer*>(user);
    if (player->loop.load()) {
        // The channel the sync is on: inside a tempo stream this is its
        // source, so what the tempo stream has buffered still plays.
        BASS_ChannelSetPosition(channel, player->syncStart.load(), BASS_POS_BYTE);
        return;
    }
    BASS_ChannelPause(channel);
    player->endReached.store(true);
}

void bassplayer::EndNow()
{
    if (loop.load()) {
        Seek(startPosition);
        return;
    }
    // As the end sync ends it: halted in the mix before anything past the
    // end point, and the timer takes it out and reports.
    BASS_ChannelPause(stream.load());
    endReached.store(true);
    UpdateTimer();
}

bool bassplayer::EndStillInTheMix()
{
    const auto now = std::chrono::steady_clock::now();
    if (!endHeld) {
        endHeld = true;
        endHeldSince = now;
    }
    return now - endHeldSince < kMostEndHeld && VLT_Mixer_ChannelHeld(stream.load()) > 0;
}

// An owner may delete the player from its notification handler, so the
// timer is settled before each notification and nothing follows it.
void bassplayer::OnTimer(wxTimerEvent&)
{
    StepGainSlide();
    const DWORD handle = stream.load();
    if (endReached.load() && !loop.load() && EndStillInTheMix()) {
        UpdateTimer();
        return;
    }
    if (endReached.exchange(false)) {
        endHeld = false;
        if (loop.load()) {
            // The loop came on after the end was reached: go round again.
            Seek(startPosition);
            BASS_ChannelPlay(handle, FALSE);
        } else {
            // The stream has left the mixer and is rewound: a pending pause
            // means nothing any more; a pending stop still reports.
            pausing = false;
            LeaveMixer(true);
            UpdateTimer();
            Notify("end");
            return;
        }
    } else if (stopping) {
        if (!BASS_ChannelIsSliding(handle, BASS_ATTRIB_VOL)) {
            stopping = false;
            BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.0f);
            BASS_ChannelStop(handle);
            LeaveMixer(true);
            UpdateTimer();
            Notify("stop");
            return;
        }
    } else if (pausing) {
        if (!BASS_ChannelIsSliding(handle, BASS_ATTRIB_VOL)) {
            pausing = false;
            BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.0f);
            BASS_ChannelPause(handle);
            LeaveMixer(false);
            UpdateTimer();
            Notify("pause");
            return;
        }
    } else if (queued && !playing) {
        queued = false;
        const wxString file = queuedPath, name = queuedTitle;
        queuedPath.clear();
        queuedTitle.clear();
        UpdateTimer();
        LoadFile(file, name, queuedAutotrim, queuedAutogain, queuedVolumeData, queuedStart, queuedEnd);
        return;
    }
    UpdateTimer();
}
