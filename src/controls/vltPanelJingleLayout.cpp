// Jingle layout panel: colour picker, font button with preview, and the line
// that says whether the button follows its group's default layout.
#include "controls/vltPanelJingleLayout.h"

#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/VeltamoInteraction.h"
#include "controls/vltDialogFontSelect.h"

// ownLayout comes from the caller here; afterwards only the two handlers change it, and only ever
// to true.
vltPanelJingleLayout::vltPanelJingleLayout(wxWindow* parent, const wxColour& colour,
                                           const wxFont& font, const wxColour& labelColour,
                                           bool own)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      ownLayoutText(_("The button uses its own layout defined here.")),
      defaultLayoutText(_("The button uses the groups default layout until you change something here.")),
      ownLayout(own)
{
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    infoText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                "staticText");
    // On the editor's page the line explains the flag; the default-layout
    // dialog has nothing to explain.
    if (wxDynamicCast(parent, wxPanel))
        mainSizer->Add(infoText, 0, wxEXPAND | wxALL, 5);
    else
        infoText->Hide();

    // One row holds both labelled editors, each stretched to share the width.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, _("Button color") + ":"), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    // The picker starts on the completed colour, so GetLayout returns that colour even when the
    // operator never touches it.
    colourPicker = new wxColourPickerCtrl(this, wxID_ANY,
                                          vltDialogFontSelect::CompleteColour(colour, false),
                                          wxDefaultPosition, wxDefaultSize, wxCLRP_DEFAULT_STYLE,
                                          wxDefaultValidator, "colourpicker");
    // Only a colour the operator picks raises this event; setting the start colour above does not.
    colourPicker->Bind(wxEVT_COLOURPICKER_CHANGED, &vltPanelJingleLayout::OnColourChanged, this);
    row->Add(colourPicker, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    row->Add(new wxStaticText(this, wxID_ANY, _("Button font") + ":"), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    fontButton = new wxButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    fontButton->Bind(wxEVT_BUTTON, &vltPanelJingleLayout::OnFontButton, this);
    row->Add(fontButton, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

    // The button shows the face name in the edited font and label colour, so it serves as its own
    // preview.
    const wxFont shown = vltDialogFontSelect::CompleteFont(font);
    fontButton->SetFont(shown);
    fontButton->SetForegroundColour(vltDialogFontSelect::CompleteColour(labelColour, true));
    fontButton->SetLabel(shown.GetFaceName());
    fontButton->SetToolTip(shown.GetFaceName());

    mainSizer->Add(row, 0, wxEXPAND, 0);
    SetSizer(mainSizer);
    // The line is chosen from the flag passed in; it is not set by any event.
    UpdateLayoutText();
}

vltPanelJingleLayout::~vltPanelJingleLayout() = default;

// Nothing is stored apart from the controls: the font and label colour are read back from the font
// button, and the button colour from the picker.
ButtonLayout vltPanelJingleLayout::GetLayout() const
{
    ButtonLayout layout;
    layout.font = fontButton->GetFont();
    layout.color = colourPicker->GetColour();
    layout.labelcolor = fontButton->GetForegroundColour();
    return layout;
}

// Only the text changes here; each handler sets ownLayout before calling this, so the flag and the
// text agree.
void vltPanelJingleLayout::ShowOwnLayoutText()
{
    infoText->SetLabel(ownLayoutText);
}

void vltPanelJingleLayout::UpdateLayoutText()
{
    infoText->SetLabel(ownLayout ? ownLayoutText : defaultLayoutText);
}

// Picking the same colour again still makes the layout the button's own.
void vltPanelJingleLayout::OnColourChanged(wxColourPickerEvent& event)
{
    ownLayout = true;
    ShowOwnLayoutText();
    event.Skip();
}

void vltPanelJingleLayout::OnFontButton(wxCommandEvent& event)
{
    {
        // The dialog is scoped so that it is destroyed before the event goes on. It gets the
        // button colour as well as the font and label colour.
        vltDialogFontSelect dialog(this, fontButton->GetFont(), fontButton->GetForegroundColour(),
                                   colourPicker->GetColour());
        // Cancelling leaves the font, the colour and the flag as they were.
        if (vltShowModal(dialog) == wxID_OK) {
            const wxFont font = dialog.GetSelectedFont();
            fontButton->SetFont(font);
            fontButton->SetForegroundColour(dialog.GetSelectedColour());
            // The tooltip keeps the face the panel was opened with.
            fontButton->SetLabel(font.GetFaceName());
            // Any confirmed choice counts as a change, even one that is the same as before.
            ownLayout = true;
            ShowOwnLayoutText();
        }
    }
    // Skipping lets the owner's own button handlers run as well.
    event.Skip();
}
