// The shared body of the learning dialogs.
#include "controls/vltWaitingInput.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

// The steps run in order: layout, fitting to the contents, focus, and then centring at the final
// size.
wxTextCtrl* vltLayOutWaitingInput(wxDialog* dialog, const wxString& info)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, info, wxDefaultPosition, wxDefaultSize, 0,
                                "staticText"),
               0, wxEXPAND | wxALL, 10);
    auto* text = new wxTextCtrl(dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "text");
    sizer->Add(text, 0, wxEXPAND | wxALL, 10);
    dialog->SetSizer(sizer);
    // Fitting after SetSizer makes the dialog just large enough for the text and the field.
    sizer->Fit(dialog);
    dialog->Layout();
    // The field takes the focus so that the keys the dialog binds reach it at once.
    text->SetFocus();
    // Centring comes after fitting, so the dialog's final size is used.
    dialog->CentreOnParent(wxBOTH);
    return text;
}
