// Trigger latency on a modelled sound card (tests/platform/card_model.h)
// whose DMA pointer fetches ahead of its DAC by a lead: short ramps started
// one after another while a long ramp plays, each found again in what the
// card played (the model's record: its PCM keeps nothing). A start's
// latency is when the card played its first frame, less when it was
// started; the card's own lead is no latency of the layer's, nor the period
// the device keeps in hand more for a while after the machine held its
// thread up.
// Starts in a try with a dropout are left out: the machine's hold-ups are
// the card tests' concern. The closing line prints the p99 over all leads
// against the goal of 12 ms. A smoke run plays one short try per lead.
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "bench_common.h"
#include "card_model.h"
#include "device.h"
#include "vltaudio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr long kHitFrames = 1200;
constexpr double kGoalMs = 12.0;
int device = -1;
std::vector<double> latenciesMs;
int triesWithDropouts = 0;

float ramp(long k) { return float(k + 1) / 8192.0f; }

std::string rampFile(const std::string &name, long frames, int side) {
    std::vector<float> v(size_t(frames) * 2, 0.0f);
    for (long k = 0; k < frames; ++k) v[size_t(k) * 2 + size_t(side)] = ramp(k);
    return fixtures::write(name, fixtures::Format::WavFloat, v, 2, kRate);
}

// Where each sound on that side of what the card played starts.
std::vector<long> starts(const cardmodel::Heard &h, int side) {
    std::vector<long> s;
    float last = 0;
    for (long i = 0; i < h.frames(); ++i) {
        const float v = h.side(i, side);
        if (v != 0.0f && last == 0.0f) s.push_back(i);
        last = v;
    }
    return s;
}

int64_t nsOf(Clock::time_point t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }

void BM_CardTrigger(benchmark::State &state) {
    const long lead = long(state.range(0));
    const long bedFrames = bench::smokeRun() ? kRate / 2 : 2 * kRate;
    const std::string bedPath = rampFile("bench-bed.wav", bedFrames, 0),
                      hitPath = rampFile("bench-hit.wav", kHitFrames, 1);
    std::vector<double> mine;
    for (auto _ : state) {
        cardmodel::model("card", {lead, 100.0, false});
        BASS_Init(device, kRate, 0, nullptr, nullptr);
        const HSTREAM bed = BASS_StreamCreateFile(FALSE, bedPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        const HSTREAM hit = BASS_StreamCreateFile(FALSE, hitPath.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        std::this_thread::sleep_for(300ms);  // the card has run: its lead is there
        const long aheadAtOpen = vlt::deviceAheadFrames(DWORD(device));
        const uint64_t xrunsBefore = vlt::deviceXruns(DWORD(device));
        const auto bedAt = Clock::now();
        BASS_ChannelPlay(bed, FALSE);
        std::mt19937 rng(unsigned(lead + 1));
        std::uniform_int_distribution<int> pause(60, 90);
        std::vector<int64_t> hitAt;
        const auto lastHit = bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate - 150);
        while (Clock::now() < lastHit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
            hitAt.push_back(nsOf(Clock::now()));
            BASS_ChannelPlay(hit, TRUE);
        }
        std::this_thread::sleep_until(bedAt + std::chrono::milliseconds(1000 * bedFrames / kRate + 150));
        const uint64_t xruns = vlt::deviceXruns(DWORD(device)) - xrunsBefore;
        const long aheadEnd = vlt::deviceAheadFrames(DWORD(device));
        BASS_Free();
        cardmodel::forget("card");
        const cardmodel::Heard h = cardmodel::heard();
        const std::vector<long> bedStarts = starts(h, 0), hits = starts(h, 1);
        state.SetIterationTime(double(bedFrames) / kRate);
        if (xruns > 0 || bedStarts.size() != 1 || hits.size() != hitAt.size()) {
            ++triesWithDropouts;
            continue;
        }
        for (size_t i = 0; i < hits.size(); ++i) {
            const double heard = double(h.at[size_t(hits[i])] - hitAt[i]) / 1e6;
            mine.push_back(heard - 1000.0 * double(lead + aheadEnd - aheadAtOpen) / kRate);
        }
    }
    if (!mine.empty()) {
        std::vector<double> l = mine;
        std::sort(l.begin(), l.end());
        state.counters["median_ms"] = l[l.size() / 2];
        state.counters["max_ms"] = l.back();
    }
    latenciesMs.insert(latenciesMs.end(), mine.begin(), mine.end());
}

}  // namespace

int main(int argc, char **argv) {
    bench::takeSmokeFlag(argc, argv);
    alsacfg::write({{"card", "Card tap", "", ""}});
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    device = alsacfg::outputNumber("card");
    if (device < 2) {
        std::fprintf(stderr, "the modelled card is not listed\n");
        return 1;
    }
    // a period is 128 frames
    benchmark::RegisterBenchmark("BM_CardTrigger", BM_CardTrigger)
        ->Arg(0)->Arg(64)->Arg(192)->Arg(320)->Arg(384)
        ->UseManualTime()->Iterations(bench::smokeRun() ? 1 : 3)->Unit(benchmark::kMillisecond);
    bench::initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (latenciesMs.empty()) {
        std::printf("Trigger latency on a card fetching ahead: no try without a dropout (%d tries)\n", triesWithDropouts);
        return 0;
    }
    std::vector<double> l = latenciesMs;
    std::sort(l.begin(), l.end());
    const double p99 = l[std::min(l.size() - 1, size_t(std::ceil(0.99 * double(l.size()))) - 1)];
    std::printf("Trigger latency on a card fetching ahead of its DAC (the card's lead left out), over %zu starts: "
                "median %.2f ms, p99 %.2f ms, max %.2f ms (goal: p99 <= %.0f ms%s); %d tries with a dropout left out\n",
                l.size(), l[l.size() / 2], p99, l.back(), kGoalMs, p99 <= kGoalMs ? ", met" : ", NOT met",
                triesWithDropouts);
    return 0;
}
