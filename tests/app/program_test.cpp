// The built program as a user runs it: command-line switches, and whole runs
// started and closed through the window manager (openbox under Xvfb).
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using namespace programrun;

TEST(ProgramSwitches, InfoSwitchesEndWithStatusZeroAndTouchNothing)
{
    struct Case
    {
        std::string args;
        int status;
        std::string expectedOut; // exact, or a part of it when partial
        bool partial;
    };
    const std::string usage = "Usage: veltamo [-h] [-v]\n"
                              "  -h, --help   \tdisplays help on the command line parameters\n"
                              "  -v, --version\tshows version information\n";
    const Case cases[] = {
        {"-v", 0, "5.3.1", false},
        {"--version", 0, "5.3.1", false},
        {"-h", 0, "displays help on the command line parameters", true},
        {"--help", 0, "shows version information", true},
        // a mistake is told once, with the usage
        {"--no-such-switch", 255, "Unknown long option 'no-such-switch'\n" + usage, false},
        {"-x", 255, "Unknown option 'x'\n" + usage, false},
        {"show.showdeck", 255, "Unexpected parameter 'show.showdeck'\n" + usage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Shell("'" + kProgram + "' " + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status);
        if (c.partial)
            EXPECT_NE(r.out.find(c.expectedOut), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, c.expectedOut);
        EXPECT_FALSE(Exists(kHome + "/.Veltamo/Veltamo.log"));
        EXPECT_FALSE(Exists(kHome + "/.Veltamo5"));
    }
}

TEST_F(ProgramRun, TwoRunsWithANormalCloseEach)
{
    const std::string log = kHome + "/.Veltamo/Veltamo.log";
    const std::string config = kHome + "/.Veltamo5";
    const std::string documents = kHome + "/Veltamo";
    // A machine without a sound card: ALSA knows no device at all.
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);

    // First run on an empty HOME: no output configured, the default device
    // does not open, so the warning box and then the dummy output.
    Start();
    const std::string frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    EXPECT_EQ(boxesAnswered, std::vector<std::string>{"No output possible"});
    int status = -1;
    ASSERT_TRUE(CloseAndWait(frame, &status)) << "the program did not end after the close";
    EXPECT_EQ(status, 0);

    std::vector<std::string> lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(": ------------------------------> Starting veltamo 5.3.1.0"),
              std::string::npos)
        << lines.front();
    EXPECT_NE(lines.back().find(": app::OnExit: at end of OnExit .. Bye!"), std::string::npos)
        << lines.back();
    const size_t firstRunLines = lines.size();
    // The fall-back chain, in this order.
    const char* chain[] = {"try to init output Main out with driver 'system' and uuid 'systemdefault' (channels 0 and 1 (stereo))",
                           "Error on opening output: Could not initialize device.",
                           "try to init output Main out with driver 'dummy' and uuid 'dummy' (channels 0 and 1 (stereo))",
                           "output started at dummy device",
                           "App::AddVirtualOutput: fallback to standard output for mixer channel \"Editor\" because no valid route found",
                           "app::UnInitSoundHardware: writing outputs config",
                           "app::UnInitSoundHardware: delete hardware output: Main out"};
    size_t at = 0;
    for (const char* step : chain) {
        while (at < lines.size() && lines[at].find(step) == std::string::npos) ++at;
        EXPECT_LT(at, lines.size()) << "missing, or out of order: " << step;
        if (at == lines.size()) at = 0;
    }
    // The first start opens the sample showdeck that ships with the program.
    for (const std::string& line : lines) EXPECT_EQ(line.find(": Error: "), std::string::npos) << line;
    EXPECT_TRUE(Exists(documents + "/sample.showdeck"));

    const std::string samples = std::string(getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    const std::string listing = "cd '%s' && find . -type f | sort";
    char command[1024];
    snprintf(command, sizeof command, listing.c_str(), samples.c_str());
    const std::string expectedFiles = Shell(command).out;
    snprintf(command, sizeof command, listing.c_str(), documents.c_str());
    ASSERT_FALSE(expectedFiles.empty());
    EXPECT_EQ(Shell(command).out, expectedFiles);

    const std::string settings = Shell("cat '" + config + "'").out;
    for (const char* expected : {"lastset=", "midi_status=0", "midi_input=", "midi_output=",
                                 "[osctargets/0]", "host=localhost", "port=8001", "active=1",
                                 "[routes/pfl]", "talkover=0", "[outputs/0]", "driver=dummy",
                                 "uuid=dummy", "caption=Main out", "devicecaption=Dummy output",
                                 "samplerate=44100", "[routes/pfl/devices]", "0=0"})
        EXPECT_NE(settings.find(expected), std::string::npos) << expected << " in\n" << settings;

    // Second run: no sample copy any more, the log grows; the dummy output
    // comes from the configuration, without a box.
    const std::string removed = documents + "/" + expectedFiles.substr(2, expectedFiles.find('\n') - 2);
    ASSERT_EQ(unlink(removed.c_str()), 0) << removed;
    boxesAnswered.clear();
    Start();
    const std::string frame2 = WaitForFrame();
    ASSERT_FALSE(frame2.empty());
    EXPECT_TRUE(boxesAnswered.empty());
    ASSERT_TRUE(CloseAndWait(frame2, &status));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Exists(removed)) << "sample files were copied again";

    lines = Lines(log);
    ASSERT_GT(lines.size(), firstRunLines);
    EXPECT_NE(lines[firstRunLines].find("Starting veltamo"), std::string::npos);
    EXPECT_NE(lines.back().find("Bye!"), std::string::npos);
}

// Two copies started on one home folder: the show the first one holds is
// never opened by the second, which starts with no show and says why; what
// the first copy changed is what its close wrote, and the second copy's
// close leaves it so. A killed copy leaves the show to the next start.
TEST_F(ProgramRun, AShowIsOpenInOneCopyAtATime)
{
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    auto windowsOf = [](pid_t of) {
        std::vector<std::pair<std::string, std::string>> windows;
        std::istringstream ids(
            Shell("xdotool search --onlyvisible --pid " + std::to_string(of) + " 2>/dev/null").out);
        for (std::string id; std::getline(ids, id);)
            windows.emplace_back(id, Trim(Shell("xdotool getwindowname " + id + " 2>/dev/null").out));
        return windows;
    };
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    // The other tests of this home find the show and the settings as they
    // were: the mixer this test shows would float at their starts. Copies
    // still running when the test ends early are ended first.
    struct Restore
    {
        std::vector<std::pair<std::string, std::string>> files; // path, bytes
        std::vector<std::string> removed;
        std::vector<pid_t> copies;
        ~Restore()
        {
            for (const pid_t copy : copies)
                if (copy > 0 && waitpid(copy, nullptr, WNOHANG) == 0) {
                    kill(copy, SIGKILL);
                    waitpid(copy, nullptr, 0);
                }
            for (const auto& [path, bytes] : files) std::ofstream(path, std::ios::binary) << bytes;
            for (const std::string& path : removed) unlink(path.c_str());
        }
    } restore;
    const std::string settings = kHome + "/.Veltamo5";
    if (Exists(settings)) restore.files.emplace_back(settings, readAll(settings));
    // A show of the operator's, named unlike the sample show, last opened.
    const std::string show = kHome + "/Veltamo/held.showdeck";
    restore.removed.push_back(show);
    {
        Start();
        const std::string frame = WaitForFrame();
        ASSERT_FALSE(frame.empty()) << "main frame did not appear";
        int status = -1;
        ASSERT_TRUE(CloseAndWait(frame, &status));
        std::ofstream(show, std::ios::binary) << readAll(kHome + "/Veltamo/sample.showdeck");
        std::string rest;
        for (const std::string& line : Lines(settings))
            if (line.rfind("lastset=", 0) != 0) rest += line + "\n";
        std::ofstream(settings) << "lastset=" << show << "\n" << rest;
    }

    Start();
    const pid_t first = pid;
    restore.copies.push_back(first);
    const std::string frame1 = WaitForFrame();
    ASSERT_FALSE(frame1.empty()) << "main frame did not appear";
    const std::string title = Trim(Shell("xdotool getwindowname " + frame1).out);
    const std::string showName = "held.showdeck";
    ASSERT_EQ(title, "Veltamo | " + showName);

    // A change in the first copy: its mixer shown, which its close stores.
    // The key is a toggle: typed again only once the first was handled
    // without showing it.
    ASSERT_TRUE(TypeUntil(first, frame1, "key --clearmodifiers alt+m", true, [&] {
        for (const auto& w : windowsOf(first))
            if (w.second == "Audio mixer") return true;
        return false;
    })) << "the mixer did not show";

    // The second copy: every box answered, its frame without the show. An
    // answer is typed only once the copy handled all it was sent, so one
    // still on its way is not typed again into what comes next.
    pid = -1;
    Start();
    const pid_t second = pid;
    restore.copies.push_back(second);
    std::vector<std::string> titlesSeen;
    std::string frame2;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& w : windowsOf(second)) {
            if (std::find(titlesSeen.begin(), titlesSeen.end(), w.second) == titlesSeen.end())
                titlesSeen.push_back(w.second);
            if (w.second.rfind("Veltamo |", 0) == 0)
                frame2 = w.first;
            else if (WaitsForInput(second))
                Shell("timeout 2 xdotool windowactivate --sync " + w.first + " key Return 2>/dev/null");
        }
        return !frame2.empty() && windowsOf(second).size() == 1;
    })) << "the second copy's frame did not come up alone";
    for (const std::string& seen : titlesSeen) EXPECT_EQ(seen.find(showName), std::string::npos) << seen;
    EXPECT_EQ(Trim(Shell("xdotool getwindowname " + frame2).out), "Veltamo | no showdeck file loaded");
    bool told = false;
    for (const std::string& line : Lines(kHome + "/.Veltamo/Veltamo.log"))
        told = told || line.find("is open in another running copy of Veltamo") != std::string::npos;
    EXPECT_TRUE(told);

    // The first copy closes, then the second; the show stays as the first
    // left it.
    int status = -1;
    pid = first;
    ASSERT_TRUE(CloseAndWait(frame1, &status));
    EXPECT_EQ(status, 0);
    const std::string afterFirst = readAll(show);
    ASSERT_FALSE(afterFirst.empty());
    pid = second;
    ASSERT_TRUE(CloseAndWait(frame2, &status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(readAll(show) == afterFirst) << "the second copy's close wrote the show";

    // The show is still the one to open at the next start: a copy killed
    // while it holds it leaves it to the start after.
    Start();
    const std::string frame3 = WaitForFrame();
    ASSERT_FALSE(frame3.empty());
    EXPECT_EQ(Trim(Shell("xdotool getwindowname " + frame3).out), title);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    Start();
    const std::string frame4 = WaitForFrame();
    ASSERT_FALSE(frame4.empty());
    EXPECT_EQ(Trim(Shell("xdotool getwindowname " + frame4).out), title);
    // The show as the first copy left it: its mixer floats. It comes up
    // after the frame, and the close waits for it.
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& w : windowsOf(pid))
            if (w.second == "Audio mixer") return true;
        return false;
    })) << "the show's floating mixer did not come";
    ASSERT_TRUE(CloseAndWait(frame4, &status));
    EXPECT_EQ(status, 0);
}

// MIDI switched on in the configuration, on a machine without a MIDI
// sequencer: the start says so, MIDI stays off, and the exit stores it off,
// so the next start does not say so again; the port names are kept.
TEST_F(ProgramRun, MidiWithoutASequencerIsStoredOffWithItsPorts)
{
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a sequencer";
    const std::string config = kHome + "/.Veltamo5";
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    // Root keys come before the first group.
    std::string rest;
    for (const std::string& line : Lines(config))
        if (line.rfind("midi_", 0) != 0) rest += line + "\n";
    std::ofstream(config) << "midi_status=1\nmidi_input=Launchpad In\nmidi_output=Launchpad Out\n"
                          << rest;

    Start();
    const std::string frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    EXPECT_NE(std::find(boxesAnswered.begin(), boxesAnswered.end(), "MIDI error"), boxesAnswered.end());
    int status = -1;
    ASSERT_TRUE(CloseAndWait(frame, &status));
    EXPECT_EQ(status, 0);

    bool logged = false;
    for (const std::string& line : Lines(kHome + "/.Veltamo/Veltamo.log"))
        logged = logged || line.find("MIDI: MIDI could not be started:") != std::string::npos;
    EXPECT_TRUE(logged);
    const std::string settings = Shell("cat '" + config + "'").out;
    for (const char* expected : {"midi_status=0", "midi_input=Launchpad In", "midi_output=Launchpad Out"})
        EXPECT_NE(settings.find(expected), std::string::npos) << expected << " in\n" << settings;
}

// Start-up loads no library it does not use yet: nothing in the program
// draws with OpenGL (on this machine the software renderer and its
// compiler), and the clients of HTTP and of streaming servers, with the TLS,
// Kerberos and LDAP libraries they bring, wait for their first call. The run
// is otherwise as usual.
TEST_F(ProgramRun, StartUpLoadsNeitherOpenGLNorTheNetworkClients)
{
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    Start();
    const std::string frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    const std::vector<std::string> maps = Lines("/proc/" + std::to_string(pid) + "/maps");
    ASSERT_FALSE(maps.empty());
    std::string found;
    for (const std::string& line : maps)
        for (const char* library : {"/libGL", "/libEGL", "/libLLVM", "_dri.so", "/libcurl", "/libshout"})
            if (line.find(library) != std::string::npos && found.find(library) == std::string::npos)
                found += line.substr(line.find('/')) + "\n";
    EXPECT_TRUE(found.empty()) << found;
    int status = -1;
    ASSERT_TRUE(CloseAndWait(frame, &status));
    EXPECT_EQ(status, 0);
}

// The toolkit's description of the system, which start-up logs, asks the
// system's release script (lsb_release) and uname through a dozen child
// processes. They start only once the show is built, so they take nothing
// from it. Here the script notes the log as it is when first called and
// stalls until the test lets it go: the frame shows meanwhile, and the
// description still reaches the log, once, before the run's last line.
TEST_F(ProgramRun, TheFrameDoesNotWaitForTheSystemDescription)
{
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    const std::string bin = kHome + "/stalled-bin";
    const std::string release = kHome + "/release-lsb";
    ASSERT_EQ(Shell("mkdir -p '" + bin + "'").status, 0);
    // Gives up by itself after two minutes, should the test not get to it.
    const std::string logAtCall = kHome + "/log-at-lsb-release";
    unlink(logAtCall.c_str());
    std::ofstream(bin + "/lsb_release") << "#!/bin/sh\n"
                                        << "[ -e '" << logAtCall << "' ] || cp '" << kHome
                                        << "/.Veltamo/Veltamo.log' '" << logAtCall << "'\n"
                                        << "i=0\n"
                                        << "while [ ! -e '" << release << "' ] && [ $i -lt 1200 ]; do\n"
                                        << "  sleep 0.1; i=$((i+1))\n"
                                        << "done\n"
                                        << "echo 'Description:\tStalled Linux'\n";
    ASSERT_EQ(chmod((bin + "/lsb_release").c_str(), 0755), 0);
    const std::string path = getenv("PATH");
    struct Restore
    {
        std::string release, path;
        ~Restore()
        {
            std::ofstream(release).close();
            setenv("PATH", path.c_str(), 1);
        }
    } restore{release, path};
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    const size_t linesBefore = Lines(kHome + "/.Veltamo/Veltamo.log").size();

    Start();
    const std::string frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear while the release script stalled";
    std::ofstream(release).close();
    int status = -1;
    ASSERT_TRUE(CloseAndWait(frame, &status));
    EXPECT_EQ(status, 0);

    const std::vector<std::string> all = Lines(kHome + "/.Veltamo/Veltamo.log");
    ASSERT_GT(all.size(), linesBefore);
    const std::vector<std::string> lines(all.begin() + long(linesBefore), all.end());
    size_t described = 0;
    for (const std::string& line : lines)
        if (line.find(": Using wxWidgets Library") != std::string::npos) ++described;
    EXPECT_EQ(described, 1u);
    EXPECT_NE(lines.back().find("Bye!"), std::string::npos) << lines.back();

    // The mixer is the last module a show builds.
    const std::vector<std::string> logged = Lines(logAtCall);
    ASSERT_GT(logged.size(), linesBefore);
    bool built = false;
    for (size_t i = linesBefore; i < logged.size(); ++i)
        built = built || logged[i].find("Loaded module 'Audio mixer' as mixer_1!") != std::string::npos;
    EXPECT_TRUE(built) << "the release script ran before the show was built:\n" << logged.back();
}

// The first integer the statement yields on the file, -1 when none.
int SqlInteger(const std::string& file, const std::string& statement)
{
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, statement.c_str(), -1, &query, nullptr) == SQLITE_OK) {
            const int step = sqlite3_step(query);
            if (step == SQLITE_ROW) value = sqlite3_column_int(query, 0);
            if (step == SQLITE_DONE) value = sqlite3_changes(db);
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return value;
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A start without the settings file (the first one, or one after a session
// that ended before writing them) copies only the sample files that are
// missing: the operator's work in the sample showdeck is not replaced, and
// it is the show that opens.
TEST_F(ProgramRun, AStartWithoutSettingsCopiesOnlyMissingSampleFiles)
{
    const std::string alsaConfig = kHome + "/asound-empty.conf";
    std::ofstream(alsaConfig).close();
    setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    const std::string samples = std::string(getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    const std::string documents = kHome + "/Veltamo";
    const std::string show = documents + "/sample.showdeck";
    ASSERT_EQ(Shell("mkdir -p '" + documents + "' && cp -R '" + samples + "/.' '" + documents + "'").status, 0);
    // The operator's edit of the sample show, and a sample file gone.
    ASSERT_EQ(SqlInteger(show, "UPDATE jingles SET description='Operator''s cue' WHERE rowid="
                               "(SELECT min(rowid) FROM jingles WHERE type='pplayer');"),
              1);
    const std::string edited = Bytes(show);
    const std::string gone =
        documents + "/" + Trim(Shell("cd '" + samples + "' && find . -type f ! -name sample.showdeck | sort | head -n 1").out);
    ASSERT_EQ(unlink(gone.c_str()), 0) << gone;
    unlink((kHome + "/.Veltamo5").c_str());

    Start();
    const std::string frame = WaitForFrame();
    ASSERT_FALSE(frame.empty()) << "main frame did not appear";
    EXPECT_EQ(Trim(Shell("xdotool getwindowname " + frame).out), "Veltamo | sample.showdeck");
    EXPECT_TRUE(Bytes(show) == edited) << "the sample showdeck was replaced";
    EXPECT_TRUE(Exists(gone)) << "a missing sample file was not copied: " << gone;
    int status = -1;
    ASSERT_TRUE(CloseAndWait(frame, &status));
    EXPECT_EQ(status, 0);
    // The close saved the show it had opened, the edit in it.
    EXPECT_EQ(SqlInteger(show, "SELECT count(*) FROM jingles WHERE description='Operator''s cue';"), 1);
}

} // namespace
