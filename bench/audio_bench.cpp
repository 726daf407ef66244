// Audio layer benchmarks:
//  - mixing cost per voice: stereo 44.1 kHz file streams into a 96 kHz
//    mixer (resampled), as players feed a virtual output;
//  - decoding speed of our file streams against the raw decoder library
//    (libmpg123, libsndfile), measured in the same run.
// The closing lines print voices per 1 % of one core and the decode ratios.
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
    char tmpl[] = "/tmp/vltaudio-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    const int rate = 44100;
    const long frames = rate * 20;
    std::vector<float> v(size_t(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        v[size_t(i) * 2] = float(0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 3001 * t));
        v[size_t(i) * 2 + 1] = float(0.4 * std::sin(2 * M_PI * 550 * t) + 0.2 * std::sin(2 * M_PI * 2203 * t));
    }
    wavPath = dir + "/bench.wav";
    mp3Path = dir + "/bench.mp3";
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(wavPath.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, v.data(), frames);
    sf_close(f);
    std::string cmd = "lame --quiet -b 192 '" + wavPath + "' '" + mp3Path + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
}

void CALLBACK loopProc(HSYNC, DWORD channel, DWORD, void *) { BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE); }

// Cost of one 10 ms block of a mixer with N stereo 44.1 kHz voices: at
// 96 kHz (resampled, the program's virtual outputs) and, for comparison, at
// the voices' own rate.
void mixVoices(benchmark::State &state, DWORD rate) {
    const int voices = int(state.range(0));
    HSTREAM mixer = BASS_Mixer_StreamCreate(rate, 2, 0x220100);
    std::vector<HSTREAM> streams;
    for (int i = 0; i < voices; ++i) {
        HSTREAM s = BASS_StreamCreateFile(FALSE, wavPath.c_str(), 0, 0, 0x200100);
        BASS_ChannelSetPosition(s, QWORD(i) * 4410 * 8, BASS_POS_BYTE);
        BASS_ChannelSetSync(s, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelGetLength(s, BASS_POS_BYTE), loopProc, nullptr);
        BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, 0.5f);
        BASS_Mixer_StreamAddChannel(mixer, s, 0x802000);
        streams.push_back(s);
    }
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
    mpg123_init();
    makeFixtures();
    BASS_Init(0, 41000, 0, nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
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
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
    benchmark::Shutdown();
    return 0;
}
