// The application's side of remote control: MIDI notes to triggers and the
// MIDI-learn dialog, and the module hotkeys kept under command names.
#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "remote/Hotkey.h"
#include "remote/MidiTrigger.h"
#include "remote/RemoteServices.h"
#include "remote/SnapshotWalk.h"
#include "remote/vltMidiEvent.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>

// A hand rarely spreads one chord over more than this.
long VeltamoWXApp::midiChordWindowMs = 150;

// Only messages of type 1 go further. While a learn target is set, the note is handed to it and
// its time is kept. After a note is learned, notes arriving within midiChordWindowMs are dropped,
// so the rest of a chord fires no trigger. Otherwise the main frame may take the command, and only
// if it declines do the triggers run.
void VeltamoWXApp::OnMidiEvent(wxCommandEvent& event)
{
    auto* midiEvent = dynamic_cast<vltMidiEvent*>(&event);
    if (!midiEvent) return;
    const MidiMessage message = midiEvent->GetMessage();
    if (message.type != 1) return;
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    if (midiLearnTarget) {
        midiLearnTookNoteAt = now;
        RemoteServices::setLearnTrigger(midiLearnTarget, message);
        return;
    }
    // A zero time means nothing was learned yet. With a note learned at 1000 ms, one at 1120 is
    // dropped (120 < 150) and one at 1150 runs.
    if (midiLearnTookNoteAt != 0 && now - midiLearnTookNoteAt < midiChordWindowMs) return;
    if (!mainFrame) return;
    VeltamoWXframeMain::HeldRemoteCommand held;
    held.isMidi = true;
    held.midi = message;
    if (mainFrame->HoldRemoteCommand(held)) return;
    RunMidiTriggers(message);
}

// Triggers match by the text of their message, so an empty text matches nothing.
void VeltamoWXApp::RunMidiTriggers(const MidiMessage& message)
{
    if (!mainFrame || !mainFrame->AcceptsRemoteCommands()) return;
    const wxString received = message.ToString();
    if (received.empty()) return;
    const OperatorMessages::Unasked remote;
    WalkSnapshot(midiTriggers, [&](MidiTrigger* trigger) {
        // Acceptance is checked again for each trigger, and the walk's callback returns false once
        // the frame no longer accepts commands.
        if (!mainFrame || !mainFrame->AcceptsRemoteCommands()) return false;
        if (trigger->message.ToString() != received) return true;
        // Copies: firing may delete the trigger.
        vltButtonController* button = trigger->button;
        VeltamoModule* module = trigger->module;
        const wxString name = trigger->name;
        // Only a trigger named "trigger" presses its button. A module gets the trigger's name as a
        // command with value 1.0, whatever the name.
        if (button && name == "trigger") RemoteServices::pressButton(button, false);
        if (module) {
            RemoteCommand command;
            command.command = name;
            command.floatValue = 1.0f;
            module->OnRemoteCommand(command);
        }
        return true;
    });
}

// Hotkeys are keyed by name and owner together. Empty text leaves keyCode at -1, which deletes an
// existing hotkey and creates none. Otherwise the existing one gets the new key and modifiers, or
// a new hotkey is made.
void VeltamoWXApp::RegisterHotkey(const wxString& name, const wxString& text, VeltamoModule* owner)
{
    int keyCode = -1;
    unsigned char modifiers = 0;
    if (!text.empty()) Hotkey::Parse(text, keyCode, modifiers);
    for (Hotkey* hotkey : hotkeys) {
        if (hotkey->name != name || hotkey->module != owner) continue;
        if (keyCode == -1) {
            delete hotkey; // leaves the list; the loop ends here
        } else {
            hotkey->SetKeyCode(keyCode);
            hotkey->SetModifiers(modifiers);
        }
        return;
    }
    if (keyCode != -1) new Hotkey(text, name, owner, nullptr);
}

// The first hotkey matching name and owner answers. A missing hotkey and one with keyCode -1 both
// give empty text.
wxString VeltamoWXApp::GetHotkeyText(const wxString& name, VeltamoModule* owner)
{
    for (Hotkey* hotkey : hotkeys)
        if (hotkey->name == name && hotkey->module == owner)
            return hotkey->keyCode == -1 ? wxString() : hotkey->GetKeyText();
    return wxString();
}
