// The compact modal dialog that picks a jingle button's label font and label
// colour, with a sample drawn on the button's colour.
#pragma once

#include <wx/dialog.h>

class wxColourPickerCtrl;
class wxColourPickerEvent;
class wxComboBox;
class wxPanel;
class wxStaticText;

// The smallest and largest point sizes the dialog's size list offers.
constexpr int kFontDialogMinPoints = 6;
constexpr int kFontDialogMaxPoints = 88;

class vltDialogFontSelect : public wxDialog
{
public:
    vltDialogFontSelect(wxWindow* parent, const wxFont& font, const wxColour& labelColour,
                        const wxColour& backgroundColour);
    ~vltDialogFontSelect() override;

    // The result, read after an OK run.
    wxFont GetSelectedFont() const;
    wxColour GetSelectedColour() const;

    void OnColourChanged(wxColourPickerEvent& event);
    void OnComboBox(wxCommandEvent& event);

    // A font that can be shown: parts that an older showdeck left unset (no
    // font at all, no size, no face) come from the default GUI font.
    static wxFont CompleteFont(const wxFont& font);
    // The toolkit colour for an unset colour.
    static wxColour CompleteColour(const wxColour& colour, bool label);

    wxWindowID colourId;
    wxWindowID faceId;
    wxWindowID sizeId;
    wxWindowID styleId;
    wxComboBox* faceCombo;
    wxComboBox* sizeCombo;
    wxComboBox* styleCombo;
    wxColourPickerCtrl* colourPicker;
    wxStaticText* sampleText;
    wxPanel* samplePanel;

private:
    wxDECLARE_EVENT_TABLE();
};
