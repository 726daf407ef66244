// The playlist player on a sound device: five 5 s tones (no silence at either
// end, each of its own pitch) in one playlist, played round and round by a
// real playlist player with Auto-DJ through its virtual output to a hardware
// output on a tapped ALSA file PCM. Every crossfade time runs for the given
// time, and a plain looping tone through the same chain is the baseline.
// From the tap it counts the gaps and tells the tones apart by their pitch
// to check that they follow the playlist. A quiet run is |sample| < 1e-4 on
// both channels. With a crossfade the tones overlap, so any quiet run of
// more than 1 ms is a gap. Without one, the window's thread starts the next
// track on the end notification, so the quiet run between two tracks lasts
// as long as that thread was late at that moment: each run is judged against
// that lateness (from the mix-time end of the track to the notification
// reaching the player module, by the clock or by how far the mix went,
// whichever is more) and is a gap when it is longer by more than a few ms;
// what the program does after the notification counts against it.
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
#include "audio/bassplayer.h"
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
// Without a crossfade: what a quiet run between two tracks may last beyond
// the window thread's lateness. The mix goes in steps of a device period
// (2.7 ms here) and reads its sources ahead, and the player module stops the
// ended track and adds the next one to the mix: up to 8 ms beyond it were
// seen beside a parallel build, a 50 ms hold-up in the module is 40 or more.
constexpr double kHandoverMarginMs = 15.0;

std::string dir, tapPath;
// Channels of a frame on the tap (the device may open more than two; the
// output plays on the first two).
int tapChannels = 2;
std::array<std::string, kTones> tonePaths;
double secondsPerCase = 60;
wxFrame* parent = nullptr;
bool failed = false;

// A quiet run and the change of track it belongs to: the number of tracks
// told apart before it, less one (-1: before the first one).
struct QuietRun
{
    int handover = -1;
    double ms = 0;
};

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
    std::vector<QuietRun> quietRuns;
    // Without a crossfade: the changes of track judged, the most the
    // window's thread was late at one, and the quiet run that came closest
    // to its bound (or passed it most) with its lateness.
    long handovers = 0;
    double mostLateMs = 0, mostClockLateMs = 0;
    double worstQuietMs = 0, worstLateMs = 0;
    bool timestampsMissing = false;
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
            const double ms = quietRun * 1000.0 / kTapRate;
            outcome.longestQuietMs = std::max(outcome.longestQuietMs, ms);
            if (quietRun > gapFrames) ++outcome.gaps;
            outcome.quietRuns.push_back({int(outcome.order.size()) - 1, ms});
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
            // the hole after the second tone is the change from it
            const bool holeFound = std::any_of(o.quietRuns.begin(), o.quietRuns.end(), [](const QuietRun& q) {
                return q.handover == 1 && q.ms > 24 && q.ms < 26;
            });
            if (holeFound != holes) return false;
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

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How far the player's mix has gone: the position of the module's mixer,
// read where a track ends (from the mix-time sync: a short lock of the
// layer's handle table, nothing that waits on the mix) and where the window's
// thread hears of it. On a busy machine the device thread, held up, catches
// up in a burst: the mix then runs ahead of the wall clock, and a window's
// thread that was late by a millisecond by the clock may have let tens of
// milliseconds of mix pass.
class MixClock
{
public:
    explicit MixClock(DWORD mixer_) : mixer(mixer_) {}
    bool Running() const { return mixer && BASS_ChannelGetPosition(mixer, BASS_POS_BYTE) != QWORD(-1); }
    int64_t Bytes() const { return int64_t(BASS_ChannelGetPosition(mixer, BASS_POS_BYTE)); }
    double Ms(int64_t from, int64_t to) const
    {
        return to > from ? BASS_ChannelBytes2Seconds(mixer, QWORD(to - from)) * 1000.0 : 0.0;
    }

private:
    DWORD mixer;
};

// The changes of track of a playlist player, seen from outside it: for each
// of its players, in the order they were loaded (the order they play in),
// when the mix reached the end of the track (a mix-time sync of its own at
// the same place as the player's end sync) and when the end notification
// reached the module, by the clock and by the mix. Pushed onto the module,
// it sees the player notifications before the module does.
class HandoverWatch : public wxEvtHandler
{
public:
    static constexpr int kMax = 256;
    struct Handover
    {
        const MixClock* mix = nullptr;
        std::atomic<int64_t> endNs{0}, endMixBytes{0};  // written by the mixing thread
        int64_t notifiedNs = 0, notifiedMixBytes = 0;
    };

    HandoverWatch(wxWindow* module_, const MixClock& mix_) : module(module_), mix(mix_)
    {
        for (Handover& h : handovers) h.mix = &mix;
        Bind(vltEVT_PLAYER, &HandoverWatch::OnPlayer, this);
        module->PushEventHandler(this);
    }
    ~HandoverWatch() override { Unhook(); }
    HandoverWatch(const HandoverWatch&) = delete;
    HandoverWatch& operator=(const HandoverWatch&) = delete;

    void Unhook()
    {
        if (module) module->RemoveEventHandler(this);
        module = nullptr;
    }

    // A player that has loaded its track; each is watched from its load on.
    void Watch(bassplayer* player)
    {
        if (!player || armed >= kMax) return;
        const HSTREAM stream = player->GetStream();
        if (!stream || index.count(stream)) return;
        const QWORD end = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
        if (end == QWORD(-1) || !BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_MIXTIME, end, &EndReached,
                                                     &handovers[size_t(armed)]))
            return;
        index[stream] = armed++;
    }

    // The lateness at the end of the nth track played, in ms: by the clock
    // or by the mix, whichever is more; -1 when a timestamp is missing.
    double LateMs(int n) const
    {
        if (n < 0 || n >= armed) return -1;
        const Handover& h = handovers[size_t(n)];
        const int64_t end = h.endNs.load();
        if (end == 0 || h.notifiedNs == 0) return -1;
        return std::max(ClockLateMs(n), mix.Ms(h.endMixBytes.load(), h.notifiedMixBytes));
    }
    double ClockLateMs(int n) const
    {
        const Handover& h = handovers[size_t(n)];
        return double(h.notifiedNs - h.endNs.load()) / 1e6;
    }

private:
    static void CALLBACK EndReached(HSYNC, DWORD, DWORD, void* user)
    {
        Handover* h = static_cast<Handover*>(user);
        h->endMixBytes.store(h->mix->Bytes());
        h->endNs.store(NowNs());
    }

    void OnPlayer(wxCommandEvent& event)
    {
        event.Skip();  // on to the module
        const wxString what = event.GetString();
        if (what == "file_load_completed") {
            Watch(static_cast<bassplayer*>(event.GetEventObject()));
        } else if (what == "end") {
            // a player is told of its end at once, from its own call
            const auto found = index.find(static_cast<bassplayer*>(event.GetEventObject())->GetStream());
            if (found != index.end()) {
                handovers[size_t(found->second)].notifiedMixBytes = mix.Bytes();
                handovers[size_t(found->second)].notifiedNs = NowNs();
            }
        }
    }

    wxWindow* module;
    const MixClock& mix;
    std::array<Handover, kMax> handovers;
    std::map<HSTREAM, int> index;  // by stream: a new player may take a former one's address
    int armed = 0;
};

// Without a crossfade: every quiet run against the window thread's lateness
// at the change of track it belongs to. Each change before the last track
// heard must have both timestamps.
void JudgeHandovers(Outcome& outcome, const HandoverWatch& watch)
{
    outcome.gaps = 0;
    double worstExcess = -1e9;
    for (const QuietRun& run : outcome.quietRuns) {
        const double late = watch.LateMs(run.handover);
        const double excess = run.ms - (std::max(late, 0.0) + kHandoverMarginMs);
        if (excess > 0) ++outcome.gaps;
        if (excess > worstExcess) {
            worstExcess = excess;
            outcome.worstQuietMs = run.ms;
            outcome.worstLateMs = late;
        }
    }
    outcome.handovers = long(outcome.order.size()) - 1;
    for (int n = 0; n < outcome.handovers; ++n) {
        const double late = watch.LateMs(n);
        if (late < 0) {
            outcome.timestampsMissing = true;
            continue;
        }
        outcome.mostLateMs = std::max(outcome.mostLateMs, late);
        outcome.mostClockLateMs = std::max(outcome.mostClockLateMs, watch.ClockLateMs(n));
    }
}

void Record(benchmark::State& state, const std::string& key, const Outcome& outcome, bool checkOrder)
{
    state.counters["gaps"] = double(outcome.gaps);
    state.counters["longest_quiet_ms"] = outcome.longestQuietMs;
    state.counters["tracks_heard"] = double(outcome.order.size());
    state.counters["order_ok"] = outcome.orderOk ? 1 : 0;
    state.counters["mixed_windows"] = double(outcome.mixedWindows);
    if (outcome.handovers > 0) state.counters["most_late_ms"] = outcome.mostLateMs;
    state.SetIterationTime(outcome.heardSeconds);
    outcomes[key] = outcome;
    if (outcome.gaps > 0 || outcome.heardSeconds < secondsPerCase / 2 || (checkOrder && !outcome.orderOk) ||
        outcome.timestampsMissing)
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
        MixClock mix(module->output ? module->output->mixerStream : 0);
        if (!mix.Running()) {
            state.SkipWithError("the player module's mix has no position");
            failed = true;
            delete module;
            app.DeleteAllPlaylists();
            break;
        }
        // the watch outlives the module: its syncs hold it until the players go
        HandoverWatch watch(module, mix);
        watch.Watch(module->preloadedPlayer);
        bench::Pump(300);
        tap.SkipToEnd();
        module->PlayNext();
        Outcome outcome = Listen(tap, fadeMs > 0 ? 1.0 : 20.0);
        if (fadeMs == 0) JudgeHandovers(outcome, watch);
        watch.Unhook();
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
    if (o.handovers > 0) {
        std::printf(", %ld changes, the window's thread late up to %.3f ms (%.3f ms by the clock), closest quiet run "
                    "%.3f ms at %.3f ms late",
                    o.handovers, o.mostLateMs, o.mostClockLateMs, o.worstQuietMs, o.worstLateMs);
        if (o.timestampsMissing) std::printf(", A CHANGE WITHOUT ITS TIMESTAMPS");
    }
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
    if (outcomes.count("fade0")) {
        char goal[80];
        std::snprintf(goal, sizeof goal, "a gap: quiet > the window's thread late + %.0f ms", kHandoverMarginMs);
        Print("Auto-DJ, crossfade 0 ms:", outcomes["fade0"], true, goal);
    }
    if (outcomes.count("fade2000"))
        Print("Auto-DJ, crossfade 2000 ms:", outcomes["fade2000"], true, "a gap: quiet > 1 ms");
    if (outcomes.count("plain")) Print("plain loop (baseline):", outcomes["plain"], false, "a gap: quiet > 1 ms");
    std::printf("%s\n", failed ? "FAILED: a gap, a wrong order, too little heard or a change not timed"
                              : "no gap, order as the playlist");

    parent->Destroy();
    app.UnInitSoundHardware();
    app.database.Close();
    delete wxConfigBase::Set(nullptr);
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return failed ? 1 : 0;
}
