// The program's one logging function and the log viewer.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

// Message types of Log: 0 status, 1 error, 2 warning; anything else counts as
// status. The message is written unchanged (never used as a format string).
// Safe to call from any thread: what other threads log is written by the GUI
// thread when it is next idle, with the time of the call.
void Log(wxString message, int type);
// GUI thread: writes what other threads logged so far. The application runs
// it when idle; Log on the GUI thread runs it first, so records keep their
// order.
void FlushThreadLogs();

// Opens the log file for appending and makes it the active log target,
// chained in front of the current target, which still gets every record.
// When the file does not open nothing changes and false is returned. The
// target and the stream stay until the process ends.
bool OpenLogFile(const wxString& path);

// Shows the log file; the main frame runs it modally.
class vltlogLogFileViewer : public wxDialog
{
public:
    vltlogLogFileViewer();
    ~vltlogLogFileViewer() override;

    void OnButton(wxCommandEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
