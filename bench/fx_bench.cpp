// Channel effect cost: each effect, and the chain of all of them, on 10 ms
// blocks of a 96 kHz stereo channel, against a plain copy of the same audio
// in the same run (every case starts with that copy). Repetitions run in
// random interleaving; the closing lines give per effect the share of one
// core (median and range over the repetitions) and the ratio to the copy.
#include "bench_common.h"
#include "internal.h"
#include "vltaudio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Every effect is created for this rate and channel count, and the sample layout is interleaved
// stereo.
constexpr int kRate = 96000, kChans = 2;
// 96000 / 100 gives 960 frames per block, which is 1920 floats with two channels.
constexpr long kBlock = kRate / 100;  // 10 ms
// Turns seconds per block into a share of one core: 30 µs per block / 0.010 s × 100 = 0.3 %.
constexpr double kBlockSec = 0.010;

// Ten seconds of programme-like audio: tones, a slow level swell and noise.
const std::vector<float> &source() {
    // The audio is built once, on the first call; main calls source() before any benchmark runs,
    // so generating it is never timed.
    static const std::vector<float> v = [] {
        std::vector<float> s(size_t(kRate) * 10 * kChans);
        // A fixed seed gives the same noise, and so the same input, on every run.
        std::mt19937 g(3);
        std::uniform_real_distribution<float> u(-0.05f, 0.05f);
        for (long i = 0; i < kRate * 10; ++i) {
            // The swell moves between 0.1 and 0.9 at 0.3 Hz. Peaks stay below 1: 0.9 × (0.5 + 0.3)
            // + 0.05 = 0.77.
            const double t = double(i) / kRate, swell = 0.5 + 0.4 * std::sin(2 * M_PI * 0.3 * t);
            // Channel 0 carries 220 Hz and channel 1 carries 330 Hz; both share the 1375 Hz tone.
            for (int c = 0; c < kChans; ++c)
                s[size_t(i) * kChans + c] = float(swell * (0.5 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                                                           0.3 * std::sin(2 * M_PI * 1375 * t))) + u(g);
        }
        return s;
    }();
    return v;
}

// Ties a report label to the effect type passed to createEffect and to a function that sets that
// effect's parameters.
struct Kind {
    const char *name;
    DWORD type;
    void (*set)(vlt::Effect &);
};

// The order of this array fixes the benchmark argument: BM_Effect/k runs kKinds[k], and main finds
// results by that same index.
const Kind kKinds[] = {
    {"volume", BASS_FX_BFX_VOLUME, [](vlt::Effect &e) { BASS_BFX_VOLUME p{0, 0.8f}; e.setParams(&p); }},
    {"compressor", BASS_FX_BFX_COMPRESSOR2,
     [](vlt::Effect &e) { BASS_BFX_COMPRESSOR2 p{0, -15, 3, 10, 200, -1}; e.setParams(&p); }},
    {"chorus", BASS_FX_BFX_CHORUS,
     [](vlt::Effect &e) { BASS_BFX_CHORUS p{0.7f, 0.7f, 0.3f, 5, 15, 20, -1}; e.setParams(&p); }},
    {"echo", BASS_FX_BFX_ECHO4,
     [](vlt::Effect &e) { BASS_BFX_ECHO4 p{0.99f, 0.99f, 0.7f, 0.5f, FALSE, -1}; e.setParams(&p); }},
    {"reverb", BASS_FX_BFX_FREEVERB,
     [](vlt::Effect &e) { BASS_BFX_FREEVERB p{0.8f, 1, 0.5f, 0.5f, 1, 0, -1}; e.setParams(&p); }},
    {"pitch", BASS_FX_BFX_PITCHSHIFT,
     [](vlt::Effect &e) { BASS_BFX_PITCHSHIFT p{1, 3, 4096, 16, -1}; e.setParams(&p); }},
    {"eq5", BASS_FX_BFX_PEAKEQ,
     [](vlt::Effect &e) {
         // Five peaking bands are set, one setParams call per band index b.
         const float centre[5] = {50, 200, 1200, 3000, 6000}, gain[5] = {4, -3, 2, -6, 5};
         for (int b = 0; b < 5; ++b) {
             BASS_BFX_PEAKEQ p{b, 0, 1, centre[b], gain[b], -1};
             e.setParams(&p);
         }
     }},
};
// Seven kinds, so BM_Effect runs for arguments 0 through 6.
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

// One 10 ms block per iteration: copied from the source, then through the
// effects (none for the baseline).
void runBlocks(benchmark::State &state, std::vector<std::shared_ptr<vlt::Effect>> chain) {
    const auto &src = source();
    std::vector<float> block(size_t(kBlock) * kChans);
    const size_t frames = src.size() / kChans;
    // A frame index into the source, which moves one block per iteration.
    size_t at = 0;
    for (auto _ : state) {
        // Each iteration copies fresh audio, so no effect reprocesses its own output, and every
        // case pays the same copy cost.
        std::memcpy(block.data(), &src[at * kChans], block.size() * sizeof(float));
        at += size_t(kBlock);
        // Wraps before a block would run past the end. The last block starts at 959040; the next
        // start, 960000, resets to 0, so 1000 blocks make one cycle.
        if (at + size_t(kBlock) > frames) at = 0;
        // Effects process the block in place, in chain order.
        for (auto &e : chain) e->process(block.data(), kBlock, kChans);
        // Keeps the compiler from treating the processed block as dead and dropping the work.
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

// Aborts on a null effect, so a kind that can't be created never shows up as a copy-only timing.
std::shared_ptr<vlt::Effect> make(const Kind &k) {
    auto e = vlt::createEffect(k.type, kRate, kChans);
    if (!e) std::abort();
    k.set(*e);
    return e;
}

void BM_Copy(benchmark::State &state) { runBlocks(state, {}); }
BENCHMARK(BM_Copy)->Unit(benchmark::kMicrosecond);

void BM_Effect(benchmark::State &state) {
    runBlocks(state, {make(kKinds[state.range(0)])});
    state.SetLabel(kKinds[state.range(0)].name);
}
// DenseRange registers the cases BM_Effect/0 to BM_Effect/6, the names main looks up.
BENCHMARK(BM_Effect)->DenseRange(0, kKindCount - 1)->Unit(benchmark::kMicrosecond);

void BM_Chain(benchmark::State &state) {
    std::vector<std::shared_ptr<vlt::Effect>> chain;
    // The chain runs every kind once, in kKinds order.
    for (const Kind &k : kKinds) chain.push_back(make(k));
    runBlocks(state, chain);
}
BENCHMARK(BM_Chain)->Unit(benchmark::kMicrosecond);

// Keeps the CPU time per iteration of every repetition; shows only the
// aggregates.
class Collect : public benchmark::ConsoleReporter {
public:
    // Keyed by run name, such as "BM_Effect/3". The inner key is the repetition index, so main can
    // pair each repetition with the copy's repetition of the same index.
    std::map<std::string, std::map<int64_t, double>> cpu;  // name -> repetition -> seconds per block
    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const Run &r : runs) {
            // Only iteration runs with at least one iteration are stored, which avoids dividing by
            // zero; only aggregate runs are passed on for printing.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                cpu[r.run_name.str()][r.repetition_index] = r.cpu_accumulated_time / double(r.iterations);
            if (r.run_type == Run::RT_Aggregate) shown.push_back(r);
        }
        // Skips batches that hold no aggregates.
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
};

// Takes its argument by value so the caller's order is kept. The input must not be empty; callers
// check this first.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For an even count it averages the middle two values, so {1, 2, 3, 4} gives 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    bench::takeSmokeFlag(argc, argv);
    source();
    // repetitions in random interleaving unless the caller chose otherwise
    std::vector<char *> args(argv, argv + argc);
    bool chosen = false;
    // Only an argument that begins with the repetitions flag counts as the caller's choice.
    for (int i = 1; i < argc; ++i) chosen = chosen || std::strstr(argv[i], "--benchmark_repetitions") == argv[i];
    // These are static char arrays because args holds char* that must stay valid while the
    // benchmark library runs.
    static char reps[] = "--benchmark_repetitions=15", inter[] = "--benchmark_enable_random_interleaving=true";
    static char once[] = "--benchmark_repetitions=1";
    if (!chosen) {
        // A smoke run uses a single repetition.
        args.push_back(bench::smokeRun() ? once : reps);
        args.push_back(inter);
    }
    int n = int(args.size());
    bench::initialize(n, args.data());
    Collect rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    // operator[] inserts an empty entry if the copy never ran, and report then returns without
    // printing.
    const auto &base = rep.cpu["BM_Copy"];
    auto report = [&](const char *label, const std::string &name, double goal) {
        const auto it = rep.cpu.find(name);
        if (it == rep.cpu.end() || base.empty()) return;
        std::vector<double> pct, ratio;
        for (const auto &r : it->second) {
            const auto b = base.find(r.first);
            if (b == base.end()) continue;
            // Pairs each repetition with the copy's run of the same index: 40 µs against 10 µs
            // gives (40e-6 − 10e-6) / 0.01 × 100 = 0.3 % and a ratio of 4.
            pct.push_back((r.second - b->second) / kBlockSec * 100);
            ratio.push_back(r.second / b->second);
        }
        // Nothing is printed when no repetition index matched the copy.
        if (pct.empty()) return;
        // "MISSED" is printed only when the median share is above the goal.
        std::printf("%-11s %6.3f %% of one core (range %.3f .. %.3f over %zu repetitions), %6.1f x the copy; goal <= %.1f %%%s\n",
                    label, median(pct), *std::min_element(pct.begin(), pct.end()), *std::max_element(pct.begin(), pct.end()),
                    pct.size(), median(ratio), goal, median(pct) <= goal ? "" : "  MISSED");
    };
    std::printf("\neffects on a 96 kHz stereo channel, 10 ms blocks (effect minus the plain copy):\n");
    for (int k = 0; k < kKindCount; ++k) {
        const std::string name = "BM_Effect/" + std::to_string(k);
        const std::string kind = kKinds[k].name;
        // Goals in percent of one core: reverb 0.6, pitch 1.0, every other kind 0.3.
        report(kKinds[k].name, name, kind == "reverb" ? 0.6 : kind == "pitch" ? 1.0 : 0.3);
    }
    report("chain", "BM_Chain", 3.0);
    if (!base.empty()) {
        std::vector<double> b;
        for (const auto &r : base) b.push_back(r.second);
        // The copy's own share, from its median seconds per block.
        std::printf("the copy itself: %.3f %% of one core\n", median(b) / kBlockSec * 100);
    }
    benchmark::Shutdown();
    return 0;
}
