#include "modules/show/VeltamoModuleClock.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleClock, VeltamoModule);

VeltamoModuleClock::VeltamoModuleClock(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "clock";
    title = _("Clock");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Bottom().Position(0);
}

VeltamoModuleClock::~VeltamoModuleClock() = default;
