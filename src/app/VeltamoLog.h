// The program's logging functions and the log viewer.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

#include <chrono>
#include <functional>

class wxLogRecordInfo;

// Message types of Log: 0 status, 1 error, 2 warning; anything else counts as
// status. The message is written unchanged (never used as a format string).
// Safe to call from any thread: what other threads log is written by the GUI
// thread when it is next idle, with the time of the call.
void Log(wxString message, int type);
// As Log, but the line is not shown on screen (no box, no status text): for
// a failure its caller tells the operator of in a box or line of its own, so
// that one failure is told once, and for what the operator cannot act on.
// The log file gets the line all the same.
void LogToFileOnly(wxString message, int type);
// As LogToFileOnly, for a line that may come many times a second the whole
// show long (a toolkit assertion in a timer or a paint): one said again
// within a minute of being written is held back and counted, and the next
// one written after that carries the count: "... (repeated N times)". Any
// other line is written at once.
void LogRepeatingToFileOnly(wxString message, int type);
// Writes every count of repeated lines still held back, as the next line
// would have carried it: the program is closing.
void FlushLogRepeats();
// The clock the holding back of repeated lines reads, the steady clock
// unless given another (tests give a simulated one). Forgets the lines said
// so far, also those the information bar held back.
void SetLogRepeatClock(std::function<std::chrono::steady_clock::time_point()> now);
// The time by that clock; the information bar holds back its repeated lines
// by it as well.
std::chrono::steady_clock::time_point LogRepeatNow();
// Whether a record was logged by LogToFileOnly; the GUI log target leaves
// such a record alone.
bool IsFileOnlyRecord(const wxLogRecordInfo& info);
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
