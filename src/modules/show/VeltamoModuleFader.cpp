#include "modules/show/VeltamoModuleFader.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleFader, VeltamoModule);

VeltamoModuleFader::VeltamoModuleFader(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "fader";
    title = _("Fader");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right();
}

VeltamoModuleFader::~VeltamoModuleFader() = default;

void VeltamoModuleFader::UpdateFader() {}

void VeltamoModuleFader::UpdateChannelList() {}
