// The mixer's column for one hardware output: device label, record, mute and
// settings buttons, the effect strip, the volume fader and two level meters.
//
// GUI thread only. The strip reads levels and the open state of its output on
// the mixer's 100 ms tick; it keeps no timer of its own and takes no locks.
#pragma once

#include <wx/menu.h>
#include <wx/panel.h>

class wxBitmapToggleButton;
class wxButton;
class wxCommandEvent;
class wxScrollEvent;
class wxStaticBoxSizer;
class wxStaticText;
class audioPluginsPanel;
class levelMeterVertical;
class vltAudioOutput;
class vltFader;

class audioMixerPanelOutput : public wxPanel
{
public:
    // parent: the mixer's outputsPanel, whose parent is the mixer.
    audioMixerPanelOutput(wxWindow* parent, vltAudioOutput* output);
    ~audioMixerPanelOutput() override;

    // The strip's part of the mixer tick: availability look and levels.
    // Does nothing once the strip let go of its output.
    void UpdateMeters();
    // Brings the fader to the output's volume.
    void UpdateVolume();
    // The toggles follow what the output reports; nothing reaches the output.
    void SetRecordState(bool on);
    void SetMuteState(bool on);

    // Null once the strip has deleted its output.
    vltAudioOutput* GetChannel() const { return channel; }

    // Lets go of the output, leaves the container's sizer and hides; the
    // window itself is destroyed once the running event handler returned,
    // so a strip may remove itself from its own menu.
    void DestroyLater();

    // Handlers, public so the tests drive them as the toolkit would.
    void OnVolumeScroll(wxScrollEvent& event);
    void OnButton(wxCommandEvent& event);

    long GetFaderId() const { return faderId; }
    long GetRecordId() const { return recordId; }
    long GetMuteId() const { return muteId; }
    long GetSettingsId() const { return settingsId; }
    long GetDeleteId() const { return deleteId; }
    long GetHardwareSettingsId() const { return hardwareSettingsId; }

private:
    void ToggleRecording();
    void ReconfigureOutput();
    void DeleteOutput();
    void ShowDevice();
    wxWindow* Mixer() const;

    vltAudioOutput* channel = nullptr;
    long faderId, recordId, muteId, settingsId, deleteId, hardwareSettingsId;
    wxMenu settingsMenu;
    wxStaticBoxSizer* boxSizer = nullptr;
    wxStaticText* deviceText = nullptr;
    wxBitmapToggleButton* recordButton = nullptr;
    wxBitmapToggleButton* muteButton = nullptr;
    wxButton* settingsButton = nullptr;
    audioPluginsPanel* pluginsPanel = nullptr;
    vltFader* fader = nullptr;
    levelMeterVertical* leftMeter = nullptr;
    levelMeterVertical* rightMeter = nullptr;
    // The availability look last applied; the first tick applies one
    // whatever the state, also when the channel closed since construction.
    bool shownAvailable = true;
    bool lookApplied = false;

    wxDECLARE_EVENT_TABLE();
};
