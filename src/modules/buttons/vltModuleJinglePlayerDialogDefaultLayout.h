// The modal dialog that edits the default layout of button groups and asks
// how far the new default reaches: which groups and which buttons. It only
// collects the choice; the group page applies it.
#pragma once

#include <wx/dialog.h>

#include "controls/ButtonLayout.h"

class vltPanelJingleLayout;
class wxRadioBox;

class vltModuleJinglePlayerDialogDefaultLayout : public wxDialog
{
public:
    vltModuleJinglePlayerDialogDefaultLayout(wxWindow* parent, const ButtonLayout& layout);
    ~vltModuleJinglePlayerDialogDefaultLayout() override;

    ButtonLayout GetLayout() const;

    vltPanelJingleLayout* layoutPanel;
    // The selections reach from the narrowest (0) to the widest (2); both
    // start at 0.
    // 0 the selected group; 1 it, future groups and existing ones without an
    // own layout; 2 all existing and future groups.
    wxRadioBox* groupsRadioBox;
    // 0 future buttons; 1 those and buttons not changed by hand; 2 all.
    wxRadioBox* buttonsRadioBox;
};
