// The OSC page of the preferences editor: enable flag, receive port, the
// hosts allowed to send and the targets of feedback.
#pragma once

#include <wx/panel.h>

#include <vector>

class wxDataViewListCtrl;
class wxDataViewEvent;
struct OscTarget;

class preferencesPanelOSC : public wxPanel
{
public:
    // Host lists show at least this many rows, and always one empty row
    // more than they have entries, so a list can grow past it.
    static constexpr unsigned kMinRows = 5;

    explicit preferencesPanelOSC(wxWindow* parent);

    // Writes the page's settings, rebuilds both host lists from their rows
    // and restarts the receiver; on a desktop where the editor applies
    // changes at once this runs on every change.
    bool TransferDataFromWindow() override;

    wxDataViewListCtrl* allowedHostsList;
    wxDataViewListCtrl* targetsList;

private:
    void OnChange(wxCommandEvent& event);
    void OnListEdited(wxDataViewEvent& event);
    void KeepOneEmptyRow(wxDataViewListCtrl* list);

    class wxSpinCtrl* portCtrl;
    class wxCheckBox* enableCtrl;
};
