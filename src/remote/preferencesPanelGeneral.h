// The General page of the preferences editor.
#pragma once

#include <wx/panel.h>

class preferencesPanelGeneral : public wxPanel
{
public:
    explicit preferencesPanelGeneral(wxWindow* parent);

    // Writes the page's settings; on a desktop where the editor applies
    // changes at once this runs on every change.
    bool TransferDataFromWindow() override;

private:
    void OnChange(wxCommandEvent& event);

    class wxChoice* bitrateChoice;
};
