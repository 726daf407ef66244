// Audio layer benchmarks:
//  - mixing cost per voice: stereo 44.1 kHz file streams into a 96 kHz
//    mixer (resampled), as players feed a virtual output;
//  - decoding speed of our file streams against the raw decoder library
//    (libmpg123, libsndfile), measured in the same run.
// The closing lines print voices per 1 % of one core and the decode ratios.
#include "bench_common.h"
#include "vltaudio.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string dir;
std::string wavPath, mp3Path;

void makeFixtures() {
    dir = bench::makeScratchDir("vltaudio-bench");
    wavPath = dir + "/bench.wav";
    mp3Path = dir + "/bench.mp3";
    bench::writeStereoWav(
        wavPath, 44100, 20, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 3001 * t); },
        [](double t) { return 0.4 * std::sin(2 * M_PI * 550 * t) + 0.2 * std::sin(2 * M_PI * 2203 * t); });
    std::string cmd = "lame --quiet -b 192 '" + wavPath + "' '" + mp3Path + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
}

// Cost of one 10 ms block of a mixer with N stereo 44.1 kHz voices: at
// 96 kHz (resampled, the program's virtual outputs) and, for comparison, at
// the voices' own rate.
void mixVoices(benchmark::State &state, DWORD rate) {
    const int voices = int(state.range(0));
    HSTREAM mixer = BASS_Mixer_StreamCreate(rate, 2, 0x220100);
    std::vector<HSTREAM> streams = bench::addLoopingVoices(mixer, wavPath, voices, 0.5f);
    std::vector<float> block(size_t(rate / 100) * 2);
    for (int i = 0; i < 20; ++i) BASS_ChannelGetData(mixer, block.data(), DWORD(block.size() * 4));  // warm up
    for (auto _ : state) {
        BASS_ChannelGetData(mixer, block.data(), DWORD(block.size() * 4));
        benchmark::DoNotOptimize(block.data());
    }
    for (HSTREAM s : streams) BASS_StreamFree(s);
    BASS_StreamFree(mixer);
    state.counters["voices"] = voices;
}
void BM_MixVoices(benchmark::State &state) { mixVoices(state, 96000); }
BENCHMARK(BM_MixVoices)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
void BM_MixVoicesNoResampling(benchmark::State &state) { mixVoices(state, 44100); }
BENCHMARK(BM_MixVoicesNoResampling)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

void decodeOurs(const std::string &path) {
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x200100);
    std::vector<float> buf(4096 * 2);
    while (BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)) != DWORD(-1)) benchmark::DoNotOptimize(buf.data());
    BASS_StreamFree(h);
}

void BM_DecodeMp3_Ours(benchmark::State &state) {
    for (auto _ : state) decodeOurs(mp3Path);
}
BENCHMARK(BM_DecodeMp3_Ours)->Unit(benchmark::kMillisecond);

void BM_DecodeMp3_Raw(benchmark::State &state) {
    for (auto _ : state) {
        mpg123_handle *mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
        mpg123_open(mh, mp3Path.c_str());
        std::vector<float> buf(4096 * 2);
        size_t done = 0;
        for (;;) {
            int r = mpg123_read(mh, reinterpret_cast<unsigned char *>(buf.data()), buf.size() * 4, &done);
            benchmark::DoNotOptimize(buf.data());
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_close(mh);
        mpg123_delete(mh);
    }
}
BENCHMARK(BM_DecodeMp3_Raw)->Unit(benchmark::kMillisecond);

void BM_DecodeWav_Ours(benchmark::State &state) {
    for (auto _ : state) decodeOurs(wavPath);
}
BENCHMARK(BM_DecodeWav_Ours)->Unit(benchmark::kMillisecond);

void BM_DecodeWav_Raw(benchmark::State &state) {
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *f = sf_open(wavPath.c_str(), SFM_READ, &info);
        std::vector<float> buf(4096 * 2);
        while (sf_readf_float(f, buf.data(), 4096) > 0) benchmark::DoNotOptimize(buf.data());
        sf_close(f);
    }
}
BENCHMARK(BM_DecodeWav_Raw)->Unit(benchmark::kMillisecond);

// Keeps the CPU time per iteration of every run for the closing note.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu;  // seconds per iteration
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                cpu[r.benchmark_name()] = r.cpu_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    bench::takeSmokeFlag(argc, argv);
    mpg123_init();
    makeFixtures();
    BASS_Init(0, 41000, 0, nullptr, nullptr);
    bench::initialize(argc, argv);
    Collect rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto get = [&](const char *n) { return rep.cpu.count(n) ? rep.cpu[n] : 0.0; };
    double one = get("BM_MixVoices/1"), many = get("BM_MixVoices/64");
    if (many > 0 && one > 0) {
        // per voice: the slope between 1 and 64 voices, per 10 ms of output
        double perVoice = (many - one) / 63.0;
        double fraction = perVoice / 0.010;  // share of one core per voice
        std::printf("mixing: %.2f us per voice per 10 ms block -> %.1f voices per 1 %% of one core\n", perVoice * 1e6,
                    0.01 / fraction);
    }
    double nr1 = get("BM_MixVoicesNoResampling/1"), nr64 = get("BM_MixVoicesNoResampling/64");
    if (nr64 > 0 && nr1 > 0)
        std::printf("mixing without resampling: %.1f voices per 1 %% of one core\n", 0.01 / ((nr64 - nr1) / 63.0 / 0.010));
    if (get("BM_DecodeMp3_Raw") > 0)
        std::printf("decode mp3: ours / raw mpg123 = %.3f\n", get("BM_DecodeMp3_Ours") / get("BM_DecodeMp3_Raw"));
    if (get("BM_DecodeWav_Raw") > 0)
        std::printf("decode wav: ours / raw libsndfile = %.3f\n", get("BM_DecodeWav_Ours") / get("BM_DecodeWav_Raw"));
    if (!bench::removeScratchDir(dir)) return 1;
    benchmark::Shutdown();
    return 0;
}
