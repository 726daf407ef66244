// The log file: line format, prefixes, messages kept literally, appending,
// and messages from other threads.
#include <gtest/gtest.h>

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"

namespace {

wxString LogPath()
{
    return wxFileName::GetHomeDir() + "/log_test.log";
}

wxString ReadLog()
{
    wxString text;
    wxFFile file(LogPath(), "r");
    if (file.IsOpened()) file.ReadAll(&text);
    return text;
}

wxString TimeStamp(time_t t)
{
    return wxDateTime(t).Format("%X");
}

// True when line is "<time of one of the seconds from..to>: " + rest.
bool LineIs(const wxString& line, time_t from, time_t to, const wxString& rest)
{
    for (time_t t = from; t <= to; ++t)
        if (line == TimeStamp(t) + ": " + rest) return true;
    return false;
}

class LogFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An earlier run left its lines in the file: they must stay.
        wxFFile earlier(LogPath(), "w");
        earlier.Write("earlier run line\n");
        earlier.Close();
        wxLog::SetLogLevel(10000);
        ASSERT_TRUE(OpenLogFile(LogPath()));
    }

    // What an earlier test logged is shown and forgotten first, and no line
    // is held back as a repeat of one an earlier test wrote.
    void SetUp() override
    {
        wxLog::FlushActive();
        Scripted().Reset();
        SetLogRepeatClock(std::chrono::steady_clock::now);
    }

    // The lines the file gained while body ran.
    wxArrayString LinesWritten(const std::function<void()>& body)
    {
        const size_t before = ReadLog().length();
        body();
        ProcessEvents();
        return wxStringTokenize(ReadLog().Mid(before), "\n", wxTOKEN_RET_EMPTY_ALL);
    }
};

TEST_F(LogFileTest, EarlierContentIsKept)
{
    Log("appended", 0);
    EXPECT_TRUE(ReadLog().StartsWith("earlier run line\n"));
}

TEST_F(LogFileTest, LineFormatByType)
{
    struct Case
    {
        int type;
        wxString message;
        wxString expectedRest;
        bool dialog;
        bool fileOnly = false;  // logged for the file only: the same line, never a box
    };
    const Case cases[] = {
        {0, "status line", "status line", false},
        {1, "it failed", "Error: it failed", true},
        {2, "be careful", "Warning: be careful", true},
        {3, "type three", "type three", false},
        {-1, "minus one", "minus one", false},
        {100, "hundred", "hundred", false},
        {0, "kept %s and %d literally", "kept %s and %d literally", false},
        {0, "100% lone percent", "100% lone percent", false},
        {1, "error with %s inside", "Error: error with %s inside", true},
        {1, "told in a box of its own", "Error: told in a box of its own", false, true},
        {2, "told in a line of its own", "Warning: told in a line of its own", false, true},
        {0, "status for the file", "status for the file", false, true},
        {1, "50% for the file", "Error: 50% for the file", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.ToStdString() + " type " + std::to_string(c.type));
        Scripted().Reset();
        const time_t from = std::time(nullptr);
        const wxArrayString lines = LinesWritten([&] {
            if (c.fileOnly)
                LogToFileOnly(c.message, c.type);
            else
                Log(c.message, c.type);
        });
        const time_t to = std::time(nullptr);
        ASSERT_EQ(lines.size(), 2u); // the line and the empty rest after its line end
        EXPECT_TRUE(LineIs(lines[0], from, to, c.expectedRest)) << lines[0];
        EXPECT_TRUE(lines[1].empty());
        // Errors and warnings also reach the operator, through the seam.
        EXPECT_EQ(Scripted().calls.size(), c.dialog ? 1u : 0u);
        if (c.dialog && !Scripted().calls.empty()) {
            EXPECT_NE(Scripted().calls.back().message.Find(c.message), wxNOT_FOUND);
        }
    }
}

TEST_F(LogFileTest, MessageEndingInLineFeedGetsNoEmptyLine)
{
    const wxArrayString lines = LinesWritten([] {
        Log("ends with a line feed\n", 0);
        Log("next", 0);
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].EndsWith(": ends with a line feed"));
    EXPECT_TRUE(lines[1].EndsWith(": next"));
}

TEST_F(LogFileTest, MemberFormWritesTheSameLine)
{
    const wxArrayString lines = LinesWritten([] { wxGetApp().Log("through the app", 1); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].EndsWith(": Error: through the app"));
}

TEST_F(LogFileTest, WorkerThreadMessageWaitsForIdleAndKeepsItsTime)
{
    // The clock may pass a second boundary during the call: the stamp is
    // one of the seconds around it.
    time_t calledFrom = 0, calledTo = 0;
    const size_t before = ReadLog().length();
    std::thread worker([&] {
        calledFrom = std::time(nullptr);
        Log("from a worker 50%", 0);
        calledTo = std::time(nullptr);
    });
    worker.join();
    // Not written by the worker itself.
    EXPECT_EQ(ReadLog().Mid(before).Find("from a worker"), wxNOT_FOUND);

    // Let the clock move on, so a line stamped at delivery would differ.
    wxMilliSleep(1100);
    ASSERT_TRUE(RunUntil([&] { return ReadLog().Mid(before).Find("from a worker") != wxNOT_FOUND; }));
    const wxArrayString lines = wxStringTokenize(ReadLog().Mid(before), "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == TimeStamp(calledFrom) + ": from a worker 50%" ||
                lines[0] == TimeStamp(calledTo) + ": from a worker 50%")
        << lines[0];
}

// A line the GUI thread logs before it was idle comes after what a worker
// logged earlier.
TEST_F(LogFileTest, WorkerLinesComeBeforeLaterGuiLines)
{
    const size_t before = ReadLog().length();
    std::thread worker([] { Log("first, from a worker", 2); });
    worker.join();
    Log("second, from the GUI thread", 0);
    const wxArrayString lines = wxStringTokenize(ReadLog().Mid(before), "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].EndsWith(": Warning: first, from a worker"));
    EXPECT_TRUE(lines[1].EndsWith(": second, from the GUI thread"));
}

// In the program (these tests make it a failure instead) a toolkit assertion,
// from the GUI thread or a worker, becomes an error line of the log file and
// nothing on screen: no box of the toolkit asks whether to stop the program
// in the middle of a show, and no box of the log comes back after every
// dismissal of an assertion that repeats in a timer or a paint. A toolkit
// box that comes up all the same is answered with Return and counted; every
// kind of window the seam can put up is counted as well.
TEST_F(LogFileTest, ToolkitAssertionIsAnErrorLineNotABox)
{
    int boxes = 0;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++boxes;
        wxUIActionSimulator().Char(WXK_RETURN);
    });
    const wxAssertHandler_t tests = wxTheAssertHandler;
    wxSetDefaultAssertHandler();
    watchdog.Start(1500);
    const wxArrayString lines = LinesWritten([] {
        wxFAIL_MSG("a slip on the GUI thread");
        std::thread worker([] { wxFAIL_MSG("a slip on a worker"); });
        worker.join();
        ProcessEvents();
    });
    watchdog.Stop();
    wxSetAssertHandler(tests);

    EXPECT_EQ(boxes, 0);
    std::string shown;
    for (const RecordedInteraction& call : Scripted().calls) {
        shown += call.kind + ": " + call.message.utf8_string();
        for (const wxString& message : call.messages) shown += " | " + message.utf8_string();
        shown += "\n";
    }
    EXPECT_TRUE(Scripted().calls.empty()) << shown;
    wxString text;
    for (const wxString& line : lines) text += line + "\n";
    EXPECT_NE(text.Find("Error: toolkit assertion"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("a slip on the GUI thread"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("a slip on a worker"), wxNOT_FOUND) << text;
}

// A toolkit assertion in a timer or a paint comes many times a second, all
// show long: the log gets it once, and the first time it comes after a
// minute, once more with the count of those held back, in the form of the
// audio layer's repeated lines. Another assertion meanwhile is written at
// once. The minute is simulated.
TEST_F(LogFileTest, RepeatingToolkitAssertionIsWrittenOnceWithACount)
{
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now{};
    SetLogRepeatClock([&now] { return now; });
    const wxAssertHandler_t tests = wxTheAssertHandler;
    wxSetDefaultAssertHandler();
    const auto slip = [] { wxFAIL_MSG("a slip in a paint"); };
    const wxArrayString written = LinesWritten([&] {
        for (int i = 0; i < 100; ++i, now += 100ms) slip();
        wxFAIL_MSG("another slip");
        slip();
        now += 1min;
        slip();
        slip();
    });
    wxSetAssertHandler(tests);
    SetLogRepeatClock(std::chrono::steady_clock::now);

    // what follows each line's time stamp
    std::vector<wxString> lines;
    for (const wxString& line : written)
        if (!line.empty()) lines.push_back(line.Mid(size_t(line.Find(": ")) + 2));
    ASSERT_EQ(lines.size(), 3u) << wxJoin(written, '\n');
    EXPECT_TRUE(lines[0].StartsWith("Error: toolkit assertion")) << lines[0];
    EXPECT_TRUE(lines[0].EndsWith(": a slip in a paint")) << lines[0];
    EXPECT_TRUE(lines[1].EndsWith(": another slip")) << lines[1];
    EXPECT_EQ(lines[2], lines[0] + " (repeated 100 times)");
}

// A line held back as a repeat is written with its count when its burst
// ends: when the minute passes with no repeat to carry the count (the log
// looks on its own, the operator need log nothing more), or when the program
// quits. Another line meanwhile is written at once; a count that fell due
// is written before a line said after it. The minute is simulated.
TEST_F(LogFileTest, HeldRepeatsAreWrittenWithTheirCountWhenTheBurstEnds)
{
    using namespace std::chrono_literals;
    enum Kind
    {
        Burst,  // the text a hundred times, 100 ms apart
        Worker, // the same on a worker thread
        Say,    // the text once
        Pass,   // a minute goes by, unseen by the log
        Quiet,  // a minute goes by while the program runs: the file has `lines` lines then
        Quit,   // the program quits
    };
    struct Step
    {
        Kind kind;
        const char* text = "";
        size_t lines = 0;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> written;  // what follows each line's time stamp
    };
    const std::string a = "Error: a slip", b = "Error: another slip";
    const Case cases[] = {
        {"burst then quiet",
         {{Burst, "a slip"}, {Quiet, "", 2}, {Say, "a slip"}, {Quiet, "", 3}},
         {a, a + " (repeated 99 times)", a + " (repeated 1 times)"}},
        {"burst then quit", {{Burst, "a slip"}, {Quit}}, {a, a + " (repeated 99 times)"}},
        {"burst on a worker then quiet",
         {{Worker, "a slip"}, {Quiet, "", 2}},
         {a, a + " (repeated 99 times)"}},
        {"burst then another line",
         {{Burst, "a slip"}, {Say, "another slip"}, {Quiet, "", 3}, {Quit}},
         {a, b, a + " (repeated 99 times)"}},
        {"burst, a minute, another line",
         {{Burst, "a slip"}, {Pass}, {Say, "another slip"}, {Quit}},
         {a, a + " (repeated 99 times)", b}},
        {"burst, a minute, the same line",
         {{Burst, "a slip"}, {Pass}, {Say, "a slip"}, {Quit}},
         {a, a + " (repeated 99 times)"}},
    };
    std::chrono::steady_clock::time_point now{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogRepeatClock([&now] { return now; });
        const size_t before = ReadLog().length();
        const auto linesSince = [&] { return size_t(ReadLog().Mid(before).Freq('\n')); };
        const wxArrayString written = LinesWritten([&] {
            for (const Step& step : c.steps) {
                switch (step.kind) {
                case Burst:
                    for (int i = 0; i < 100; ++i, now += 100ms) LogRepeatingToFileOnly(step.text, 1);
                    break;
                case Worker:
                    std::thread([&] {
                        for (int i = 0; i < 100; ++i, now += 100ms) LogRepeatingToFileOnly(step.text, 1);
                    }).join();
                    break;
                case Say:
                    LogRepeatingToFileOnly(step.text, 1);
                    break;
                case Pass:
                    now += 1min;
                    break;
                case Quiet:
                    now += 1min;
                    EXPECT_TRUE(RunUntil([&] { return linesSince() >= step.lines; })) << linesSince();
                    break;
                case Quit:
                    FlushLogRepeats();
                    break;
                }
            }
        });
        std::vector<std::string> lines;
        for (const wxString& line : written)
            if (!line.empty()) lines.push_back(line.Mid(size_t(line.Find(": ")) + 2).utf8_string());
        EXPECT_EQ(lines, c.written);
    }
    SetLogRepeatClock(std::chrono::steady_clock::now);
}

// Errors logged together are shown in one box that holds each of them
// whole, however long, in the operator's language: the first one is often
// the cause of the next. A flood shows its first ten and says how many more
// the log file holds.
TEST(LogBoxes, SeveralErrorsAreShownWholeInOneBox)
{
    const wxString cause = "Die Show konnte nicht gespeichert werden: die Festplatte ist voll.";
    const wxString state = "Die Show hat keine geöffnete Datei: /a/rather/long/folder/name/of/a/stick/show.showdeck "
                           "lässt sich nicht öffnen (die Datei ist weg). Die Show bleibt, wie sie ist, bis sie "
                           "geschlossen wird; \"Showdeck speichern unter\" schreibt sie in eine Datei.";
    const struct
    {
        const char* name;
        std::vector<wxString> logged;
        wxString shown;
    } cases[] = {
        {"a cause and the state it left", {cause, state}, cause + "\n\n" + state},
        {"a flood", std::vector<wxString>(12, cause),
         [&] {
             wxString ten = cause;
             for (int i = 1; i < 10; ++i) ten += "\n\n" + cause;
             return ten + "\n\n... and 2 more, listed in the log file.";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Reset();
        Scripted().runLogDialogs = true;
        wxString shown = "<no box through the seam>";
        Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
            auto* box = dynamic_cast<wxMessageDialog*>(&dialog);
            shown = box ? box->GetMessage() : wxString("<not a message box>");
            return wxID_OK;
        });
        // A box shown past the seam would wait for a click: it is closed at
        // a limit only a hang reaches, and the test fails.
        wxTimer hang;
        hang.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
        });
        hang.Start(30000);
        {
            VeltamoLogGui gui;
            wxLog* previous = wxLog::SetActiveTarget(&gui);
            for (const wxString& message : c.logged) wxLogError("%s", message);
            gui.Flush();
            wxLog::SetActiveTarget(previous);
        }
        hang.Stop();
        EXPECT_EQ(Scripted().Count("ShowModal"), 1u);
        EXPECT_EQ(shown.utf8_string(), c.shown.utf8_string());
    }
    Scripted().Reset();
}

} // namespace
