// The audio mixer module: one output strip per hardware output and one
// source strip per routed virtual output, a toolbar to add outputs and
// inputs, and the one 100 ms timer that polls every strip's meters.
//
// GUI thread only. The strips reach the mixer as their grandparent window
// (strip, container, mixer). The timer is stopped while a channel and its
// strip are being removed, so no tick reads a channel that is going away.
// A mixer that is not on screen lets its timer sleep: the first tick that
// finds it hidden stops it, and the mixer's next paint or show starts it.
#pragma once

#include <wx/timer.h>

#include "app/VeltamoModule.h"

class mixerChannel;
class outputVirtual;
class vltAudioOutput;
class wxBoxSizer;
class wxScrolledWindow;
class wxStaticText;

class audioMixer : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(audioMixer);

public:
    // Only for the class-information factory: the base part and the timer.
    audioMixer();
    audioMixer(wxWindow* parent, int id);
    ~audioMixer() override;

    // Each service walks the container concerned once and acts on every
    // strip of that channel; the channel is compared by identity only.
    void UpdateVolume(mixerChannel* channel);
    void SetMuteState(mixerChannel* channel, bool on);
    void SetRecordState(mixerChannel* channel, bool on);
    // The strip goes before the strip of before (at the end without one),
    // so the strips stand in the application's order of channels.
    void AddSourcePanel(outputVirtual* output, outputVirtual* before = nullptr);
    void RemoveSourcePanel(outputVirtual* output);
    // Every source strip lists the hardware outputs anew (after an output
    // was added, reconfigured or deleted).
    void RefreshRoutingLists();
    void StopMeterTimer();
    void StartMeterTimer();

    // "volume_output/<n>": the n-th hardware output (from 1) to the
    // command's real value, which must be finite and is clamped to 0..100.
    void OnRemoteCommand(RemoteCommand command) override;
    // "volume_output/<n>" with a number, n naming an output.
    wxString ValueTarget(const RemoteCommand& command) const override;
    // The mute buttons of the strips.
    std::vector<wxWindow*> ControlsOnAir() const override;

    void OnToolbar(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxScrolledWindow* GetSourcesWindow() const { return sourcesWindow; }
    wxWindow* GetOutputsPanel() const { return outputsPanel; }
    wxString GetStatusText() const;

    static constexpr int kMeterInterval = 100; // ms

    // Stopped and started by the strips around the removal of a channel.
    wxTimer meterTimer;

private:
    void OnSeen(wxEvent& event);

    // The tool actions: each opens the channel dialog and adds the channel
    // only when it opened.
    void AddOutput();
    void AddInput();
    void AddOutputPanel(vltAudioOutput* output);
    // A source strip without laying the mixer out (construction lays out once).
    void AddSourcePanelOnly(outputVirtual* output);

    int addOutputToolId = wxID_ANY;
    int addInputToolId = wxID_ANY;
    wxScrolledWindow* sourcesWindow = nullptr;
    wxBoxSizer* sourcesSizer = nullptr;
    wxWindow* outputsPanel = nullptr;
    wxBoxSizer* outputsSizer = nullptr;
    wxStaticText* statusText = nullptr;
    // The counts statusText shows; -1: not shown yet.
    int statusLoaded = -1, statusRunning = -1;
    // The timer was stopped because nobody saw the mixer (not by
    // StopMeterTimer, which a paint must not undo).
    bool metersAsleep = false;
};
