// The editor's "Actions" page: the button's action lines as free text, with
// a short help on the line format. The lines are checked when they run.
#pragma once

#include <wx/panel.h>

#include "modules/buttons/ButtonData.h"

class wxTextCtrl;

class samplerEditorActions : public wxPanel
{
public:
    samplerEditorActions(wxWindow* parent, ButtonData data);
    ~samplerEditorActions() override;

    // The help shown under the text field.
    static wxString HelpText();

    wxTextCtrl* actionsText;
};
