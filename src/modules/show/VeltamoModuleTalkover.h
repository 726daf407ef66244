// The talkover module: one large toggle that lowers every channel allowing
// talkover while the operator speaks, and raises them again, at once or with
// a fade; the pane blinks red while talkover is on. GUI thread only.
#pragma once

#include <wx/menu.h>
#include <wx/timer.h>

#include "app/VeltamoModule.h"

class MidiTrigger;
class wxButton;

class VeltamoModuleTalkover : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleTalkover);

public:
    // Only for the class-information factory: no controls.
    VeltamoModuleTalkover() = default;
    VeltamoModuleTalkover(wxWindow* parent, int id);
    // A module destroyed while on gives the channels it lowered their own
    // level back at once, so closing a show never leaves the programme low.
    ~VeltamoModuleTalkover() override;

    void OnRemoteCommand(RemoteCommand command) override;
    std::vector<wxWindow*> ControlsOnAir() const override { return {toggleButton}; }
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;

    // Switches talkover on or off; returns the new state. On lowers every
    // virtual output whose talkover flag is set now; off restores every one
    // that is still lowered or marked active, whatever its flag says now.
    bool Toggle();
    // Store the value and tick its menu item (lowering: 50 % for a value
    // without an item of its own; fade time: "user defined ...").
    void SetLowering(int percent);
    void SetFadeTime(int ms);
    void UpdateLabel();
    // What the OSC feedback sends for the toggle: "red" while on, else "blue".
    wxString GetOscColour() const { return active ? "red" : "blue"; }

    void OnButton(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnRightDown(wxMouseEvent& event);

    // The identifiers every talkover module shares: the nine lowering items
    // (10 % .. 90 %), the six fade-time items (0, 50, 100, 500, 1000 ms and
    // "user defined ...") and the toggle button.
    static int LoweringItemId(int index);
    static int FadeItemId(int index);
    static int ButtonId();

    bool active = false;
    int hotkeyMenuId = wxID_ANY;
    int midiTriggerMenuId = wxID_ANY;
    MidiTrigger* midiTrigger = nullptr;
    wxTimer blinkTimer;
    wxButton* toggleButton = nullptr;
    wxMenu contextMenu;
    int lowering = 50;
    int fadeTime = 100;

private:
    void ReplaceTrigger(const wxString& text);
    // Gives every lowered channel its own level back over fadeMs.
    static void RestoreChannels(int fadeMs);
};
