// What a group page of 200 loaded jingle buttons costs at rest: the process
// CPU time over 10 s of wall time (one core = 100 %) with a button player
// module in the real main frame of an open showdeck, its page shown and the
// toolkit's event loop running, against the same module whose page is
// empty, with OSC feedback off and on (the OSC receiver running and the
// frame's feedback timer building the whole batch three times a second and
// the sender packing it and putting it on the wire). Median of three windows
// per case; the windows of all cases run in a random order, each with a
// module of its own. A smoke run loads 20 buttons, settles and measures
// each window briefly and times five feedback ticks instead of 60.
// Needs a display: tests/support/run-isolated --display build/bench/bench_button_idle
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/wxsqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModuleFactory.h"
#include "audio/VeltamoAudio.h"
#include "bench_common.h"
#include "bench_gui.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"

namespace {

int buttonCount = 200;

std::string dir, jinglePath;
VeltamoWXframeMain* frame = nullptr;
std::map<std::string, std::vector<double>> percent;

// Counts what the toolkit dispatches during a window, to show where the
// CPU of a case goes: repaints, timer ticks, idle rounds.
class EventCount : public wxEventFilter
{
public:
    int FilterEvent(wxEvent& event) override
    {
        if (!counting) return Event_Skip;
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_PAINT) ++paints;
        else if (type == wxEVT_TIMER) ++timers;
        else if (type == wxEVT_IDLE) ++idles;
        else ++others;
        return Event_Skip;
    }
    bool counting = false;
    long paints = 0, timers = 0, idles = 0, others = 0;
} eventCount;
// GUI-thread time of one feedback tick (build and hand-over), median of 60,
// back to back and after the caches were flushed.
std::map<std::string, std::vector<double>> buildMicros, coldMicros;
std::map<std::string, std::vector<double>> paintsPerSecond, timersPerSecond, idlesPerSecond;
// The GUI thread's share of the same windows: where the page's own work
// runs, and far less noisy than the whole process.
std::map<std::string, std::vector<double>> guiPercent;

// Touches one byte of every page of a buffer far larger than the address
// translation caches, then every line of one larger than the last-level
// cache.
void FlushCaches()
{
    static std::vector<char> scratch(size_t(64) << 20, 1);
    for (size_t o = 0; o < scratch.size(); o += 4096) ++scratch[o];
    for (size_t o = 0; o < (size_t(32) << 20); o += 64) ++scratch[o];
}

// A free UDP port on this machine for the OSC receiver.
unsigned FreePort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// A new showdeck without the modules a new file starts with, opened in the
// frame: the button player under test is the show's only module.
bool OpenNewShow()
{
    static int count = 0;
    const wxString showdeck = CreateShowdeckFile(dir + "/show" + std::to_string(++count));
    if (showdeck.empty()) return false;
    {
        wxSQLite3Database db;
        db.Open(showdeck);
        db.ExecuteUpdate("DELETE FROM modules;");
        db.Close();
    }
    return frame->LoadShowdeck(showdeck) && frame->showdeckLoaded;
}

// A button player added to the show as the "Add module" command adds one,
// its first group page given count loaded buttons in ten columns; null
// when it has no page.
VeltamoModule* AddButtonPlayer(int count)
{
    auto* module = dynamic_cast<VeltamoModuleJinglePlayer*>(CreateModuleByType("jplayer", frame->modulePanel, 0));
    if (!module) return nullptr;
    frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
    samplerPanelButtons* page = module->notebook ? module->notebook->GetGroupPage(0) : nullptr;
    if (!page) return nullptr;
    page->SetGridSize(0, 10);
    for (int i = 0; i < count; ++i) {
        auto* button = new vltButtonController(page, wxID_ANY, module->output);
        ButtonData record = button->GetDataWithGain();
        record.path = jinglePath;
        record.description = "jingle " + std::to_string(i + 1);
        button->SetData(record);
        page->AddButton(button);
    }
    return module;
}

void IdlePage(benchmark::State& state, int buttons, bool osc, const char* key)
{
    VeltamoWXApp& app = wxGetApp();
    for (auto _ : state) {
        app.oscEnabled = osc;
        if (osc) {
            app.oscPort = FreePort();
            if (!app.StartOSCServer()) {
                state.SkipWithError("the OSC receiver did not start");
                break;
            }
        }
        if (!OpenNewShow()) {
            state.SkipWithError("the showdeck did not open");
            break;
        }
        if (!AddButtonPlayer(buttons)) {
            state.SkipWithError("the button player has no group page");
            break;
        }
        // Loading, layout and the first paint are over before the window.
        bench::Pump(bench::smokeRun() ? 200 : 1000);
        eventCount.paints = eventCount.timers = eventCount.idles = eventCount.others = 0;
        eventCount.counting = true;
        const double c0 = bench::processCpu(), g0 = bench::threadCpu();
        const auto t0 = std::chrono::steady_clock::now();
        bench::Pump(bench::measuringMs(10000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double share = (bench::processCpu() - c0) / wall * 100.0;
        guiPercent[key].push_back((bench::threadCpu() - g0) / wall * 100.0);
        eventCount.counting = false;
        paintsPerSecond[key].push_back(double(eventCount.paints) / wall);
        timersPerSecond[key].push_back(double(eventCount.timers) / wall);
        idlesPerSecond[key].push_back(double(eventCount.idles) / wall);
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = share;
        percent[key].push_back(share);
        if (osc) {
            const int ticks = bench::smokeRun() ? 5 : 60;
            std::vector<double> us;
            for (int i = 0; i < ticks; ++i) {
                const auto b0 = std::chrono::steady_clock::now();
                app.SendOSCFeedback();
                us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - b0).count());
            }
            buildMicros[key].push_back(bench::median(us));
            // At rest a tick comes every 330 ms, after the rest of the
            // machine has had the caches and the address translations: the
            // same tick after both were pushed out.
            std::vector<double> cold;
            for (int i = 0; i < ticks; ++i) {
                FlushCaches();
                const auto b0 = std::chrono::steady_clock::now();
                app.SendOSCFeedback();
                cold.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - b0).count());
            }
            coldMicros[key].push_back(bench::median(cold));
        }
        frame->closeShowdeck();
        if (osc) app.StopOSCServer();
        app.oscEnabled = false;
        bench::Pump(bench::smokeRun() ? 50 : 200);
    }
}

void Report(const char* name, const char* key)
{
    std::printf("%-38s %.4f %% of one core (runs %s); per second: %.1f paint, %.1f timer, %.1f idle events\n",
                name, bench::median(percent[key]), bench::spread(percent[key]).c_str(),
                bench::median(paintsPerSecond[key]), bench::median(timersPerSecond[key]),
                bench::median(idlesPerSecond[key]));
}

// The case's windows less the empty page's, paired in the order they ran.
void Difference(const char* name, const char* key, const char* baseKey)
{
    const std::vector<double>& a = percent[key];
    const std::vector<double>& b = percent[baseKey];
    std::vector<double> paired;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) paired.push_back(a[i] - b[i]);
    const double d = bench::median(a) - bench::median(b);
    std::printf("%s: %+.4f %% of one core more (difference of the medians; paired windows %s) "
                "(goal <= 0.1: %s)\n",
                name, d, bench::spread(paired).c_str(), d <= 0.1 ? "met" : "NOT met");
    const std::vector<double>& ga = guiPercent[key];
    const std::vector<double>& gb = guiPercent[baseKey];
    std::vector<double> guiPaired;
    for (size_t i = 0; i < std::min(ga.size(), gb.size()); ++i) guiPaired.push_back(ga[i] - gb[i]);
    std::printf("    of which on the GUI thread: %+.4f %% (%.4f against %.4f; paired windows %s)\n",
                bench::median(ga) - bench::median(gb), bench::median(ga), bench::median(gb),
                bench::spread(guiPaired).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (bench::takeSmokeFlag(argc, argv)) buttonCount = 20;
    const std::string buttons = std::to_string(buttonCount);
    dir = bench::makeScratchDir("veltamo-button-idle-bench");
    jinglePath = dir + "/jingle.wav";
    bench::writeStereoWav(
        jinglePath, 44100, 3, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t); },
        [](double t) { return 0.4 * std::sin(2 * M_PI * 550 * t); });

    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_button_idle: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    bench::SetUpProgramLogAndArt(dir + "/Veltamo.log");
    wxConfigBase::Set(new wxFileConfig("Veltamo", "bench", dir + "/config", wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    // No hardware output: nothing pulls the module's output. At rest no
    // button's player is in its mixer, and a device thread would only add
    // its own noise to every case.
    InitAudioSystem();
    VeltamoWXApp& app = wxGetApp();
    app.oscEnabled = false;
    // Feedback goes where a first start sends it: one target on this
    // machine, here on a port where no surface listens, so every batch is
    // packed and put on the wire.
    app.oscTargets = {OscTarget{"localhost", int(FreePort()), true}};
    app.progressDialog = nullptr;
    frame = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = frame;
    frame->SetSize(1400, 900);
    frame->Show();
    bench::Pump(bench::smokeRun() ? 100 : 500);

    const struct
    {
        std::string name;
        int buttons;
        bool osc;
        const char* key;
    } cases[] = {
        {"IdleCpu/empty_page/osc_off", 0, false, "empty_off"},
        {"IdleCpu/" + buttons + "_buttons/osc_off", buttonCount, false, "full_off"},
        {"IdleCpu/empty_page/osc_on", 0, true, "empty_on"},
        {"IdleCpu/" + buttons + "_buttons/osc_on", buttonCount, true, "full_on"},
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name.c_str(), IdlePage, c.buttons, c.osc, c.key)
            ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    wxEvtHandler::AddFilter(&eventCount);
    bench::runInterleaved(argc, argv);
    wxEvtHandler::RemoveFilter(&eventCount);

    std::printf("\nidle CPU, median of 3 x 10 s, process CPU time / wall time:\n");
    Report("empty page, OSC feedback off:", "empty_off");
    Report((buttons + " loaded buttons, OSC feedback off:").c_str(), "full_off");
    Report("empty page, OSC feedback on:", "empty_on");
    Report((buttons + " loaded buttons, OSC feedback on:").c_str(), "full_on");
    Difference((buttons + " buttons, OSC feedback off").c_str(), "full_off", "empty_off");
    Difference((buttons + " buttons, OSC feedback on").c_str(), "full_on", "empty_on");
    std::printf("one feedback tick on the GUI thread: empty page %.0f us, %s buttons %.0f us (medians)\n",
                bench::median(buildMicros["empty_on"]), buttons.c_str(), bench::median(buildMicros["full_on"]));
    std::printf("the same after the caches were flushed: empty page %.0f us, %s buttons %.0f us (medians)\n",
                bench::median(coldMicros["empty_on"]), buttons.c_str(), bench::median(coldMicros["full_on"]));
    std::printf("OSC feedback on: the receiver runs, the frame's 330 ms feedback timer builds the batch of "
                "every button, and the sender packs it and sends it to one target on this machine\n");

    frame->Destroy();
    bench::Pump(100);
    app.mainFrame = nullptr;
    if (app.database.IsOpen()) app.database.Close();
    delete wxConfigBase::Set(nullptr);
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}
