// The playlist player on a sound device: five 5 s tones (no silence at either
// end, each of its own pitch) in one playlist, played round and round by a
// real playlist player with Auto-DJ through its virtual output to a hardware
// output on a tapped ALSA file PCM. Every crossfade time runs for the given
// time, and a plain looping tone through the same chain is the baseline.
// From the tap it counts the gaps (a quiet run, |sample| < 1e-4 on both
// channels, of more than 20 ms; with a crossfade any quiet run of more than
// 1 ms, since the tones then overlap) and tells the tones apart by their
// pitch to check that they follow the playlist.
// Usage (needs a display):
//   tests/support/run-isolated --display build/bench/bench_playlist_gapless [seconds per case]
// The exit status is 1 when a gap was heard or the order was wrong.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/frame.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "bench_common.h"
#include "bench_gui.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "vltaudio.h"

namespace {

constexpr int kTapRate = 48000;
constexpr int kTones = 5;
constexpr int kToneSeconds = 5;
// Multiples of 20 Hz, so each falls on a bin of a 50 ms window.
constexpr std::array<double, kTones> kPitch = {400, 620, 840, 1060, 1280};
constexpr int kWindow = kTapRate / 20;
// A pitch counts once it leads for this many windows in a row: over a
// crossfade both tones sound and the lead may flicker for a window.
constexpr int kSteadyWindows = 4;
constexpr float kQuiet = 1e-4f;

std::string dir, tapPath;
// Channels of a frame on the tap (the device may open more than two; the
// output plays on the first two).
int tapChannels = 2;
std::array<std::string, kTones> tonePaths;
double secondsPerCase = 60;
wxFrame* parent = nullptr;
bool failed = false;

struct Outcome
{
    long gaps = 0;
    double longestQuietMs = 0;
    std::vector<int> order;
    bool orderOk = true;
    double heardSeconds = 0;
    // 50 ms windows in which two tones sound (the second one with more
    // than 5 % of the power): a cut without crossfade has one or two.
    long mixedWindows = 0;
};
std::map<std::string, Outcome> outcomes;

// Reads what the device wrote to the tap since the last call and gives the
// space back (the tap would grow by 384 kB a second otherwise): the pages
// already read become a hole, the device keeps writing at its own offset.
class TapReader
{
public:
    explicit TapReader(const std::string& path) : fd(open(path.c_str(), O_RDWR)) {}
    ~TapReader()
    {
        if (fd >= 0) close(fd);
    }
    TapReader(const TapReader&) = delete;
    TapReader& operator=(const TapReader&) = delete;

    bool IsOpen() const { return fd >= 0; }
    // Starts reading at what is written from now on.
    void SkipToEnd() { at = End(); }

    // The whole frames written since the last call.
    std::vector<float> Read()
    {
        const off_t frame = off_t(tapChannels * sizeof(float));
        const off_t end = End() / frame * frame;
        // A device that opened again starts its file anew.
        if (end < at) at = 0;
        std::vector<float> v;
        if (end <= at) return v;
        v.resize(size_t(end - at) / sizeof(float));
        const ssize_t got = pread(fd, v.data(), v.size() * sizeof(float), at);
        v.resize(got > 0 ? size_t(got / frame * tapChannels) : 0);
        const off_t from = at / 4096 * 4096;
        at += off_t(v.size() * sizeof(float));
        const off_t upTo = at / 4096 * 4096;
        if (upTo > from) fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, upTo - from);
        return v;
    }

private:
    off_t End() const { return fd >= 0 ? lseek(fd, 0, SEEK_END) : 0; }
    int fd;
    off_t at = 0;
};

// Follows the tap frame by frame: quiet runs, and the tone that leads each
// 50 ms window.
class TapAnalysis
{
public:
    explicit TapAnalysis(double gapMs) : gapFrames(long(gapMs * kTapRate / 1000.0)) {}

    void Feed(const std::vector<float>& v)
    {
        const size_t step = size_t(tapChannels);
        for (size_t i = 0; i + step <= v.size(); i += step) Frame(v[i], v[i + 1]);
    }

    Outcome Finish()
    {
        outcome.heardSeconds = double(frames) / kTapRate;
        // A quiet run still going at the end is the silence after the stop
        // of the run, not a gap.
        for (size_t i = 0; i < outcome.order.size(); ++i)
            if (outcome.order[i] != int(i % kTones)) outcome.orderOk = false;
        if (outcome.order.empty()) outcome.orderOk = false;
        return outcome;
    }

private:
    void Frame(float left, float right)
    {
        if (!started) {
            // The first tone may fade in: the run starts where it is heard.
            if (std::fabs(left) < 0.01f && std::fabs(right) < 0.01f) return;
            started = true;
        }
        ++frames;
        if (std::fabs(left) < kQuiet && std::fabs(right) < kQuiet) {
            ++quietRun;
        } else if (quietRun > 0) {
            outcome.longestQuietMs = std::max(outcome.longestQuietMs, quietRun * 1000.0 / kTapRate);
            if (quietRun > gapFrames) ++outcome.gaps;
            quietRun = 0;
        }
        window[windowFill++] = left;
        if (windowFill == kWindow) {
            Window();
            windowFill = 0;
        }
    }

    // Goertzel power of each pitch over the window.
    void Window()
    {
        std::array<double, kTones> power{};
        for (int t = 0; t < kTones; ++t) {
            const double k = 2.0 * std::cos(2.0 * M_PI * kPitch[size_t(t)] / kTapRate);
            double s1 = 0, s2 = 0;
            for (float x : window) {
                const double s0 = x + k * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            power[size_t(t)] = s1 * s1 + s2 * s2 - k * s1 * s2;
        }
        const auto lead = std::max_element(power.begin(), power.end());
        double total = 0;
        for (double p : power) total += p;
        std::array<double, kTones> sorted = power;
        std::sort(sorted.begin(), sorted.end());
        if (total > 0 && sorted[kTones - 2] > 0.05 * total) ++outcome.mixedWindows;
        const int tone = total > 0 && *lead > 0.6 * total ? int(lead - power.begin()) : -1;
        if (tone == candidate) {
            ++steady;
        } else {
            candidate = tone;
            steady = 1;
        }
        if (candidate >= 0 && steady == kSteadyWindows &&
            (outcome.order.empty() || outcome.order.back() != candidate))
            outcome.order.push_back(candidate);
    }

    const long gapFrames;
    bool started = false;
    long frames = 0;
    long quietRun = 0;
    std::array<float, kWindow> window{};
    int windowFill = 0;
    int candidate = -1;
    int steady = 0;
    Outcome outcome;
};

// The analysis itself on made-up taps: the five tones in order with a 25 ms
// hole after the second and a 2 ms dropout inside the fourth hold one gap
// of more than 20 ms and two of more than 1 ms; without them, none; the
// order is found either way. False when it would miss a fault.
bool AnalysisFindsFaults()
{
    for (bool holes : {true, false}) {
        std::vector<float> tap;
        for (int t = 0; t < kTones; ++t) {
            const double f = kPitch[size_t(t)];
            for (int i = 0; i < kTapRate; ++i) {
                const bool dropout = holes && t == 3 && i >= kTapRate / 2 && i < kTapRate / 2 + kTapRate / 500;
                const double x = 2 * M_PI * f * i / kTapRate;
                tap.push_back(dropout ? 0.0f : float(0.5 * std::sin(x)));
                tap.push_back(dropout ? 0.0f : float(0.5 * std::cos(x)));
                tap.insert(tap.end(), size_t(tapChannels - 2), 0.0f);
            }
            if (holes && t == 1) tap.insert(tap.end(), size_t(kTapRate / 40 * tapChannels), 0.0f);
        }
        for (double gapMs : {20.0, 1.0}) {
            TapAnalysis analysis(gapMs);
            analysis.Feed(tap);
            const Outcome o = analysis.Finish();
            const long expected = holes ? (gapMs > 2 ? 1 : 2) : 0;
            if (o.gaps != expected || !o.orderOk || o.order.size() != size_t(kTones)) return false;
        }
    }
    return true;
}

// Pumps the event loop for the case's time while a thread of its own feeds
// what reaches the tap to the analysis every 100 ms. The next track starts
// from the event loop, so whatever the bench did there would be heard as
// the program's gap: reading the tap and punching its holes waits for the
// disk, and the analysis takes its share of the thread.
Outcome Listen(TapReader& tap, double gapMs)
{
    TapAnalysis analysis(gapMs);
    std::atomic<bool> done{false};
    std::thread listener([&] {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            analysis.Feed(tap.Read());
        }
    });
    bench::Pump(int(secondsPerCase * 1000));
    done.store(true);
    listener.join();
    analysis.Feed(tap.Read());
    return analysis.Finish();
}

void Record(benchmark::State& state, const std::string& key, const Outcome& outcome, bool checkOrder)
{
    state.counters["gaps"] = double(outcome.gaps);
    state.counters["longest_quiet_ms"] = outcome.longestQuietMs;
    state.counters["tracks_heard"] = double(outcome.order.size());
    state.counters["order_ok"] = outcome.orderOk ? 1 : 0;
    state.counters["mixed_windows"] = double(outcome.mixedWindows);
    state.SetIterationTime(outcome.heardSeconds);
    outcomes[key] = outcome;
    if (outcome.gaps > 0 || outcome.heardSeconds < secondsPerCase / 2 || (checkOrder && !outcome.orderOk))
        failed = true;
}

void PlaylistCase(benchmark::State& state, int fadeMs)
{
    VeltamoWXApp& app = wxGetApp();
    for (auto _ : state) {
        TapReader tap(tapPath);
        if (!tap.IsOpen()) {
            state.SkipWithError("no tap");
            failed = true;
            break;
        }
        auto* playlist = new Playlist;
        playlist->name = "Tones";
        playlist->onEnd = -1;  // round again
        for (int t = 0; t < kTones; ++t) {
            wxString errors;
            playlist->tracks.push_back(new vltAudioTrack(wxString::FromUTF8(tonePaths[size_t(t)].c_str()),
                                                         wxString::Format("Tone %d", t + 1), &errors, false));
        }
        app.playlists.push_back(playlist);
        auto* module = new VeltamoModulePlaylistPlayer(parent, 0);
        if (!module->LoadModuleData() || !module->preloadedPlayer) {
            state.SkipWithError("the playlist player did not load its first track");
            failed = true;
            delete module;
            app.DeleteAllPlaylists();
            break;
        }
        module->autoDJCheck->SetValue(true);
        module->fadeTime = fadeMs;
        bench::Pump(300);
        tap.SkipToEnd();
        module->PlayNext();
        const Outcome outcome = Listen(tap, fadeMs > 0 ? 1.0 : 20.0);
        delete module;
        app.DeleteAllPlaylists();
        bench::Pump(1000);  // the tail leaves the tap before the next case
        Record(state, "fade" + std::to_string(fadeMs), outcome, true);
    }
}

// The chain without the playlist player: the first tone looping at mix
// time in a virtual output routed to the same device.
void PlainLoop(benchmark::State& state)
{
    VeltamoWXApp& app = wxGetApp();
    for (auto _ : state) {
        TapReader tap(tapPath);
        auto* output = new outputVirtual("Baseline");
        output->channelId = "baseline";
        app.AddVirtualOutput(output);
        bench::Pump(300);
        tap.SkipToEnd();
        const std::vector<HSTREAM> tone = bench::addLoopingVoices(output->mixerStream, tonePaths[0], 1, 1.0f);
        const Outcome outcome = Listen(tap, 1.0);
        app.RemoveVirtualOutput(output, false);
        for (HSTREAM s : tone) BASS_StreamFree(s);
        bench::Pump(1000);
        Record(state, "plain", outcome, false);
    }
}

void MakeTones()
{
    for (int t = 0; t < kTones; ++t) {
        const double f = kPitch[size_t(t)];
        tonePaths[size_t(t)] = dir + "/tone" + std::to_string(t + 1) + ".wav";
        // Sine left and cosine right: the two are never quiet together, so
        // a quiet frame is silence, not a zero crossing.
        bench::writeStereoWav(
            tonePaths[size_t(t)], 44100, kToneSeconds, [f](double x) { return 0.5 * std::sin(2 * M_PI * f * x); },
            [f](double x) { return 0.5 * std::cos(2 * M_PI * f * x); });
    }
}

// One hardware output at 48 kHz on a file PCM that writes to the tap.
void ConfigureOutput()
{
    tapPath = dir + "/tap.raw";
    std::ofstream(tapPath).close();
    std::ofstream conf(dir + "/asound.conf");
    conf << "pcm.gaplesstap {\n  type file\n  slave.pcm { type null }\n  file \"" << tapPath
         << "\"\n  format raw\n  hint { show on description \"Gapless tap\" }\n}\n";
    conf.close();
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    delete wxConfigBase::Set(new wxFileConfig("Veltamo5", "korvane", wxString::FromUTF8((dir + "/bench.ini").c_str()),
                                              wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    wxConfigBase* config = wxConfigBase::Get();
    config->Write("/outputs/0/driver", "system");
    config->Write("/outputs/0/uuid", "gaplesstap");
    config->Write("/outputs/0/caption", "Main");
    config->Write("/outputs/0/devicecaption", "gaplesstap");
    config->Write("/outputs/0/channel1", 0L);
    config->Write("/outputs/0/channel2", 1L);
    config->Write("/outputs/0/samplerate", long(kTapRate));
}

void Print(const char* what, const Outcome& o, bool order, const char* goal)
{
    std::printf("%-26s %7.1f s heard, gaps %ld, longest quiet run %.3f ms (%s)", what, o.heardSeconds, o.gaps,
                o.longestQuietMs, goal);
    if (order) {
        std::printf(", %zu tracks, %.1f mixed 50 ms windows a change, order %s", o.order.size(),
                    o.order.size() > 1 ? double(o.mixedWindows) / double(o.order.size() - 1) : 0.0,
                    o.orderOk ? "as the playlist" : "WRONG:");
        if (!o.orderOk)
            for (int t : o.order) std::printf(" %d", t + 1);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // A leading number is the time of each case in seconds; a smoke run
    // takes the shortest.
    if (bench::takeSmokeFlag(argc, argv)) secondsPerCase = 10;
    if (argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '9') {
        secondsPerCase = std::max(10.0, std::atof(argv[1]));
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    dir = bench::makeScratchDir("veltamo-gapless-bench");
    MakeTones();
    ConfigureOutput();

    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_playlist_gapless: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    // What the program logs goes to the terminal: no message box may wait.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    VeltamoWXApp& app = wxGetApp();
    InitAudioSystem();
    app.database.Open(CreateShowdeckFile(wxString::FromUTF8((dir + "/bench").c_str())));
    if (!app.InitSoundHardware() || app.outputs.size() != 1 || !app.outputs[0]->IsInitialised()) {
        std::fprintf(stderr, "bench_playlist_gapless: the tapped output did not open\n");
        return 2;
    }
    BASS_INFO info{};
    BASS_DEVICEINFO device{};
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &device); ++n)
        if (device.driver && std::string(device.driver) == "gaplesstap" && BASS_SetDevice(n)) BASS_GetInfo(&info);
    if (info.freq != DWORD(kTapRate) || info.speakers < 2) {
        std::fprintf(stderr, "bench_playlist_gapless: the tap runs at %u Hz with %u channels\n", unsigned(info.freq),
                     unsigned(info.speakers));
        return 2;
    }
    tapChannels = int(info.speakers);
    if (!AnalysisFindsFaults()) {
        std::fprintf(stderr, "bench_playlist_gapless: the tap analysis misses gaps or the order\n");
        return 2;
    }
    parent = new wxFrame(nullptr, wxID_ANY, "playlist player");

    benchmark::RegisterBenchmark("Gapless/crossfade_0ms", PlaylistCase, 0)
        ->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Gapless/crossfade_2000ms", PlaylistCase, 2000)
        ->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Baseline/plain_loop", PlainLoop)
        ->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
    bench::runInterleaved(argc, argv);

    std::printf("\n");
    if (outcomes.count("fade0")) Print("Auto-DJ, crossfade 0 ms:", outcomes["fade0"], true, "a gap: quiet > 20 ms");
    if (outcomes.count("fade2000"))
        Print("Auto-DJ, crossfade 2000 ms:", outcomes["fade2000"], true, "a gap: quiet > 1 ms");
    if (outcomes.count("plain")) Print("plain loop (baseline):", outcomes["plain"], false, "a gap: quiet > 1 ms");
    std::printf("%s\n", failed ? "FAILED: a gap, a wrong order or too little heard" : "no gap, order as the playlist");

    parent->Destroy();
    app.UnInitSoundHardware();
    app.database.Close();
    delete wxConfigBase::Set(nullptr);
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return failed ? 1 : 0;
}
