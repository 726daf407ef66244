// Playback on a sound device along the program's real chain:
//   file stream -> 96 kHz virtual output (mixer -> leveled -> out) -> split
//   -> 48 kHz hardware output (mixer -> leveled -> out) playing on a device.
// The device is a file PCM over ALSA's null PCM in a private configuration;
// the device thread paces itself.
//  - trigger latency: from BASS_Mixer_StreamAddChannel of an already loaded
//    file stream into the virtual output's mixer to the first non-silent
//    frame handed to ALSA, plus the configured device buffer;
//  - CPU of one core for 64 stereo voices playing through that chain.
// The closing lines print both figures. A smoke run triggers 10 times and
// measures the CPU for 0.2 s.
#include "bench_common.h"
#include "device.h"
#include "vltaudio.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string dir, wavPath;
DWORD device = 0;
HSTREAM vMixer = 0;
std::vector<double> latenciesMs;
double cpuPercent64 = -1, cpuPercentIdle = -1;

void makeFixtures() {
    dir = bench::makeScratchDir("vltaudio-devbench");
    wavPath = dir + "/voice.wav";
    bench::writeStereoWav(
        wavPath, 44100, 10, [](double t) { return 0.3 + 0.2 * std::sin(2 * M_PI * 440 * t); },
        [](double t) { return 0.3 + 0.2 * std::sin(2 * M_PI * 550 * t); });
}

void buildChain() {
    const bench::TriggerChain c = bench::openTriggerChain(dir);
    device = c.device;
    vMixer = c.vMixer;
}

void BM_TriggerLatency(benchmark::State &state) {
    HSTREAM voice = BASS_StreamCreateFile(FALSE, wavPath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const double buffer = vlt::deviceBufferSeconds(device);
    for (auto _ : state) {
        std::this_thread::sleep_for(40ms);  // the previous voice's tail has left the chain
        vlt::armFirstSoundProbe(device);
        auto t0 = Clock::now();
        BASS_Mixer_StreamAddChannel(vMixer, voice, 0x802000);
        Clock::time_point handed;
        long offset = 0;
        while (!vlt::firstSoundProbe(device, handed, offset)) std::this_thread::sleep_for(100us);
        // what the device had queued ahead of that block plays first
        const long queued = vlt::firstSoundQueued(device);
        double s = std::chrono::duration<double>(handed - t0).count() + double(offset + queued) / 48000.0;
        state.SetIterationTime(s);
        latenciesMs.push_back(s * 1000.0);
        BASS_Mixer_ChannelRemove(voice);
        BASS_ChannelSetPosition(voice, 0, BASS_POS_BYTE);
    }
    BASS_StreamFree(voice);
    state.counters["buffer_ms"] = buffer * 1000.0;
}

void BM_PlayVoices(benchmark::State &state) {
    const int voices = int(state.range(0));
    std::vector<HSTREAM> streams = bench::addLoopingVoices(vMixer, wavPath, voices, 0.05f);
    std::this_thread::sleep_for(200ms);
    double pct = 0;
    for (auto _ : state) {
        const double seconds = bench::measuringMs(2000) / 1000.0;
        pct = bench::measureCpu(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_percent_of_one_core"] = pct;
    (voices ? cpuPercent64 : cpuPercentIdle) = pct;
    for (HSTREAM s : streams) BASS_StreamFree(s);
}

}  // namespace

int main(int argc, char **argv) {
    bench::takeSmokeFlag(argc, argv);
    makeFixtures();
    buildChain();
    benchmark::RegisterBenchmark("BM_TriggerLatency", BM_TriggerLatency)
        ->UseManualTime()->Iterations(bench::smokeRun() ? 10 : 100)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlayVoices", BM_PlayVoices)
        ->Arg(0)->Arg(64)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    bench::initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!latenciesMs.empty()) {
        std::vector<double> l = latenciesMs;
        std::sort(l.begin(), l.end());
        double mean = 0;
        for (double x : l) mean += x;
        mean /= double(l.size());
        std::printf("Trigger latency (AddChannel -> first sound handed to ALSA + what was queued ahead of it; %.2f ms "
                    "mixed ahead): "
                    "mean %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms (goal <= 10 ms)\n",
                    vlt::deviceBufferSeconds(device) * 1000.0, mean, l[l.size() / 2], l[l.size() * 95 / 100], l.back());
    }
    if (cpuPercent64 >= 0)
        std::printf("CPU for 64 playing stereo voices through the chain: %.1f %% of one core (idle chain %.1f %%)\n",
                    cpuPercent64, cpuPercentIdle);
    BASS_SetDevice(device);
    BASS_Free();
    bench::removeScratchDir(dir);
    return 0;
}
