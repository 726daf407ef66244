// Collects every log record while it is the active log target, for tests
// that check what the program said (or kept quiet about).
#pragma once

#include <wx/log.h>

#include <algorithm>
#include <vector>

class LogCapture : public wxLog
{
public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }
    std::vector<wxString> records;

    // Records holding part, whatever its case.
    size_t Count(const wxString& part) const
    {
        return size_t(std::count_if(records.begin(), records.end(),
                                    [&](const wxString& r) { return r.Lower().Contains(part.Lower()); }));
    }

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        records.push_back(message);
    }

private:
    wxLog* previous;
};
