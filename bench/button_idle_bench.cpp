// What a page of 200 loaded jingle buttons costs at rest: the process CPU
// time over 10 s of wall time (one core = 100 %) with the real main frame
// showing the page and the toolkit's event loop running, against the same
// frame with an empty page, with the frame's OSC feedback off and on (the
// OSC receiver running and the feedback timer walking). Median of three
// windows per case; the windows of all cases run in a random order.
// Needs a display: tests/support/run-isolated --display build/bench/bench_button_idle
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "bench_common.h"
#include "bench_gui.h"
#include "modules/buttons/button_page_standin.h"

namespace {

constexpr int kButtons = 200;

std::string dir, jinglePath;
outputVirtual* jingles = nullptr;
VeltamoWXframeMain* frame = nullptr;
std::map<std::string, std::vector<double>> percent;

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

// A group page of count loaded buttons filling the frame's module area,
// blinking as a page does.
wxWindow* MakePage(int count)
{
    auto* page = new StandInPage(frame->modulePanel, 20);
    page->SetSize(frame->modulePanel->GetClientSize());
    for (int i = 0; i < count; ++i) {
        ButtonData record;
        record.path = jinglePath;
        record.description = "jingle " + std::to_string(i + 1);
        page->Add(jingles, record);
    }
    page->StartBlinking();
    return page;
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
        wxWindow* page = MakePage(buttons);
        // Loading, layout and the first paint are over before the window.
        bench::Pump(1000);
        const double c0 = bench::processCpu();
        const auto t0 = std::chrono::steady_clock::now();
        bench::Pump(10000);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double share = (bench::processCpu() - c0) / wall * 100.0;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = share;
        percent[key].push_back(share);
        page->Destroy();
        if (osc) app.StopOSCServer();
        app.oscEnabled = false;
        bench::Pump(200);
    }
}

void Report(const char* name, const char* key)
{
    std::printf("%-36s %.4f %% of one core (runs %s)\n", name, bench::median(percent[key]),
                bench::spread(percent[key]).c_str());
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
}

}  // namespace

int main(int argc, char** argv)
{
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
    InitAudioSystem();
    VeltamoWXApp& app = wxGetApp();
    // Nothing pulls the output: at rest no button's player is in its mixer,
    // and a device thread would only add its own noise to every case.
    jingles = new outputVirtual("Jingles");
    app.virtualOutputs.push_back(jingles);
    frame = new VeltamoWXframeMain(nullptr, "Veltamo");
    app.mainFrame = frame;
    frame->showdeckLoaded = true;
    frame->SetSize(1400, 900);
    frame->Show();
    bench::Pump(500);

    const struct
    {
        const char* name;
        int buttons;
        bool osc;
        const char* key;
    } cases[] = {
        {"IdleCpu/empty_page/osc_off", 0, false, "empty_off"},
        {"IdleCpu/200_buttons/osc_off", kButtons, false, "full_off"},
        {"IdleCpu/empty_page/osc_on", 0, true, "empty_on"},
        {"IdleCpu/200_buttons/osc_on", kButtons, true, "full_on"},
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, IdlePage, c.buttons, c.osc, c.key)
            ->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);
    bench::runInterleaved(argc, argv);

    std::printf("\nidle CPU, median of 3 x 10 s, process CPU time / wall time:\n");
    Report("empty page, OSC feedback off:", "empty_off");
    Report("200 loaded buttons, OSC feedback off:", "full_off");
    Report("empty page, OSC feedback on:", "empty_on");
    Report("200 loaded buttons, OSC feedback on:", "full_on");
    Difference("200 buttons, OSC feedback off", "full_off", "empty_off");
    Difference("200 buttons, OSC feedback on", "full_on", "empty_on");
    std::printf("OSC feedback on: the receiver runs and the frame's 330 ms feedback timer walks; "
                "the feedback batch it will send is not built yet, so its cost is not in these figures\n");

    frame->showdeckLoaded = false;
    frame->Destroy();
    bench::Pump(100);
    app.mainFrame = nullptr;
    app.virtualOutputs.clear();
    delete jingles;
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}
