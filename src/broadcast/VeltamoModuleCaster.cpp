#include "broadcast/VeltamoModuleCaster.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleCaster, VeltamoModule);

VeltamoModuleCaster::VeltamoModuleCaster(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "caster";
    title = _("Broadcaster");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right().Position(2).Hide();
}

VeltamoModuleCaster::~VeltamoModuleCaster() = default;

void VeltamoModuleCaster::UpdateSourceList(int) {}
