#include "modules/buttons/VeltamoModuleJinglePlayer.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleJinglePlayer, VeltamoModule);

VeltamoModuleJinglePlayer::VeltamoModuleJinglePlayer(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "jplayer";
    title = _("Button player");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Centre().PinButton(true).FloatingSize(500, 400);
}

VeltamoModuleJinglePlayer::~VeltamoModuleJinglePlayer() = default;
