// The General page of the preferences editor: the recording bitrate.
#pragma once

#include "remote/preferencesPanel.h"

class wxChoice;

class preferencesPanelGeneral : public preferencesPanel
{
public:
    explicit preferencesPanelGeneral(wxWindow* parent);

    // Stores the chosen bitrate ("192" when none is chosen); always true.
    bool Apply() override;

    wxChoice* bitrateChoice;
};
