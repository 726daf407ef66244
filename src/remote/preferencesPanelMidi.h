// The Midi page of the preferences editor.
#pragma once

#include <wx/panel.h>

class preferencesPanelMidi : public wxPanel
{
public:
    explicit preferencesPanelMidi(wxWindow* parent);

    // Writes the page's settings; on a desktop where the editor applies
    // changes at once this runs on every change.
    bool TransferDataFromWindow() override;
};
