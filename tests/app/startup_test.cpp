// One whole start of the program in this process, with an empty HOME: the
// start-up sequence, the main frame on screen, a normal close and the exit.
// The cases run in order and share the one start.
#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "GuiTest.h"
#include "StderrWatch.h"
#include "alsa_test_config.h"
#include "in_process_program.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "vltaudio.h"

namespace {

// Runs a command and waits for it by its own pid, at most seconds: the
// exit status, or -1 when it could not start or did not end in time (then
// it is killed). Not wxExecute: with the program's threads and the toolkit
// running, its synchronous wait once missed the end of the child and the
// test hung until its time limit.
int RunWithin(const std::vector<std::string>& args, int seconds)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

// ALSA's "default" device is a file tap here: what the program plays on
// its system default output lands in this file.
std::string defaultTap;
// The terminal from before the start to the end of the last case.
StderrWatch* terminal = nullptr;

class StartupTest : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite()
    {
        defaultTap = fixtures::dir() + "/default.raw";
        terminal = new StderrWatch({"Gtk-CRITICAL", "Gtk-WARNING"});
        started = inprocess::StartProgram(defaultTap);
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
    EXPECT_EQ(RunWithin({"import", "-window", "root", std::string(png.utf8_str())}, 60), 0);
    EXPECT_TRUE(wxFileExists(png));
}

// The help book is read when the help is first shown, not at start-up,
// where reading it set up the toolkit's whole file-type database.
TEST_F(StartupTest, TheHelpBookIsReadWhenTheHelpIsFirstShown)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_NE(app.helpController, nullptr);
    EXPECT_TRUE(app.helpController->GetHelpData()->GetBookRecArray().empty());
    wxCommandEvent help(wxEVT_MENU, wxID_HELP);
    app.mainFrame->GetEventHandler()->ProcessEvent(help);
    ASSERT_EQ(app.helpController->GetHelpData()->GetBookRecArray().size(), 1u);
    EXPECT_FALSE(app.helpController->GetHelpData()->GetContentsArray().empty());
    wxHtmlHelpFrame* window = app.helpController->GetFrame();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->GetTitle().Find("Veltamo - Online-Help - "), 0) << window->GetTitle();
    // Shown again, the book is not added twice.
    app.mainFrame->GetEventHandler()->ProcessEvent(help);
    EXPECT_EQ(app.helpController->GetHelpData()->GetBookRecArray().size(), 1u);
    window->Close(true);
    ProcessEventsFor(200);
}

// A help window opened after the preferences were shown and closed comes up
// at its size at once: laid out first at a few pixels, its tool bar
// complained on the terminal.
TEST_F(StartupTest, HelpOpenedAfterThePreferencesComplainsOfNothing)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_NE(terminal, nullptr);
    const size_t before = terminal->Lines().size();
    wxCommandEvent preferences(wxEVT_MENU, wxID_PREFERENCES);
    app.mainFrame->GetEventHandler()->ProcessEvent(preferences);
    wxTopLevelWindow* shown = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        for (wxWindow* window : wxTopLevelWindows)
            if (window != app.mainFrame && window->IsShownOnScreen() && dynamic_cast<wxDialog*>(window))
                shown = dynamic_cast<wxTopLevelWindow*>(window);
        return shown != nullptr;
    }));
    ProcessEventsFor(300);
    shown->Close();
    ASSERT_TRUE(RunUntil([&] { return !shown->IsShownOnScreen(); }));
    ProcessEventsFor(300);

    wxCommandEvent help(wxEVT_MENU, wxID_HELP);
    app.mainFrame->GetEventHandler()->ProcessEvent(help);
    wxHtmlHelpFrame* window = app.helpController->GetFrame();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(RunUntil([&] { return window->IsShownOnScreen(); }));
    ProcessEventsFor(500);
    const std::vector<std::string> lines = terminal->Lines();
    for (size_t i = before; i < lines.size(); ++i) ADD_FAILURE() << lines[i];
    window->Close(true);
    ProcessEventsFor(200);
}

TEST_F(StartupTest, EmptyConfigurationOpensTheDefaultDeviceAndThePreListenOutputPlaysThroughIt)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_EQ(app.outputs.size(), 1u);
    vltAudioOutput* main = app.outputs[0];
    EXPECT_EQ(main->GetName(), "Main out");
    EXPECT_TRUE(main->IsInitialised());
    EXPECT_EQ(main->GetDriver(), "system");
    EXPECT_EQ(main->GetConfig().uuid, "systemdefault");
    ASSERT_NE(app.pflOutput, nullptr);
    ASSERT_EQ(app.pflOutput->GetConnections().size(), 1u);
    EXPECT_EQ(app.pflOutput->GetConnections()[0].output, main);

    // A short jingle-like tone (0.4 s of 1 kHz at half scale) on the
    // pre-listen output reaches the tapped file at its level.
    const int rate = 44100;
    std::vector<float> tone(size_t(rate * 4 / 10) * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / rate));
    const std::string path = fixtures::write("jingle.wav", fixtures::Format::WavFloat, tone, 2, rate);
    const long from = alsacfg::fileSize(defaultTap);
    const HSTREAM jingle = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(jingle, 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(app.pflOutput->mixerStream, jingle, 0));
    ProcessEventsFor(1200);
    // the tap holds what the device thread wrote: 8 float channels a frame
    const std::vector<float> tapped = alsacfg::readFloats(defaultTap, from - from % 32);
    float peakLeft = 0, peakRight = 0, peakOthers = 0;
    for (size_t f = 0; f + 8 <= tapped.size(); f += 8) {
        peakLeft = std::max(peakLeft, std::fabs(tapped[f]));
        peakRight = std::max(peakRight, std::fabs(tapped[f + 1]));
        for (int c = 2; c < 8; ++c) peakOthers = std::max(peakOthers, std::fabs(tapped[f + size_t(c)]));
    }
    EXPECT_NEAR(peakLeft, 0.5f, 0.03f);
    EXPECT_NEAR(peakRight, 0.5f, 0.03f);
    EXPECT_EQ(peakOthers, 0.0f);
    BASS_StreamFree(jingle);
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
    // the default device's output, and the pre-listen route to it
    EXPECT_EQ(config.Read("/outputs/0/driver", ""), "system");
    EXPECT_EQ(config.Read("/outputs/0/uuid", ""), "systemdefault");
    EXPECT_EQ(config.Read("/outputs/0/caption", ""), "Main out");
    EXPECT_FALSE(config.HasGroup("/outputs/1"));
    EXPECT_EQ(config.ReadLong("/routes/pfl/devices/0", -1), 0);
}

// Last: the start, the main frame, the help window and the close printed
// no critical message or warning of the toolkit.
TEST_F(StartupTest, TheToolkitComplainedOfNothingOnTheTerminal)
{
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(terminal->Watching());
    for (const std::string& line : terminal->Lines()) ADD_FAILURE() << line;
    delete terminal;
    terminal = nullptr;
}

} // namespace
