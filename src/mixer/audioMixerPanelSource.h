// The mixer's column for one routed virtual output (a player's output, the
// pre-listen output, a hardware input): routing to the hardware outputs,
// mute, the effect strip, talkover permission, volume, meters and pan; for
// an input also its settings menu and its availability look.
//
// GUI thread only. Levels, the input's open state and the talkover state are
// read on the mixer's 100 ms tick; the strip's own 500 ms timer only blinks
// the talkover box, and runs only from the tick that finds talkover active
// until the tick after it ended.
#pragma once

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/timer.h>

class wxBitmapToggleButton;
class wxButton;
class wxCheckBox;
class wxCheckListBox;
class wxCommandEvent;
class wxScrollEvent;
class wxSlider;
class wxStaticBoxSizer;
class wxStaticText;
class audioPluginsPanel;
class levelMeterVertical;
class outputVirtual;
class vltFader;

class audioMixerPanelSource : public wxPanel
{
public:
    // parent: the mixer's sourcesWindow, whose parent is the mixer.
    audioMixerPanelSource(wxWindow* parent, outputVirtual* output);
    ~audioMixerPanelSource() override;

    // The strip's part of the mixer tick: an input's availability look, and
    // the levels. Does nothing once the strip let go of its channel.
    void UpdateMeters();
    // Brings the fader to the channel's volume.
    void UpdateVolume();
    // Lists the hardware outputs, ticking those the channel is connected to.
    void FillRoutingList();
    // The toggle follows what the channel reports; nothing reaches it.
    void SetMuteState(bool on);

    outputVirtual* GetChannel() const { return channel; }

    // Lets go of the channel (stops the talkover timer), leaves the
    // container's sizer and hides; the window itself is destroyed once the
    // running event handler returned, so the channel may be deleted at once
    // and the strip may go from inside its own menu.
    void DestroyLater();

    // The pan slider's position for a pan from -1 (left) to 1 (right), and
    // the text that shows a pan.
    static int PanPosition(float pan);
    static wxString PanText(float pan);

    // Handlers, public so the tests drive them as the toolkit would.
    void OnTimer(wxTimerEvent& event);
    void OnPanScroll(wxScrollEvent& event);
    void OnRoutingChanged(wxCommandEvent& event);
    void OnTalkoverCheck(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);

    long GetFaderId() const { return faderId; }
    long GetPanId() const { return panId; }
    long GetRoutingId() const { return routingId; }
    long GetTalkoverId() const { return talkoverId; }
    long GetMuteId() const { return muteId; }
    long GetSettingsId() const { return settingsId; }
    long GetDeleteId() const { return deleteId; }
    long GetHardwareSettingsId() const { return hardwareSettingsId; }

private:
    void ReconfigureInput();
    void DeleteInput();
    void ShowTalkover();
    // One step of the talkover look; false once there is nothing to blink.
    bool BlinkTalkover();
    void ShowPan(float pan);
    wxWindow* Mixer() const;

    outputVirtual* channel = nullptr;
    long faderId, panId, routingId, talkoverId, settingsId, deleteId, hardwareSettingsId, muteId, timerId;
    wxMenu settingsMenu;
    wxStaticBoxSizer* boxSizer = nullptr;
    wxCheckListBox* routingList = nullptr;
    wxBitmapToggleButton* muteButton = nullptr;
    wxButton* settingsButton = nullptr;
    audioPluginsPanel* pluginsPanel = nullptr;
    wxCheckBox* talkoverCheck = nullptr;
    vltFader* fader = nullptr;
    levelMeterVertical* leftMeter = nullptr;
    levelMeterVertical* rightMeter = nullptr;
    wxSlider* panSlider = nullptr;
    wxStaticText* deviceText = nullptr;
    // The availability look last applied; the first tick applies one
    // whatever the state, also when the channel closed since construction.
    bool shownAvailable = true;
    bool lookApplied = false;
    // The talkover box shows "Talkover active!" and blinks.
    bool talkoverBlinking = false;
    wxTimer talkoverTimer;

    wxDECLARE_EVENT_TABLE();
};
