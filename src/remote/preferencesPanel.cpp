// The base of the preference pages: a page becomes modified through its
// watched controls and is applied by its button or by the editor.
#include "remote/preferencesPanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include "app/VeltamoLog.h"

preferencesPanel::preferencesPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel")
{
    // Choice and text events from the page's controls travel up to the panel, so any such control
    // marks the page modified without a binding of its own; checkboxes and list edits must be
    // bound by the pages themselves.
    Bind(wxEVT_CHOICE, &preferencesPanel::OnChange, this);
    Bind(wxEVT_TEXT, &preferencesPanel::OnChange, this);
}

void preferencesPanel::AddApplyButton(const wxString& label)
{
    wxSizer* sizer = GetSizer();
    // Without a sizer it returns at once and adds nothing; applyButton stays null, and the flag
    // handling below skips it.
    wxCHECK_RET(sizer, "the page sets its sizer before the button row");
    sizer->AddStretchSpacer(1);
    sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                                "staticLine"),
               0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer(1);
    // A fresh id, so the binding below takes clicks of this button only.
    applyButtonId = wxWindow::NewControlId();
    applyButton = new wxButton(this, applyButtonId, label, wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    row->Add(applyButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    sizer->Add(row, 0, wxEXPAND);
    Bind(wxEVT_BUTTON, &preferencesPanel::OnApplyButton, this, applyButtonId);
    applyButton->Disable();
}

void preferencesPanel::OnChange(wxCommandEvent& event)
{
    modified = true;
    if (applyButton) applyButton->Enable();
    // Skip passes the event on to the panel's parents and any later handlers.
    event.Skip();
}

void preferencesPanel::OnApplyButton(wxCommandEvent&)
{
    TransferDataFromWindow();
}

bool preferencesPanel::TransferDataFromWindow()
{
    if (!modified) return true;
    // Cleared before Apply, so a failing Apply leaves the page clean and its button disabled until
    // the next edit.
    modified = false;
    if (applyButton) applyButton->Disable();
    return Apply();
}

bool preferencesPanel::Apply()
{
    Log("Panel does not support any changes!", 0);
    return true;
}
