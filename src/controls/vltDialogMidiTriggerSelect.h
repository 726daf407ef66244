// The MIDI-learn dialog: while it is the application's learn target, the
// first note-on it is handed becomes the trigger text and closes it;
// Backspace asks to remove the trigger, Escape cancels.
//
// The hand-shake every caller follows:
//     vltDialogMidiTriggerSelect dialog(window);
//     wxGetApp().midiLearnTarget = &dialog;
//     const int result = vltShowModal(dialog);
//     wxGetApp().midiLearnTarget = nullptr;   // whatever the result
//     if (result == wxID_OK) ... dialog.GetTriggerText() (empty: remove) ...
// GUI thread only: notes arrive as queued events from the MIDI input thread.
#pragma once

#include <wx/dialog.h>

class MidiMessage;
class wxTextCtrl;

class vltDialogMidiTriggerSelect : public wxDialog
{
public:
    // The dialog's parent is window's grandparent.
    explicit vltDialogMidiTriggerSelect(wxWindow* window);
    // Stops being the application's learn target.
    ~vltDialogMidiTriggerSelect() override;

    // Runs the dialog while a MIDI input exists; otherwise says so in a
    // message box and gives wxID_CANCEL without showing the dialog.
    int ShowModal() override;
    // A note-on learnt: the first one ends the run, later notes of the same
    // chord are ignored.
    void SetTrigger(const MidiMessage& message);
    // "note_on;1;60"; empty after an OK run means: remove the trigger.
    wxString GetTriggerText() const;

    void OnKeyDown(wxKeyEvent& event);

    // The MIDI port's status as the dialog reads it (above 1: an input port
    // exists). By default the application's port; a machine without a MIDI
    // sequencer can stand in another source.
    static int (*midiStatus)();

    wxTextCtrl* text;

private:
    void Finish(int result);

    wxString triggerText;
    bool finished = false;
};
