// The file player's background analyses: the peak level for an automatic
// gain, the 20 ms levels for the waveform display and the automatic trim.
// Each runs on a joinable thread of its own with a stop flag and its own
// stream of the file; it never touches a window, reports by a queued event,
// and is joined before a load or the player's end, so it never outlives its
// player.
#include "audio/bassplayer.h"

#include <wx/string.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/VeltamoLog.h"
#include "audio/Track.h"
#include "vltaudio.h"

namespace {

// A factor beyond this (+40 dB) only lifts noise: a nearly silent file
// keeps this much, a silent one none.
constexpr double kMaxAutoGain = 100.0;

}  // namespace

bool bassplayer::AnalysisThread::Start(std::function<void()> body)
{
    End();
    stop.store(false);
    running.store(true);
    try {
        thread = std::thread([this, body = std::move(body)] {
            body();
            running.store(false);
        });
    } catch (const std::system_error&) {
        running.store(false);
        return false;
    }
    return true;
}

void bassplayer::AnalysisThread::End()
{
    stop.store(true);
    if (thread.joinable()) thread.join();
}

void bassplayer::StartAutoGain(bool measureOnly)
{
    const wxString file = path, name = displayName;
    if (!gainThread.Start([this, file, name, measureOnly] { AutoGainWorker(file, name, measureOnly); }))
        Log("Fehler beim starten des AutogainThreads!", 0);
}

void bassplayer::StartVolumeData()
{
    const wxString file = path, name = displayName;
    levelThread.Start([this, file, name] { VolumeDataWorker(file, name); });
}

void bassplayer::StartTrim(bool searchStart, bool searchEnd)
{
    const wxString file = path;
    const unsigned load = loads;
    const uint64_t start = startPosition, end = endPosition;
    trimPending =
        trimThread.Start([=] { TrimWorker(file, load, searchStart, searchEnd, start, end); });
}

void bassplayer::TrimWorker(wxString file, unsigned load, bool searchStart, bool searchEnd, uint64_t start,
                            uint64_t end)
{
    Log("bassplayer::LoadFile: searching for autotrim start position", 0);
    // Read as the player reads it, so that the byte points are the same.
    const HSTREAM analysis = OpenAudioFile(file, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
    uint64_t trimmedStart = start, trimmedEnd = end;
    const bool moved =
        analysis && FindTrim(analysis, searchStart, searchEnd, trimmedStart, trimmedEnd, trimThread.stop);
    if (analysis) BASS_StreamFree(analysis);
    if (trimThread.stop.load()) return;
    if (!moved) trimmedStart = start, trimmedEnd = end;
    // Handed to the window's thread, which may have loaded another file by
    // then; a player that is gone takes its queued calls with it.
    CallAfter([this, load, start, end, trimmedStart, trimmedEnd] {
        ApplyTrim(load, start, end, trimmedStart, trimmedEnd);
    });
}

void bassplayer::ApplyTrim(unsigned load, uint64_t fromStart, uint64_t fromEnd, uint64_t start, uint64_t end)
{
    if (load != loads || !trimPending) return;
    trimPending = false;
    if (endPosition == fromEnd) SetEndPosition(end);
    if (startPosition != fromStart) return;
    if (!playing) {
        SetStartPosition(start);
        return;
    }
    // Heard already: the start counts from the next play, with no jump on air.
    startPosition = start;
    HoldPoints();
}

bool bassplayer::KillThreads()
{
    // No lock is held here: a worker may still need streamLock to apply its
    // gain before it sees the flag.
    levelThread.stop.store(true);
    gainThread.stop.store(true);
    trimThread.stop.store(true);
    levelThread.End();
    gainThread.End();
    trimThread.End();
    trimPending = false;
    return true;
}

bool bassplayer::IsAnalysing() const
{
    return gainThread.running.load() || levelThread.running.load() || trimPending;
}

VolumeList bassplayer::GetVolumeData() const
{
    std::lock_guard<std::mutex> lock(volumeLock);
    return volumeList;
}

void bassplayer::AutoGainWorker(wxString file, wxString name, bool measureOnly)
{
    Log("bassplayer::AutoGainThread: Analyzing file " + file + " ...", 0);
    double gain = 1.0;
    const HSTREAM analysis = OpenAudioFile(file, BASS_STREAM_DECODE);
    if (analysis) {
        BASS_ChannelSetPosition(analysis, 0, BASS_POS_BYTE);
        DWORD peak = 0;
        bool stopped = false;
        while (BASS_ChannelIsActive(analysis)) {
            if ((stopped = gainThread.stop.load())) break;
            const DWORD level = BASS_ChannelGetLevel(analysis);
            // The all-ones failure value is no level: the data has ended.
            if (level == DWORD(-1)) break;
            peak = std::max({peak, level & 0xffff, level >> 16});
        }
        BASS_StreamFree(analysis);
        if (stopped) {
            // The peak of part of the file: its gain could lift the rest far
            // past full scale. Whoever stopped it has a result of its own
            // coming, or none wanted.
            Log("bassplayer::AutoGainThread: stopped before the end of " + file + ", no gain set", 0);
            Log(wxString::Format("end of destructor of AutoGainThread for player '%s'", name), 0);
            return;
        }
        const double percent = double(std::min<DWORD>(peak, 32767)) * 100.0 / 32767.0;
        // A silent file keeps its level: there is no peak to lift.
        gain = peak == 0 ? 1.0 : std::min(kMaxAutoGain, (1.0 / percent) * 100.0);
        Log("bassplayer::AutoGainThread: Setting auto gain for " + file + ": " +
                wxString::Format("Peak (%%): %g Gain: %f", percent, float(gain)),
            0);
    } else {
        Log("bassplayer::AutoGainThread: Setting auto gain for " + file + " " +
                "failed: could not create stream for testing",
            0);
    }
    maxGain.store(float(gain));
    if (!measureOnly) ApplyAnalysedGain(float(gain));
    PostMaxGainCalculated();
    Log(wxString::Format("end of destructor of AutoGainThread for player '%s'", name), 0);
}

void bassplayer::VolumeDataWorker(wxString file, wxString name)
{
    const HSTREAM analysis = OpenAudioFile(file, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
    if (analysis) {
        const double seconds = BASS_ChannelBytes2Seconds(analysis, BASS_ChannelGetLength(analysis, BASS_POS_BYTE));
        const long ms = std::isfinite(seconds) && seconds > 0 ? long(seconds * 1000.0) : 0;
        const long count = (ms + 19) / 20;
        {
            std::lock_guard<std::mutex> lock(volumeLock);
            volumeList.assign(size_t(count), {-1, -1});
        }
        Log("bassplayer::GetVolumeDataThread: Analyzing for volumedata: " + file + ": " +
                wxString::Format("Preparing %ld positions in volumelist", count),
            0);
        BASS_ChannelSetPosition(analysis, 0, BASS_POS_BYTE);
        size_t i = 0;
        int maximum = 0;
        while (BASS_ChannelIsActive(analysis) && !levelThread.stop.load()) {
            const DWORD level = BASS_ChannelGetLevel(analysis);
            if (level == DWORD(-1)) break;
            const int left = int(level & 0xffff), right = int(level >> 16);
            {
                std::lock_guard<std::mutex> lock(volumeLock);
                if (i < volumeList.size())
                    volumeList[i] = {left, right};
                else
                    volumeList.emplace_back(left, right);
            }
            maximum = std::max({maximum, left, right});
            ++i;
        }
        BASS_StreamFree(analysis);
        size_t size;
        {
            std::lock_guard<std::mutex> lock(volumeLock);
            size = volumeList.size();
        }
        Log(wxString::Format("bassplayer::GetVolumeDataThread: Found %lu peaks with max = %d", (unsigned long)size,
                             maximum),
            0);
    } else {
        Log("bassplayer::GetVolumeDataThread: Analyzing for volumedata " + file + " " +
                "failed: could not create stream for testing",
            0);
    }
    Log(wxString::Format("end of destructor of GetVolumeDataThread for player '%s'", name), 0);
}
