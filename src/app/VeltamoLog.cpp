#include "app/VeltamoLog.h"
#include <wx/log.h>

void Log(wxString message, int type)
{
    wxLogLevel level = wxLOG_Status;
    if (type == 2) level = wxLOG_Warning;
    else if (type == 1) level = wxLOG_Error;
    wxLog::OnLog(level, message, time(nullptr));
}
