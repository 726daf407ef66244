// The program's sound path under load: 64 looping 16-bit stereo 44.1 kHz
// WAV voices, each in a tempo stream at tempo 0 as the file player builds
// them, in a virtual output routed to two 44.1 kHz hardware outputs that
// play on ALSA file taps of a private configuration (over ALSA's null PCM).
//
// CPU = process CPU time / wall time over 10 s after 1 s of warm-up; each
// figure is the median of 3 runs, the runs of the three kinds interleaved in
// a random order. Baseline, in the same run: one soxr stereo 44.1 -> 96 kHz
// resampler with the mixer's settings for file sources (HQ, float, one
// thread) on the same file, as a share of one core in real time.
//
// A second baseline runs 64 such resamplers in turn: the library's own cost
// per voice at the engine's scale, the machine's limit for the goal above.
//
// A third runs them at a device's pace, a period of each and then asleep:
// the library's own cost per voice in a chain that plays in real time.
//
// A further case pulls the same 64 voices on one thread from a decoding mixer
// at the bus rate: a voice's cost in the mixing path alone, next to one of
// the 64 resamplers in turn.
//
// A smoke run measures each chain for half a second after a short warm-up
// and resamples 20 s of audio for the baseline.
//
// Needs a display (the program's channels live in a toolkit application):
//   tests/support/run-isolated --display build/bench/bench_engine
#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soxr.h>

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "vltaudio.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string dir, wavPath;
std::map<std::string, std::vector<double>> results;  // percent of one core per run

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Percent of one core the process used over seconds of wall time.
double measureCpu(double warmUp, double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return 100.0 * cpu / wall;
}

void CALLBACK loopProc(HSYNC, DWORD channel, DWORD, void *) { BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE); }

// Voice i as a file player makes it: the file in a tempo stream at tempo 0,
// looping, started at its own place in the file.
HSTREAM makeVoice(int i) {
    HSTREAM file = BASS_StreamCreateFile(FALSE, wavPath.c_str(), 0, 0, 0x220100);
    HSTREAM t = BASS_FX_TempoCreate(file, 0x210100);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 0.0f);
    BASS_ChannelSetPosition(t, QWORD(i) * 4410 * 8, BASS_POS_BYTE);
    BASS_ChannelSetSync(t, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelGetLength(t, BASS_POS_BYTE), loopProc,
                        nullptr);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_VOL, 0.05f);
    return t;
}

// The chain: two hardware outputs on the taps, a virtual output routed to
// both, and voices file players would make.
struct Chain {
    outputVirtual *source = nullptr;
    std::vector<HSTREAM> voices;

    explicit Chain(int voiceCount) {
        VeltamoWXApp &app = wxGetApp();
        for (const char *id : {"tapA", "tapB"}) {
            AudioChannelConfig c;
            c.uuid = id;
            c.caption = id;
            vltAudioOutput *o = new vltAudioOutput(id);
            app.outputs.push_back(o);
            if (!o->Init(c, true)) std::abort();
        }
        source = new outputVirtual("Player");
        app.virtualOutputs.push_back(source);
        if (!source->ConnectOutput(0) || !source->ConnectOutput(1)) std::abort();
        for (int i = 0; i < voiceCount; ++i) {
            HSTREAM t = makeVoice(i);
            if (!BASS_Mixer_StreamAddChannel(source->mixerStream, t, 0)) std::abort();
            voices.push_back(t);
        }
    }
    ~Chain() {
        VeltamoWXApp &app = wxGetApp();
        for (HSTREAM v : voices) BASS_StreamFree(v);
        app.virtualOutputs.clear();
        delete source;
        while (!app.outputs.empty()) {
            delete app.outputs.back();
            app.outputs.pop_back();
        }
    }
};

void chainCpu(benchmark::State &state, int voices, const char *name) {
    for (auto _ : state) {
        Chain chain(voices);
        const double seconds = bench::measuringMs(10000) / 1000.0;
        const double percent = measureCpu(bench::smokeRun() ? 0.2 : 1.0, seconds);
        results[name].push_back(percent);
        state.counters["cpu_percent"] = percent;
        state.SetIterationTime(seconds);
    }
}

// The same 64 voices pulled by this thread from a decoding mixer at the bus
// rate, a device period (256 frames at 96 kHz) at a time, as fast as it
// goes: what a voice costs in the mixing path itself (decoding its file,
// the tempo stream, resampling and mixing) without the device threads'
// sleeps and wake-ups, the reader threads or a second output. Its CPU time
// over the audio time it made, per voice, less the same pull with no voices.
double pulledCpu(int voiceCount, double audioSeconds) {
    HSTREAM mixer = BASS_Mixer_StreamCreate(96000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE | BASS_MIXER_NONSTOP);
    if (!mixer) std::abort();
    std::vector<HSTREAM> voices;
    for (int i = 0; i < voiceCount; ++i) {
        HSTREAM t = makeVoice(i);
        if (!BASS_Mixer_StreamAddChannel(mixer, t, BASS_MIXER_CHAN_NORAMPIN)) std::abort();
        voices.push_back(t);
    }
    std::vector<float> block(256 * 2);
    auto run = [&](double seconds) {
        for (long left = long(seconds * 96000); left > 0; left -= 256)
            BASS_ChannelGetData(mixer, block.data(), DWORD(block.size() * sizeof(float)) | BASS_DATA_FLOAT);
    };
    run(1.0);  // warm-up
    const double cpu0 = bench::threadCpu();
    run(audioSeconds);
    const double percent = 100.0 * (bench::threadCpu() - cpu0) / audioSeconds;
    for (HSTREAM v : voices) BASS_StreamFree(v);  // each frees its file
    BASS_StreamFree(mixer);
    return percent;
}

void pulledChain(benchmark::State &state) {
    const double seconds = bench::smokeRun() ? 1.0 : 20.0;
    for (auto _ : state) {
        const double empty = pulledCpu(0, seconds);
        const double full = pulledCpu(64, seconds);
        const double perVoice = (full - empty) / 64.0;
        results["pulled"].push_back(perVoice);
        state.counters["cpu_percent_per_voice"] = perVoice;
        state.SetIterationTime(seconds);
    }
}

// One resampler on the same file, as fast as it goes; its CPU time over the
// audio time it made is its share of one core in real time.
void resamplerBaseline(benchmark::State &state) {
    SF_INFO info{};
    SNDFILE *f = sf_open(wavPath.c_str(), SFM_READ, &info);
    std::vector<float> in(size_t(info.frames) * 2);
    sf_readf_float(f, in.data(), info.frames);
    sf_close(f);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t err = nullptr;
    soxr_t rs = soxr_create(44100, 96000, 2, &err, &io, &q, &rt);
    const long block = 1024;
    std::vector<float> out(size_t(block * 96000 / 44100 + 64) * 2);
    auto run = [&](double audioSeconds) {
        long left = long(audioSeconds * 44100), at = 0;
        while (left > 0) {
            const long n = std::min({block, left, long(info.frames) - at});
            size_t idone = 0, odone = 0;
            soxr_process(rs, in.data() + size_t(at) * 2, size_t(n), &idone, out.data(), out.size() / 2, &odone);
            benchmark::DoNotOptimize(out.data());
            at = (at + long(idone)) % long(info.frames);
            left -= long(idone);
        }
    };
    for (auto _ : state) {
        run(1.0);  // warm-up
        const double cpu0 = processCpuSeconds();
        const double seconds = bench::smokeRun() ? 20.0 : 600.0;
        run(seconds);
        const double percent = 100.0 * (processCpuSeconds() - cpu0) / seconds;
        results["baseline"].push_back(percent);
        state.counters["cpu_percent"] = percent;
        state.SetIterationTime(processCpuSeconds() - cpu0);
    }
    soxr_delete(rs);
}

// The same resampler 64 times over, each on its own place in the file, run
// in turn a block of each per round as the mixer runs its voices. Each
// instance keeps its own filter and buffers (about 300 KB), so 64 of them no
// longer fit a core's cache the way one does.
class ResamplersInTurn {
public:
    static constexpr int kCount = 64;
    explicit ResamplersInTurn(long block) : block(block), out(size_t(block * 96000 / 44100 + 64) * 2) {
        SF_INFO info{};
        SNDFILE *f = sf_open(wavPath.c_str(), SFM_READ, &info);
        in.resize(size_t(info.frames) * 2);
        sf_readf_float(f, in.data(), info.frames);
        sf_close(f);
        frames = long(info.frames);
        for (int i = 0; i < kCount; ++i) {
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            soxr_runtime_spec_t rt = soxr_runtime_spec(1);
            soxr_error_t err = nullptr;
            rs.push_back(soxr_create(44100, 96000, 2, &err, &io, &q, &rt));
            at.push_back(long(i) * 4410 % frames);
        }
    }
    ~ResamplersInTurn() {
        for (soxr_t r : rs) soxr_delete(r);
    }
    ResamplersInTurn(const ResamplersInTurn &) = delete;
    ResamplersInTurn &operator=(const ResamplersInTurn &) = delete;

    // A block of input into each.
    void round() {
        for (int i = 0; i < kCount; ++i) {
            long &a = at[size_t(i)];
            const long n = std::min(block, frames - a);
            size_t idone = 0, odone = 0;
            soxr_process(rs[size_t(i)], in.data() + size_t(a) * 2, size_t(n), &idone, out.data(), out.size() / 2, &odone);
            benchmark::DoNotOptimize(out.data());
            a = (a + long(idone)) % frames;
        }
    }

    const long block;

private:
    std::vector<float> in, out;
    long frames = 0;
    std::vector<soxr_t> rs;
    std::vector<long> at;
};

// The raw library's cost per voice at the engine's scale, as fast as it goes.
void resamplersInTurn(benchmark::State &state) {
    ResamplersInTurn set(1024);
    auto run = [&](double audioSeconds) {
        for (long left = long(audioSeconds * 44100); left > 0; left -= set.block) set.round();
    };
    for (auto _ : state) {
        run(1.0);  // warm-up
        const double cpu0 = processCpuSeconds();
        const double seconds = bench::smokeRun() ? 1.0 : 20.0;
        run(seconds);
        const double percent = 100.0 * (processCpuSeconds() - cpu0) / seconds / ResamplersInTurn::kCount;
        results["inTurn"].push_back(percent);
        state.counters["cpu_percent"] = percent;
        state.SetIterationTime(processCpuSeconds() - cpu0);
    }
}

// The same 64 resamplers at a device's pace: a period's input (128 frames,
// 2.9 ms at 44.1 kHz) into each, then asleep until the next period is due,
// on a thread of their own. Between two rounds other threads have the core
// and the caches, as they do between a device thread's wake-ups: this is the
// library's own cost per voice in a chain that plays in real time.
void resamplersPaced(benchmark::State &state) {
    for (auto _ : state) {
        const double seconds = bench::measuringMs(10000) / 1000.0, warmUp = bench::smokeRun() ? 0.2 : 1.0;
        double percent = 0;
        std::thread paced([&] {
            ResamplersInTurn set(128);
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(double(set.block) / 44100.0));
            auto due = std::chrono::steady_clock::now();
            auto runFor = [&](double s) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
                while (due < until) {
                    set.round();
                    due += period;
                    std::this_thread::sleep_until(due);
                }
            };
            runFor(warmUp);
            const double cpu0 = bench::threadCpu();
            const auto t0 = std::chrono::steady_clock::now();
            runFor(seconds);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            percent = 100.0 * (bench::threadCpu() - cpu0) / wall / ResamplersInTurn::kCount;
        });
        paced.join();
        results["paced"].push_back(percent);
        state.counters["cpu_percent"] = percent;
        state.SetIterationTime(seconds);
    }
}

void writeAlsaConfig() {
    const std::string path = dir + "/asound.conf";
    std::ofstream conf(path);
    for (const char *id : {"tapA", "tapB"})
        conf << "pcm." << id << " {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n  format raw\n"
             << "  hint { show on description \"" << id << "\" }\n}\n";
    conf.close();
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

}  // namespace

int main(int argc, char **argv) {
    bench::takeSmokeFlag(argc, argv);
    dir = bench::makeScratchDir("veltamo-engine-bench");
    wavPath = dir + "/voice.wav";
    bench::writeStereoWav(
        wavPath, 44100, 20, [](double t) { return 0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 3001 * t); },
        [](double t) { return 0.4 * std::sin(2 * M_PI * 550 * t) + 0.2 * std::sin(2 * M_PI * 2203 * t); });
    writeAlsaConfig();

    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "bench_engine: the toolkit did not start (run it with a display)\n");
        return 2;
    }
    InitAudioSystem();

    benchmark::RegisterBenchmark("EngineChain/idle", chainCpu, 0, "idle")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("EngineChain/1voice", chainCpu, 1, "voices1")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("EngineChain/64voices", chainCpu, 64, "voices64")
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Baseline/soxrStereo44k1To96k", resamplerBaseline)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);

    benchmark::RegisterBenchmark("Baseline/soxr64InTurn", resamplersInTurn)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Baseline/soxr64Paced", resamplersPaced)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("EngineChain/64voicesPulled", pulledChain)
        ->Iterations(1)->Repetitions(bench::repetitions(3))->UseManualTime()->Unit(benchmark::kSecond);

    bench::runInterleaved(argc, argv);

    const double idle = bench::median(results["idle"]), full = bench::median(results["voices64"]);
    const double base = bench::median(results["baseline"]);
    const double perVoice = (full - idle) / 64.0;
    std::printf("\nidle chain: %.3f %% of one core (runs %s)\n", idle, bench::spread(results["idle"]).c_str());
    std::printf("64 voices:  %.3f %% of one core (runs %s)\n", full, bench::spread(results["voices64"]).c_str());
    std::printf("per voice:  %.4f %% of one core\n", perVoice);
    std::printf("baseline:   %.4f %% of one core (runs %s), one soxr HQ stereo 44.1 -> 96 kHz\n", base,
                bench::spread(results["baseline"]).c_str());
    std::printf("per voice / baseline: %.2f\n", base > 0 ? perVoice / base : 0.0);
    std::printf("goals: idle <= 1 %%, per voice <= 1.5 x baseline, 64 voices <= 12 %%\n");
    const double inTurn = bench::median(results["inTurn"]);
    std::printf("the machine's limit: one of 64 soxr resamplers run in turn %.4f %% of one core (runs %s), %.2f x baseline;\n"
                "  per voice / that: %.2f\n",
                inTurn, bench::spread(results["inTurn"]).c_str(), base > 0 ? inTurn / base : 0.0,
                inTurn > 0 ? perVoice / inTurn : 0.0);
    // a chain that sounds at all pays for its outputs' conversion and its
    // devices' periodic wake-ups, which the idle chain passes over: what one
    // more voice costs is the step from one voice to 64
    const double one = bench::median(results["voices1"]);
    const double marginal = (full - one) / 63.0;
    std::printf("one voice:  %.3f %% of one core (runs %s); each further voice %.4f %%, %.2f x baseline, "
                "%.2f x one of 64 in turn\n",
                one, bench::spread(results["voices1"]).c_str(), marginal, base > 0 ? marginal / base : 0.0,
                inTurn > 0 ? marginal / inTurn : 0.0);
    const double pulled = bench::median(results["pulled"]);
    std::printf("a voice pulled on one thread, without devices and readers: %.4f %% of one core (runs %s);\n"
                "  that / one of 64 soxr in turn: %.2f\n",
                pulled, bench::spread(results["pulled"]).c_str(), inTurn > 0 ? pulled / inTurn : 0.0);

    const double paced = bench::median(results["paced"]);
    std::printf("one of 64 soxr resamplers at a device's pace (a period of each, then asleep): %.4f %% of one core "
                "(runs %s);\n  each further voice / that: %.2f; 64 of them alone: %.1f %% of one core\n",
                paced, bench::spread(results["paced"]).c_str(), paced > 0 ? marginal / paced : 0.0,
                paced * ResamplersInTurn::kCount);
    // the least 64 voices can cost here: a chain that sounds, and 63 more
    // voices that cost nothing but their resampler at that pace
    std::printf("the floor for 64 voices: one voice + 63 x that = %.1f %% of one core (goal 12 %%)\n",
                one + 63.0 * paced);

    wxEntryCleanup();
    bench::removeScratchDir(dir);
    return 0;
}
