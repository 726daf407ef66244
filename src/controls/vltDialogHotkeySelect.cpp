// Hotkey dialog: captures the first key with its modifiers; nothing is ever
// typed into its text field.
#include "controls/vltDialogHotkeySelect.h"
#include "controls/vltWaitingInput.h"

#include <wx/intl.h>
#include <wx/textctrl.h>

#include "remote/Hotkey.h"

// A null window, or a window with no parent, gives null, so the dialog then has no parent.
wxWindow* vltGrandParent(wxWindow* window)
{
    wxWindow* parent = window ? window->GetParent() : nullptr;
    return parent ? parent->GetParent() : nullptr;
}

vltDialogHotkeySelect::vltDialogHotkeySelect(wxWindow* window)
    : wxDialog(vltGrandParent(window), wxID_ANY, _("Select a hotkey"), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      modifiers(0), keyCode(-1)
{
    const wxString info = _("Waiting for input.") + " " +
                          _("Please press the desired hotkey combination") + "!\n" +
                          _("You can press ESCAPE to cancel") + ".\n" +
                          _("You can press BACKSPACE to delete the hotkey from system") + ".";
    text = vltLayOutWaitingInput(this, info);
    text->Bind(wxEVT_KEY_DOWN, &vltDialogHotkeySelect::OnKeyDown, this);
}

vltDialogHotkeySelect::~vltDialogHotkeySelect() = default;

// Only the first call counts. When the dialog is not running modally, the result is only stored as
// its return code.
void vltDialogHotkeySelect::Finish(int result)
{
    if (finished) return;
    finished = true;
    if (IsModal()) EndModal(result);
    else SetReturnCode(result);
}

void vltDialogHotkeySelect::OnKeyDown(wxKeyEvent& event)
{
    // Never skipped: no key reaches the text field.
    if (finished) return;
    const int code = event.GetKeyCode();
    switch (code) {
    case WXK_ESCAPE:
        Finish(wxID_CANCEL);
        return;
    case WXK_BACK:
        // Backspace clears the key and still reports OK, so GetHotkeyText gives an empty text
        // meaning: remove the hotkey.
        keyCode = -1;
        modifiers = 0;
        Finish(wxID_OK);
        return;
    // Return and lone modifier presses are ignored, so the dialog keeps waiting for the main key
    // of the combination.
    case WXK_RETURN:
    case WXK_SHIFT:
    case WXK_ALT:
    case WXK_CONTROL:
        return;
    default:
        break;
    }
    // Read as the frame reads the key that fires it, on any layout.
    keyCode = Hotkey::KeyOf(event);
    modifiers = (event.ControlDown() ? 1 : 0) | (event.ShiftDown() ? 2 : 0) |
                (event.AltDown() ? 4 : 0) | (event.MetaDown() ? 8 : 0);
    Finish(wxID_OK);
}

wxString vltDialogHotkeySelect::GetHotkeyText() const
{
    if (keyCode == -1) return wxString();
    // The fields come in the order Ctrl, Alt, Shift, unlike the bit order, and Meta is not
    // written. For example, Ctrl+Shift+A with key code 65 has modifiers 3 and gives "65,1,0,1".
    return wxString::Format("%d,%d,%d,%d", keyCode, modifiers & 1 ? 1 : 0, modifiers & 4 ? 1 : 0,
                            modifiers & 2 ? 1 : 0);
}
