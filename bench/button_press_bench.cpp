// Press latency of a jingle button: from a real mouse press (XTest, through
// the X server, the window manager and the toolkit) on a loaded button in
// the real main frame to the first non-silent frame the device thread hands
// to the sound device, plus the device buffer. The chain is the program's:
// the button's player in a virtual output routed to a hardware output on a
// file PCM over ALSA's null PCM (a private configuration). The baseline, on
// the same chain in the same run: the layer's own trigger, a loaded file
// stream added to the virtual output's mixer. Each press is one repetition;
// the presses of both kinds run in a random order, the button stopped and
// the chain silent between them.
// Needs a display: tests/support/run-isolated --display build/bench/bench_button_press
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "bench_common.h"
#include "bench_gui.h"
#include "device.h"
#include "modules/buttons/button_page_standin.h"
#include "vltaudio.h"

// Last: Xlib defines macros (None, Bool, Status) the headers above may use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPresses = 100;
constexpr int kRate = 48000;
const char* const kTap = "benchtap";

std::string dir, jinglePath;
DWORD device = 0;
outputVirtual* jingles = nullptr;
VeltamoWXframeMain* frame = nullptr;
vltButtonController* button = nullptr;
Display* xDisplay = nullptr;
HSTREAM rawVoice = 0;
std::map<std::string, std::vector<double>> latencyMs;  // in the order the presses ran
std::mt19937 gaps(19);
Clock::time_point lastPress{};

// Notes when the toolkit dispatches the press, before any handler runs, to
// split the button's figure into the input's way to the program and the
// program's way to the device.
class PressWatch : public wxEventFilter
{
public:
    int FilterEvent(wxEvent& event) override
    {
        if (armed && event.GetEventType() == wxEVT_LEFT_DOWN) {
            at = Clock::now();
            armed = false;
        }
        return Event_Skip;
    }
    bool armed = false;
    Clock::time_point at{};
} pressWatch;

// A constant offset under the tone: the very first frame is already sound.
void WriteJingle()
{
    jinglePath = dir + "/jingle.wav";
    bench::writeStereoWav(
        jinglePath, 44100, 3, [](double t) { return 0.3 + 0.2 * std::sin(2 * M_PI * 440 * t); },
        [](double t) { return 0.3 + 0.2 * std::sin(2 * M_PI * 550 * t); });
}

void WriteAlsaConfig()
{
    const std::string path = dir + "/asound.conf";
    std::ofstream conf(path);
    conf << "pcm." << kTap << " {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n  format raw\n"
         << "  hint { show on description \"Bench tap\" }\n}\n";
    conf.close();
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

DWORD DeviceOf(const char* driver)
{
    BASS_DEVICEINFO info;
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
        if (info.driver && std::string(info.driver) == driver) return n;
    return 0;
}

// The hardware output on the tap and the virtual output routed to it, as a
// show's sound configuration makes them.
bool BuildChain()
{
    VeltamoWXApp& app = wxGetApp();
    AudioChannelConfig c;
    c.uuid = kTap;
    c.caption = c.devicecaption = "Bench tap";
    c.channel1 = 0;
    c.channel2 = 1;
    c.samplerate = kRate;
    auto* hardware = new vltAudioOutput("Bench tap");
    app.outputs.push_back(hardware);
    if (!hardware->Init(c, true)) return false;
    jingles = new outputVirtual("Jingles");
    app.virtualOutputs.push_back(jingles);
    if (!jingles->ConnectOutput(0)) return false;
    device = DeviceOf(kTap);
    return device != 0 && vlt::deviceBufferSeconds(device) > 0;
}

void FreeChain()
{
    VeltamoWXApp& app = wxGetApp();
    app.virtualOutputs.clear();
    delete jingles;
    while (!app.outputs.empty()) {
        delete app.outputs.back();
        app.outputs.pop_back();
    }
}

// The real main frame with one group page holding one loaded button, shown
// on the screen with the pointer resting on the button.
bool BuildFrame()
{
    frame = new VeltamoWXframeMain(nullptr, "Veltamo");
    wxGetApp().mainFrame = frame;
    frame->showdeckLoaded = true;
    frame->SetSize(900, 700);
    auto* page = new StandInPage(frame->modulePanel);
    page->SetSize(frame->modulePanel->GetClientSize());
    ButtonData record;
    record.path = jinglePath;
    record.description = "jingle";
    record.fadeout = 0;
    button = page->Add(jingles, record);
    page->StartBlinking();
    frame->Show();
    frame->Raise();
    bench::Pump(1000);
    if (!button->IsLoaded() || !button->IsShownOnScreen()) return false;

    const wxRect r = button->GetScreenRect();
    XTestFakeMotionEvent(xDisplay, -1, r.x + r.width / 2, r.y + r.height / 2, 0);
    XFlush(xDisplay);
    bench::Pump(200);
    return true;
}

// Runs the event loop as the program idles in it until the device thread
// has handed sound to ALSA (or 2 s went by); the milliseconds from t0 to
// the first sound frame leaving the device buffer, -1 when none came. With
// a stream to watch, joined is when it was first seen in a mixer (to 0.1 ms).
double WaitForSound(Clock::time_point t0, DWORD watched = 0, Clock::time_point* joined = nullptr)
{
    wxGUIEventLoop loop;
    std::atomic<bool> heard{false};
    Clock::time_point handed;
    long offset = 0;
    std::thread watch([&] {
        const auto limit = t0 + 2s;
        bool inMixer = false;
        while (Clock::now() < limit && !vlt::firstSoundProbe(device, handed, offset)) {
            if (watched && !inMixer && BASS_Mixer_ChannelGetMixer(watched)) {
                inMixer = true;
                *joined = Clock::now();
            }
            std::this_thread::sleep_for(100us);
        }
        heard = vlt::firstSoundProbe(device, handed, offset);
        if (watched && !inMixer) *joined = handed;
        wxTheApp->CallAfter([&loop] { loop.Exit(); });
    });
    loop.Run();
    watch.join();
    if (!heard) return -1;
    const double s = std::chrono::duration<double>(handed - t0).count() + double(offset) / kRate +
                     vlt::deviceBufferSeconds(device);
    return s * 1000.0;
}

// Lets the chain fall silent and keeps presses further apart than a double
// click, so every press reaches the button as a press of its own.
void Rest()
{
    const auto next = lastPress + std::chrono::milliseconds(550 + int(gaps() % 150));
    const auto now = Clock::now();
    bench::Pump(next > now ? int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1 : 1);
}

void Record(benchmark::State& state, const char* key, double ms)
{
    if (ms < 0) {
        state.SkipWithError("no sound reached the device within 2 s");
        return;
    }
    state.SetIterationTime(ms / 1000.0);
    latencyMs[key].push_back(ms);
}

void PressTheButton(benchmark::State& state)
{
    for (auto _ : state) {
        Rest();
        vlt::armFirstSoundProbe(device);
        pressWatch.armed = true;
        lastPress = Clock::now();
        XTestFakeButtonEvent(xDisplay, 1, True, 0);
        XFlush(xDisplay);
        Clock::time_point joined;
        const double ms = WaitForSound(lastPress, button->player->GetStream(), &joined);
        XTestFakeButtonEvent(xDisplay, 1, False, 0);
        XFlush(xDisplay);
        bench::Pump(20);
        const bool played = button->player->IsPlaying();
        button->Stop(0);
        if (!played) {
            state.SkipWithError("the press did not start the button");
            break;
        }
        Record(state, "button", ms);
        if (ms >= 0 && !pressWatch.armed) {
            const double delivery = std::chrono::duration<double, std::milli>(pressWatch.at - lastPress).count();
            const double toMixer = std::chrono::duration<double, std::milli>(joined - lastPress).count();
            latencyMs["delivery"].push_back(delivery);
            latencyMs["handler"].push_back(toMixer - delivery);
            latencyMs["chain"].push_back(ms - toMixer);
        }
    }
}

// The same chain's trigger through the layer alone: a loaded stream of the
// same file added to the virtual output's mixer as the player adds its own.
void LayerTrigger(benchmark::State& state)
{
    for (auto _ : state) {
        Rest();
        vlt::armFirstSoundProbe(device);
        lastPress = Clock::now();
        BASS_Mixer_StreamAddChannel(jingles->mixerStream, rawVoice, BASS_MIXER_NORAMPIN | BASS_MIXER_BUFFER);
        latencyMs["add_call"].push_back(std::chrono::duration<double, std::milli>(Clock::now() - lastPress).count());
        const double ms = WaitForSound(lastPress);
        BASS_Mixer_ChannelRemove(rawVoice);
        BASS_ChannelSetPosition(rawVoice, 0, BASS_POS_BYTE);
        Record(state, "layer", ms);
    }
}

// Nearest rank: the smallest value with at least q of the values at or below.
double Quantile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(q * double(v.size())));
    return v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
}

void PrintKind(const char* name, const std::vector<double>& v)
{
    std::printf("%-26s p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%zu presses, runs %s ms)\n", name,
                Quantile(v, 0.5), Quantile(v, 0.99), Quantile(v, 1.0), v.size(), bench::spread(v).c_str());
}

// The p50 differences of ten blocks of presses in the order they ran: the
// noise of the machine over the run.
std::vector<double> BlockDifferences(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> out;
    const size_t n = std::min(a.size(), b.size()), blocks = 10;
    if (n < blocks) return out;
    for (size_t i = 0; i < blocks; ++i) {
        const size_t from = i * n / blocks, to = (i + 1) * n / blocks;
        const std::vector<double> x(a.begin() + long(from), a.begin() + long(to));
        const std::vector<double> y(b.begin() + long(from), b.begin() + long(to));
        out.push_back(bench::median(x) - bench::median(y));
    }
    return out;
}

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeSmokeFlag(argc, argv);
    dir = bench::makeScratchDir("veltamo-button-press-bench");
    WriteJingle();
    WriteAlsaConfig();

    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_button_press: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    bench::SetUpProgramLogAndArt(dir + "/Veltamo.log");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    xDisplay = XOpenDisplay(nullptr);
    if (!xDisplay || !XTestQueryExtension(xDisplay, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "bench_button_press: the X server has no XTest extension\n");
        return 2;
    }
    InitAudioSystem();
    if (!BuildChain()) {
        std::fprintf(stderr, "bench_button_press: the output on the tap did not open\n");
        return 2;
    }
    if (!BuildFrame()) {
        std::fprintf(stderr, "bench_button_press: the button did not load or show\n");
        return 2;
    }
    rawVoice = BASS_StreamCreateFile(FALSE, jinglePath.c_str(), 0, 0,
                                     BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
    const double loadBefore = LoadAverage();

    benchmark::RegisterBenchmark("PressLatency/button_xtest", PressTheButton)
        ->Iterations(1)->Repetitions(bench::repetitions(kPresses))->ReportAggregatesOnly(true)->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PressLatency/layer_add_channel", LayerTrigger)
        ->Iterations(1)->Repetitions(bench::repetitions(kPresses))->ReportAggregatesOnly(true)->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    wxEvtHandler::AddFilter(&pressWatch);
    bench::runInterleaved(argc, argv);
    wxEvtHandler::RemoveFilter(&pressWatch);

    const std::vector<double>& b = latencyMs["button"];
    const std::vector<double>& l = latencyMs["layer"];
    std::printf("\npress to first sound frame handed to ALSA + %.2f ms device buffer, %d Hz:\n",
                vlt::deviceBufferSeconds(device) * 1000.0, kRate);
    PrintKind("button (XTest press):", b);
    PrintKind("layer (AddChannel):", l);
    std::printf("the button's figure split where the toolkit dispatches the press and where its stream is first "
                "seen in the mixer:\n");
    PrintKind("  press -> toolkit event:", latencyMs["delivery"]);
    PrintKind("  toolkit event -> mixer:", latencyMs["handler"]);
    PrintKind("  mixer -> sound:", latencyMs["chain"]);
    PrintKind("the layer's AddChannel call:", latencyMs["add_call"]);
    const double bp99 = Quantile(b, 0.99), lp99 = Quantile(l, 0.99);
    const std::vector<double> blocks = BlockDifferences(b, l);
    std::printf("button - layer: p50 %+.2f ms, p99 %+.2f ms; p50 difference of ten blocks in run order: "
                "median %+.2f ms (runs %s ms)\n",
                Quantile(b, 0.5) - Quantile(l, 0.5), bp99 - lp99, bench::median(blocks),
                bench::spread(blocks).c_str());
    std::printf("load average of the machine: %.2f before, %.2f after\n", loadBefore, LoadAverage());
    std::printf("goal: button p99 <= 15 ms: %.2f ms (%s)\n", bp99, bp99 <= 15.0 ? "met" : "NOT met");
    std::printf("goal: button p99 <= layer p99 + 7 ms: %.2f <= %.2f ms (%s)\n", bp99, lp99 + 7.0,
                bp99 <= lp99 + 7.0 ? "met" : "NOT met");

    BASS_StreamFree(rawVoice);
    frame->showdeckLoaded = false;
    frame->Destroy();  // the page and its button with it, before the outputs
    bench::Pump(100);
    wxGetApp().mainFrame = nullptr;
    FreeChain();
    XCloseDisplay(xDisplay);
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}
