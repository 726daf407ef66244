#pragma once
#include <wx/string.h>

// Message types of Log: 0 status, 1 error, 2 warning; anything else counts as
// status. The message is written unchanged (never used as a format string).
// Safe to call from any thread.
void Log(wxString message, int type);
