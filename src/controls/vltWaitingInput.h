// The body the key- and note-learning dialogs share: what the dialog waits
// for, and the field that takes the keys (Escape, Backspace) meanwhile.
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

// Lays out info above a text field named "text" in dialog, fits the dialog,
// gives the field the focus and centres the dialog on its parent. Returns the
// field; the dialog binds its keys.
wxTextCtrl* vltLayOutWaitingInput(wxDialog* dialog, const wxString& info);
