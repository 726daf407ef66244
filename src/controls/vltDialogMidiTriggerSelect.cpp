// MIDI-learn dialog: the application hands it note-on messages while it is
// open; it reads no MIDI itself.
#include "controls/vltDialogMidiTriggerSelect.h"
#include "controls/vltWaitingInput.h"

#include <wx/intl.h>
#include <wx/textctrl.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "controls/vltDialogHotkeySelect.h"
#include "remote/MidiInterface.h"
#include "remote/MidiMessage.h"
#include "remote/RemoteServices.h"

namespace {

int ApplicationMidiStatus()
{
    MidiInterface* midi = wxGetApp().midi;
    return midi ? midi->GetStatus() : 0;
}

void LearnTrigger(vltDialogMidiTriggerSelect* dialog, const MidiMessage& message)
{
    dialog->SetTrigger(message);
}

} // namespace

int (*vltDialogMidiTriggerSelect::midiStatus)() = ApplicationMidiStatus;

vltDialogMidiTriggerSelect::vltDialogMidiTriggerSelect(wxWindow* window)
    : wxDialog(vltGrandParent(window), wxID_ANY, _("Select a midi trigger"), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog")
{
    // The application reaches a learn target only through this service.
    RemoteServices::setLearnTrigger = LearnTrigger;

    const wxString info = _("Waiting for input.") + " " +
                          _("Please send the desired midi signal") + "! " +
                          _("Currently only 'note-on' messages are respected") + ".\n\n" +
                          _("You can press ESCAPE to cancel") + ".\n" +
                          _("You can press BACKSPACE to delete the trigger from the system") + ".";
    text = vltLayOutWaitingInput(this, info);
    text->Bind(wxEVT_KEY_DOWN, &vltDialogMidiTriggerSelect::OnKeyDown, this);
}

vltDialogMidiTriggerSelect::~vltDialogMidiTriggerSelect()
{
    // A caller that skipped the last step of the hand-shake must not leave
    // the application handing notes to a dialog that is gone.
    if (wxGetApp().midiLearnTarget == this) wxGetApp().midiLearnTarget = nullptr;
}

int vltDialogMidiTriggerSelect::ShowModal()
{
    // A note handed over before the run began has already decided it.
    if (finished) return GetReturnCode();
    if (midiStatus() > 1) return wxDialog::ShowModal();
    vltMessageBox(_("No MIDI input available. Please check preferences!"), _("MIDI-Error"),
                  wxOK | wxICON_ERROR, nullptr);
    return wxID_CANCEL;
}

void vltDialogMidiTriggerSelect::Finish(int result)
{
    if (finished) return;
    finished = true;
    if (IsModal()) EndModal(result);
    else SetReturnCode(result);
}

void vltDialogMidiTriggerSelect::SetTrigger(const MidiMessage& message)
{
    if (finished) return;
    // Only a note-on names a trigger; an empty text would ask the caller to
    // remove the one it has.
    const wxString learnt = message.type == 1 ? message.ToString() : wxString();
    if (learnt.empty()) return;
    triggerText = learnt;
    Finish(wxID_OK);
}

wxString vltDialogMidiTriggerSelect::GetTriggerText() const
{
    return triggerText;
}

void vltDialogMidiTriggerSelect::OnKeyDown(wxKeyEvent& event)
{
    // Never skipped: no key reaches the text field.
    if (finished) return;
    if (event.GetKeyCode() == WXK_ESCAPE) Finish(wxID_CANCEL);
    else if (event.GetKeyCode() == WXK_BACK) Finish(wxID_OK);
}
