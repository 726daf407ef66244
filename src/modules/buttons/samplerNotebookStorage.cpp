// The button player's groups and buttons in the showdeck.
#include "modules/buttons/samplerNotebook.h"

#include <wx/intl.h>

#include "modules/buttons/samplerPanelButtons.h"

bool samplerNotebook::LoadSampleSet()
{
    AddGroupPage(_("Default"));
    return true;
}

bool samplerNotebook::SaveSampleSet(bool)
{
    return true;
}
