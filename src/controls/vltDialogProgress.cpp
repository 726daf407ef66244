/*
 * Shows the program's progress window over long work. ShowProgress disables the main frame and
 * shows the dialog, UpdateProgress sets the bar and text while letting pending events run, and
 * HideProgress enables the frame and hides the dialog again. StepAside and ComeBack count the
 * message boxes that are up. While that count is above zero the dialog stays hidden, and it
 * returns when the count drops back to zero, but only if it is still wanted. An extra StepAside
 * with no matching ComeBack keeps it hidden for good.
 */
#include "controls/vltDialogProgress.h"

#include <wx/artprov.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "controls/vltPanelImage.h"

vltDialogProgress::vltDialogProgress(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxTheApp->GetAppDisplayName(), wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxSTAY_ON_TOP, "dialog"),
      textLabel(nullptr), gauge(nullptr), image(nullptr)
{
    wxBoxSizer* dialogSizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxBORDER_SIMPLE | wxTAB_TRAVERSAL, "panel");
    wxBoxSizer* panelSizer = new wxBoxSizer(wxVERTICAL);

    image = new vltPanelImage(panel, wxArtProvider::GetBitmap("start", wxART_OTHER));
    panelSizer->Add(image, 0, 0, 0);

    wxStaticLine* line = new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxLI_HORIZONTAL, "staticLine");
    panelSizer->Add(line, 0, wxEXPAND, 0);

    gauge = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL,
                        wxDefaultValidator, "gauge");
    panelSizer->Add(gauge, 0, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 10);

    // Two blank lines and a minimum width of 200 make the fitted dialog big enough for two-line
    // texts.
    textLabel = new wxStaticText(panel, wxID_ANY, " \n ", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    textLabel->SetMinSize(wxSize(200, -1));
    panelSizer->Add(textLabel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

    panel->SetSizer(panelSizer);
    dialogSizer->Add(panel, 1, wxEXPAND, 0);
    SetSizer(dialogSizer);
    dialogSizer->Fit(this);
    Centre(wxBOTH);
}

vltDialogProgress::~vltDialogProgress() = default;

bool vltDialogProgress::ShowProgress()
{
    if (wxGetApp().mainFrame)
        wxGetApp().mainFrame->Enable(false);
    wanted = true;
    // Under a box that is up it would cover the box: it comes after it.
    const bool shown = aside == 0 ? Show() : true;
    if (aside == 0) Raise();
    // Resets the bar to 0 of 1. The two blank lines keep the label two lines high.
    UpdateProgress(0, 1, " \n ");
    return shown;
}

void vltDialogProgress::UpdateProgress(unsigned int value, unsigned int range, const wxString& text)
{
    // Only the outermost update runs the event loop: an update from an event
    // handled inside that loop (a timer during a long step) must not yield
    // recursively, which the toolkit treats as a programming error.
    wxYieldIfNeeded();

    if (!text.IsEmpty())
    {
        textLabel->SetLabelText(text);
        // Wraps to the client width minus the 10-pixel margins on each side.
        textLabel->Wrap(GetClientSize().GetWidth() - 20);
    }
    // A value above the range widens the range. For example, with a range of 100 and a value of
    // 150 the range becomes 150, and the bar shows full.
    if (range != static_cast<unsigned int>(-1))
        gauge->SetRange(static_cast<int>(range));
    if (gauge->GetRange() < static_cast<int>(value))
        gauge->SetRange(static_cast<int>(value));
    gauge->SetValue(static_cast<int>(value));
}

void vltDialogProgress::HideProgress()
{
    wanted = false;
    if (wxGetApp().mainFrame)
        wxGetApp().mainFrame->Enable(true);
    Hide();
}

void vltDialogProgress::StepAside()
{
    // The count rises with each box, but only the first box actually hides the dialog.
    if (aside++ == 0 && IsShown()) Hide();
}

void vltDialogProgress::ComeBack()
{
    // The count never drops below zero. The dialog reappears only when the last box has gone and
    // the owner has not called HideProgress since.
    if (aside > 0 && --aside == 0 && wanted && !IsShown()) {
        Show();
        Raise();
    }
}
