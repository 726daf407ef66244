// The MIDI page of the preferences editor: MIDI on or off and the hardware
// ports. Every change acts at once on the application's port object.
#pragma once

#include "remote/preferencesPanel.h"

class wxCheckBox;
class wxChoice;

class preferencesPanelMidi : public preferencesPanel
{
public:
    explicit preferencesPanelMidi(wxWindow* parent);

    // Rebuild one choice from the port object: "None" and the port names
    // while MIDI is on and ports exist, else one disabled entry.
    void FillInputChoice();
    void FillOutputChoice();

    wxCheckBox* enableCheck;
    wxChoice* inputChoice;
    wxChoice* outputChoice;

private:
    void OnInputSelected(wxCommandEvent& event);
    void OnOutputSelected(wxCommandEvent& event);
    void OnEnableMidi(wxCommandEvent& event);

    int inputChoiceId;
    int outputChoiceId;
};
