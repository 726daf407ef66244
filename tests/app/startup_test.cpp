// One whole start of the program in this process, with an empty HOME: the
// start-up sequence, the main frame on screen, a normal close and the exit.
// The cases run in order and share the one start.
#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"

namespace {

wxString Home()
{
    return wxFileName::GetHomeDir();
}

wxArrayString LogLines()
{
    wxString text;
    wxFFile file(Home() + "/.Veltamo/Veltamo.log", "r");
    if (file.IsOpened()) file.ReadAll(&text);
    return wxStringTokenize(text, "\n");
}

wxArrayString FilesBelow(const wxString& dir)
{
    wxArrayString files;
    if (wxDirExists(dir)) wxDir::GetAllFiles(dir, &files, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
    for (wxString& f : files) {
        wxFileName name(f);
        name.MakeRelativeTo(dir);
        f = name.GetFullPath();
    }
    files.Sort();
    return files;
}

class StartupTest : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite()
    {
        Scripted().Reset();
        started = wxGetApp().OnInit();
    }
};

bool StartupTest::started = false;

TEST_F(StartupTest, StartsAndLogsTheStartingLineFirst)
{
    ASSERT_TRUE(started);
    const wxArrayString lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].Find(": ------------------------------> Starting app_startup_test 5.3.1.0"),
              wxNOT_FOUND)
        << lines[0];
    EXPECT_EQ(wxGetApp().logFilePath, Home() + "/.Veltamo/Veltamo.log");
    // Nothing on the way asked the operator anything (language, help book,
    // sibling program).
    for (const auto& call : Scripted().calls)
        ADD_FAILURE() << "unexpected " << call.kind << ": " << call.message.utf8_str().data();
}

TEST_F(StartupTest, FirstRunCopiesTheSampleFiles)
{
    const wxString source = wxString(getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    const wxArrayString expected = FilesBelow(source);
    ASSERT_FALSE(expected.empty());
    const wxString documents = wxStandardPaths::Get().GetDocumentsDir() + "/Veltamo";
    EXPECT_EQ(FilesBelow(documents), expected);
}

TEST_F(StartupTest, SettingsHaveTheirDefaults)
{
    const VeltamoWXApp& app = wxGetApp();
    EXPECT_EQ(app.recordingBitrate, "192");
    EXPECT_EQ(app.oscPort, 8000u);
    EXPECT_FALSE(app.oscEnabled);
    ASSERT_EQ(app.oscTargets.size(), 1u);
    EXPECT_EQ(app.oscTargets[0].host, "localhost");
    EXPECT_EQ(app.oscTargets[0].port, 8001);
    EXPECT_TRUE(app.oscTargets[0].active);
    EXPECT_TRUE(app.oscInputFilters.empty());
    EXPECT_EQ(app.jplayerTabHeight, -1);
    EXPECT_EQ(app.oscServerThread, nullptr);
    ASSERT_NE(app.pflOutput, nullptr);
    EXPECT_EQ(app.resourceDir, wxString(getenv("VELTAMO_BUILD_DIR")) + "/res");
    EXPECT_EQ(app.helpDir, wxString(getenv("VELTAMO_BUILD_DIR")) + "/doc/en");
    EXPECT_EQ(app.artArchive, app.resourceDir + "/std.art#zip:");
}

TEST_F(StartupTest, MainFrameIsShownEnabledAndOnTop)
{
    VeltamoWXframeMain* frame = wxGetApp().mainFrame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(wxGetApp().GetTopWindow(), frame);
    ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen(); }));
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_EQ(frame->GetTitle().Find("Veltamo"), 0);
    ProcessEventsFor(800);

    const char* artifacts = getenv("VELTAMO_TEST_ARTIFACTS");
    ASSERT_NE(artifacts, nullptr);
    const wxString png = wxString(artifacts) + "/main-frame.png";
    wxRemoveFile(png);
    wxArrayString output, errors;
    const long rc = wxExecute("import -window root \"" + png + "\"", output, errors, wxEXEC_SYNC | wxEXEC_NOEVENTS);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(wxFileExists(png));
}

TEST_F(StartupTest, StartAndStopOfTheOscReceiver)
{
    VeltamoWXApp& app = wxGetApp();
    EXPECT_TRUE(app.StopOSCServer()); // none running: at once
    ASSERT_TRUE(app.StartOSCServer());
    OSCServerThread* running = app.oscServerThread;
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(app.StartOSCServer()); // a second start changes nothing
    EXPECT_EQ(app.oscServerThread, running);
    EXPECT_TRUE(app.StopOSCServer());
    EXPECT_EQ(app.oscServerThread, nullptr); // returned only after the thread ended
    ASSERT_TRUE(app.StartOSCServer()); // and can start again
    // left running: the close must stop it
}

TEST_F(StartupTest, CloseAsksOnceAndExitWritesConfigurationAndBye)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_NE(app.mainFrame, nullptr);
    Scripted().Reset();
    Scripted().messageBoxAnswers.push_back(wxYES);
    app.mainFrame->Close(false);
    ASSERT_TRUE(RunUntil([&] { return app.mainFrame == nullptr || !app.mainFrame->IsShown(); }));
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(Scripted().calls[0].message, "Do you really want to quit application?");
    EXPECT_EQ(app.oscServerThread, nullptr);
    ProcessEvents();

    app.OnExit();

    const wxArrayString lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].Find("------------------------------> Starting"), wxNOT_FOUND);
    EXPECT_NE(lines.Last().Find(": app::OnExit: at end of OnExit .. Bye!"), wxNOT_FOUND) << lines.Last();

    const wxString configPath = Home() + "/.Veltamo5";
    ASSERT_TRUE(wxFileExists(configPath));
    wxFileConfig config(wxEmptyString, wxEmptyString, configPath, wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
    EXPECT_TRUE(config.HasEntry("/lastset"));
    EXPECT_TRUE(config.HasEntry("/midi_status"));
    EXPECT_FALSE(config.ReadBool("/midi_status", true));
    EXPECT_TRUE(config.HasEntry("/midi_input"));
    EXPECT_TRUE(config.HasEntry("/midi_output"));
    EXPECT_EQ(config.Read("/osctargets/0/host", ""), "localhost");
    EXPECT_EQ(config.ReadLong("/osctargets/0/port", 0), 8001);
    EXPECT_TRUE(config.ReadBool("/osctargets/0/active", false));
    EXPECT_FALSE(config.HasGroup("/osctargets/1"));
    ASSERT_TRUE(config.HasEntry("/routes/pfl/talkover"));
    EXPECT_FALSE(config.ReadBool("/routes/pfl/talkover", true));
}

} // namespace
