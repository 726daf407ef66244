// The file player's costs, each against a baseline in the same run:
//  - the level analysis of a 60-minute MP3 against a raw libmpg123 decode of
//    the same file (goal: ratio <= 1.3);
//  - the process CPU of 200 idle loaded players against none (goal: <= 0.1 %
//    of one core more), median of three 10 s windows each;
//  - the resident memory of 500 loaded MP3 players (a show's buttons) and of
//    500 loaded WAV players against none, median of three.
// A smoke run analyses a 20 s MP3, measures half-second windows and loads 50
// players for the memory.
// Needs a display: tests/support/run-isolated --display build/bench/bench_player
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <sys/resource.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "bench_common.h"
#include "bench_gui.h"

namespace {

// The scratch directory and the three files the benchmarks load, all set in main before any
// benchmark runs: the long MP3 for analysis and decode, the 2 s WAV each idle player loads, and
// the 10 s MP3 for the memory cases.
std::string dir, mp3Path, shortPath, jingleMp3Path;
// Length of the long file in seconds. LevelAnalysis expects 50 level entries per second, so 3600 s
// needs at least 180,000 entries; the smoke run's 20 s needs 1,000.
int mp3Seconds = 3600;
int memoryPlayers = 500;
// Each measure by key, one entry per repetition; main reports medians and spreads from these after
// all runs.
std::map<std::string, std::vector<double>> results;
// Every player built by the benchmarks shares this owner and output; main creates both only after
// the toolkit has started, and deletes them only after the last benchmark.
wxFrame* owner = nullptr;
outputVirtual* output = nullptr;

void LevelAnalysis(benchmark::State& state)
{
    for (auto _ : state) {
        bassplayer player(owner, output);
        const auto t0 = std::chrono::steady_clock::now();
        // This load differs from the idle and memory loads only in its fifth argument. The loop
        // below waits on IsAnalysing, so the timed span covers the load and the whole analysis.
        player.LoadFile(mp3Path, "long", false, false, true, 0, 0);
        while (player.IsAnalysing()) wxMilliSleep(1);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        results["levels"].push_back(s);
        // An iteration whose level list is short is marked as an error, but its time has already
        // gone into results.
        if (player.GetVolumeData().size() < size_t(mp3Seconds) * 50) state.SkipWithError("level list too short");
    }
}

// The baseline decodes the same MP3 from start to end with libmpg123 and does nothing with the
// samples.
void RawMpg123(benchmark::State& state)
{
    // 65,536 floats, which is 262,144 bytes per read, passed below as buf.size() * 4 since the
    // output is float.
    std::vector<float> buf(1 << 16);
    for (auto _ : state) {
        // Creating and opening the handle are inside the timed span, as the player's load is in
        // LevelAnalysis.
        const auto t0 = std::chrono::steady_clock::now();
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
        mpg123_open(mh, mp3Path.c_str());
        size_t done = 0;
        for (;;) {
            const int r = mpg123_read(mh, reinterpret_cast<unsigned char*>(buf.data()), buf.size() * 4, &done);
            benchmark::DoNotOptimize(buf.data());
            // A format change reported at the start keeps the loop going; the end of the file or
            // any error ends it.
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_close(mh);
        mpg123_delete(mh);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        results["mpg123"].push_back(s);
    }
}

// Percent of one core the process uses over 10 s (half a second in a smoke
// run) with count idle loaded players, the toolkit's event loop running.
void IdlePlayers(benchmark::State& state, int count, const char* key)
{
    for (auto _ : state) {
        // The players are built and loaded before the clock starts; with count 0 the same pumping
        // runs with no players, giving the baseline.
        std::vector<std::unique_ptr<bassplayer>> players;
        for (int i = 0; i < count; ++i) {
            players.push_back(std::make_unique<bassplayer>(owner, output));
            players.back()->LoadFile(shortPath, "short", false, false, false, 0, 0);
        }
        // Half a second of pumping first, so the work of the loads is not counted in the window.
        bench::Pump(500);
        const double c0 = bench::processCpu();
        const auto t0 = std::chrono::steady_clock::now();
        bench::Pump(bench::measuringMs(10000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // CPU time over wall time as a percentage: 0.01 s of CPU in a 10 s window gives 0.1 %, the
        // whole allowed margin.
        const double percent = (bench::processCpu() - c0) / wall * 100.0;
        state.SetIterationTime(wall);
        results[key].push_back(percent);
    }
}

// The resident memory (KiB) the process gains with count players that each
// loaded path, as a button loads its file, and rest.
void IdleMemory(benchmark::State& state, int count, const std::string* path, const char* key)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<bassplayer>> players;
        // Read before any player exists; with count 0 the result is what the loop and pumping
        // alone add, which main subtracts as memNone.
        const long before = bench::residentKiB();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            players.push_back(std::make_unique<bassplayer>(owner, output));
            // A failed load stops the loading, but the memory of the players loaded so far is
            // still recorded.
            if (!players.back()->LoadFile(*path, "jingle", false, false, false, 0, 0)) {
                state.SkipWithError("a player did not load its file");
                break;
            }
        }
        // The manual time is only the loading; the figure reported is the resident_kib counter.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        bench::Pump(200);
        const double kib = double(bench::residentKiB() - before);
        state.counters["resident_kib"] = kib;
        results[key].push_back(kib);
        // The players are dropped and the loop pumped so the next repetition starts without them.
        players.clear();
        bench::Pump(100);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The smoke run shortens the long file to 20 s and loads 50 players for memory.
    if (bench::takeSmokeFlag(argc, argv)) {
        mp3Seconds = 20;
        memoryPlayers = 50;
    }
    const std::string length = bench::smokeRun() ? "20s" : "60min";
    mpg123_init();
    dir = bench::makeScratchDir("veltamo-player-bench");
    const std::string wav = dir + "/long.wav";
    // The left channel is 440 Hz whose amplitude swells slowly with sin(t), from 0.2 at t = 0 up
    // to 0.4 at t = π/2 and down to 0; the right is a steady 661 Hz, so the levels vary across the
    // file.
    bench::writeStereoWav(
        wav, 44100, mp3Seconds, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t) * (0.5 + 0.5 * std::sin(t)); },
        [](double t) { return 0.3 * std::sin(2 * M_PI * 661 * t); });
    mp3Path = dir + "/long.mp3";
    // If the encode fails, main returns 2 before the toolkit starts. The long WAV is removed
    // afterwards, since only its MP3 is used.
    if (std::system(("lame --quiet -b 128 '" + wav + "' '" + mp3Path + "'").c_str()) != 0) return 2;
    std::remove(wav.c_str());
    shortPath = dir + "/short.wav";
    bench::writeStereoWav(shortPath, 44100, 2, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t); },
                          [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t); });
    // a jingle of 10 s at 128 kbit/s: 160 KB, more than any read buffer
    const std::string jingleWav = dir + "/jingle.wav";
    // This WAV is kept: the WAV memory case loads it directly, and the MP3 below is made from it.
    bench::writeStereoWav(jingleWav, 44100, 10, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t); },
                          [](double t) { return 0.3 * std::sin(2 * M_PI * 554 * t); });
    jingleMp3Path = dir + "/jingle.mp3";
    if (std::system(("lame --quiet -b 128 '" + jingleWav + "' '" + jingleMp3Path + "'").c_str()) != 0) return 2;

    wxApp::SetInstance(new VeltamoWXApp);
    // The toolkit must start before any frame or player is built; without a display main returns
    // 2.
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_player: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    InitAudioSystem();
    owner = new wxFrame(nullptr, wxID_ANY, "owner");
    output = new outputVirtual("Player");

    // One iteration per repetition with manual time, so each repetition reports exactly the time
    // its run set.
    benchmark::RegisterBenchmark(("LevelAnalysis/mp3_" + length).c_str(), LevelAnalysis)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("Baseline/mpg123_" + length).c_str(), RawMpg123)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    // The count and key given here are passed on to IdlePlayers; the none case below uses the same
    // function with 0.
    benchmark::RegisterBenchmark("IdleCpu/200players", IdlePlayers, 200, "players200")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("IdleCpu/none", IdlePlayers, 0, "none")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);

    const std::string players = std::to_string(memoryPlayers);
    benchmark::RegisterBenchmark(("IdleMemory/" + players + "mp3players").c_str(), IdleMemory, memoryPlayers,
                                 &jingleMp3Path, "memMp3")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("IdleMemory/" + players + "wavplayers").c_str(), IdleMemory, memoryPlayers,
                                 &jingleWav, "memWav")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    // With 0 players the path is never loaded; this case only measures the process's drift as
    // memNone.
    benchmark::RegisterBenchmark("IdleMemory/none", IdleMemory, 0, &jingleWav, "memNone")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);

    bench::runInterleaved(argc, argv);

    const double levels = bench::median(results["levels"]), raw = bench::median(results["mpg123"]);
    std::printf("\nlevel analysis %s mp3: %.3f s (runs %s)\n", bench::smokeRun() ? "20 s" : "60 min", levels,
                bench::spread(results["levels"]).c_str());
    std::printf("raw mpg123 decode:         %.3f s (runs %s)\n", raw, bench::spread(results["mpg123"]).c_str());
    // A zero baseline prints 0 instead of dividing by it.
    std::printf("levels / mpg123: %.3f (goal <= 1.3)\n", raw > 0 ? levels / raw : 0.0);
    const double idle = bench::median(results["players200"]), none = bench::median(results["none"]);
    std::printf("200 idle players: %.4f %% of one core (runs %s)\n", idle, bench::spread(results["players200"]).c_str());
    std::printf("no players:       %.4f %% of one core (runs %s)\n", none, bench::spread(results["none"]).c_str());
    std::printf("difference: %.4f %% of one core (goal <= 0.1)\n", idle - none);
    const double memNone = bench::median(results["memNone"]);
    // Takes the runs by value and converts them from KiB to MiB for the spread only.
    auto inMb = [](std::vector<double> kib) {
        for (double& k : kib) k /= 1024;
        return bench::spread(kib);
    };
    std::printf("resident memory of %s loaded players, less that of none (%.0f KiB, runs %s):\n", players.c_str(),
                memNone, bench::spread(results["memNone"]).c_str());
    for (const auto& m : {std::make_pair("10 s MP3", "memMp3"), std::make_pair("10 s WAV", "memWav")}) {
        // For example, a median of 80,000 KiB less a memNone of 1,000 gives 79,000 KiB: 77.1 MB in
        // all and 158 KiB for each of 500 players.
        const double kib = bench::median(results[m.second]) - memNone;
        std::printf("    %s: %.1f MB, %.1f KiB each (runs %s MB)\n", m.first, kib / 1024, kib / memoryPlayers,
                    inMb(results[m.second]).c_str());
    }

    // Every player is gone by now; the output goes first, then the owner, and then the toolkit is
    // cleaned up.
    delete output;
    owner->Destroy();
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}
