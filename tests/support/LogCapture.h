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
    std::vector<wxLogLevel> levels;  // of each record

    // Records holding part, whatever its case.
    size_t Count(const wxString& part) const
    {
        return size_t(std::count_if(records.begin(), records.end(),
                                    [&](const wxString& r) { return r.Lower().Contains(part.Lower()); }));
    }
    // The same, of one level only (wxLOG_Error for Log's type 1).
    size_t Count(const wxString& part, wxLogLevel level) const
    {
        size_t n = 0;
        for (size_t i = 0; i < records.size(); ++i)
            if (levels[i] == level && records[i].Lower().Contains(part.Lower())) ++n;
        return n;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        records.push_back(message);
        levels.push_back(level);
    }

private:
    wxLog* previous;
};
