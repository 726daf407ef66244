// The track record: what a playlist entry or CD track plays, and its length
// measured from the file at its points and tempo.
#include "audio/Track.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>

#include "app/TrackRegistry.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "audio/VeltamoAudio.h"
#include "vltaudio.h"

namespace {

// Both the file stream and the tempo stream in RecalcLength use these flags: they only decode and
// are never played. The byte positions in pointstart and pointend are converted to seconds on a
// stream opened this way.
constexpr DWORD kTrackStreamFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

}  // namespace

uint32_t OpenAudioFile(const wxString& path, uint32_t flags)
{
    // A name the file-name conversion cannot express gives a null buffer; an empty string is
    // passed in its place, so the library never receives a null name.
    const wxCharBuffer name = path.fn_str();
    return BASS_StreamCreateFile(FALSE, name.data() ? name.data() : "", 0, 0, flags);
}

wxString ReadTag(uint32_t handle, const wxString& format)
{
    const wxScopedCharBuffer fmt = format.utf8_str();
    // The layer hands out UTF-8 whatever the locale is.
    const char* text = TAGS_Read(handle, fmt.data() ? fmt.data() : "");
    return text ? wxString::FromUTF8(text) : wxString();
}

// Registers before anything can fail, so an invalid track is registered too. Any problem is
// reported once, at the end: a message box without errors, else appended on its own line, e.g.
// errors "A" and problem "B" give "A\nB".
vltAudioTrack::vltAudioTrack(const wxString& path_, const wxString& description_, wxString* errors, bool checkExtension)
    : path(path_), description(description_)
{
    RegisterTrack(this);
    wxString problem;
    if (checkExtension && !IsSupportedAudioFile(path)) {
        problem = _("Not supported file extension at") + " " + path;
    } else {
        const HSTREAM stream = OpenAudioFile(path, kTrackStreamFlags);
        if (!stream) {
            problem = _("Could not open file") + " " + path + "!";
        } else {
            // The tags fill the description only when the caller gave none; " - " joins them only
            // when both exist, so artist "X" with no title gives "X".
            if (description.empty()) {
                const wxString artist = ReadTag(stream, "%ARTI");
                const wxString title = ReadTag(stream, "%TITL");
                description = artist;
                if (!artist.empty() && !title.empty()) description += " - ";
                description += title;
            }
            comment = ReadTag(stream, "%CMNT");
            // Measures with the stream already open instead of opening the file a second time; the
            // stream is freed right after.
            RecalcLength(stream);
            BASS_StreamFree(stream);
            valid = true;
        }
        // Reached also when the file did not open, so such a track is still named after the file,
        // without its extension; a failed extension check skips this.
        if (description.empty()) description = wxFileName(path).GetName();
    }
    if (valid) return;
    if (!errors)
        vltMessageBox(problem, _("Error"), wxOK | wxICON_ERROR);
    else if (!errors->empty())
        *errors += "\n" + problem;
    else
        *errors = problem;
}

vltAudioTrack::vltAudioTrack(int drive, int track, const wxString& title, double length_)
    : length(length_), description(title), valid(true), cdDrive(drive), cdTrack(track)
{
}

// Each copy registers itself, since its destructor unregisters it again.
vltAudioTrack::vltAudioTrack(const vltAudioTrack& other)
    : pointstart(other.pointstart),
      pointend(other.pointend),
      length(other.length),
      tempo(other.tempo),
      path(other.path),
      description(other.description),
      comment(other.comment),
      valid(other.valid),
      dragged(false),
      cdDrive(other.cdDrive),
      cdTrack(other.cdTrack)
{
    RegisterTrack(this);
}

vltAudioTrack::~vltAudioTrack()
{
    UnregisterTrack(this);
}

void vltAudioTrack::SetStartPosition(uint64_t bytes)
{
    if (bytes == pointstart) return;
    pointstart = bytes;
    // Passing 0 makes RecalcLength reopen the file; the early return above avoids that when
    // nothing changed.
    RecalcLength(0);
}

void vltAudioTrack::SetEndPosition(uint64_t bytes)
{
    if (bytes == pointend) return;
    pointend = bytes;
    RecalcLength(0);
}

void vltAudioTrack::SetTempo(float percent)
{
    if (percent == tempo) return;
    tempo = percent;
    RecalcLength(0);
}

void vltAudioTrack::RecalcLength(uint32_t handle)
{
    // A CD track keeps the length its maker measured.
    if (cdDrive >= 0) return;
    const bool opened = handle == 0;
    if (opened) {
        Log("Recalcing length of track (not in creation)", 0);
        handle = OpenAudioFile(path, kTrackStreamFlags);
        if (!handle) return;
    }
    double ratio = 1.0;
    // Tempo 0 leaves the ratio at 1. Otherwise the span is divided by the tempo stream's rate
    // ratio: a ratio of 1.25 turns 1,000,000 bytes into 800,000, so the length shrinks by a fifth.
    if (tempo != 0.0f) {
        // Without the flag that frees the source: the handle stays ours.
        const HSTREAM tempoStream = BASS_FX_TempoCreate(handle, kTrackStreamFlags);
        if (tempoStream) {
            BASS_ChannelSetAttribute(tempoStream, BASS_ATTRIB_TEMPO, tempo);
            const float r = BASS_FX_TempoGetRateRatio(tempoStream);
            // A ratio of 0 or less is ignored and 1 is kept, so the division below never divides
            // by zero.
            if (r > 0.0f) ratio = r;
            BASS_StreamFree(tempoStream);
        }
    }
    const uint64_t end = pointend ? pointend : BASS_ChannelGetLength(handle, BASS_POS_BYTE);
    // A start beyond the end counts as nothing left to play.
    const uint64_t span = end > pointstart ? end - pointstart : 0;
    const uint64_t bytes = static_cast<uint64_t>(static_cast<double>(span) / ratio);
    // Converted on the source stream, so the bytes count in the source's own format and rate.
    length = BASS_ChannelBytes2Seconds(handle, bytes);
    // Only a handle opened here is freed; a handle passed in stays the caller's to free.
    if (opened) BASS_StreamFree(handle);
}
