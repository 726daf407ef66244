// The file player's transport: play, pause and stop with fades, the loop
// and end at the end point in the mixing thread, the state timer that
// completes fades, ends and waiting loads, and the owner notifications.
// Every change of the transport state goes through Go.
#include "audio/bassplayer.h"

#include <wx/intl.h>
#include <wx/weakref.h>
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

// The volume at once (fadeMs below 1) or slid to over fadeMs.
void VolumeTo(DWORD handle, float volume, int fadeMs)
{
    if (fadeMs < 1)
        BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, volume);
    else
        BASS_ChannelSlideAttribute(handle, BASS_ATTRIB_VOL, volume, DWORD(fadeMs));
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
    const bool needed = (state != State::Idle && state != State::Paused) || queued || endReached.load();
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
    return Go(Event::Play, fadeMs);
}

bool bassplayer::Pause(int fadeMs)
{
    Go(Event::Pause, fadeMs);
    return true;
}

bool bassplayer::Stop(int fadeMs)
{
    Go(Event::Stop, fadeMs);
    return true;
}

void bassplayer::LeaveMixer(bool rewind)
{
    const DWORD handle = stream.load();
    BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.0f);
    BASS_Mixer_ChannelRemove(handle);
    // An end the mix reached before it let the stream go is no end of a
    // later play.
    endReached.store(false);
    endHeld = false;
    FinishGainSlide();
    if (rewind) Seek(startPosition);
    // Where the mixer left the stream is read once more.
    ++seeks;
    playing = false;
    if (wxTheApp) wxGetApp().RemovePlayingPlayer(this);
}

// Each event is handled here and nowhere else, from whatever state the
// player is in. The notification comes last: its handler may delete the
// player.
bool bassplayer::Go(Event event, int fadeMs, uint64_t bytes)
{
    const DWORD handle = stream.load();
    // An end the mix reached since the last tick comes first: the event
    // meets the player where it is.
    if (event != Event::End && event != Event::Load && endReached.exchange(false)) Go(Event::End);
    ++transitions;
    switch (event) {
        case Event::Play: {
            if (playing && (state == State::Pausing || state == State::Stopping)) {
                // Play during a fade-out takes the fade back: the player goes
                // on playing and no pause or stop follows.
                VolumeTo(handle, 1.0f, fadeMs);
                state = State::Playing;
                UpdateTimer();
                return true;
            }
            if (fadeMs >= 1) BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.0f);
            VolumeTo(handle, 1.0f, fadeMs);
            // (the position alone: a press of a button costs no more than that)
            const QWORD position = handle && !playing ? BASS_ChannelGetPosition(handle, BASS_POS_BYTE) : QWORD(-1);
            if (position != QWORD(-1) && AtOrPastEnd(position)) {
                if (loop.load()) {
                    Seek(startPosition);
                } else {
                    // Played from the end point or past it: it ends at once,
                    // and nothing of it is heard.
                    playing = true;
                    state = State::Playing;
                    wxGetApp().AddPlayingPlayer(this);
                    Go(Event::End);
                    return true;
                }
            }
            FinishGainSlide();
            const DWORD mixer = output ? output->mixerStream : 0;
            if (!BASS_Mixer_StreamAddChannel(mixer, handle, kMixerFlags)) {
                const int code = BASS_ErrorGetCode();
                Log(_("Could not start player") + "!\n" + _("Error") + ": " + ErrorName(code), 0);
                return false;
            }
            playing = true;
            state = State::Playing;
            endReached.store(false);
            endHeld = false;
            VeltamoWXApp& app = wxGetApp();
            app.AddPlayingPlayer(this);
            if (!onPflOutput && app.metaCollector) app.metaCollector->SetData(artist, title);
            UpdateTimer();
            return true;
        }
        case Event::Pause:
        case Event::Stop: {
            const bool pause = event == Event::Pause;
            // Whatever fade was pending, this is now the one that counts; a
            // stream halted at its end has nothing left to fade.
            if (fadeMs >= 1 && state != State::Ended) {
                VolumeTo(handle, 0.0f, fadeMs);
                state = pause ? State::Pausing : State::Stopping;
                UpdateTimer();
                return true;
            }
            BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.0f);
            if (pause)
                BASS_ChannelPause(handle);
            else
                BASS_ChannelStop(handle);
            // a pause keeps its place, a stop goes back to the start point
            LeaveMixer(!pause);
            state = pause ? State::Paused : State::Idle;
            UpdateTimer();
            Notify(pause ? "pause" : "stop");
            return true;
        }
        case Event::FadeOver:
            if (state == State::Pausing) return Go(Event::Pause, 0);
            if (state == State::Stopping) return Go(Event::Stop, 0);
            return true;
        case Event::End:
            // Only a stream in the mix has an end to reach, once.
            if (!playing || state == State::Ended) return true;
            if (loop.load()) {
                // The loop came on after the end sync halted the stream, or
                // a seek went past the end point: round again.
                Seek(startPosition);
                BASS_ChannelPlay(handle, FALSE);
                return true;
            }
            // Halted in the mix before anything past the end point, as the
            // end sync halts it; the timer reports it once the mix has
            // played the rest.
            BASS_ChannelPause(handle);
            endedIn = state;
            state = State::Ended;
            UpdateTimer();
            return true;
        case Event::Heard: {
            if (state != State::Ended) return true;
            // A pending pause means nothing any more; a pending stop still
            // reports, unless the end's handler has done anything since.
            const bool stopAfter = endedIn == State::Stopping;
            LeaveMixer(true);
            state = State::Idle;
            UpdateTimer();
            const wxWeakRef<bassplayer> alive(this);
            const unsigned before = transitions;
            Notify("end");
            if (stopAfter && alive && transitions == before) Notify("stop");
            return true;
        }
        case Event::Seek:
            // The end sync only looks ahead: a position at or past the end
            // point would play the cut part and never end.
            if (playing && state != State::Ended && AtOrPastEnd(bytes)) return Go(Event::End);
            Seek(bytes);
            if (state == State::Ended && !AtOrPastEnd(bytes)) {
                // inside the points again: it plays on from there
                BASS_ChannelPlay(handle, FALSE);
                state = endedIn;
                endHeld = false;
                UpdateTimer();
            }
            return true;
        case Event::Load:
            state = State::Idle;
            endReached.store(false);
            endHeld = false;
            UpdateTimer();
            return true;
    }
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
    if (endReached.exchange(false)) Go(Event::End);
    if (state == State::Ended) {
        if (loop.load()) {
            // The loop came on after the end was reached: go round again.
            Go(Event::Seek, 0, startPosition);
        } else if (!EndStillInTheMix()) {
            Go(Event::Heard);
            return;
        }
    } else if (state == State::Pausing || state == State::Stopping) {
        if (!BASS_ChannelIsSliding(stream.load(), BASS_ATTRIB_VOL)) {
            Go(Event::FadeOver);
            return;
        }
    } else if (queued && (state == State::Idle || state == State::Paused)) {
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
