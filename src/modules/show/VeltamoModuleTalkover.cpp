#include "modules/show/VeltamoModuleTalkover.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleTalkover, VeltamoModule);

VeltamoModuleTalkover::VeltamoModuleTalkover(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "talkover";
    title = _("Talkover");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Bottom().Position(1);
}

VeltamoModuleTalkover::~VeltamoModuleTalkover() = default;
