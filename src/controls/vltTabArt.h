#pragma once
#include <wx/aui/tabart.h>

// Tab art of the button-group notebook: the toolkit's standard tab art without
// the extra border space around the tab row.
class vltTabArt : public wxAuiDefaultTabArt
{
public:
    vltTabArt() = default;

    // The notebook clones its art for every tab row, so each row keeps this class.
    wxAuiTabArt* Clone() override;
    int GetAdditionalBorderSpace(wxWindow* wnd) override;
};
