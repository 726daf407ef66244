// The OSC page of the preferences editor.
#pragma once

#include <wx/panel.h>

class preferencesPanelOSC : public wxPanel
{
public:
    explicit preferencesPanelOSC(wxWindow* parent);

    // Writes the page's settings; on a desktop where the editor applies
    // changes at once this runs on every change.
    bool TransferDataFromWindow() override;

private:
    void OnChange(wxCommandEvent& event);

    class wxSpinCtrl* portCtrl;
    class wxCheckBox* enableCtrl;
};
