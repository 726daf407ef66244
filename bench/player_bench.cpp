// The file player's costs, each against a baseline in the same run:
//  - the level analysis of a 60-minute MP3 against a raw libmpg123 decode of
//    the same file (goal: ratio <= 1.3);
//  - the process CPU of 200 idle loaded players against none (goal: <= 0.1 %
//    of one core more), median of three 10 s windows each.
// A smoke run analyses a 20 s MP3 and measures half-second windows.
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
#include <vector>

#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "bench_common.h"
#include "bench_gui.h"

namespace {

std::string dir, mp3Path, shortPath;
int mp3Seconds = 3600;
std::map<std::string, std::vector<double>> results;
wxFrame* owner = nullptr;
outputVirtual* output = nullptr;

void LevelAnalysis(benchmark::State& state)
{
    for (auto _ : state) {
        bassplayer player(owner, output);
        const auto t0 = std::chrono::steady_clock::now();
        player.LoadFile(mp3Path, "long", false, false, true, 0, 0);
        while (player.IsAnalysing()) wxMilliSleep(1);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        results["levels"].push_back(s);
        if (player.GetVolumeData().size() < size_t(mp3Seconds) * 50) state.SkipWithError("level list too short");
    }
}

void RawMpg123(benchmark::State& state)
{
    std::vector<float> buf(1 << 16);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
        mpg123_open(mh, mp3Path.c_str());
        size_t done = 0;
        for (;;) {
            const int r = mpg123_read(mh, reinterpret_cast<unsigned char*>(buf.data()), buf.size() * 4, &done);
            benchmark::DoNotOptimize(buf.data());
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
        std::vector<std::unique_ptr<bassplayer>> players;
        for (int i = 0; i < count; ++i) {
            players.push_back(std::make_unique<bassplayer>(owner, output));
            players.back()->LoadFile(shortPath, "short", false, false, false, 0, 0);
        }
        bench::Pump(500);
        const double c0 = bench::processCpu();
        const auto t0 = std::chrono::steady_clock::now();
        bench::Pump(bench::measuringMs(10000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double percent = (bench::processCpu() - c0) / wall * 100.0;
        state.SetIterationTime(wall);
        results[key].push_back(percent);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (bench::takeSmokeFlag(argc, argv)) mp3Seconds = 20;
    const std::string length = bench::smokeRun() ? "20s" : "60min";
    mpg123_init();
    dir = bench::makeScratchDir("veltamo-player-bench");
    const std::string wav = dir + "/long.wav";
    bench::writeStereoWav(
        wav, 44100, mp3Seconds, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t) * (0.5 + 0.5 * std::sin(t)); },
        [](double t) { return 0.3 * std::sin(2 * M_PI * 661 * t); });
    mp3Path = dir + "/long.mp3";
    if (std::system(("lame --quiet -b 128 '" + wav + "' '" + mp3Path + "'").c_str()) != 0) return 2;
    std::remove(wav.c_str());
    shortPath = dir + "/short.wav";
    bench::writeStereoWav(shortPath, 44100, 2, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t); },
                          [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t); });

    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_player: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    InitAudioSystem();
    owner = new wxFrame(nullptr, wxID_ANY, "owner");
    output = new outputVirtual("Player");

    benchmark::RegisterBenchmark(("LevelAnalysis/mp3_" + length).c_str(), LevelAnalysis)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("Baseline/mpg123_" + length).c_str(), RawMpg123)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("IdleCpu/200players", IdlePlayers, 200, "players200")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("IdleCpu/none", IdlePlayers, 0, "none")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);

    bench::runInterleaved(argc, argv);

    const double levels = bench::median(results["levels"]), raw = bench::median(results["mpg123"]);
    std::printf("\nlevel analysis %s mp3: %.3f s (runs %s)\n", bench::smokeRun() ? "20 s" : "60 min", levels,
                bench::spread(results["levels"]).c_str());
    std::printf("raw mpg123 decode:         %.3f s (runs %s)\n", raw, bench::spread(results["mpg123"]).c_str());
    std::printf("levels / mpg123: %.3f (goal <= 1.3)\n", raw > 0 ? levels / raw : 0.0);
    const double idle = bench::median(results["players200"]), none = bench::median(results["none"]);
    std::printf("200 idle players: %.4f %% of one core (runs %s)\n", idle, bench::spread(results["players200"]).c_str());
    std::printf("no players:       %.4f %% of one core (runs %s)\n", none, bench::spread(results["none"]).c_str());
    std::printf("difference: %.4f %% of one core (goal <= 0.1)\n", idle - none);

    delete output;
    owner->Destroy();
    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}
