// Loading into the file player: a file now or behind the running playback,
// a CD track, and the automatic trim of silent lead-in and tail.
#include "audio/bassplayer.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/weakref.h>

#include <cmath>
#include <vector>

#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "vltaudio.h"

namespace {

constexpr DWORD kFileFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
constexpr DWORD kCdFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr DWORD kTempoFlags = BASS_STREAM_DECODE | BASS_FX_FREESOURCE | BASS_SAMPLE_FLOAT;

// Levels on the 16-bit scale.
constexpr float kOnsetLevel = 5000.0f / 32768.0f;
constexpr float kQuietLevel = 1250.0f / 32768.0f;
constexpr float kTailLevel = 2500.0f / 32768.0f;
constexpr DWORD kHeadBlock = 20000;
constexpr DWORD kTailBlock = 100000;

// A stream of the file, or 0 when it cannot be opened or holds no sound: a
// file that decodes to no frames (an empty data chunk, an Ogg file cut
// short) would have no end to reach and "play" for ever.
HSTREAM OpenForPlayer(const wxString& path)
{
    if (!wxFileName::FileExists(path)) return 0;
    const HSTREAM handle = OpenAudioFile(path, kFileFlags);
    if (handle && BASS_ChannelGetLength(handle, BASS_POS_BYTE) == 0) {
        BASS_StreamFree(handle);
        return 0;
    }
    return handle;
}

}  // namespace

bool bassplayer::LoadOrQueue(const wxString& file, const wxString& name, bool autotrim, bool autogain,
                             bool volumeData, uint64_t start, uint64_t end)
{
    if (!playing) {
        // A direct load drops an older waiting request, which would otherwise
        // replace this file at the next tick.
        queued = false;
        return LoadFile(file, name, autotrim, autogain, volumeData, start, end);
    }
    queued = true;
    queuedPath = file;
    queuedTitle = name;
    queuedAutotrim = autotrim;
    queuedAutogain = autogain;
    queuedVolumeData = volumeData;
    queuedStart = start;
    queuedEnd = end;
    UpdateTimer();
    const HSTREAM trial = OpenForPlayer(file);
    if (!trial) return false;
    BASS_StreamFree(trial);
    return true;
}

bool bassplayer::LoadFile(const wxString& file, const wxString& name, bool autotrim, bool autogain, bool volumeData,
                          uint64_t start, uint64_t end)
{
    Log("bassplayer::LoadFile: try to load file in player: " + file, 0);
    // The analysis of the file before ends first: it still stores its gain,
    // which must not pass for the new file's.
    KillThreads();
    ++loads;
    maxGain.store(-1.0f);
    path = file;
    displayName = name;
    startPosition = start;
    endPosition = end;
    Go(Event::Load);
    FreeStream();

    HSTREAM handle = 0;
    if (wxFileName::FileExists(file)) {
        Log("bassplayer::LoadFile: try to create stream from file", 0);
        handle = OpenForPlayer(file);
    }
    if (!handle) {
        loaded = false;
        Notify("file_load_failed");
        Log("bassplayer::LoadFile: could not create stream for " + file, 0);
        return false;
    }
    BASS_ChannelSetDevice(handle, 0);
    stream.store(handle);
    Log("bassplayer::LoadFile: stream successfully created", 0);

    artist.clear();
    title.clear();
    const wxString tagTitle = ReadTag(handle, "%TITL");
    if (!tagTitle.empty()) title = tagTitle;
    const wxString tagArtist = ReadTag(handle, "%ARTI");
    if (!tagArtist.empty()) artist = tagArtist;
    wxString shown = artist;
    if (!title.empty()) {
        if (!shown.empty()) shown += " - ";
        shown += title;
    }
    if (shown.empty())
        artist = displayName;
    else
        displayName = shown;

    // A point the caller set is the operator's cut: the trim leaves it.
    const bool searchStart = startPosition == 0, searchEnd = endPosition == 0;
    HoldPoints();
    SetEndPosition(endPosition);
    SetGain(1.0f);
    {
        // The file plays through a tempo stream from its load on: a stream
        // already in the output's mixer can no longer be wrapped, and a tempo
        // set while it plays would be lost. At tempo 0 the tempo stream hands
        // the file on untouched. The end sync and the gain effect stay on the
        // file's stream inside it, as after a later wrap.
        std::lock_guard<std::recursive_mutex> lock(streamLock);
        if (const HSTREAM wrapped = BASS_FX_TempoCreate(handle, kTempoFlags)) {
            BASS_ChannelSetDevice(wrapped, 0);
            stream.store(wrapped);
        }
    }
    SetTempo(0.0f);
    Seek(startPosition);
    loaded = true;
    // The owner may delete the player in its handler: nothing touches it then.
    const wxWeakRef<bassplayer> alive(this);
    Notify("file_load_completed");
    Log("bassplayer::LoadFile: file load completed", 0);
    if (!alive) return true;
    if (autotrim && (searchStart || searchEnd)) StartTrim(searchStart, searchEnd);
    if (autogain) StartAutoGain(false);
    if (volumeData) StartVolumeData();
    return true;
}

bool bassplayer::FindTrim(uint32_t handle, bool searchStart, bool searchEnd, uint64_t& startPoint, uint64_t& endPoint,
                          const std::atomic<bool>& stop)
{
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(handle, &info) || info.chans == 0) return false;
    // Points fall on whole frames, so no channel is ever played swapped.
    const uint64_t frameBytes = 4ull * info.chans;
    const DWORD headBlock = DWORD(kHeadBlock - kHeadBlock % frameBytes);
    const DWORD tailBlock = DWORD(kTailBlock - kTailBlock % frameBytes);
    std::vector<float> block(std::max(headBlock, tailBlock) / 4);

    // Start: the last quiet sample before the first loud one, within the
    // loud sample's block.
    bool found = !searchStart;
    uint64_t counted = 0, start = searchStart ? 0 : startPoint;
    BASS_ChannelSetPosition(handle, 0, BASS_POS_BYTE);
    while (!found && !stop.load() && BASS_ChannelIsActive(handle)) {
        const DWORD got = BASS_ChannelGetData(handle, block.data(), headBlock);
        // A read error or an empty read ends the search as found nothing.
        if (got == DWORD(-1) || got < 4) break;
        const size_t n = got / 4;
        if (std::fabs(block[0]) > kOnsetLevel) {
            start = counted;
            found = true;
            break;
        }
        size_t loud = 0;
        for (size_t i = 1; i < n && !loud; ++i)
            if (std::fabs(block[i]) > kOnsetLevel) loud = i;
        if (!loud) {
            counted += got;
            continue;
        }
        start = counted;
        for (size_t k = loud - 1; k >= 1; --k)
            if (std::fabs(block[k]) <= kQuietLevel) {
                start = counted + 4 * k;
                break;
            }
        found = true;
    }
    // Nothing loud at all: the caller's points stay.
    if (!found) return false;
    if (searchStart) {
        start -= start % frameBytes;
        // A first loud sound after the end point set is no start of the cut.
        if (!searchEnd && start >= endPoint) return false;
        startPoint = start;
    }
    if (!searchEnd) return true;

    // End: just after the frame of the last sample above the tail level.
    const QWORD length = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
    uint64_t end = 0;
    uint64_t p = length == QWORD(-1) ? 0 : length - length % frameBytes;
    bool tailFound = false;
    while (!tailFound && !stop.load() && start < p) {
        p = p >= tailBlock ? p - tailBlock : 0;
        if (!BASS_ChannelSetPosition(handle, p, BASS_POS_BYTE)) break;
        const DWORD got = BASS_ChannelGetData(handle, block.data(), tailBlock);
        if (got == DWORD(-1) || got < 4) break;
        for (size_t k = got / 4; k-- > 0;)
            if (std::fabs(block[k]) > kTailLevel) {
                const uint64_t after = p + 4 * (k + 1);
                end = after + (frameBytes - after % frameBytes) % frameBytes;
                tailFound = true;
                break;
            }
    }
    // Nothing loud after a start the caller set: the end stays.
    if (tailFound && end > start) endPoint = end;
    return true;
}

bool bassplayer::Load(vltAudioTrack* track)
{
    // An analysis of the file played before would apply its gain to the CD.
    KillThreads();
    FreeStream();
    displayName = track->description;
    if (track->cdDrive < 0) {
        vltMessageBox("bassplayer::Load(vltAudioTrack) nur auf cd-tracks anwendbar derzeit!", "Message",
                      wxOK | wxCENTRE);
        return false;
    }
    const HSTREAM handle = BASS_CD_StreamCreate(DWORD(track->cdDrive), DWORD(track->cdTrack), kCdFlags);
    if (!handle) {
        wxString text = _("Could not load cd track (Error: %s).");
        text.Replace("%s", GetLastAudioErrorText());
        Log(text, 1);
        return false;
    }
    stream.store(handle);
    // The end of a CD track is its stream's end; as a mix-time sync it stops
    // the stream there like the end point of a file.
    BASS_ChannelSetSync(handle, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &bassplayer::EndSyncProc, this);
    return true;
}
