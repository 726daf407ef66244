// CPU of a broadcast: a 44.1 kHz stereo hardware output playing on a sound
// device (a file PCM over ALSA's null PCM), its mix encoded to MP3 at
// 320 kbit/s and cast to a local icecast2. Baseline in the same run: the
// same output with its audio only copied out (a WAV encoder, which taps and
// writes the samples as they are). Runs of both kinds alternate in random
// order; the closing line gives the median difference in % of one core and
// its spread. A smoke run measures one run of each kind for 0.3 s.
#include "bench_common.h"
#include "icecast_server.h"
#include "vltaudio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string dir, wavPath;
DWORD device = 0;
HSTREAM hwOut = 0;
std::vector<HSTREAM> voices;
icecast::Server *server = nullptr;
std::vector<double> castCpu, copyCpu;

void setUp() {
    dir = bench::makeScratchDir("vltaudio-encbench");
    wavPath = dir + "/voice.wav";
    bench::writeStereoWav(
        wavPath, 44100, 10, [](double t) { return 0.3 * std::sin(2 * M_PI * 440 * t); },
        [](double t) { return 0.3 * std::sin(2 * M_PI * 550 * t); });
    std::ofstream conf(dir + "/asound.conf");
    conf << "pcm.benchout {\n type file\n slave.pcm { type null }\n file \"/dev/null\"\n format raw\n"
            " hint { show on description \"Bench output\" }\n}\n";
    conf.close();
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    BASS_DEVICEINFO info;
    for (DWORD n = 2; BASS_GetDeviceInfo(n, &info); ++n)
        if (std::string(info.driver) == "benchout") device = n;
    if (!device || !BASS_Init(int(device), 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the bench device\n");
        std::abort();
    }
    BASS_SetDevice(device);
    hwOut = BASS_Mixer_StreamCreate(44100, 2, BASS_SPEAKER_FRONT | 0x20100);
    voices = bench::addLoopingVoices(hwOut, wavPath, 2, 0.5f);
    BASS_ChannelPlay(hwOut, FALSE);
    server = new icecast::Server;
    if (!server->start()) {
        std::fprintf(stderr, "icecast2 did not start\n");
        std::abort();
    }
}

// One run of a kind: start, settle, measure, stop.
double run(bool cast) {
    HENCODE e;
    if (cast) {
        e = BASS_Encode_MP3_Start(hwOut, "-b 320 --resample 44100", 0x2205, nullptr, nullptr);
        std::string addr = "127.0.0.1:" + std::to_string(server->port()) + "/bench";
        if (!BASS_Encode_CastInit(e, addr.c_str(), icecast::Server::kSourcePass, "audio/mpeg", "bench", "", "", "",
                                  nullptr, 320, 0)) {
            std::fprintf(stderr, "cast failed: %s\n", VLT_Encode_CastErrorText());
            std::abort();
        }
    } else {
        e = BASS_Encode_Start(hwOut, (dir + "/copy.wav").c_str(), BASS_ENCODE_PCM, nullptr, nullptr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double pct = bench::measureCpu(bench::measuringMs(3000) / 1000.0);
    if (BASS_Encode_IsActive(e) != BASS_ACTIVE_PLAYING) std::fprintf(stderr, "encoder stopped during the run\n");
    BASS_Encode_Stop(e);
    return pct;
}

void BM_EncodeAndCast320(benchmark::State &state) {
    std::mt19937 rng(12345);
    for (auto _ : state) {
        std::vector<bool> order;
        for (int i = 0; i < bench::repetitions(6); ++i) {
            order.push_back(true);
            order.push_back(false);
        }
        std::shuffle(order.begin(), order.end(), rng);
        for (bool c : order) (c ? castCpu : copyCpu).push_back(run(c));
        state.SetIterationTime((0.3 + bench::measuringMs(3000) / 1000.0) * double(order.size()));
    }
}
BENCHMARK(BM_EncodeAndCast320)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    bench::takeSmokeFlag(argc, argv);
    setUp();
    bench::initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!castCpu.empty()) {
        // every difference of a cast run and a copy run
        std::vector<double> diffs;
        for (double a : castCpu)
            for (double b : copyCpu) diffs.push_back(a - b);
        std::sort(diffs.begin(), diffs.end());
        std::printf("MP3 320 kbit/s + cast to icecast2: %.2f %% of one core; audio copied only: %.2f %%; "
                    "difference median %.2f %% (spread %.2f .. %.2f, %zu runs each; goal <= 3 %%)\n",
                    bench::median(castCpu), bench::median(copyCpu), bench::median(diffs), diffs.front(),
                    diffs.back(), castCpu.size());
    }
    delete server;
    for (HSTREAM v : voices) BASS_StreamFree(v);
    BASS_StreamFree(hwOut);
    BASS_SetDevice(device);
    BASS_Free();
    bench::removeScratchDir(dir);
    return 0;
}
