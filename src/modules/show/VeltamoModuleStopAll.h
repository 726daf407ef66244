// The stop-all module: the show's panic button. One press (button, hotkey,
// MIDI note or the remote command "stopall") has the application stop every
// player and stream with the module's fade time; a pop-up menu sets that
// time and the module's hotkey and MIDI trigger. GUI thread only.
#pragma once

#include <wx/button.h>
#include <wx/menu.h>

#include "app/VeltamoModule.h"

class MidiTrigger;

class VeltamoModuleStopAll : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleStopAll);

public:
    // Only for the class-information factory: no window, not registered.
    VeltamoModuleStopAll();
    VeltamoModuleStopAll(wxWindow* parent, int id);
    // Deletes the trigger and gives the menu ids back.
    ~VeltamoModuleStopAll() override;

    // "stopall" when it counts as a press; anything else is ignored.
    void OnRemoteCommand(RemoteCommand command) override;
    std::vector<wxWindow*> ControlsOnAir() const override { return {stopButton}; }
    // Fade time, hotkey and trigger from the showdeck. Always true.
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;

    // The action of every way in: stop-all with force and the fade time.
    void Trigger();
    // Stores the time, ticks exactly one item of the fade menu (the preset
    // of that time, else "user defined ...") and renews the label.
    void SetFadeTime(int ms);
    void UpdateLabel();

    void OnButton(wxCommandEvent& event);
    void OnRightDown(wxMouseEvent& event);
    // Every menu command that reaches the module; ends with UpdateLabel.
    void OnMenu(wxCommandEvent& event);

    // The fade times of the first seven items of the fade menu; the eighth is
    // "user defined ...".
    static constexpr int kPresetCount = 7;
    static const int kPresetFadeTimes[kPresetCount];

    long fadeTimeMenuIds[kPresetCount + 1] = {};
    wxButton* stopButton = nullptr;
    wxMenu contextMenu;
    int fadeTime = 500;
    long hotkeyMenuId = wxID_NONE;
    long midiTriggerMenuId = wxID_NONE;
    // Owned; null when the module has no trigger.
    MidiTrigger* midiTrigger = nullptr;

    // The button's id, shared by every stop-all module (drawn on first use).
    static wxWindowID ButtonId();

private:
    // The ten menu ids are one reserved block starting here (0: none).
    wxWindowID firstMenuId = 0;

    wxDECLARE_EVENT_TABLE();
};
