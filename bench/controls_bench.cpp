// The shared controls' costs, each against a baseline in the same run:
//  - the waveform of a complete 60-minute level list drawn at 1920 pixels,
//    the whole round of the display (copies, worker, hand-back, bitmap),
//    against the same round without the drawing (goal: <= 1 s);
//  - 32 level meters fed every 100 ms for 10 s: the program's CPU against
//    the same window and timer without levels and against 32 empty windows
//    repainted as often (the toolkit's own share) (goal: <= 2 % of one
//    core), with the X server's CPU beside it.
// Needs a display: tests/support/run-isolated --display build/bench/bench_controls
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/VeltamoApp.h"
#include "bench_common.h"
#include "bench_gui.h"
#include "controls/WaveformCore.h"
#include "controls/levelMeterVertical.h"

namespace {

std::map<std::string, std::vector<double>> results;

std::string Comm(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string s;
    std::getline(in, s);
    return s;
}

int ParentOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// The X server the test runner started beside us: an Xvfb child of one of
// our ancestors. 0 when there is none.
int FindXServer()
{
    for (int ancestor = ParentOf(getpid()); ancestor > 1; ancestor = ParentOf(ancestor)) {
        DIR* proc = opendir("/proc");
        if (!proc) return 0;
        int found = 0;
        while (dirent* e = readdir(proc)) {
            const int pid = std::atoi(e->d_name);
            if (pid > 0 && ParentOf(pid) == ancestor && Comm(pid) == "Xvfb") found = pid;
        }
        closedir(proc);
        if (found) return found;
    }
    return 0;
}

double CpuSecondsOf(int pid)
{
    if (pid <= 0) return 0.0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int xServer = 0;

// ---- waveform ----

const waveform::Levels& SixtyMinutes()
{
    static const waveform::Levels levels = [] {
        waveform::Levels v(60 * 60 * 50);
        std::mt19937 random(3);
        for (auto& e : v) e = {int(random() % 32769), int(random() % 32769)};
        return v;
    }();
    return levels;
}

struct StripQueue
{
    std::mutex lock;
    std::condition_variable ready;
    std::unique_ptr<waveform::Strip> strip;
    waveform::Report Poster()
    {
        return [this](std::unique_ptr<waveform::Strip> s) {
            std::lock_guard<std::mutex> g(lock);
            strip = std::move(s);
            ready.notify_all();
        };
    }
    std::unique_ptr<waveform::Strip> Wait()
    {
        std::unique_lock<std::mutex> g(lock);
        ready.wait(g, [this] { return strip != nullptr; });
        return std::move(strip);
    }
};

// One whole round as the display makes it: copy of the picture and of the
// list, the worker, the hand-back, and the bitmap for painting.
void WaveformRound(benchmark::State& state, bool draw, const char* key)
{
    StripQueue queue;
    waveform::WaveformCanvas canvas(queue.Poster());
    const waveform::Levels& full = SixtyMinutes();
    const waveform::Levels none;  // nothing to draw: the fixed costs only
    for (auto _ : state) {
        canvas.Rebuild(1920, 100, {{240, 240, 240}, {160, 160, 160}, true, 100, 1800});
        const auto t0 = std::chrono::steady_clock::now();
        canvas.Start(draw ? full : none, 0, 100, 1800, {120, 120, 120}, {255, 255, 255});
        canvas.Accept(queue.Wait());
        const waveform::Pixels& p = canvas.Background();
        wxImage image(p.width, p.height, const_cast<unsigned char*>(p.rgb.data()), true);
        wxBitmap bitmap(image);
        benchmark::DoNotOptimize(bitmap.IsOk());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (draw && canvas.NextSlot() != -1) state.SkipWithError("drawing incomplete");
        state.SetIterationTime(s);
        results[key].push_back(s);
    }
}

// ---- meters ----

// The toolkit's share: a window of a meter's size that paints nothing.
class PlainWindow : public wxWindow
{
public:
    PlainWindow(wxWindow* parent, const wxSize& size) : wxWindow(parent, wxID_ANY, wxDefaultPosition, size)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
    }
};

// Percent of one core used by this process (and by the X server) over 10 s
// while 32 meters are fed every 100 ms (or, for the baseline, the timer runs
// without feeding them).
enum class Feed { Meters, None, PlainRefresh };

void Meters(benchmark::State& state, Feed feed, const char* key)
{
    for (auto _ : state) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "meters", wxPoint(0, 0), wxSize(32 * 20 + 20, 260));
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        std::vector<levelMeterVertical*> meters;
        std::vector<wxWindow*> plain;
        for (int i = 0; i < 32; ++i) {
            wxWindow* w;
            if (feed == Feed::PlainRefresh) {
                plain.push_back(w = new PlainWindow(frame, wxSize(16, 220)));
            } else {
                meters.push_back(new levelMeterVertical(frame, wxID_ANY, wxDefaultPosition, wxSize(16, 220)));
                w = meters.back();
            }
            sizer->Add(w, 0, wxALL, 2);
        }
        frame->SetSizer(sizer);
        frame->Show();
        std::mt19937 random(11);
        int level = 50;
        wxTimer feeder;
        feeder.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (feed == Feed::None) return;
            for (auto* w : plain) w->Refresh(false);
            // A programme's levels: a walk with some noise per meter.
            level = std::clamp(level + int(random() % 21) - 10, 5, 98);
            for (auto* m : meters) m->SetValue(std::clamp(level + int(random() % 11) - 5, 0, 100));
        });
        feeder.Start(100);
        bench::Pump(500);
        const double c0 = bench::processCpu(), x0 = CpuSecondsOf(xServer);
        const auto t0 = std::chrono::steady_clock::now();
        bench::Pump(bench::measuringMs(10000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        results[key].push_back((bench::processCpu() - c0) / wall * 100.0);
        results[std::string(key) + "/x"].push_back((CpuSecondsOf(xServer) - x0) / wall * 100.0);
        state.SetIterationTime(wall);
        feeder.Stop();
        frame->Destroy();
        bench::Pump(100);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeSmokeFlag(argc, argv);
    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_controls: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    wxInitAllImageHandlers();
    xServer = FindXServer();
    SixtyMinutes();

    benchmark::RegisterBenchmark("Waveform/60min_1920px", WaveformRound, true, "wave")
        ->Iterations(1)->Repetitions(bench::repetitions(15))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Baseline/round_without_drawing", WaveformRound, false, "copy")
        ->Iterations(1)->Repetitions(bench::repetitions(15))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Meters/32_fed_100ms", Meters, Feed::Meters, "meters")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Baseline/32_meters_unfed", Meters, Feed::None, "idle")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Baseline/32_empty_windows_repainted_100ms", Meters, Feed::PlainRefresh, "plain")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);

    bench::runInterleaved(argc, argv);

    for (const char* key : {"wave", "copy"})
        for (double& s : results[key]) s *= 1e3;
    const double wave = bench::median(results["wave"]), copy = bench::median(results["copy"]);
    std::printf("\nwaveform, 60 min list at 1920 px: %.2f ms (runs %s ms)\n", wave, bench::spread(results["wave"]).c_str());
    std::printf("same round without drawing:       %.2f ms (runs %s ms)\n", copy, bench::spread(results["copy"]).c_str());
    std::printf("drawing / plain round: %.2f (goal: waveform <= 1000 ms)\n", copy > 0 ? wave / copy : 0.0);
    const double fed = bench::median(results["meters"]), idle = bench::median(results["idle"]);
    std::printf("32 meters fed at 100 ms: %.3f %% of one core (runs %s), X server %.3f %% (runs %s)\n", fed,
                bench::spread(results["meters"]).c_str(), bench::median(results["meters/x"]), bench::spread(results["meters/x"]).c_str());
    std::printf("same window unfed:       %.3f %% of one core (runs %s), X server %.3f %% (runs %s)\n", idle,
                bench::spread(results["idle"]).c_str(), bench::median(results["idle/x"]), bench::spread(results["idle/x"]).c_str());
    const double plain = bench::median(results["plain"]);
    std::printf("32 empty windows repainted at 100 ms: %.3f %% of one core (runs %s), X server %.3f %% (runs %s)\n",
                plain, bench::spread(results["plain"]).c_str(), bench::median(results["plain/x"]), bench::spread(results["plain/x"]).c_str());
    std::printf("program CPU of the meters: %.3f %% of one core (goal <= 2)%s\n", fed,
                xServer ? "" : "  [no X server found beside us]");

    wxEntryCleanup();
    return 0;
}
