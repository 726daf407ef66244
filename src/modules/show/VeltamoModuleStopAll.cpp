#include "modules/show/VeltamoModuleStopAll.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleStopAll, VeltamoModule);

VeltamoModuleStopAll::VeltamoModuleStopAll(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "stopallsounds";
    title = _("Panic");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Bottom().Position(2);
}

VeltamoModuleStopAll::~VeltamoModuleStopAll() = default;
