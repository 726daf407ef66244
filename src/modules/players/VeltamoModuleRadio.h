// The stream player: plays one internet radio station into a virtual output
// of its own with fades, shows the station's title and format, and answers
// "startstream" and "stopstream". The station is opened on a worker thread
// (VeltamoModuleRadioStream.cpp), so a slow or dead server never holds up
// the GUI thread.
#pragma once

#include <wx/button.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>

#include "app/VeltamoModule.h"

class MidiTrigger;
class outputVirtual;
class wxStaticBoxSizer;
class wxStaticText;

namespace vlt {
class StationConnect;
}

class VeltamoModuleRadio : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleRadio);

public:
    // Only for the class-information factory.
    VeltamoModuleRadio();
    VeltamoModuleRadio(wxWindow* parent, int id);
    // Cancels a connect, frees an open stream at once (no fade), deletes the
    // triggers and removes the output.
    ~VeltamoModuleRadio() override;

    void OnRemoteCommand(RemoteCommand command) override;
    std::vector<wxWindow*> ControlsOnAir() const override { return {startButton, stopButton}; }
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;

    // True while a stream is open (also fading out) or being connected.
    bool IsStreaming() const { return stream != 0 || IsConnecting(); }
    bool IsConnecting() const { return connecting != nullptr; }
    // Starts connecting to url; refused with a message while a stream is
    // open or connecting, and with the line in the information bar while
    // the output reaches no open output. The stream fades in once it is
    // open.
    void StartStream();
    // Fades the stream out over fadeMs (-1: fadeOut); the timer frees it.
    // While connecting it cancels the connect instead.
    void StopStream(int fadeMs = -1);
    void UpdateStreamInfo();
    void SetUrl(const wxString& address);
    void UpdateStartLabel(const wxString& label);
    void UpdateStopLabel(const wxString& label);

    // META sync of the open stream, on the audio library's sync thread. user
    // is the module's instance number, not a pointer: it queues a lookup
    // through the application, which finds the module only while it lives.
    static void MetaSyncProc(uint32_t sync, uint32_t channel, uint32_t data, void* user);
    // The live stream player with that instance number, or null. GUI thread.
    static VeltamoModuleRadio* FindByInstance(unsigned long instance);
    // A connect finished (GUI thread, queued to the application): the module
    // takes the stream when it is still waiting for that request; otherwise
    // the stream is freed here.
    static void DeliverConnect(unsigned long instance, unsigned long request, uint32_t stream, int error);

    void OnCommand(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void ShowSettings();

    uint32_t stream = 0;
    bool stopping = false;
    wxWindowID startButtonId = wxID_ANY;
    wxWindowID stopButtonId = wxID_ANY;
    wxWindowID settingsButtonId = wxID_ANY;
    wxStaticBoxSizer* infoBox = nullptr;
    wxStaticText* statusText = nullptr;
    wxButton* startButton = nullptr;
    wxButton* stopButton = nullptr;
    outputVirtual* output = nullptr;
    wxString url;
    wxWindowID hotkeyMenuId = wxID_ANY;
    wxWindowID midiMenuId = wxID_ANY;
    unsigned int fadeIn = 2000;
    unsigned int fadeOut = 2000;
    wxTimer timer;
    MidiTrigger* startTrigger = nullptr;
    MidiTrigger* stopTrigger = nullptr;

    // Process-wide number of this module, never reused: how callbacks and
    // workers name it.
    const unsigned long instance;

protected:
    // A stream, or a connect, ends at once as a stop leaves the module; the
    // line says why.
    void OnOutputNotOpen() override;

private:
    // Whether a stream started now would be heard; when not, says so.
    bool OutputReached();
    // The module idle: no connect, no stream, Start enabled, Stop disabled.
    void BecomeIdle();
    // The two halves of a start: the connect result taken on the GUI thread.
    void OnConnected(uint32_t opened, int error);
    // Takes the stream out of the output and frees it, no fade.
    void FreeStream();
    void ReplaceTrigger(MidiTrigger*& trigger, const wxString& text, const wxString& command);
    wxString TriggerSuffix(const wxString& command, const MidiTrigger* trigger) const;

    std::shared_ptr<vlt::StationConnect> connecting;
    // the request the module waits for; results of others are freed
    unsigned long connectRequest = 0;
    // the window a pop-up menu was opened on
    wxWindow* menuTarget = nullptr;
};
