// The program's logging: the log file and the toolkit's log targets, the
// hand-over of other threads' lines, and the log viewer.
#include "app/VeltamoLog.h"

#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/OperatorMessages.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "repeated_lines.h"

namespace {

// Records of threads other than the GUI thread, waiting for it. Such a
// thread never calls into the toolkit's logging: that keeps state per
// thread, which a thread the toolkit did not start never frees.
struct ThreadRecord
{
    wxLogLevel level;
    std::string utf8;
    std::time_t when;
    bool fileOnly;
};
std::mutex& PendingMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<ThreadRecord>& Pending()
{
    static std::vector<ThreadRecord> records;
    return records;
}

// Lines that repeat, held back and counted (status, error and warning
// lines apart, so that a count is written as the type of its line), and the
// clock that says when they came. Left to the end of the process: an
// assertion may fire while static destructors run.
struct Repeating
{
    vlt::RepeatedLines lines[3];
    std::mutex clockMutex;
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;

    static int TypeOf(int type) { return type == 1 || type == 2 ? type : 0; }
    std::chrono::steady_clock::time_point Now()
    {
        std::function<std::chrono::steady_clock::time_point()> clock;
        {
            std::lock_guard<std::mutex> lock(clockMutex);
            clock = now;
        }
        return clock();
    }
    bool Holding()
    {
        for (vlt::RepeatedLines& l : lines)
            if (l.holding()) return true;
        return false;
    }
};
Repeating& Repeats()
{
    static Repeating* repeating = new Repeating;
    return *repeating;
}

// The mark a record of LogToFileOnly carries to the log targets.
const char* const kFileOnlyKey = "vlt.file_only";

void Deliver(wxLogLevel level, const wxString& message, std::time_t when, bool fileOnly)
{
    if (!wxLog::IsEnabled() || level > wxLog::GetLogLevel()) return;
    // Handed over as a finished record: a "%" in the message stays a "%".
    wxLogRecordInfo info;
    info.timestampMS = static_cast<wxLongLong_t>(when) * 1000;
#if WXWIN_COMPATIBILITY_3_0
    info.timestamp = when;
#endif
    info.threadId = wxThread::GetCurrentId();
    if (fileOnly) info.StoreValue(kFileOnlyKey, 1);
    wxLog::OnLog(level, message, info);
}

void LogAs(const wxString& message, int type, bool fileOnly)
{
    wxLogLevel level;
    if (type == 2) level = wxLOG_Warning;
    else if (type == 1) level = wxLOG_Error;
    else level = wxLOG_Status;

    if (!wxThread::IsMain()) {
        {
            std::lock_guard<std::mutex> lock(PendingMutex());
            Pending().push_back({level, std::string(message.utf8_str()), std::time(nullptr), fileOnly});
        }
        wxWakeUpIdle();
        return;
    }
    // What other threads logged before comes first.
    FlushThreadLogs();
    Deliver(level, message, std::time(nullptr), fileOnly);
}

} // namespace

void Log(wxString message, int type)
{
    LogAs(message, type, false);
}

void LogToFileOnly(wxString message, int type)
{
    LogAs(message, type, true);
}

namespace {

void LogAsUtf8(const std::string& text, int type)
{
    LogAs(wxString::FromUTF8(text.c_str()), type, true);
}

// The counts of the bursts that ended by now with no line to carry them.
void WriteEndedRepeats(std::chrono::steady_clock::time_point now)
{
    Repeating& repeats = Repeats();
    for (int type = 0; type < 3; ++type)
        for (const std::string& count : repeats.lines[type].ended(now)) LogAsUtf8(count, type);
}

// Whether the watch below runs or was asked for: a burst on another thread
// asks the GUI thread once, not once a line.
std::atomic<bool> watching{false};

// Looks, once a second while a count is held back, whether its burst has
// ended: the line that would carry the count may never come again.
class RepeatWatch : public wxTimer
{
public:
    void Notify() override
    {
        WriteEndedRepeats(Repeats().Now());
        // cleared first: a line held back from now on asks again or is seen here
        watching.store(false);
        if (Repeats().Holding())
            watching.store(true);
        else
            Stop();
    }
};

// GUI thread only; never destroyed, like the lines it looks at.
RepeatWatch& Watch()
{
    static RepeatWatch* watch = new RepeatWatch;
    return *watch;
}

void StartWatch()
{
    if (Watch().IsRunning()) return;  // its next look sees what is held
    watching.store(false);
    if (Repeats().Holding()) {
        watching.store(true);
        Watch().Start(1000);
    }
}

void KeepWatching()
{
    if (!wxTheApp || watching.exchange(true)) return;
    if (wxThread::IsMain())
        StartWatch();
    else
        wxTheApp->CallAfter([] { StartWatch(); });
}

} // namespace

void LogRepeatingToFileOnly(wxString message, int type)
{
    Repeating& repeats = Repeats();
    const auto now = repeats.Now();
    std::string text(message.utf8_str());
    const bool admitted = repeats.lines[Repeating::TypeOf(type)].admit(text, now);
    // A count that fell due goes before the line said after it.
    WriteEndedRepeats(now);
    if (admitted)
        LogAsUtf8(text, type);
    else
        KeepWatching();
}

void FlushLogRepeats()
{
    Repeating& repeats = Repeats();
    for (int type = 0; type < 3; ++type)
        for (const std::string& count : repeats.lines[type].flush()) LogAsUtf8(count, type);
    if (wxThread::IsMain() && Watch().IsRunning()) {
        Watch().Stop();
        watching.store(false);
    }
}

void SetLogRepeatClock(std::function<std::chrono::steady_clock::time_point()> now)
{
    Repeating& repeats = Repeats();
    {
        std::lock_guard<std::mutex> lock(repeats.clockMutex);
        repeats.now = std::move(now);
    }
    for (vlt::RepeatedLines& l : repeats.lines) l.restart();
    OperatorMessages::ForgetSaidLines();
}

std::chrono::steady_clock::time_point LogRepeatNow()
{
    return Repeats().Now();
}

bool IsFileOnlyRecord(const wxLogRecordInfo& info)
{
    wxUIntPtr value = 0;
    return info.GetNumValue(kFileOnlyKey, &value) && value != 0;
}

void FlushThreadLogs()
{
    std::vector<ThreadRecord> records;
    {
        std::lock_guard<std::mutex> lock(PendingMutex());
        records.swap(Pending());
    }
    // Another thread's line answers nothing the operator did here.
    const OperatorMessages::Unasked fromAnotherThread;
    for (const ThreadRecord& record : records)
        Deliver(record.level, wxString::FromUTF8(record.utf8.c_str()), record.when, record.fileOnly);
}

bool OpenLogFile(const wxString& path)
{
    FILE* file = fopen(path.mb_str(), "a");
    if (!file) return false;
    // The chain fetches the current target as the one it passes records on to.
    new wxLogChain(new wxLogStderr(file, wxConvWhateverWorks));
    return true;
}

wxBEGIN_EVENT_TABLE(vltlogLogFileViewer, wxDialog)
    EVT_BUTTON(wxID_ANY, vltlogLogFileViewer::OnButton)
wxEND_EVENT_TABLE()

vltlogLogFileViewer::vltlogLogFileViewer()
    : wxDialog(wxGetApp().mainFrame, wxID_ANY, _("Log file viewer"), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    VeltamoWXApp& app = wxGetApp();
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    wxSize frameSize(600, 600);
    if (app.mainFrame) frameSize = app.mainFrame->GetSize();
    auto* text = new wxTextCtrl(this, wxID_ANY, "TUTUT", wxDefaultPosition,
                                wxSize(frameSize.GetWidth() - 300, frameSize.GetHeight() - 300),
                                wxTE_MULTILINE, wxDefaultValidator, "text");
    sizer->Add(text, 0, wxEXPAND | wxALL, 10);

    wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK);
    buttons->AddButton(new wxButton(this, wxID_SAVE, _("Show in file manager"),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                    "button"));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    SetSizer(sizer);
    sizer->SetSizeHints(this);

    Log("Opening log file at " + app.logFilePath + " for viewing.", 0);
    {
        wxBusyInfo busy(_("Opening log file"));
        text->LoadFile(app.logFilePath);
        Layout();
    }
}

vltlogLogFileViewer::~vltlogLogFileViewer() = default;

void vltlogLogFileViewer::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == wxID_SAVE) {
        const wxString folder =
            wxFileName(wxGetApp().logFilePath).GetPath(wxPATH_GET_VOLUME, wxPATH_NATIVE);
        vltLaunchDefaultApplication(folder, 0);
        Close(false);
    }
    event.Skip();
}
