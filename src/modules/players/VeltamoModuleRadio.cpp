#include "modules/players/VeltamoModuleRadio.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleRadio, VeltamoModule);

VeltamoModuleRadio::VeltamoModuleRadio(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "radio";
    title = _("Stream player");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right().Hide();
}

VeltamoModuleRadio::~VeltamoModuleRadio() = default;

void VeltamoModuleRadio::StopStream(int)
{
    // No stream can be open before the stream player itself is built.
    stream = 0;
}
