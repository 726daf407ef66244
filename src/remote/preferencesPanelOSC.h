// The OSC page of the preferences editor: enable flag, receive port, the
// hosts allowed to send and the targets of feedback.
#pragma once

#include "remote/preferencesPanel.h"

class wxCheckBox;
class wxDataViewListCtrl;
class wxDataViewEvent;
class wxTextCtrl;

class preferencesPanelOSC : public preferencesPanel
{
public:
    // Host lists show at least this many rows, and always one empty row
    // more than they have entries, so a list can grow past it.
    static constexpr unsigned kMinRows = 5;

    explicit preferencesPanelOSC(wxWindow* parent);

    // With a valid port (a plain decimal number 1..65535): stores the flag
    // and the port, rebuilds both host lists from their rows and restarts
    // the receiver; true. Otherwise says so and changes nothing; false.
    bool Apply() override;

    // The port as the page reads it: the number when the text is exactly
    // its decimal rendering and within 1..65535, else -1.
    static long ParsePort(const wxString& text);

    wxCheckBox* enableCheck;
    wxTextCtrl* portText;
    wxDataViewListCtrl* allowedHostsList;
    wxDataViewListCtrl* targetsList;

private:
    void OnListEdited(wxDataViewEvent& event);
    void KeepOneEmptyRow(wxDataViewListCtrl* list);
};
