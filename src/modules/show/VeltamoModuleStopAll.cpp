// The stop-all module: its button and pop-up menu, the label, the remote
// command and the settings rows.
#include "modules/show/VeltamoModuleStopAll.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltDialogMidiTriggerSelect.h"
#include "controls/vltFadeTimeChoice.h"
#include "remote/MidiTrigger.h"

// The stop-all module stops every player through the application with its current fade time, on a
// button click, a remote "stopall" press, or the hotkey and MIDI trigger bound to that command. A
// right click on the button opens a menu whose items all use one reserved block of ids: the preset
// fade times, a user-defined time, then hotkey and MIDI trigger selection. SetFadeTime keeps the
// ticked fade item in step with the time and refreshes the button label, which shows the bindings
// and the fade time. LoadModuleData and SaveModuleData carry the fade time and the trigger through
// the show's setting rows.
wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleStopAll, VeltamoModule);

wxBEGIN_EVENT_TABLE(VeltamoModuleStopAll, VeltamoModule)
    EVT_MENU(wxID_ANY, VeltamoModuleStopAll::OnMenu)
wxEND_EVENT_TABLE()

const int VeltamoModuleStopAll::kPresetFadeTimes[kPresetCount] = {0, 50, 100, 250, 500, 750, 1000};

namespace {

// fade menu items, then "Select hotkey" and "Select midi trigger"
constexpr int kMenuIdCount = VeltamoModuleStopAll::kPresetCount + 3;

}  // namespace

wxWindowID VeltamoModuleStopAll::ButtonId()
{
    // Created on the first call and then shared by every stop-all module, so each button and its
    // own Bind in the constructor use the same id.
    static const wxWindowID id = wxWindow::NewControlId();
    return id;
}

VeltamoModuleStopAll::VeltamoModuleStopAll() = default;

VeltamoModuleStopAll::VeltamoModuleStopAll(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    // Reserves kMenuIdCount consecutive ids and lays them out by offset: with 7 presets, offsets 0
    // to 6 are the presets, 7 is "user defined", 8 the hotkey item and 9 the MIDI item. The loop
    // fills kPresetCount + 1 entries, so fadeTimeMenuIds holds the user-defined id last.
    firstMenuId = wxWindow::NewControlId(kMenuIdCount);
    for (int i = 0; i <= kPresetCount; ++i) fadeTimeMenuIds[i] = firstMenuId + i;
    hotkeyMenuId = firstMenuId + kPresetCount + 1;
    midiTriggerMenuId = firstMenuId + kPresetCount + 2;

    title = _("Panic");
    type = "stopallsounds";

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    stopButton = new wxButton(this, ButtonId(), MakeLabel(_("Stop all players")), wxDefaultPosition,
                              wxSize(150, 60), 0, wxDefaultValidator, "button");
    stopButton->Bind(wxEVT_RIGHT_DOWN, &VeltamoModuleStopAll::OnRightDown, this);
    stopButton->SetToolTip(
        _("Click to stop all playing sounds, right click for options to select fade time, hotkey or midi trigger"));
    // The button's own id, so a click of a button placed into the pane by
    // anyone else is not taken for a panic.
    Bind(wxEVT_BUTTON, &VeltamoModuleStopAll::OnButton, this, ButtonId());
    sizer->Add(stopButton, 1, wxALL | wxEXPAND, 5);
    Layout();

    const wxSize best = GetBestSize();
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Bottom()
                   .Position(2)
                   .Caption(title)
                   .CloseButton(true)
                   .MinSize(best)
                   .FloatingSize(best);

    wxMenu* fadeMenu = new wxMenu;
    for (int i = 0; i < kPresetCount; ++i)
        fadeMenu->AppendCheckItem(fadeTimeMenuIds[i], wxString::Format("%d ms", kPresetFadeTimes[i]), wxEmptyString);
    fadeMenu->AppendCheckItem(fadeTimeMenuIds[kPresetCount], _("user defined ..."), wxEmptyString);
    contextMenu.AppendSubMenu(fadeMenu, _("Fade time"));
    contextMenu.Append(hotkeyMenuId, _("Select hotkey"));
    contextMenu.Append(midiTriggerMenuId, _("Select midi trigger"));

    // Runs after the menu is built, so the 500 ms preset item exists to be ticked and the label is
    // set for the first time.
    SetFadeTime(500);
}

VeltamoModuleStopAll::~VeltamoModuleStopAll()
{
    delete midiTrigger;
    midiTrigger = nullptr;
    // Only a nonzero firstMenuId is released, with the same count it was reserved with.
    if (firstMenuId != 0) wxWindow::UnreserveControlId(firstMenuId, kMenuIdCount);
}

void VeltamoModuleStopAll::Trigger()
{
    wxGetApp().StopAll(true, fadeTime);
}

void VeltamoModuleStopAll::OnRemoteCommand(RemoteCommand command)
{
    if (command.command == "stopall" && command.IsPress()) Trigger();
}

void VeltamoModuleStopAll::SetFadeTime(int ms)
{
    for (long id : fadeTimeMenuIds)
        if (contextMenu.FindItem(int(id))) contextMenu.Check(int(id), false);
    fadeTime = ms;
    // A time matching no preset makes find return the end, index kPresetCount, which ticks the
    // user-defined item: 250 gives index 3, 300 gives index 7.
    const int* preset = std::find(kPresetFadeTimes, kPresetFadeTimes + kPresetCount, ms);
    const long ticked = fadeTimeMenuIds[preset - kPresetFadeTimes];
    if (contextMenu.FindItem(int(ticked))) contextMenu.Check(int(ticked), true);
    UpdateLabel();
}

void VeltamoModuleStopAll::UpdateLabel()
{
    if (!stopButton) return;
    // With hotkey "F5" and no trigger the label reads "Stop all players" then "(F5, fade time 500
    // ms)"; with neither binding it reads "(fade time 500 ms)".
    wxString label = _("Stop all players") + "\n(";
    wxString keys = GetHotkeyText("stopall");
    if (midiTrigger) {
        if (!keys.empty()) keys += " | ";
        keys += midiTrigger->message.GetNoteName();
    }
    if (!keys.empty()) label += keys + ", ";
    label += _("fade time") + " " + wxString::Format("%d", fadeTime) + " ms" + ")";
    // A key named "&" is shown, not taken as a mnemonic.
    stopButton->SetLabelText(MakeLabel(label));
}

void VeltamoModuleStopAll::OnButton(wxCommandEvent&)
{
    Trigger();
}

void VeltamoModuleStopAll::OnRightDown(wxMouseEvent& event)
{
    if (stopButton) stopButton->PopupMenu(&contextMenu, event.GetPosition());
}

void VeltamoModuleStopAll::OnMenu(wxCommandEvent& event)
{
    const long id = event.GetId();
    // An id that is no fade item makes find return the end, index kPresetCount + 1, so control
    // falls through to the hotkey and MIDI checks.
    const long* item = std::find(fadeTimeMenuIds, fadeTimeMenuIds + kPresetCount + 1, id);
    const int index = int(item - fadeTimeMenuIds);
    VeltamoWXApp& app = wxGetApp();
    if (index < kPresetCount) {
        SetFadeTime(kPresetFadeTimes[index]);
    } else if (index == kPresetCount) {
        // The toolkit has already toggled the clicked item; SetFadeTime ticks
        // the one that belongs to the time, a preset's when one matches.
        SetFadeTime(int(GetFadeTimeFromUser(unsigned(std::max(fadeTime, 0)))));
    } else if (id == hotkeyMenuId) {
        vltDialogHotkeySelect dialog(this);
        if (vltShowModal(dialog) == wxID_OK) app.RegisterHotkey("stopall", dialog.GetHotkeyText(), this);
    } else if (id == midiTriggerMenuId) {
        vltDialogMidiTriggerSelect dialog(this);
        // The dialog receives learned MIDI messages only while it is shown; the pointer is cleared
        // before the dialog goes out of scope.
        app.midiLearnTarget = &dialog;
        const int result = vltShowModal(dialog);
        app.midiLearnTarget = nullptr;
        if (result == wxID_OK) {
            // On OK the old trigger is dropped even when the dialog returns no text, so an empty
            // choice removes the trigger.
            delete midiTrigger;
            midiTrigger = nullptr;
            const wxString text = dialog.GetTriggerText();
            if (!text.empty()) {
                MidiMessage message;
                message.FromString(text);
                midiTrigger = new MidiTrigger(message, "stopall", this, nullptr);
            }
        }
    } else {
        // Not one of this module's items: let the frame see it.
        event.Skip();
        return;
    }
    UpdateLabel();
}

bool VeltamoModuleStopAll::LoadModuleData()
{
    VeltamoWXApp& app = wxGetApp();
    // Without an open database nothing is read and the 500 ms default stays.
    if (!app.database.IsOpen()) return true;
    for (const ModuleSettingRow& row : ReadSettingRows()) {
        if (row.name == "fadetime") {
            SetFadeTime(int(ReadFadeTime(row.value)));
        } else if (row.name == "hotkey_stopall") {
            app.RegisterHotkey("stopall", row.value, this);
        } else if (row.name == "midi_trigger_stopall") {
            // An empty stored trigger keeps whatever trigger is already set instead of deleting
            // it.
            if (row.value.empty()) continue;
            delete midiTrigger;
            MidiMessage message;
            message.FromString(row.value);
            midiTrigger = new MidiTrigger(message, "stopall", this, nullptr);
        }
    }
    UpdateLabel();
    return true;
}

bool VeltamoModuleStopAll::SaveModuleData(bool removeOnly)
{
    std::vector<ModuleSettingRow> rows;
    // The position-independent trigger text is stored only when one exists; the hotkey row is left
    // to VeltamoModule::SaveModuleData.
    if (midiTrigger) rows.push_back({"midi_trigger_stopall", midiTrigger->message.ToString()});
    rows.push_back({"fadetime", wxString::Format("%d", fadeTime)});
    WriteSettingRows(rows, removeOnly);
    return VeltamoModule::SaveModuleData(removeOnly);
}
