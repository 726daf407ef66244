// The one playback object for audio files and CD tracks: loads a source as a
// decoding stream with its points, tempo and gain, plays it into a virtual
// output with fades, loops or ends at the end point in the mixing thread,
// tells its owner window what happened, and analyses its file in background
// threads (gain, waveform levels, the automatic trim).
//
// Threads. Everything is GUI-thread only except:
//  - EndSyncProc, a mix-time sync: it may seek or pause the stream and set
//    the atomic end flag, nothing else (no lock, no log, no allocation);
//  - the analysis workers (bassplayerAnalysis.cpp): they open their own
//    streams, write the volume list and the maximum gain, apply the gain
//    under streamLock (or, while the stream is in a mix, store it atomically
//    for the state timer to slide to), log, queue "maxgaincalculated" and
//    queue the trim's points to the player itself (ApplyTrim). They never
//    touch a window and are joined by KillThreads before a load and in the
//    destructor, so none outlives its player.
#pragma once

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class outputVirtual;
class vltAudioTrack;
class wxWindow;

// The player notification: a command event whose string is one of
// "file_load_completed", "file_load_failed", "pause", "stop", "end",
// "maxgaincalculated" and whose object is the player. "maxgaincalculated"
// is queued and may arrive after the player is gone: check IsListed first.
wxDECLARE_EVENT(vltEVT_PLAYER, wxCommandEvent);

// Levels of 20 ms of audio each (left, right), 0..32768; (-1, -1) not yet
// measured.
using VolumeList = std::vector<std::pair<int, int>>;

class bassplayer : public wxEvtHandler
{
public:
    // owner receives the notifications (may be null: nothing is sent);
    // output is where Play mixes to. Both must outlive the player.
    bassplayer(wxWindow* owner, outputVirtual* output = nullptr);
    // Ends the analyses and frees the stream; sends nothing.
    ~bassplayer() override;

    bassplayer(const bassplayer&) = delete;
    bassplayer& operator=(const bassplayer&) = delete;

    // Whether a notification's event object is a live player (listed in
    // VeltamoWXApp::players). Takes the object as the event holds it: a
    // player that is gone must not even be cast to.
    static bool IsListed(const wxObject* object);

    // ---- loading (bassplayerLoad.cpp) ----
    // Loads now, or while playing keeps the request for when playback has
    // ended and answers whether the file opens.
    bool LoadOrQueue(const wxString& path, const wxString& title, bool autotrim, bool autogain, bool volumeData,
                     uint64_t start, uint64_t end);
    bool LoadFile(const wxString& path, const wxString& title, bool autotrim, bool autogain, bool volumeData,
                  uint64_t start, uint64_t end);
    // A CD track (file tracks are refused).
    bool Load(vltAudioTrack* track);
    bool IsLoaded() const { return loaded; }
    bool IsQueued() const { return queued; }

    // The points are held inside the file (see HoldPoints).
    void SetStartPosition(uint64_t bytes);
    uint64_t GetStartPosition() const { return startPosition; }
    void SetEndPosition(uint64_t bytes);
    uint64_t GetEndPosition() const { return endPosition; }
    // While playing, a position at or past the end point is the end: it
    // loops or ends at once instead of seeking there; one inside the points
    // after the end was reached in the mix plays on from there.
    void SetPosition(uint64_t bytes);
    // (position, length) in bytes of the decoded stream.
    std::pair<uint64_t, uint64_t> GetPosition() const;
    // Back to the start point, as SetPosition.
    void Rewind();
    void SetLoop(bool on) { loop.store(on); }
    bool GetLoop() const { return loop.load(); }

    // Played seconds: byte counts divided by the tempo's rate ratio.
    double GetPositionSeconds() const;
    double GetStartSeconds() const;
    double GetEndSeconds() const;
    double GetRemainingSeconds() const;
    wxString GetRemainingTimeText() const;
    // The same text into a plain buffer (see FormatTimeTo), for the OSC
    // feedback that reads every button's time three times a second.
    size_t WriteRemainingTimeText(char* text, size_t size) const;

    wxString GetDisplayName() const { return displayName; }
    wxString GetArtist() const { return artist; }
    wxString GetTitle() const { return title; }
    wxString GetPath() const { return path; }
    uint32_t GetStream() const { return stream.load(); }
    void SetTempo(float percent);
    float GetTempo() const { return tempo; }
    // Factors that are not finite or not positive are refused.
    void SetGain(float factor);
    float GetGain() const;

    // ---- transport (bassplayerTransport.cpp) ----
    bool Play(int fadeMs);
    bool Pause(int fadeMs);
    bool Stop(int fadeMs);
    // The stream is in the output's mix (also while it fades out or its end
    // is being reported).
    bool IsPlaying() const { return playing; }
    // A stop or a pause is being faded to.
    bool IsStopping() const
    {
        return state == State::Stopping || (state == State::Ended && endedIn == State::Stopping);
    }
    bool IsPausing() const { return state == State::Pausing; }
    // Whether the state timer runs (only while something is to complete).
    bool IsTimerRunning() const { return timer && timer->IsRunning(); }
    void OnTimer(wxTimerEvent& event);
    static void EndSyncProc(uint32_t handle, uint32_t channel, uint32_t data, void* user);
    void PostMaxGainCalculated();

    // ---- analysis (bassplayerAnalysis.cpp) ----
    void StartAutoGain(bool measureOnly);
    // Ends the analyses and waits for them. Always true.
    bool KillThreads();
    VolumeList GetVolumeData() const;
    // An analysis runs, or the trim's points are still to come.
    bool IsAnalysing() const;
    // The gain factor of the last finished analysis; -1 until then.
    std::atomic<float> maxGain{-1.0f};

    wxWindow* owner;
    bool canBeStopped = true;

private:
    // Where the transport stands; it changes in Go alone. Pausing and
    // Stopping fade to Paused and Idle, in the mix or (asked of a player at
    // rest) not. Ended: halted at the end point in the mix, until the mix
    // has played what it holds of the track; endedIn is the state the end
    // came in.
    enum class State { Idle, Paused, Playing, Pausing, Stopping, Ended };
    enum class Event {
        Play,      // Play (the fade in fadeMs)
        Pause,     // Pause, at once (fadeMs < 1) or faded
        Stop,      // Stop, the same
        FadeOver,  // the fade of Pausing or Stopping has ended
        Seek,      // SetPosition (to bytes)
        End,       // the end point reached in the mix, by a seek or by Play
        Heard,     // Ended: the mix has played the rest
        Load,      // a new stream, at its start point
    };
    // The one transition: the state an event leads to from the present one,
    // what the stream and the mix do for it and the notifications it gives,
    // in order. False: a start the mix refused, nothing changed.
    bool Go(Event event, int fadeMs = 0, uint64_t bytes = 0);
    // Counts the transitions, so that a second notification is given only
    // if the first one's handler changed nothing.
    unsigned transitions = 0;
    // The end point past the stream's length, or 0, is its length; a start
    // point at or past the end point is 0. So every play is heard.
    void HoldPoints();
    void Notify(const wxString& text);
    // Runs the state timer while something waits for it, stops it otherwise.
    void UpdateTimer();
    void LeaveMixer(bool rewind);
    // Moves the stream with no regard to the end point.
    void Seek(uint64_t bytes);
    // Whether a position is the end: at or past the end point (a CD track
    // has none; its stream's end is its end).
    bool AtOrPastEnd(uint64_t bytes) const { return endPosition && bytes >= endPosition; }
    void FreeStream();
    // The automatic trim: the points not set by the caller (the ones asked
    // for) moved to where the sound of the file begins and ends, searched in
    // a stream of its own on the analysis thread; a file with nothing loud
    // keeps them. The result lands in ApplyTrim, for the load it was made
    // for only.
    void StartTrim(bool searchStart, bool searchEnd);
    void TrimWorker(wxString file, unsigned load, bool searchStart, bool searchEnd, uint64_t start, uint64_t end);
    // The search itself, in handle read from its start; false when nothing
    // moves (nothing loud, or stop was set).
    static bool FindTrim(uint32_t handle, bool searchStart, bool searchEnd, uint64_t& start, uint64_t& end,
                         const std::atomic<bool>& stop);
    // Points the operator moved since the trim began stay as they are.
    void ApplyTrim(unsigned load, uint64_t fromStart, uint64_t fromEnd, uint64_t start, uint64_t end);
    unsigned loads = 0;  // counts the file loads
    bool trimPending = false;
    void SetEndSync();
    double RateRatio() const;
    void StartVolumeData();
    void AutoGainWorker(wxString file, wxString name, bool measureOnly);
    void VolumeDataWorker(wxString file, wxString name);

    // What the blink and the OSC feedback read of every player several
    // times a second, in one cache line: a player at rest costs them one.
    alignas(64) bool playing = false;
    State state = State::Idle;
    State endedIn = State::Idle;
    float tempo = 0.0f;
    std::atomic<uint32_t> stream{0};
    // Counts the seeks of the GUI thread: out of the mixer nothing else
    // moves the stream.
    uint32_t seeks = 0;
    uint64_t endPosition = 0;
    // The last remaining time worked out and what it was worked out from
    // (GUI thread only).
    struct RemainingMemo
    {
        double seconds = 0.0;
        uint32_t handle = 0;
        uint64_t end = 0;
        float tempo = 0.0f;
        uint32_t seeks = 0;
        bool atRest = false;
    };
    mutable RemainingMemo remainingMemo;

    std::atomic<bool> endReached{false};
    // The end sync fires where the stream is read, ahead of the mix (its
    // resampler's filter and read-ahead): the end is reported once the mix
    // has taken the rest, or after a bound, as a mix nobody pulls never does.
    bool EndStillInTheMix();
    bool endHeld = false;
    std::chrono::steady_clock::time_point endHeldSince{};
    VolumeList volumeList{{-1, -1}};
    mutable std::mutex volumeLock;
    // A joinable analysis thread and its stop flag.
    struct AnalysisThread
    {
        std::thread thread;
        std::atomic<bool> stop{false}, running{false};
        // Ends the one before, then runs body on a thread of its own; false
        // when the thread could not be made.
        bool Start(std::function<void()> body);
        // Asks it to stop and waits for it.
        void End();
    };
    AnalysisThread gainThread, levelThread, trimThread;

    uint64_t startPosition = 0;
    std::atomic<uint64_t> syncStart{0};  // the start point as the end sync reads it
    wxString displayName;
    wxString artist;
    wxString title;
    outputVirtual* output;
    uint32_t endSync = 0;
    uint32_t endSyncChannel = 0;  // the handle the end sync was set on
    wxString path;
    bool queued = false;
    bool loaded = false;
    std::atomic<bool> loop{false};
    wxString queuedPath, queuedTitle;
    bool queuedAutotrim = false, queuedAutogain = false, queuedVolumeData = false;
    uint64_t queuedStart = 0, queuedEnd = 0;
    // Made on first use: an idle player owns no running timer.
    std::unique_ptr<wxTimer> timer;
    uint32_t gainFx = 0;
    // Serialises the gain analysis' SetGain with SetGain and SetTempo of the
    // GUI thread (both touch the stream handle and the gain effect).
    mutable std::recursive_mutex streamLock;
    bool onPflOutput = false;

    // ---- a gain result that comes while the track is heard
    // (bassplayerGainSlide.cpp) ----
    // On the analysis thread: applied at once while the stream is in no
    // mix; otherwise handed to the state timer, which slides to it, so that
    // a result of +12 dB never jumps in on air.
    void ApplyAnalysedGain(float gain);
    // On the state timer: one step of that slide, as far as the audio played
    // since the last step goes, and never more than a small part of it in
    // one step however long the GUI thread was held up.
    void StepGainSlide();
    // Whenever the stream leaves the mix or enters it: a slide that was cut
    // short, or a result still waiting for the timer, sets its gain at once,
    // so the next play starts at the gain the analysis found.
    void FinishGainSlide();
    // The stream handle in the high half, the gain's bits in the low half;
    // 0 = none. Tied to the handle: a new load's stream never gets it.
    std::atomic<uint64_t> lateGain{0};
    struct GainSlide
    {
        uint32_t handle = 0;  // 0: no slide runs
        float from = 1.0f, to = 1.0f;
        double done = 0.0;  // 0 to 1
        uint64_t lastByte = 0;
    };
    GainSlide gainSlide;  // GUI thread only
};
