#include "broadcast/VeltamoModuleMetaCollector.h"

#include <wx/intl.h>

#include "app/VeltamoApp.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleMetaCollector, VeltamoModule);

VeltamoModuleMetaCollector::VeltamoModuleMetaCollector(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "metacollector";
    title = _("Meta data collector");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right().Position(0).Hide();
}

VeltamoModuleMetaCollector::~VeltamoModuleMetaCollector()
{
    // Never leave the application pointing at a collector that is gone.
    if (wxTheApp && wxGetApp().metaCollector == this) wxGetApp().metaCollector = nullptr;
}

void VeltamoModuleMetaCollector::SetData(wxString, wxString) {}
