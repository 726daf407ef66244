// The long run of the whole program: a real start on the sample show, then
// random commands from the show's command table for a set number of minutes
// (VELTAMO_SOAK_MINUTES, default 1) — OSC messages over UDP to the program's
// own port, hotkeys typed through the X server's test extension and MIDI
// notes as the MIDI input thread queues them — while a loopback collector
// counts the OSC feedback the program sends. Every modal box is answered by
// the scripted interaction and printed. At the end: no error in the log,
// the figures printed, nothing of the toolkit's complaints on the terminal,
// and without sanitizers the resident memory may grow
// by at most 20 MB from the first minute on.
#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GuiTest.h"
#include "StderrWatch.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "remote/MidiInterface.h"
#include "remote/OSCMessage.h"
#include "remote/OSCPacket.h"

// Last: the X headers define names such as Status and None as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_SANITIZED 1
#endif
#endif
#ifndef SOAK_SANITIZED
#define SOAK_SANITIZED 0
#endif

namespace {

// What the program's log file says: its error records (kept for the report),
// its warnings, and the xruns the audio layer reports, whose text carries the
// count of each report.
struct LogFigures
{
    std::vector<std::string> errors;
    size_t warnings = 0;
    unsigned long long xruns = 0;
};

LogFigures ReadLog(const wxString& path)
{
    LogFigures figures;
    std::ifstream file(path.utf8_str().data());
    std::string line;
    while (std::getline(file, line)) {
        // The log's own level marks, not the words inside a message (a
        // device's description may hold "Error: ").
        if (line.find(": Error: ") != std::string::npos) figures.errors.push_back(line);
        if (line.find(": Warning: ") != std::string::npos) ++figures.warnings;
        // "...: N xruns recovered (M since it opened)"
        const size_t at = line.find(" xrun");
        if (at == std::string::npos) continue;
        size_t start = at;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1]))) --start;
        if (start < at) figures.xruns += std::strtoull(line.c_str() + start, nullptr, 10);
    }
    return figures;
}

// A UDP socket on the loopback address with a port the system chose.
int BindLoopback(int& port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Reads the program's OSC feedback until stopped, counting packets and the
// messages in them.
class FeedbackCollector
{
public:
    bool Start()
    {
        fd = BindLoopback(port);
        if (fd < 0) return false;
        timeval wait{0, 200 * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        reader = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        running = false;
        if (reader.joinable()) reader.join();
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~FeedbackCollector() { Stop(); }

    int port = 0;
    std::atomic<unsigned long> packets{0};
    std::atomic<unsigned long> messages{0};

private:
    void Run()
    {
        std::vector<uint8_t> buffer(65536);
        while (running) {
            const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) continue;
            ++packets;
            OSCPacketReader packet;
            packet.Init(buffer.data(), size_t(got));
            OSCMessage message;
            while (packet.PopMessage(message)) ++messages;
        }
    }

    int fd = -1;
    std::atomic<bool> running{true};
    std::thread reader;
};

// One entry of the show's command table: an OSC address with its argument.
struct OscCommand
{
    std::string address;
    char tag;  // 'f' a float of 1, 's' the text
    std::string text;
};

// What the sample show answers to from outside: its modules' OSC commands,
// the stingers' hotkeys F5..F8 and their MIDI notes.
std::vector<OscCommand> OscCommandTable()
{
    std::vector<OscCommand> table = {
        {"/pplayer_1/next", 'f', ""},
        {"/pplayer_1/stop", 'f', ""},
        {"/pplayer_1/pauseplay", 'f', ""},
        {"/pplayer_1/switchplaylist", 's', "1"},
        {"/talkover_1/toggle_talkover", 'f', ""},
        {"/stopallsounds_1/stopall", 'f', ""},
        {"/radio_1/stopstream", 'f', ""},
    };
    const int cells[] = {3, 4, 2};
    for (int group = 1; group <= 3; ++group)
        for (int cell = 1; cell <= cells[group - 1]; ++cell)
            table.push_back({"/jplayer_1/trigger/" + std::to_string(group) + "/" + std::to_string(cell), 'f', ""});
    return table;
}
const KeySym kHotkeys[] = {XK_F5, XK_F6, XK_F7, XK_F8};
const unsigned char kMidiNotes[] = {60, 62, 64, 65};

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The program's settings as an operator who uses OSC keeps them: the
// receiver on a free loopback port, the feedback going to the collector.
int WriteOscSettings(int feedbackPort)
{
    int oscPort = 0;
    const int probe = BindLoopback(oscPort);
    if (probe >= 0) close(probe);
    const wxFileName file = wxFileConfig::GetLocalFile("Veltamo5");
    wxFileConfig config(wxEmptyString, wxEmptyString, file.GetFullPath(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    config.Write("/osc_enable", true);
    config.Write("/osc_port", long(oscPort));
    config.Write("/osctargets/1/host", "127.0.0.1");
    config.Write("/osctargets/1/port", long(feedbackPort));
    config.Write("/osctargets/1/active", true);
    config.Flush();
    return oscPort;
}

// A thread that keeps a device thread's deadlines (128-frame periods in a
// 256-frame buffer at 48 kHz, real-time priority where allowed) and does
// nothing else: the deadlines it misses are the machine's own, the measure
// the program's xruns are read against.
class IdleRealtimeThread
{
public:
    void Start()
    {
        thread = std::thread([this] {
            sched_param sp{};
            sp.sched_priority = 40;
            realtime = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &sp) == 0;
            using Clock = std::chrono::steady_clock;
            const double rate = 48000;
            const long period = 128, buffer = 256;
            auto at = [&](long long f) {
                return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(f) / rate));
            };
            auto t0 = Clock::now();
            long long frames = 0;
            while (!quit.load()) {
                const auto now = Clock::now();
                const bool late = std::chrono::duration<double>(now - t0).count() * rate > double(frames + buffer);
                frames += period;
                if (late) {
                    ++misses;
                    t0 = now - at(frames);
                } else {
                    std::this_thread::sleep_until(t0 + at(frames + period));
                }
            }
        });
    }
    void Stop()
    {
        quit.store(true);
        if (thread.joinable()) thread.join();
    }
    std::atomic<long long> misses{0};
    bool realtime = false;

private:
    std::atomic<bool> quit{false};
    std::thread thread;
};

TEST(Soak, TheSampleShowHoldsUnderRandomRemoteCommands)
{
    const char* minutesText = std::getenv("VELTAMO_SOAK_MINUTES");
    const double minutes = minutesText ? std::atof(minutesText) : 1.0;
    const char* seedText = std::getenv("VELTAMO_SOAK_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : unsigned(std::time(nullptr));
    std::printf("soak: seed %u (VELTAMO_SOAK_SEED=%u repeats it), %.1f minutes%s\n", seed, seed, minutes,
                SOAK_SANITIZED ? ", under AddressSanitizer" : "");
    std::fflush(stdout);
    std::mt19937 random(seed);

    // The device plays into ALSA's null PCM, paced in real time.
    alsacfg::write({{"default", "Soak output", "", ""}});
    FeedbackCollector collector;
    ASSERT_TRUE(collector.Start());
    const int oscPort = WriteOscSettings(collector.port);
    ASSERT_GT(oscPort, 0);

    // What the toolkit prints from the start to the end: a critical message
    // or a warning is a widget given a size it cannot take, or worse.
    StderrWatch terminal({"Gtk-CRITICAL", "Gtk-WARNING"});
    Scripted().Reset();
    VeltamoWXApp& app = wxGetApp();
    ASSERT_TRUE(app.OnInit());
    VeltamoWXframeMain* frame = app.mainFrame;
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen() && frame->AcceptsRemoteCommands(); }));
    for (const char* type : {"pplayer", "jplayer", "talkover", "stopallsounds", "radio", "caster", "clock",
                             "notepad", "fader", "mixer", "metacollector"})
        EXPECT_FALSE(app.GetModulesByType(type).empty()) << "the sample show has no " << type;
    frame->Raise();
    ProcessEventsFor(300);

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(oscPort));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int xtestEvent = 0, xtestError = 0, xtestMajor = 0, xtestMinor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor));

    const std::vector<OscCommand> table = OscCommandTable();
    unsigned long oscSent = 0, keysTyped = 0, notesQueued = 0;
    size_t interactionsSeen = 0;
    std::vector<long> rss;  // KiB, one sample a minute
    const long durationMs = long(minutes * 60000.0);
    IdleRealtimeThread idle;
    idle.Start();
    wxStopWatch clock;
    long nextSample = 0;
    while (clock.Time() < durationMs) {
        if (clock.Time() >= nextSample) {
            rss.push_back(ResidentKiB());
            std::printf("soak: minute %zu: %ld KiB resident, %lu OSC, %lu keys, %lu notes, %lu feedback messages\n",
                        rss.size() - 1, rss.back(), oscSent, keysTyped, notesQueued, collector.messages.load());
            std::fflush(stdout);
            nextSample += 60000;
        }
        const int kind = int(random() % 10);
        if (kind < 7) {
            const OscCommand& command = table[random() % table.size()];
            OSCMessage message;
            message.Init(command.address, 1);
            if (command.tag == 's') message.PushString(command.text);
            else message.PushFloat(1.0f);
            OSCPacketWriter writer;
            writer.AddMessage(message);
            if (writer.Data() &&
                sendto(sender, writer.Data(), writer.Size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target) > 0)
                ++oscSent;
        } else if (kind < 9) {
            // Keys reach the frame only while it has the focus.
            if (!frame->IsActive()) frame->Raise();
            const KeyCode code = XKeysymToKeycode(display, kHotkeys[random() % 4]);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XFlush(display);
            ++keysTyped;
        } else {
            MidiInterface::QueueInput({0x90, kMidiNotes[random() % 4], 100});
            ++notesQueued;
        }
        ProcessEventsFor(int(20 + random() % 150));
        for (; interactionsSeen < Scripted().calls.size(); ++interactionsSeen) {
            const RecordedInteraction& call = Scripted().calls[interactionsSeen];
            std::printf("soak: answered %s \"%s\"\n", call.kind.c_str(), call.message.utf8_str().data());
        }
    }
    rss.push_back(ResidentKiB());
    const double ranMinutes = double(clock.Time()) / 60000.0;
    idle.Stop();
    XCloseDisplay(display);
    close(sender);

    // Let the last sounds and feedback settle, then close the show the way
    // the operator would: the save question is answered yes.
    ProcessEventsFor(1000);
    Scripted().messageBoxAnswers.push_back(wxYES);
    frame->Close(false);
    RunUntil([&] { return app.mainFrame == nullptr || !app.mainFrame->IsShown(); });
    ProcessEvents();
    app.OnExit();
    collector.Stop();

    const LogFigures log = ReadLog(app.logFilePath);
    std::printf("soak: %lu OSC commands, %lu hotkeys, %lu MIDI notes; %lu feedback packets with %lu messages; "
                "%llu xruns; %zu warnings; %zu errors; %zu boxes answered\n",
                oscSent, keysTyped, notesQueued, collector.packets.load(), collector.messages.load(),
                log.xruns, log.warnings, log.errors.size(), Scripted().calls.size());
    std::printf("soak: %.2f xruns a minute; an idle %sthread with a device thread's deadlines (5.3 ms buffer) "
                "missed %.2f a minute in the same run\n",
                ranMinutes > 0 ? double(log.xruns) / ranMinutes : 0.0, idle.realtime ? "real-time " : "",
                ranMinutes > 0 ? double(idle.misses.load()) / ranMinutes : 0.0);
    for (const std::string& error : log.errors) ADD_FAILURE() << "error in the log: " << error;
    const std::vector<std::string> complaints = terminal.Lines();
    std::printf("soak: %zu critical messages and warnings of the toolkit\n", complaints.size());
    for (const std::string& line : complaints) ADD_FAILURE() << "on the terminal: " << line;
    if (rss.size() >= 3) {
        const long growth = rss.back() - rss[1];
        std::printf("soak: resident memory minute 1 %ld KiB, end %ld KiB, growth %ld KiB\n", rss[1], rss.back(),
                    growth);
        // AddressSanitizer keeps freed memory in quarantine: only a plain
        // build's figure says anything about growth.
        if (!SOAK_SANITIZED) {
            EXPECT_LE(growth, 20 * 1024) << "resident memory grew by " << growth << " KiB";
        }
    }
    std::fflush(stdout);
}

}  // namespace
