// The file player's lifetime and its stream's settings: construction and
// destruction, start and end points with the end sync, positions and played
// times, tempo and gain.
#include "audio/bassplayer.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>

#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "vltaudio.h"

wxDEFINE_EVENT(vltEVT_PLAYER, wxCommandEvent);

namespace {
constexpr DWORD kTempoFlags = BASS_STREAM_DECODE | BASS_FX_FREESOURCE | BASS_SAMPLE_FLOAT;
}

bassplayer::bassplayer(wxWindow* owner_, outputVirtual* output_)
    : owner(owner_), displayName(_("No file loaded!")), output(output_)
{
    if (wxTheApp) {
        VeltamoWXApp& app = wxGetApp();
        app.players.push_back(this);
        onPflOutput = output && output == app.pflOutput;
    }
    Bind(wxEVT_TIMER, &bassplayer::OnTimer, this);
}

bassplayer::~bassplayer()
{
    if (wxTheApp) {
        VeltamoWXApp& app = wxGetApp();
        app.RemovePlayingPlayer(this);
        app.players.remove(this);
    }
    Unbind(wxEVT_TIMER, &bassplayer::OnTimer, this);
    if (timer) timer->Stop();
    playing = false;
    KillThreads();
    FreeStream();
}

bool bassplayer::IsListed(const wxObject* object)
{
    if (!wxTheApp || !object) return false;
    const std::list<bassplayer*>& players = wxGetApp().players;
    return std::any_of(players.begin(), players.end(),
                       [object](const bassplayer* p) { return static_cast<const wxObject*>(p) == object; });
}

void bassplayer::FreeStream()
{
    std::lock_guard<std::recursive_mutex> lock(streamLock);
    const DWORD handle = stream.load();
    // Freeing a tempo stream frees its source; both drop their syncs and
    // effects and leave the output's mixer.
    gainFx = 0;
    if (handle) BASS_StreamFree(handle);
    stream.store(0);
    endSync = 0;
    endSyncChannel = 0;
}

void bassplayer::HoldPoints()
{
    const uint64_t length = GetPosition().second;
    if (length > 0 && (endPosition == 0 || endPosition > length)) endPosition = length;
    if (endPosition > 0 && startPosition >= endPosition) startPosition = 0;
    syncStart.store(startPosition);
}

void bassplayer::SetStartPosition(uint64_t bytes)
{
    const uint64_t position = GetPosition().first;
    // At rest it stands at its start point, so the next Play begins at the
    // new one; paused elsewhere it keeps its place.
    const bool atRest = !playing && position == startPosition;
    startPosition = bytes;
    HoldPoints();
    if (atRest || startPosition > position) SetPosition(startPosition);
}

void bassplayer::SetEndSync()
{
    const DWORD handle = stream.load();
    if (endSync) BASS_ChannelRemoveSync(endSyncChannel, endSync);
    endSync = BASS_ChannelSetSync(handle, BASS_SYNC_POS | BASS_SYNC_MIXTIME, endPosition, &bassplayer::EndSyncProc,
                                  this);
    endSyncChannel = endSync ? handle : 0;
}

void bassplayer::SetEndPosition(uint64_t bytes)
{
    if (bytes == 0) return;
    const uint64_t before = GetPosition().first;
    const bool atStart = !playing && before == startPosition;
    endPosition = bytes;
    HoldPoints();
    // The sync first: a mix passing the new end point from now on ends the
    // play itself; one that passed it before is caught by the position.
    SetEndSync();
    const uint64_t position = GetPosition().first;
    if (playing && AtOrPastEnd(position))
        Go(Event::End);
    else if (atStart && startPosition != position)
        Seek(startPosition);  // the start point held to the file's start
    else if (endPosition < position)
        Seek(endPosition);
}

void bassplayer::SetPosition(uint64_t bytes)
{
    Go(Event::Seek, 0, bytes);
}

void bassplayer::Seek(uint64_t bytes)
{
    ++seeks;
    BASS_ChannelSetPosition(stream.load(), bytes, BASS_POS_BYTE);
}

std::pair<uint64_t, uint64_t> bassplayer::GetPosition() const
{
    const DWORD handle = stream.load();
    const QWORD length = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
    const QWORD position = BASS_ChannelGetPosition(handle, BASS_POS_BYTE);
    // The layer's failure value is all ones; a player without a stream is at 0 of 0.
    return {position == QWORD(-1) ? 0 : position, length == QWORD(-1) ? 0 : length};
}

void bassplayer::Rewind()
{
    SetPosition(startPosition);
}

double bassplayer::RateRatio() const
{
    const float r = BASS_FX_TempoGetRateRatio(stream.load());
    return r > 0.0f && std::isfinite(r) ? r : 1.0;
}

double bassplayer::GetPositionSeconds() const
{
    return BASS_ChannelBytes2Seconds(stream.load(), QWORD(double(GetPosition().first) / RateRatio()));
}

double bassplayer::GetStartSeconds() const
{
    return BASS_ChannelBytes2Seconds(stream.load(), QWORD(double(startPosition) / RateRatio()));
}

double bassplayer::GetEndSeconds() const
{
    if (endPosition == 0) return 0.0;
    return BASS_ChannelBytes2Seconds(stream.load(), QWORD(double(endPosition) / RateRatio()));
}

double bassplayer::GetRemainingSeconds() const
{
    // The OSC feedback asks every button three times a second, and a button
    // at rest gives the same answer each time. Out of the mixer only the
    // seeks counted here move the stream, and a stream's length and rate are
    // fixed once it is open: while none came and the end point and tempo
    // stand, the last answer holds without asking the audio layer.
    const DWORD handle = stream.load();
    RemainingMemo& memo = remainingMemo;
    if (!playing && memo.atRest && memo.seeks == seeks && memo.handle == handle && memo.end == endPosition &&
        memo.tempo == tempo)
        return memo.seconds;
    const std::pair<uint64_t, uint64_t> where = GetPosition();
    const uint64_t end = endPosition ? endPosition : where.second;
    const double remaining =
        (BASS_ChannelBytes2Seconds(handle, end) - BASS_ChannelBytes2Seconds(handle, where.first)) / RateRatio();
    memo = {std::isfinite(remaining) ? remaining : 0.0, handle, endPosition, tempo, seeks, !playing};
    return memo.seconds;
}

wxString bassplayer::GetRemainingTimeText() const
{
    char text[64];
    WriteRemainingTimeText(text, sizeof text);
    return wxString::FromAscii(text);
}

size_t bassplayer::WriteRemainingTimeText(char* text, size_t size) const
{
    if (size < 3) {
        if (size) text[0] = 0;
        return 0;
    }
    text[0] = '-';
    text[1] = ' ';
    return 2 + FormatTimeTo(text + 2, size - 2, false, GetRemainingSeconds());
}

void bassplayer::SetTempo(float percent)
{
    if (tempo == 0.0f && percent == 0.0f) return;
    if (!std::isfinite(percent)) return;
    std::lock_guard<std::recursive_mutex> lock(streamLock);
    tempo = percent;
    const DWORD handle = stream.load();
    if (BASS_ChannelSetAttribute(handle, BASS_ATTRIB_TEMPO, percent)) return;
    if (!handle) return;
    // No tempo stream yet: wrap one around the stream. It frees the source
    // with itself; the end sync and the gain effect stay on the source.
    const HSTREAM wrapped = BASS_FX_TempoCreate(handle, kTempoFlags);
    if (!wrapped) {
        Log("Could not set tempo. Error: " + GetLastAudioErrorText(), 0);
        return;
    }
    BASS_ChannelSetDevice(wrapped, 0);
    stream.store(wrapped);
    if (!BASS_ChannelSetAttribute(wrapped, BASS_ATTRIB_TEMPO, percent))
        Log("Could not set tempo. Error: " + GetLastAudioErrorText(), 0);
}

void bassplayer::SetGain(float factor)
{
    // A gain that is not finite or not positive would silence or blow up
    // the output: it is never applied.
    if (!std::isfinite(factor) || factor <= 0.0f) return;
    std::lock_guard<std::recursive_mutex> lock(streamLock);
    const DWORD handle = stream.load();
    if (!gainFx) {
        gainFx = BASS_ChannelSetFX(handle, BASS_FX_BFX_VOLUME, 0);
        if (!gainFx) return;
    }
    BASS_BFX_VOLUME params{0, factor};
    BASS_FXSetParameters(gainFx, &params);
}

float bassplayer::GetGain() const
{
    std::lock_guard<std::recursive_mutex> lock(streamLock);
    if (!gainFx) return 1.0f;
    BASS_BFX_VOLUME params{0, 1.0f};
    if (!BASS_FXGetParameters(gainFx, &params)) return 1.0f;
    return params.fVolume;
}
