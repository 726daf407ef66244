// The General page: the bitrate of recordings to MP3 files, taken by the
// next recording that starts.
#include "remote/preferencesPanelGeneral.h"

#include <wx/choice.h>
#include <wx/config.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/VeltamoApp.h"

preferencesPanelGeneral::preferencesPanelGeneral(wxWindow* parent) : preferencesPanel(parent)
{
    // The offered bitrates, kept as strings: the selection is found and stored by its text.
    static const char* const bitrates[] = {"32",  "40",  "48",  "56",  "64",  "80",  "96",
                                           "112", "128", "160", "192", "224", "256", "320"};
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Recording options"));
    group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY,
                                _("Bitrate for recording to mp3 files") + ":", wxDefaultPosition,
                                wxDefaultSize, 0, "staticText"),
               0, wxALL, 5);
    wxArrayString choices;
    for (const char* b : bitrates) choices.Add(b);
    bitrateChoice = new wxChoice(group->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 choices, 0, wxDefaultValidator, "choice");
    // A stored value that is not offered selects nothing: the operator
    // sees that it is not one of these.
    bitrateChoice->SetSelection(bitrateChoice->FindString(wxGetApp().recordingBitrate, true));
    group->Add(bitrateChoice, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    sizer->Add(group, 0, wxEXPAND | wxALL, 5);
    // Called after SetSizer, because AddApplyButton appends its row to the page's sizer.
    AddApplyButton(_("Apply changes"));
    sizer->SetSizeHints(this);
    Layout();
    // The choice gets its own binding; OnChange skips the event, so it also reaches the base
    // constructor's binding on the panel, and setting the flag twice changes nothing.
    bitrateChoice->Bind(wxEVT_CHOICE, &preferencesPanelGeneral::OnChange, this);
}

bool preferencesPanelGeneral::Apply()
{
    wxString bitrate = bitrateChoice->GetStringSelection();
    // Nothing is selected when the stored value is not one offered; applying then stores 192.
    if (bitrate.empty()) bitrate = "192";
    wxGetApp().recordingBitrate = bitrate;
    wxConfigBase* config = wxConfigBase::Get();
    // The root path, so the key is written at the top of the configuration whatever path was left
    // set.
    config->SetPath("/");
    config->Write("recording_mp3_bitrate", bitrate);
    return true;
}
