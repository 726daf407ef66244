// The small panel that edits a jingle button's layout (button colour, label
// font and label colour) and tracks whether the layout became the button's
// own.
#pragma once

#include <wx/panel.h>

#include "controls/ButtonLayout.h"

class wxButton;
class wxColourPickerCtrl;
class wxColourPickerEvent;
class wxStaticText;

class vltPanelJingleLayout : public wxPanel
{
public:
    // Unset colours or font parts (older showdecks) are shown, and then
    // returned, as the toolkit's defaults.
    vltPanelJingleLayout(wxWindow* parent, const wxColour& colour, const wxFont& font,
                         const wxColour& labelColour, bool ownLayout);
    ~vltPanelJingleLayout() override;

    ButtonLayout GetLayout() const;
    void ShowOwnLayoutText();
    void UpdateLayoutText();

    void OnColourChanged(wxColourPickerEvent& event);
    void OnFontButton(wxCommandEvent& event);

    wxString ownLayoutText;
    wxString defaultLayoutText;
    // The font dialog's opener and the preview: its font and foreground are
    // the edited font and label colour.
    wxButton* fontButton;
    wxColourPickerCtrl* colourPicker;
    wxStaticText* infoText;
    // Set by any change made here; nothing clears it.
    bool ownLayout;
};
