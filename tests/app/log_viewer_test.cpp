// The log viewer: what it shows and what its buttons do.
#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"

namespace {

// The log file is prepared once for the whole suite, not per test, so every test reads the same
// file and the same logFilePath.
class LogViewerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        wxLog::SetLogLevel(10000);
        // The path is set on the app before the file is opened, because the viewer reads
        // logFilePath and the folder test expects the folder of this path.
        wxGetApp().logFilePath = wxFileName::GetHomeDir() + "/logs/viewer.log";
        // The folder is made first because opening with "w" creates a file but no missing folders.
        wxFileName::Mkdir(wxFileName::GetHomeDir() + "/logs", 0777, wxPATH_MKDIR_FULL);
        // Any earlier content is truncated to one line, which the whole-file test expects at the
        // very start of what the viewer shows.
        wxFFile file(wxGetApp().logFilePath, "w");
        file.Write("a line of an earlier run\n");
        file.Close();
        ASSERT_TRUE(OpenLogFile(wxGetApp().logFilePath));
    }

    // Recorded calls and queued answers are cleared so each test's counts start from zero.
    void SetUp() override { Scripted().Reset(); }

    // Runs the viewer through the modal seam; press is called with it.
    int RunViewer(const std::function<void(wxDialog&)>& press, wxString* shown = nullptr)
    {
        int result = -1;
        // The answer is queued before the viewer exists; vltShowModal hands the dialog to it, and
        // it runs the dialog modally and calls press while it is shown. result stays -1 if the
        // seam is never reached, and -2 from RunModal means the viewer stayed open.
        Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
            result = ScriptedInteraction::RunModal(dialog, [&](wxDialog& d) {
                // The text control named "text" is read before press acts, so shown holds what was
                // displayed.
                if (shown) *shown = static_cast<wxTextCtrl*>(d.FindWindow("text"))->GetValue();
                press(d);
            });
            EXPECT_NE(result, -2) << "the viewer did not close";
            return result;
        });
        vltlogLogFileViewer viewer;
        EXPECT_EQ(viewer.GetTitle(), "Log file viewer");
        vltShowModal(viewer);
        return result;
    }
};

TEST_F(LogViewerTest, ShowsTheWholeFileIncludingItsOwnOpeningLine)
{
    // Logged before the viewer opens, so the file already holds this line.
    Log("something happened", 0);
    wxString shown;
    RunViewer([](wxDialog& d) { ScriptedInteraction::PressButton(d, wxID_OK); }, &shown);
    EXPECT_TRUE(shown.StartsWith("a line of an earlier run\n"));
    EXPECT_NE(shown.Find(": something happened\n"), wxNOT_FOUND);
    // The viewer writes its own opening line before reading the file, which is why that line is
    // among what is shown.
    EXPECT_NE(shown.Find(": Opening log file at " + wxGetApp().logFilePath + " for viewing."),
              wxNOT_FOUND);
}

TEST_F(LogViewerTest, OkClosesWithoutOpeningAnything)
{
    EXPECT_EQ(RunViewer([](wxDialog& d) { ScriptedInteraction::PressButton(d, wxID_OK); }),
              wxID_OK);
    EXPECT_EQ(Scripted().Count("LaunchDefaultApplication"), 0u);
}

TEST_F(LogViewerTest, ShowInFileManagerOpensTheLogFolderAndCloses)
{
    // Closed (RunViewer checks that); the result itself is not used.
    RunViewer([](wxDialog& d) { ScriptedInteraction::PressButton(d, wxID_SAVE); });
    // Exactly one launch, and its argument is the folder holding logFilePath, not the file itself.
    ASSERT_EQ(Scripted().Count("LaunchDefaultApplication"), 1u);
    for (const auto& call : Scripted().calls) {
        if (call.kind == "LaunchDefaultApplication") {
            EXPECT_EQ(call.message, wxFileName::GetHomeDir() + "/logs");
        }
    }
}

TEST_F(LogViewerTest, DeletedFileShowsPlaceholderAndReportsTheError)
{
    // The file is removed while the log holds it open, so the viewer cannot read it.
    ASSERT_TRUE(wxRemoveFile(wxGetApp().logFilePath));
    wxString shown;
    RunViewer([](wxDialog& d) { ScriptedInteraction::PressButton(d, wxID_OK); }, &shown);
    // In place of the file's content the viewer shows a fixed placeholder text.
    EXPECT_EQ(shown, "TUTUT");
    // The error report may arrive through the event loop, so events run before either form of
    // logging call is counted.
    ProcessEvents();
    EXPECT_GE(Scripted().Count("LogMessage") + Scripted().Count("LogMessages"), 1u);
}

} // namespace
