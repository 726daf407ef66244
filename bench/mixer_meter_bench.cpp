// What the mixer's meters cost: a show of 8 hardware outputs on ALSA file
// PCMs and 8 sources (virtual outputs, each with a looping tone, routed one
// to each output), under a real main frame. The process CPU over wall time
// with the mixer pane shown and metering, against the pane hidden and its
// meter timer stopped; also the pane hidden with the timer left running.
// Median of three 10 s windows each, randomly interleaved (goal: shown minus
// stopped <= 2 % of one core). A smoke run settles and measures each
// window briefly.
// Needs a display: tests/support/run-isolated --display build/bench/bench_mixer_meter
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "bench_common.h"
#include "bench_gui.h"
#include "mixer/audioMixer.h"

namespace {

// Counts both the hardware outputs and the sources; main refuses to run unless exactly this many
// outputs open.
constexpr int kChannels = 8;

// The scratch directory that holds asound.conf, bench.ini, the tone and the showdeck.
std::string dir;
// Set in main before any benchmark runs; Apply dereferences it.
VeltamoWXframeMain* frame = nullptr;
// Keys are "shown", "ticking" and "stopped", each with a "_gui" twin; each repetition adds one
// value.
std::map<std::string, std::vector<double>> results;

enum class Metering { Shown, HiddenTicking, HiddenStopped };

void Apply(Metering state)
{
    // main has already checked that the showdeck load created a mixer.
    audioMixer* mixer = wxGetApp().mixer;
    wxAuiPaneInfo& pane = frame->dockManager.GetPane(mixer);
    if (state == Metering::Shown) {
        pane.Show();
        mixer->Show();
    } else {
        pane.Hide();
    }
    // Applies the pane's new visibility to the layout.
    frame->dockManager.Update();
    // Any state other than HiddenStopped restarts a stopped timer, so the states can run in any
    // interleaved order.
    if (state == Metering::HiddenStopped)
        mixer->StopMeterTimer();
    else if (!mixer->meterTimer.IsRunning())
        mixer->StartMeterTimer();
}

// Percent of one core the process uses over 10 s in that state, the
// toolkit's event loop running.
void Window(benchmark::State& state, Metering metering, const char* key)
{
    // Registered with one iteration, so each repetition is one window.
    for (auto _ : state) {
        Apply(metering);
        // Lets the layout change and the timer switch settle before measuring: 200 ms in a smoke
        // run, 1 s otherwise.
        bench::Pump(bench::smokeRun() ? 200 : 1000);
        // Process CPU counts every thread, including the device threads. Thread CPU counts only
        // the thread that pumps the events.
        const double c0 = bench::processCpu(), g0 = bench::threadCpu();
        const auto t0 = std::chrono::steady_clock::now();
        bench::Pump(bench::measuringMs(10000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // 0.5 s of CPU over 10 s of wall time gives 5 %. With several busy threads the value can
        // go above 100.
        const double percent = (bench::processCpu() - c0) / wall * 100.0;
        const double gui = (bench::threadCpu() - g0) / wall * 100.0;
        // Manual time makes the reported time the window's wall time.
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = percent;
        state.counters["gui_thread_percent"] = gui;
        results[key].push_back(percent);
        results[std::string(key) + "_gui"].push_back(gui);
    }
}

// Eight outputs on file PCMs (written to /dev/null, so the device threads
// pace themselves as on a card), and the routes of the eight sources.
void Configure()
{
    // Defines the PCMs meter1 to meter8, each a file PCM writing to /dev/null.
    std::ofstream conf(dir + "/asound.conf");
    for (int i = 1; i <= kChannels; ++i)
        conf << "pcm.meter" << i << " {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
             << "  format raw\n  hint { show on description \"Meter tap " << i << "\" }\n}\n";
    conf.close();
    // Set before main calls InitAudioSystem, so ALSA reads this file.
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    // Replaces the global configuration with a file in the scratch directory; the previous object
    // returned by Set is deleted.
    delete wxConfigBase::Set(new wxFileConfig("Veltamo5", "korvane", wxString::FromUTF8((dir + "/bench.ini").c_str()),
                                              wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    wxConfigBase* config = wxConfigBase::Get();
    // Output group i is named meter(i+1), matching the PCM names written above.
    for (int i = 0; i < kChannels; ++i) {
        const wxString group = wxString::Format("/outputs/%d/", i);
        config->Write(group + "driver", "system");
        config->Write(group + "uuid", wxString::Format("meter%d", i + 1));
        config->Write(group + "caption", wxString::Format("Out %d", i + 1));
        config->Write(group + "devicecaption", wxString::Format("meter%d", i + 1));
        // Plays the first two channels as the stereo pair.
        config->Write(group + "channel1", 0L);
        config->Write(group + "channel2", 1L);
        config->Write(group + "samplerate", 48000L);
        // Routes source i to output i. main gives each source the channelId "source<i>" to match.
        config->Write(wxString::Format("/routes/source%d/devices/0", i), long(i));
    }
}

void Report(const char* what, const std::string& key)
{
    const std::string gui = key + "_gui";
    // Prints the median and the spread over the repetitions, for the process and for the GUI
    // thread.
    std::printf("%-30s process %7.3f %% of one core (runs %s); GUI thread %6.3f %% (runs %s)\n", what,
                bench::median(results[key]), bench::spread(results[key]).c_str(), bench::median(results[gui]),
                bench::spread(results[gui]).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    bench::takeSmokeFlag(argc, argv);
    dir = bench::makeScratchDir("veltamo-mixer-bench");
    Configure();
    const std::string tone = dir + "/tone.wav";
    // A 10 s stereo tone at 44.1 kHz: 440 Hz on the left, its level swelling between 0.2 and 0.3;
    // 550 Hz on the right.
    bench::writeStereoWav(
        tone, 44100, 10, [](double t) { return 0.3 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(3 * t)); },
        [](double t) { return 0.3 * std::sin(2 * M_PI * 550 * t); });

    wxApp::SetInstance(new VeltamoWXApp);
    // Fails without a display; main exits with status 2, as on every setup failure.
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_mixer_meter: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    // What the program logs goes to the terminal: no message box may wait.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    VeltamoWXApp& app = wxGetApp();
    InitAudioSystem();
    app.progressDialog = nullptr;
    app.oscEnabled = false;
    // The outputs come from the configuration written by Configure, so there must be exactly
    // eight.
    if (!app.InitSoundHardware() || app.outputs.size() != size_t(kChannels)) {
        std::fprintf(stderr, "bench_mixer_meter: the outputs did not open\n");
        return 2;
    }
    for (vltAudioOutput* output : app.outputs)
        if (!output->IsInitialised()) {
            std::fprintf(stderr, "bench_mixer_meter: output %s did not open\n", output->GetName().utf8_str().data());
            return 2;
        }
    // Kept so teardown can remove the sources and free the voices.
    std::vector<outputVirtual*> sources;
    std::vector<HSTREAM> voices;
    for (int i = 0; i < kChannels; ++i) {
        auto* source = new outputVirtual(wxString::Format("Source %d", i + 1));
        source->channelId = wxString::Format("source%d", i);
        app.AddVirtualOutput(source);
        sources.push_back(source);
        // The looping voices are added to each source's mixer stream.
        for (HSTREAM voice : bench::addLoopingVoices(source->mixerStream, tone, 1, 0.8f)) voices.push_back(voice);
    }

    frame = new VeltamoWXframeMain(nullptr, "bench");
    app.mainFrame = frame;
    // The mixer exists only once a showdeck is loaded, and Apply needs it.
    if (!frame->LoadShowdeck(CreateShowdeckFile(wxString::FromUTF8((dir + "/bench").c_str()))) || !app.mixer) {
        std::fprintf(stderr, "bench_mixer_meter: no showdeck or no mixer\n");
        return 2;
    }
    frame->ShowFrame();
    // Lets the frame appear and settle before the first benchmark.
    bench::Pump(500);

    // The three cases share one setup: one iteration, bench::repetitions(3) repetitions, manual
    // time, reported in seconds.
    benchmark::RegisterBenchmark("Meters/pane_shown_metering", Window, Metering::Shown, "shown")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Meters/pane_hidden_timer_running", Window, Metering::HiddenTicking, "ticking")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Baseline/pane_hidden_timer_stopped", Window, Metering::HiddenStopped, "stopped")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    bench::runInterleaved(argc, argv);

    std::printf("\n8 outputs, 8 sources playing; process CPU over wall time, median of 3 x 10 s:\n");
    Report("pane shown, metering:", "shown");
    Report("pane hidden, timer running:", "ticking");
    Report("pane hidden, timer stopped:", "stopped");
    // This is a difference of medians, not a median of per-repetition differences.
    const double shown = bench::median(results["shown"]), stopped = bench::median(results["stopped"]);
    const double guiShown = bench::median(results["shown_gui"]), guiStopped = bench::median(results["stopped_gui"]);
    std::printf("metering costs %.3f %% of one core, %.3f %% on the GUI thread (goal <= 2)\n", shown - stopped,
                guiShown - guiStopped);
    // The cost of leaving the timer running while the pane is hidden, measured against the stopped
    // baseline.
    std::printf("a hidden pane's timer costs %.3f %% of one core, %.3f %% on the GUI thread\n",
                bench::median(results["ticking"]) - stopped, bench::median(results["ticking_gui"]) - guiStopped);

    // Teardown order: close the showdeck and remove the sources, free the voices, then shut down
    // the hardware and destroy the frame.
    frame->closeShowdeck();
    for (outputVirtual* source : sources) app.RemoveVirtualOutput(source, false);
    for (HSTREAM voice : voices) BASS_StreamFree(voice);
    app.UnInitSoundHardware();
    frame->Destroy();
    app.mainFrame = nullptr;
    if (app.database.IsOpen()) app.database.Close();
    // Deletes the file configuration that Configure installed.
    delete wxConfigBase::Set(nullptr);
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}
