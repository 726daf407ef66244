// Font dialog: face, size and style lists and a label colour; every choice
// changes only the sample, which is the result.
#include "controls/vltDialogFontSelect.h"

#include <wx/clrpicker.h>
#include <wx/combobox.h>
#include <wx/fontenum.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdlib>

// Every colour-picker change and every combo box selection in the dialog reaches one of two
// handlers. OnComboBox tells the three lists apart by the ids made in the constructor.
wxBEGIN_EVENT_TABLE(vltDialogFontSelect, wxDialog)
    EVT_COLOURPICKER_CHANGED(wxID_ANY, vltDialogFontSelect::OnColourChanged)
    EVT_COMBOBOX(wxID_ANY, vltDialogFontSelect::OnComboBox)
wxEND_EVENT_TABLE()

namespace {

// From kFontDialogMinPoints to kFontDialogMaxPoints.
const char* const sizes[] = {"6",  "8",  "10", "12", "14", "16", "18", "20",
                             "22", "24", "26", "28", "32", "36", "40", "44",
                             "48", "54", "60", "66", "72", "80", "88"};

// Builds the style text for a font so the constructor can preselect the matching list entry. Bold
// and italic together give "Bold Italic", which matches the fourth entry because it is built from
// the same translated words. Only a weight exactly equal to wxFONTWEIGHT_BOLD counts as bold, so a
// weight of 800 reads as Normal or Italic.
wxString StyleText(const wxFont& font)
{
    wxString text;
    if (font.GetNumericWeight() == wxFONTWEIGHT_BOLD) text = _("Bold");
    if (font.GetStyle() == wxFONTSTYLE_ITALIC) {
        if (!text.empty()) text += " ";
        text += _("Italic");
    }
    if (text.empty()) text = _("Normal");
    return text;
}

} // namespace

// A font that is not usable is replaced whole by the default GUI font. Otherwise only a point size
// of zero or less and an empty face name are taken from the default, and weight and style are
// kept.
wxFont vltDialogFontSelect::CompleteFont(const wxFont& font)
{
    const wxFont defaults = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!font.IsOk()) return defaults;
    wxFont complete = font;
    if (complete.GetPointSize() <= 0) complete.SetPointSize(defaults.GetPointSize());
    if (complete.GetFaceName().empty()) complete.SetFaceName(defaults.GetFaceName());
    return complete;
}

// For a label an unset colour becomes the button text colour. Otherwise it becomes the button face
// colour, so the sample falls back to looking like a plain button.
wxColour vltDialogFontSelect::CompleteColour(const wxColour& colour, bool label)
{
    if (colour.IsOk()) return colour;
    return wxSystemSettings::GetColour(label ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_BTNFACE);
}

vltDialogFontSelect::vltDialogFontSelect(wxWindow* parent, const wxFont& givenFont,
                                         const wxColour& labelColour,
                                         const wxColour& backgroundColour)
    : wxDialog(parent, wxID_ANY, _("Select a font"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      colourId(NewControlId()), faceId(NewControlId()), sizeId(NewControlId()),
      styleId(NewControlId())
{
    // Both are completed before use, so the sample, the lists and the picker all start from a font
    // and colour that can be shown.
    const wxFont font = CompleteFont(givenFont);
    const wxColour label = CompleteColour(labelColour, true);

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(mainSizer);

    samplePanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxBORDER_STATIC, "panel");
    samplePanel->SetBackgroundColour(CompleteColour(backgroundColour, false));
    // With wxST_NO_AUTORESIZE the label does not resize itself to its text, and the fixed minimum
    // height of 100 keeps room for the larger sizes.
    sampleText = new wxStaticText(samplePanel, wxID_ANY, _("Sample text"), wxDefaultPosition,
                                  wxSize(-1, 100), wxST_NO_AUTORESIZE, "staticText");
    sampleText->SetMinSize(wxSize(-1, 100));
    sampleText->SetForegroundColour(label);
    sampleText->SetFont(font);
    auto* sampleSizer = new wxBoxSizer(wxVERTICAL);
    sampleSizer->Add(sampleText, 1, wxEXPAND | wxALL, 10);
    samplePanel->SetSizer(sampleSizer);
    mainSizer->Add(samplePanel, 0, wxEXPAND | wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);

    // Lists the faces of every font for the system encoding; false asks for all fonts, not only
    // fixed-width ones.
    const wxArrayString faces = wxFontEnumerator::GetFacenames(wxFONTENCODING_SYSTEM, false);
    faceCombo = new wxComboBox(this, faceId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               faces, wxCB_READONLY, wxDefaultValidator, "comboBox");
    // The face is matched case-sensitively. If it is not listed, an empty list gets it appended. A
    // non-empty list instead has its first entry overwritten with it, and entry 0 is selected
    // either way.
    int face = faceCombo->FindString(font.GetFaceName(), true);
    if (face == wxNOT_FOUND) {
        if (faceCombo->IsListEmpty()) faceCombo->Append(font.GetFaceName());
        else faceCombo->SetString(0, font.GetFaceName());
        face = 0;
    }
    faceCombo->SetSelection(face);
    row->Add(faceCombo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);

    wxArrayString sizeItems;
    for (const char* size : sizes) sizeItems.Add(size);
    // A size missing from the list, such as 11, is inserted at the top, so the list reads 11, 6,
    // 8, and so on. Otherwise the read-only list could not show the current size.
    const wxString currentSize = wxString::Format("%d", font.GetPointSize());
    if (sizeItems.Index(currentSize) == wxNOT_FOUND) sizeItems.Insert(currentSize, 0);
    sizeCombo = new wxComboBox(this, sizeId, wxEmptyString, wxDefaultPosition, wxSize(80, -1),
                               sizeItems, wxCB_READONLY, wxDefaultValidator, "comboBox");
    sizeCombo->SetSelection(sizeCombo->FindString(currentSize, true));
    row->Add(sizeCombo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);

    wxArrayString styles;
    styles.Add(_("Normal"));
    styles.Add(_("Bold"));
    styles.Add(_("Italic"));
    styles.Add(_("Bold") + " " + _("Italic"));
    styleCombo = new wxComboBox(this, styleId, wxEmptyString, wxDefaultPosition, wxSize(140, -1),
                                styles, wxCB_READONLY, wxDefaultValidator, "comboBox");
    // A style text with no matching entry falls back to entry 0, Normal.
    const int style = styleCombo->FindString(StyleText(font), true);
    styleCombo->SetSelection(style == wxNOT_FOUND ? 0 : style);
    row->Add(styleCombo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);

    colourPicker = new wxColourPickerCtrl(this, colourId, label, wxDefaultPosition, wxDefaultSize,
                                          wxCLRP_DEFAULT_STYLE, wxDefaultValidator,
                                          "colourpicker");
    row->Add(colourPicker, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);

    mainSizer->Add(row, 0, 0, 0);
    mainSizer->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxTOP | wxBOTTOM,
                   10);

    mainSizer->Fit(this);
    Layout();
}

vltDialogFontSelect::~vltDialogFontSelect() = default;

wxFont vltDialogFontSelect::GetSelectedFont() const
{
    return sampleText->GetFont();
}

wxColour vltDialogFontSelect::GetSelectedColour() const
{
    return colourPicker->GetColour();
}

void vltDialogFontSelect::OnComboBox(wxCommandEvent& event)
{
    // Starts from the sample's current font so each list changes only its own part. The choices
    // add up on the sample, and the sample is what GetSelectedFont returns.
    wxFont font = sampleText->GetFont();
    const int id = event.GetId();
    if (id == faceId) {
        const int item = event.GetSelection();
        if (item >= 0 && item < static_cast<int>(faceCombo->GetCount()))
            font.SetFaceName(faceCombo->GetString(item));
    } else if (id == sizeId) {
        const int item = event.GetSelection();
        if (item >= 0 && item < static_cast<int>(sizeCombo->GetCount())) {
            // Parses the entry as a decimal number. Text that is not a number gives 0, which the
            // check below skips.
            const long size = std::strtol(sizeCombo->GetString(item).utf8_str().data(), nullptr, 10);
            if (size > 0) font.SetPointSize(static_cast<int>(size));
        }
    } else if (id == styleId) {
        // Reads the style from the translated words in the entry, so "Bold Italic" sets both
        // weight and slant.
        const wxString text = styleCombo->GetStringSelection();
        font.SetWeight(text.Contains(_("Bold")) ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        font.SetStyle(text.Contains(_("Italic")) ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    } else {
        // Events from any other id change nothing and are passed on.
        event.Skip();
        return;
    }
    sampleText->SetFont(font);
    sampleText->Refresh(true);
    event.Skip();
}

void vltDialogFontSelect::OnColourChanged(wxColourPickerEvent& event)
{
    // Only the sample changes here; GetSelectedColour reads the picker itself.
    sampleText->SetForegroundColour(event.GetColour());
    sampleText->Refresh(true);
    event.Skip();
}
