// The default layout dialog of the button groups: the layout panel and the
// two choices of reach.
#include "modules/buttons/vltModuleJinglePlayerDialogDefaultLayout.h"

#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include "controls/vltPanelJingleLayout.h"

// Builds the dialog top to bottom: the layout panel seeded with the given layout's colour, font
// and label colour, a line, the two reach choices side by side, then OK and Cancel.
vltModuleJinglePlayerDialogDefaultLayout::vltModuleJinglePlayerDialogDefaultLayout(wxWindow* parent,
                                                                                 const ButtonLayout& layout)
    : wxDialog(parent, wxID_ANY, _("Default jingle button layout"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    // Its parent is no panel, so the panel leaves out its line about the
    // button's own layout.
    layoutPanel = new vltPanelJingleLayout(this, layout.color, layout.font, layout.labelcolor, false);
    sizer->Add(layoutPanel, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
               wxEXPAND | wxALL, 5);

    // The order of these Add calls fixes each choice's selection index, which the 0 to 2 meanings
    // of the radio boxes depend on; reordering them changes which reach a selection stands for.
    wxArrayString groups;
    groups.Add(_("Only the actually selected group"));
    groups.Add(_("The actually selected group, future groups and all existing which not have an own custom "
                 "layout"));
    groups.Add(_("All existing and future groups"));
    wxArrayString buttons;
    buttons.Add(_("Only future buttons"));
    buttons.Add(_("Future buttons and buttons which was not changed manually"));
    buttons.Add(_("All existing and future buttons"));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // One column with wxRA_SPECIFY_COLS stacks the long choices one under another instead of in a
    // row.
    groupsRadioBox = new wxRadioBox(this, wxID_ANY, _("Apply on which jinglegroups?"), wxDefaultPosition,
                                    wxDefaultSize, groups, 1, wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    buttonsRadioBox = new wxRadioBox(this, wxID_ANY, _("Apply on which jingles?"), wxDefaultPosition,
                                     wxDefaultSize, buttons, 1, wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    row->Add(groupsRadioBox, 0, wxALL, 5);
    row->Add(buttonsRadioBox, 0, wxALL, 5);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);

    // The standard buttons come with a separating line above them; OK and Cancel end the modal
    // dialog with their own ids.
    sizer->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    // The content's size becomes the minimum, so the dialog cannot shrink below its panel and
    // choices.
    sizer->SetSizeHints(this);
    sizer->Fit(this);
    Layout();
}

vltModuleJinglePlayerDialogDefaultLayout::~vltModuleJinglePlayerDialogDefaultLayout() = default;

ButtonLayout vltModuleJinglePlayerDialogDefaultLayout::GetLayout() const
{
    // Built by the panel from its current controls, so it holds the edits, not the layout passed
    // in; the reach stays in the two radio boxes.
    return layoutPanel->GetLayout();
}
