// The modal dialog that waits for one key press with its modifiers and gives
// it as a hotkey text; Backspace asks to remove the hotkey, Escape cancels.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

class vltDialogHotkeySelect : public wxDialog
{
public:
    // The dialog's parent is window's grandparent.
    explicit vltDialogHotkeySelect(wxWindow* window);
    ~vltDialogHotkeySelect() override;

    // After an OK run: "key code,Ctrl,Alt,Shift" ("65,1,0,0"), or empty to
    // remove the hotkey. Empty after a cancelled run as well.
    wxString GetHotkeyText() const;

    void OnKeyDown(wxKeyEvent& event);

    // bit 0 Ctrl, bit 1 Shift, bit 2 Alt, bit 3 Meta
    unsigned char modifiers;
    // -1: no key, the hotkey is to be removed
    int keyCode;
    wxTextCtrl* text;

private:
    // The first key that ends the run wins; keys still queued behind it
    // change nothing.
    void Finish(int result);
    bool finished = false;
};

// The parent of window's parent, or none.
wxWindow* vltGrandParent(wxWindow* window);
