#include "remote/preferencesPanelGeneral.h"

#include <wx/choice.h>
#include <wx/config.h>
#include <wx/intl.h>
#include <wx/preferences.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/VeltamoApp.h"

preferencesPanelGeneral::preferencesPanelGeneral(wxWindow* parent) : wxPanel(parent)
{
    static const char* const bitrates[] = {"64", "96", "128", "160", "192", "256", "320"};
    wxArrayString choices;
    for (const char* b : bitrates) choices.Add(b);
    bitrateChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices);
    int selection = bitrateChoice->FindString(wxGetApp().recordingBitrate);
    bitrateChoice->SetSelection(selection == wxNOT_FOUND ? 4 : selection);
    bitrateChoice->Bind(wxEVT_CHOICE, &preferencesPanelGeneral::OnChange, this);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, _("MP3 recording bitrate (kbit/s)")), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    row->Add(bitrateChoice, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(row, 0, wxALL, 10);
    SetSizerAndFit(sizer);
}

void preferencesPanelGeneral::OnChange(wxCommandEvent&)
{
    if (wxPreferencesEditor::ShouldApplyChangesImmediately()) TransferDataFromWindow();
}

bool preferencesPanelGeneral::TransferDataFromWindow()
{
    const wxString bitrate = bitrateChoice->GetStringSelection();
    if (bitrate.empty()) return true;
    wxGetApp().recordingBitrate = bitrate;
    wxConfigBase::Get()->Write("/recording_mp3_bitrate", bitrate);
    return true;
}
