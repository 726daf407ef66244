// The help viewer's controller: the toolkit's own, with a help window that
// lays every page of its navigation out before it first comes on screen,
// and comes on screen at its own size at once.
#pragma once

#include <wx/html/helpctrl.h>

class VeltamoHelpController : public wxHtmlHelpController
{
public:
    using wxHtmlHelpController::wxHtmlHelpController;

protected:
    wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override;
};
