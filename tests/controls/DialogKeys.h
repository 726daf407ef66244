// Real key presses for the selection dialogs: the X server's test extension
// types them, so they travel the way a user's keys do (window manager focus,
// the dialog's key hook, the text field).
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <functional>

#include "GuiTest.h"

// Runs the dialog's real modal loop; once its text field has the keyboard
// focus, type() presses keys. A dialog still open after the keys have been
// handled ends with -2.
inline int TypeIntoModal(wxDialog& dialog, wxTextCtrl* field,
                         const std::function<void(wxUIActionSimulator&)>& type)
{
    return ScriptedInteraction::RunModal(
        dialog,
        [field, type](wxDialog& shown) {
            // No input of a user opened it, so a window manager that keeps
            // new windows from stealing the focus leaves it behind its
            // opener: it asks to be brought forward, as the user's click on
            // it would.
            shown.Raise();
            RunUntil([field] { return wxWindow::FindFocus() == field; });
            wxUIActionSimulator keys;
            type(keys);
        },
        10000);
}
