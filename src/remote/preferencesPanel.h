// What every page of the preferences editor shares: the modified flag, the
// optional "Apply changes" row, and one path by which a page applies.
#pragma once

#include <wx/panel.h>

class wxButton;

// GUI thread only.
class preferencesPanel : public wxPanel
{
public:
    explicit preferencesPanel(wxWindow* parent);

    // Applies the page when it was modified; a clean page applies nothing
    // and returns true. The page is clean again before Apply runs, whatever
    // Apply returns.
    bool TransferDataFromWindow() override;
    // Writes the page's values to the application and its configuration.
    virtual bool Apply();

    bool IsModified() const { return modified; }
    wxButton* GetApplyButton() const { return applyButton; }

protected:
    // Appends a stretch, a line and a right-aligned, disabled button to the
    // page's sizer, which must be set already.
    void AddApplyButton(const wxString& label);
    // Marks the page modified and passes the event on.
    void OnChange(wxCommandEvent& event);

private:
    void OnApplyButton(wxCommandEvent& event);

    bool modified = false;
    int applyButtonId = wxID_ANY;
    wxButton* applyButton = nullptr;
};
