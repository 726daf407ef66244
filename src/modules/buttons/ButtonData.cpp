// Defaults of a button record and the menu texts of the trigger modes.
#include "modules/buttons/ButtonData.h"

#include <wx/settings.h>

ButtonData::ButtonData() : font(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)) {}

wxString TriggerModeMenuText(int mode)
{
    switch (mode)
    {
    case Normal:
        return "Normal (play/stop)";
    case Scratch:
        return "Scratch (play/play from start)";
    case Punch:
        return "Punch (play while pressed)";
    default:
        return wxString();
    }
}
