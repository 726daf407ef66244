// Channel effects on generated signals: what each effect measures against
// its analytic expectation, the API (order, read-back, clamping, bands,
// channel counts), tails that end in exact zeros, and parameter changes
// (from another thread, and click-free) while the stream is pulled.
#include "audio_fx_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace fxrig;

namespace {

// Non-finite parameter values: the read-back and sweep tests pass them to every effect and expect
// them to be accepted and mapped to finite values.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Largest absolute sample of channel c over frames [from, to); 0 when the range is empty.
double peak(const Signal &v, int chans, long from, long to, int c = 0) {
    double p = 0;
    for (long i = from; i < to; ++i) p = std::max(p, double(std::fabs(v[size_t(i) * chans + c])));
    return p;
}
// Largest difference between neighbouring samples of any channel.
double maxStep(const Signal &v, int chans, long from, long to) {
    double m = 0;
    // Starts at frame 1 or later because each frame is compared with the one before it; from 0 the
    // first pair is frames 0 and 1.
    for (long i = std::max(1L, from); i < to; ++i)
        for (int c = 0; c < chans; ++c) m = std::max(m, double(std::fabs(v[size_t(i) * chans + c] - v[size_t(i - 1) * chans + c])));
    return m;
}
// Frequency of the strongest component between lo and hi (Goertzel scan).
double strongest(const Signal &v, int chans, long from, long to, int rate, double lo, double hi, double step) {
    // Reads only channel 0 (index i * chans). Returns the candidate frequency with the most power,
    // or 0 if no candidate has power above 0; the answer is only as fine as step, e.g. 0.2 Hz in
    // pitchHz.
    double best = 0, bestF = 0;
    for (double f = lo; f <= hi; f += step) {
        // Goertzel recurrence for one candidate: w is its angle per sample and k = 2 cos w, so s =
        // x + k s1 - s2 runs a two-pole resonator tuned to f.
        const double w = 2 * M_PI * f / rate, k = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (long i = from; i < to; ++i) {
            const double s = v[size_t(i) * chans] + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Squared magnitude of the component at f from the last two resonator states; the scan
        // keeps the largest.
        const double p = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (p > best) best = p, bestF = f;
    }
    return bestF;
}

// fBandwidth 0 leaves the width to fQ; lChannel -1 puts the band on every channel.
BASS_BFX_PEAKEQ band(int n, float center, float gain, float q = 1, float bw = 0) {
    BASS_BFX_PEAKEQ b{};
    b.lBand = n;
    b.fCenter = center;
    b.fGain = gain;
    b.fQ = q;
    b.fBandwidth = bw;
    b.lChannel = -1;
    return b;
}
// Arguments in the order of the structure's fields, with lChannel -1 (every channel) last; the
// echo, chorus and reverb helpers below follow the same pattern.
BASS_BFX_COMPRESSOR2 comp(float gain, float thr, float ratio, float att, float rel) {
    return BASS_BFX_COMPRESSOR2{gain, thr, ratio, att, rel, -1};
}
BASS_BFX_ECHO4 echo(float dry, float wet, float fb, float delay) { return BASS_BFX_ECHO4{dry, wet, fb, delay, FALSE, -1}; }
BASS_BFX_CHORUS chorus(float dry, float wet, float fb, float lo, float hi, float rate) {
    return BASS_BFX_CHORUS{dry, wet, fb, lo, hi, rate, -1};
}
BASS_BFX_FREEVERB reverb(float dry, float wet, float room, float damp, float width) {
    return BASS_BFX_FREEVERB{dry, wet, room, damp, width, 0, -1};
}

// Gain of the analogue peaking prototype at w (relative to the centre), dB.
double peakingDb(double gainDb, double q, double w) {
    // A is the square root of the linear gain, so at the centre (w = 1, re = 0) the ratio is (A/q)
    // / (1/(A q)) = A squared, i.e. gainDb itself. At w = 1/8, q = 1 and 12 dB: about 1.0151 /
    // 0.9860, or +0.25 dB.
    const double A = std::pow(10.0, gainDb / 40);
    const double re = 1 - w * w;
    return db(std::hypot(re, w * A / q) / std::hypot(re, w / (A * q)));
}

// ---- measurements ----------------------------------------------------------------------------
// EQ: gain of a sine through one band, the input's RMS against the output's.
double eqGainDb(double freq) {
    // One second of a quarter-scale sine through band 0 (1 kHz, +12 dB, Q 1); only the second half
    // is measured so the filter's start-up is left out.
    const int rate = 96000;
    auto in = sine(freq, 0.25, rate, rate, 2);
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_PEAKEQ, band(0, 1000, 12));
    auto out = r.pull(rate);
    return db(rms(out, 2, rate / 2, rate) / rms(in, 2, rate / 2, rate));
}

// Peak of a 1 kHz sine at inDb through threshold -20 dB, 4:1 and +6 dB make-up, over the second
// half. At 0 dBFS the input is 20 dB over, 4:1 leaves 5 dB over: -15 + 6 = -9 dBFS; at -30 dBFS
// nothing is compressed: -30 + 6 = -24.
double compLevelDb(double inDb) {
    const int rate = 48000;
    auto in = sine(1000, std::pow(10, inDb / 20), rate, rate, 2);
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_COMPRESSOR2, comp(6, -20, 4, 5, 100));
    auto out = r.pull(rate);
    return db(peak(out, 2, rate / 2, rate));
}

// The compressor's detector: a held peak falling with the release time,
// followed with the attack time; a drop is the response of the two in a
// row. Milliseconds until it covers 63 % of a jump up or down.
double detectorMs(bool attack) {
    // Bisection over 0 to 2000 ms, halved 60 times; it works because covered rises with ms. For
    // the attack alone the answer is ta, 10 ms, since 1 - exp(-1) is the target.
    const double ta = 10, tr = 200;
    auto covered = [&](double ms) {
        return attack ? 1 - std::exp(-ms / ta) : 1 - (tr * std::exp(-ms / tr) - ta * std::exp(-ms / ta)) / (tr - ta);
    };
    double lo = 0, hi = 2000;
    for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2;
        (covered(mid) < 1 - 1 / M_E ? lo : hi) = mid;
    }
    return lo;
}

// Compressor (attack 10 ms, release 200 ms) on DC steps: the time from the
// step until the gain reaches the value of a detector 63 % of the way.
double compTimeMs(bool attack) {
    // DC on both channels: one second at before, then one second at after; the attack case jumps
    // from 0.01 (-40 dB, below the threshold) to 1.
    const int rate = 48000;
    const float lo = 0.01f, hi = 1.0f;
    const float before = attack ? lo : hi, after = attack ? hi : lo;
    Signal in(size_t(rate) * 2 * 2);
    for (long i = 0; i < 2 * rate; ++i) in[size_t(i) * 2] = in[size_t(i) * 2 + 1] = i < rate ? before : after;
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_COMPRESSOR2, comp(0, -20, 4, 10, 200));
    auto out = r.pull(2 * rate);
    // The level a detector 63 % of the way from before to after would hold: for the attack 1 +
    // (0.01 - 1) / e, about 0.636.
    const double env = after + (before - after) / M_E;
    // Above the -20 dB threshold a 4:1 ratio removes 0.75 of the overshoot: 0.636 is -3.93 dB,
    // 16.07 dB over, so the target gain is about -12.05 dB; for the release (0.374, -8.54 dB) it
    // is about -8.6 dB.
    const double target = -(db(env) + 20) * 0.75;  // gain at that detector level
    for (long i = rate; i < 2 * rate; ++i) {
        // Gain is the output over the steady input after. The attack gain falls from 0 dB toward
        // -15 dB, the release gain rises back toward 0, hence the two comparisons; the first frame
        // after the step counts as 1/rate. Returns -1 when the target is never reached.
        const double g = db(out[size_t(i) * 2] / after);
        if (attack ? g <= target : g >= target) return (i - rate + 1) * 1000.0 / rate;
    }
    return -1;
}

// Echo of an impulse: the delay, or the ratio of the second repeat to the first.
double echoMeasure(bool ratio) {
    // Unit impulse at frame 1000 on both channels; dry 1, wet 0.8, feedback 0.5, delay 0.25 s.
    const int rate = 48000;
    Signal in(size_t(rate) * 2, 0.0f);
    in[1000 * 2] = in[1000 * 2 + 1] = 1.0f;
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_ECHO4, echo(1, 0.8f, 0.5f, 0.25f));
    auto out = r.pull(rate);
    long first = -1;
    // Starts after the impulse so the dry copy at frame 1000 is skipped and the first non-zero
    // sample is the first repeat, 12000 frames later at 48 kHz.
    for (long i = 1001; i < rate && first < 0; ++i)
        if (out[size_t(i) * 2] != 0) first = i;
    if (first < 0) return -1;
    const long d = first - 1000;
    // The second repeat sits one more delay on, at frame 25000; each pass through the feedback
    // scales it by 0.5.
    return ratio ? double(out[size_t(first + d) * 2]) / out[size_t(first) * 2] : double(d) / rate;
}

// Two seconds of 440 Hz; the scan covers plus or minus 5 % of the target in 0.2 Hz steps over
// frames rate/2 to 2 rate, e.g. around 587.33 Hz for +5 semitones.
double pitchHz(float semis) {
    const int rate = 48000;
    auto in = sine(440, 0.5, rate * 2, rate, 2);
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_PITCHSHIFT, pitch(semis));
    auto out = r.pull(rate * 2);
    const double f = 440 * std::exp2(semis / 12.0);
    return strongest(out, 2, rate / 2, rate * 2, rate, f * 0.95, f * 1.05, 0.2);
}

// With wet 0 and dry 1 the output must equal the input sample for sample, both channels from frame
// 0, so any delay or gain on the dry path shows.
double chorusIdentity() {
    const int rate = 48000;
    auto in = music(rate / 2, rate, 2);
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_CHORUS, chorus(1, 0, 0.5f, 2, 12, 40));
    auto out = r.pull(rate / 2);
    double m = 0;
    for (size_t i = 0; i < in.size(); ++i) m = std::max(m, double(std::fabs(out[i] - in[i])));
    return m;
}

// Reverb impulse response, undamped: T60 from the energy decay between
// -5 and -25 dB (backward integration).
double reverbT60(float room) {
    // Impulse of 0.5 at frame 100 (samples 200 and 201) on both channels; wet only, damping 0, 12
    // s pulled at 22050 Hz.
    const int rate = 22050;
    const long frames = rate * 12;
    Signal in(size_t(frames) * 2, 0.0f);
    in[200] = in[201] = 0.5f;
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_FREEVERB, reverb(0, 1, room, 0, 1));
    auto out = r.pull(frames);
    std::vector<double> edc(size_t(frames) + 1, 0.0);
    // Backward integration of channel 0's energy: edc[i] is the energy from frame i to the end, so
    // it only falls.
    for (long i = frames - 1; i >= 0; --i) edc[size_t(i)] = edc[size_t(i) + 1] + double(out[size_t(i) * 2]) * out[size_t(i) * 2];
    long t5 = -1, t25 = -1;
    for (long i = 0; i < frames; ++i) {
        // Level in dB against the total energy; t5 and t25 are the first frames at or below -5 and
        // -25 dB.
        const double l = 10 * std::log10(edc[size_t(i)] / edc[0]);
        if (t5 < 0 && l <= -5) t5 = i;
        if (t25 < 0 && l <= -25) t25 = i;
    }
    // The 20 dB from -5 to -25, times 3, extrapolates to 60 dB. Returns -1 when the energy never
    // falls 25 dB within the 12 s.
    return t25 < 0 ? -1 : 3.0 * double(t25 - t5) / rate;
}

// Comb filter decay bounds at a feedback g, 44.1 kHz tunings.
double combT60(int len, double g) { return 60.0 * len / 44100.0 / (-20 * std::log10(g)); }

// One measurement: its label, the closure that builds its own rig and measures, and the expected
// value with an absolute tolerance.
struct Row {
    const char *what;
    std::function<double()> measure;
    double expect, tolerance;
};

TEST(EffectMeasurements, EveryEffectAgainstItsAnalyticValue) {
    const double semi5 = std::exp2(5 / 12.0);
    // A comb of len samples loses -20 log10(g) dB per pass: g 0.7 is 3.10 dB, 19.4 passes, so 1116
    // gives about 0.49 s and 1617 about 0.71 s; the rows take the midpoint and half the spread
    // plus 10 % of the upper.
    const double t0lo = combT60(1116, 0.7), t0hi = combT60(1617, 0.7);
    const double t1lo = combT60(1116, 0.98), t1hi = combT60(1617, 0.98);
    const Row rows[] = {
        {"eq: gain at the centre (dB)", [] { return eqGainDb(1000); }, 12.0, 0.05},
        {"eq: 3 octaves below (dB)", [] { return eqGainDb(125); }, peakingDb(12, 1, 1.0 / 8), 0.1},
        {"eq: 3 octaves above (dB)", [] { return eqGainDb(8000); }, peakingDb(12, 1, 8), 0.1},
        {"compressor: 0 dBFS in, -20 dB threshold, 4:1, +6 dB (dBFS)", [] { return compLevelDb(0); }, -9.0, 0.2},
        {"compressor: -30 dBFS in, below threshold, +6 dB (dBFS)", [] { return compLevelDb(-30); }, -24.0, 0.05},
        {"compressor: attack (ms)", [] { return compTimeMs(true); }, detectorMs(true), 0.5},
        {"compressor: release (ms)", [] { return compTimeMs(false); }, detectorMs(false), 5.0},
        {"echo: delay (s)", [] { return echoMeasure(false); }, 0.25, 1.0 / 48000},
        {"echo: repeat decay", [] { return echoMeasure(true); }, 0.5, 1e-6},
        {"pitch: +5 semitones from 440 Hz (Hz)", [] { return pitchHz(5); }, 440 * semi5, 440 * semi5 * 0.005},
        {"pitch: -5 semitones from 440 Hz (Hz)", [] { return pitchHz(-5); }, 440 / semi5, 440 / semi5 * 0.005},
        {"chorus: wet 0, dry 1 (largest difference)", chorusIdentity, 0.0, 0.0},
        {"reverb: small room T60 (s)", [] { return reverbT60(0); }, (t0lo + t0hi) / 2, (t0hi - t0lo) / 2 + 0.1 * t0hi},
        {"reverb: large room T60 (s)", [] { return reverbT60(1); }, (t1lo + t1hi) / 2, (t1hi - t1lo) / 2 + 0.1 * t1hi},
    };
    // Each value is printed before it is checked so a failing row shows next to its expectation.
    for (const Row &r : rows) {
        const double got = r.measure();
        std::printf("  %-60s %10.5f  (expected %.5f +- %.5f)\n", r.what, got, r.expect, r.tolerance);
        EXPECT_NEAR(got, r.expect, r.tolerance) << r.what;
    }
}

// ---- the interface -----------------------------------------------------------------------------
TEST(EffectInterface, PriorityFirstThenTheOrderTheyWereSet) {
    // a limiter-like compressor and a volume do not commute on a DC level of 1:
    // volume first: 0.1 stays under the threshold; compressor first: -19.8 dB, then x 0.1
    const int rate = 48000;
    // A steady level of 1 on both channels; the compressor has attack 0 and ratio 100, so by frame
    // 4000 it has settled.
    Signal dc(size_t(rate) * 2, 1.0f);
    const BASS_BFX_VOLUME vol{-1, 0.1f};
    const BASS_BFX_COMPRESSOR2 lim = comp(0, -20, 100, 0, 50);
    // Compressor first: 1 is 20 dB over, ratio 100 leaves 0.2 dB over, so -19.8 dB, about 0.1023,
    // then times 0.1 is about 0.0102; the 1e-4 tolerance below tells it from 0.1.
    const double volFirst = 0.1, compFirst = 0.1 * std::pow(10, (-20 + 20 / 100.0) / 20);
    constexpr int kKept = 99;  // no later change of priority
    // The table shows the rules: the higher priority runs first, equal priorities run in the order
    // set, and a priority set later moves the effect behind those that already have that priority.
    struct Case {
        int volPriority, compPriority;
        bool volSetFirst;
        int volLater, compLater;  // set afterwards, in this order, unless kKept
        double expect;
    } cases[] = {
        {1, 0, false, kKept, kKept, volFirst},
        {0, 1, true, kKept, kKept, compFirst},
        {0, 0, true, kKept, kKept, volFirst},
        {0, 0, false, kKept, kKept, compFirst},
        // a changed priority moves the effect at once
        {1, 0, false, -1, kKept, compFirst},
        {0, 1, true, kKept, -1, volFirst},
        {-1, -2, false, kKept, 0, compFirst},
        // an equal priority after a change goes behind the effects that have it
        {0, -1, true, kKept, 0, volFirst},
        {0, -1, true, -1, kKept, compFirst},
        {0, 0, true, 0, kKept, compFirst},
    };
    for (const Case &c : cases) {
        Rig r(dc, rate, 2);
        HFX v, k;
        if (c.volSetFirst) {
            v = r.add(BASS_FX_BFX_VOLUME, vol, c.volPriority);
            k = r.add(BASS_FX_BFX_COMPRESSOR2, lim, c.compPriority);
        } else {
            k = r.add(BASS_FX_BFX_COMPRESSOR2, lim, c.compPriority);
            v = r.add(BASS_FX_BFX_VOLUME, vol, c.volPriority);
        }
        if (c.volLater != kKept) {
            EXPECT_TRUE(BASS_FXSetPriority(v, c.volLater));
        }
        if (c.compLater != kKept) {
            EXPECT_TRUE(BASS_FXSetPriority(k, c.compLater));
        }
        // Channel 0 of frame 4000, about 83 ms in.
        auto out = r.pull(4800);
        EXPECT_NEAR(out[4000 * 2], c.expect, 1e-4)
            << c.volPriority << c.compPriority << c.volSetFirst << " then " << c.volLater << c.compLater;
        // After removal the handle is gone, so setting its priority must fail with a handle error.
        EXPECT_TRUE(BASS_ChannelRemoveFX(r.mix(), v));
        EXPECT_FALSE(BASS_FXSetPriority(v, 0));  // a removed effect is no longer a handle
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

TEST(EffectInterface, ReadBackAsSetNonFiniteAsClamped) {
    // 100 frames of silence: only the parameters matter here.
    Rig r(Signal(200, 0.0f), 48000, 2);
    auto check = [&](DWORD type, auto set, auto expect) {
        HFX fx = r.add(type, set);
        // A zeroed block of the same type to read into; memcmp then compares every byte, lChannel
        // included, against the expectation.
        decltype(set) back{};
        // The equaliser returns the band named in lBand, so it must be filled in before the read.
        if constexpr (std::is_same<decltype(set), BASS_BFX_PEAKEQ>::value) back.lBand = set.lBand;
        ASSERT_TRUE(BASS_FXGetParameters(fx, &back));
        EXPECT_EQ(std::memcmp(&back, &expect, sizeof back), 0) << std::hex << type;
    };
    check(BASS_FX_BFX_ECHO4, echo(0.99f, 0.99f, 0.7f, 0.5f), echo(0.99f, 0.99f, 0.7f, 0.5f));
    check(BASS_FX_BFX_ECHO4, echo(5, -7, 1.5f, 30), echo(5, -7, 1.5f, 30));  // out of range: kept as set
    // The expectations show NaN taking a fixed value per field (0 for the mixes, 1 for the
    // compressor ratio, 0.1 for the equaliser's Q) and infinities the ends of each range, e.g. the
    // echo's wet 2, feedback -1 and delay 10 s; a finite 1e9 centre stays as set.
    check(BASS_FX_BFX_ECHO4, echo(kNaN, kInf, -kInf, kInf), echo(0, 2, -1, 10));
    check(BASS_FX_BFX_CHORUS, chorus(kNaN, 1, 0.5f, -kInf, kInf, kInf), chorus(0, 1, 0.5f, 0, 6000, 1000));
    check(BASS_FX_BFX_COMPRESSOR2, comp(kInf, -kInf, kNaN, 10, kInf), comp(60, -60, 1, 10, 5000));
    check(BASS_FX_BFX_FREEVERB, reverb(kInf, 1, kNaN, 0.5f, 1), reverb(1, 1, 0, 0.5f, 1));
    check(BASS_FX_BFX_PITCHSHIFT, pitch(kNaN), pitch(0));
    check(BASS_FX_BFX_PEAKEQ, band(3, 1e9f, kInf, kNaN), band(3, 1e9f, 24, 0.1f));
}

TEST(EffectInterface, EqualiserBands) {
    const int rate = 48000;
    auto in = sine(1000, 0.25, rate / 2, rate, 2);
    Rig r(in, rate, 2);
    // Band 0 at 80 Hz with 0 dB changes nothing at 1 kHz; bands 1 to 4 add +3 dB each there.
    HFX eq = r.add(BASS_FX_BFX_PEAKEQ, band(0, 80, 0));
    for (int b = 1; b < 5; ++b) {
        const BASS_BFX_PEAKEQ p = band(b, 1000, 3);
        EXPECT_TRUE(BASS_FXSetParameters(eq, &p));
    }
    // five bands of +3 dB at 1 kHz on one handle add up; a width in octaves replaces fQ
    BASS_BFX_PEAKEQ wide = band(1, 1000, 3, 50, 2);
    EXPECT_TRUE(BASS_FXSetParameters(eq, &wide));
    BASS_BFX_PEAKEQ back{};
    back.lBand = 1;
    ASSERT_TRUE(BASS_FXGetParameters(eq, &back));
    // Both fields read back as set, fQ of 50 included.
    EXPECT_EQ(back.fBandwidth, 2.0f);
    EXPECT_EQ(back.fQ, 50.0f);
    auto out = r.pull(rate / 2);
    EXPECT_NEAR(db(rms(out, 2, rate / 4, rate / 2) / rms(in, 2, rate / 4, rate / 2)), 12.0, 0.05);
    // bands never set and bands beyond the last are errors
    back.lBand = 7;
    // Band 7 is in range but was never set, so the read fails.
    EXPECT_FALSE(BASS_FXGetParameters(eq, &back));
    for (int bad : {-1, 16}) {
        BASS_BFX_PEAKEQ b = band(bad, 100, 3);
        EXPECT_FALSE(BASS_FXSetParameters(eq, &b));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
}

// Every effect with lChannel -1 works on every channel of a mono and a
// six-channel stream; a mask leaves the other channels alone.
TEST(EffectInterface, EveryChannelOfAnyCount) {
    const int rate = 48000;
    struct Fx {
        DWORD type;
        std::function<HFX(Rig &, int)> set;
    };
    const Fx all[] = {
        {BASS_FX_BFX_COMPRESSOR2, [](Rig &r, int m) { auto p = comp(-6, -30, 4, 1, 50); p.lChannel = m; return r.add(BASS_FX_BFX_COMPRESSOR2, p); }},
        {BASS_FX_BFX_CHORUS, [](Rig &r, int m) { auto p = chorus(0.5f, 0.5f, 0.3f, 2, 10, 20); p.lChannel = m; return r.add(BASS_FX_BFX_CHORUS, p); }},
        {BASS_FX_BFX_ECHO4, [](Rig &r, int m) { auto p = echo(0.5f, 0.5f, 0.3f, 0.01f); p.lChannel = m; return r.add(BASS_FX_BFX_ECHO4, p); }},
        {BASS_FX_BFX_FREEVERB, [](Rig &r, int m) { auto p = reverb(0.5f, 1, 0.5f, 0.5f, 1); p.lChannel = m; return r.add(BASS_FX_BFX_FREEVERB, p); }},
        {BASS_FX_BFX_PITCHSHIFT, [](Rig &r, int m) { auto p = pitch(3); p.lChannel = m; return r.add(BASS_FX_BFX_PITCHSHIFT, p); }},
        {BASS_FX_BFX_PEAKEQ, [](Rig &r, int m) { auto p = band(0, 440, 9); p.lChannel = m; return r.add(BASS_FX_BFX_PEAKEQ, p); }},
    };
    for (const Fx &fx : all)
        for (int chans : {1, 6})
            for (int mask : {-1, 0b100}) {
                SCOPED_TRACE(testing::Message() << std::hex << fx.type << std::dec << " chans " << chans << " mask " << mask);
                // The same 440 Hz sine on every channel.
                auto in = sine(440, 0.5, rate / 4, rate, chans);
                Rig r(in, rate, chans);
                fx.set(r, mask);
                auto out = r.pull(rate / 4);
                for (int c = 0; c < chans; ++c) {
                    double diff = 0;
                    // Only the second half of the quarter second is compared, after the effects
                    // have settled.
                    for (long i = rate / 8; i < rate / 4; ++i) diff = std::max(diff, double(std::fabs(out[size_t(i) * chans + c] - in[size_t(i) * chans + c])));
                    // Mask 0b100 selects only channel 2; a mono stream has no channel 2, so there
                    // its one channel must come out untouched.
                    const bool sel = mask == -1 || c == 2;
                    if (sel)
                        EXPECT_GT(diff, 0.01) << "channel " << c;
                    else
                        EXPECT_EQ(diff, 0.0) << "channel " << c;
                }
            }
}

// ---- tails -----------------------------------------------------------------------------------------
TEST(EffectTails, SilenceInGivesExactZerosAfterABoundedTime) {
    // At 8 kHz the longest case, the reverb's 45 s bound, pulls 47 s, 376000 frames.
    const int rate = 8000;
    struct Case {
        const char *what;
        std::function<void(Rig &)> set;
        double within;  // seconds after the input stops
    } cases[] = {
        {"echo, feedback set to 1", [](Rig &r) { r.add(BASS_FX_BFX_ECHO4, echo(1, 1, 1, 0.01f)); }, 14},
        {"echo, feedback set to -1", [](Rig &r) { r.add(BASS_FX_BFX_ECHO4, echo(1, 1, -1, 0.01f)); }, 14},
        {"echo, longest delay", [](Rig &r) { r.add(BASS_FX_BFX_ECHO4, echo(1, 1, 0, 10)); }, 10.1},
        {"chorus, feedback 1", [](Rig &r) { r.add(BASS_FX_BFX_CHORUS, chorus(1, 1, 1, 5, 15, 30)); }, 20},
        {"reverb, largest room", [](Rig &r) { r.add(BASS_FX_BFX_FREEVERB, reverb(1, 3, 1, 0, 1)); }, 45},
        {"equaliser, 100 Hz and 3.6 kHz", [](Rig &r) {
             HFX eq = r.add(BASS_FX_BFX_PEAKEQ, band(0, 100, 15, 2));
             // A second band on the same handle, narrow (Q 20) and high, which rings longer than
             // the wide band at 100 Hz.
             auto b = band(1, 3600, 15, 20);
             BASS_FXSetParameters(eq, &b);
         }, 3},
        {"compressor", [](Rig &r) { r.add(BASS_FX_BFX_COMPRESSOR2, comp(20, -40, 10, 1, 5000)); }, 0.1},
        {"pitch shifter", [](Rig &r) { r.add(BASS_FX_BFX_PITCHSHIFT, pitch(-5)); }, 0.1},
    };
    // One second of full-scale uniform noise with a fixed seed, the same input for every case.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    Signal in(size_t(rate) * 2);
    for (auto &s : in) s = u(rng);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r(in, rate, 2);
        c.set(r);
        // One second of input, the bound, and one more second, so a tail that ends just past its
        // bound is still seen.
        const long total = rate + long(c.within * rate) + rate;
        auto out = r.pull(total, 512);
        // The last frame where either channel is not exactly 0.0f; any tiny value left in a tail
        // counts as non-zero.
        long lastNonZero = -1;
        for (long i = 0; i < total; ++i)
            if (out[size_t(i) * 2] != 0.0f || out[size_t(i) * 2 + 1] != 0.0f) lastNonZero = i;
        std::printf("  %-40s tail ends %.2f s after the input\n", c.what, double(lastNonZero + 1 - rate) / rate);
        EXPECT_LT(lastNonZero, rate + long(c.within * rate)) << "the tail goes on past its bound";
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
    }
}

// ---- parameter changes ---------------------------------------------------------------------------
// Effects and parameter sets of the change tests, with the output bound a
// full-scale input implies for each set.
struct Setting {
    // apply sets one parameter set on an effect handle; bound is the largest output peak that set
    // may give from a full-scale input.
    std::function<void(HFX)> apply;
    double bound;
};
struct FxKind {
    const char *name;
    DWORD type;
    // Draws a random Setting from the caller's engine, so a fixed seed gives the same sequence.
    std::function<Setting(std::mt19937 &)> random;
};

std::vector<FxKind> kinds() {
    using R = std::mt19937;
    // A uniform float in [lo, hi) from engine g, with a fresh distribution for each draw.
    auto in = [](R &g, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(g); };
    return {
        {"compressor", BASS_FX_BFX_COMPRESSOR2,
         [=](R &g) {
             auto p = comp(in(g, -60, 20), in(g, -60, 0), in(g, 1, 10), in(g, 0, 1000), in(g, 0, 5000));
             // Compression only lowers levels above the threshold, so a full-scale input peaks at
             // most at the make-up gain, e.g. 10 for +20 dB.
             return Setting{[p](HFX fx) { BASS_FXSetParameters(fx, &p); }, std::pow(10.0, p.fGain / 20)};
         }},
        {"chorus", BASS_FX_BFX_CHORUS,
         [=](R &g) {
             auto p = chorus(in(g, -2, 2), in(g, -2, 2), in(g, -0.5f, 0.5f), in(g, 0, 6000), in(g, 0, 6000), in(g, 0, 1000));
             // The dry path plus the geometric sum of repeats each scaled by |feedback|; with
             // feedback within 0.5 the bound is at most 2 + 2 / 0.5 = 6.
             return Setting{[p](HFX fx) { BASS_FXSetParameters(fx, &p); },
                            std::fabs(p.fDryMix) + std::fabs(p.fWetMix) / (1 - std::fabs(p.fFeedback))};
         }},
        {"echo", BASS_FX_BFX_ECHO4,
         [=](R &g) {
             auto p = echo(in(g, -2, 2), in(g, -2, 2), in(g, -0.5f, 0.5f), in(g, 0, 10));
             return Setting{[p](HFX fx) { BASS_FXSetParameters(fx, &p); },
                            std::fabs(p.fDryMix) + std::fabs(p.fWetMix) / (1 - std::fabs(p.fFeedback))};
         }},
        {"reverb", BASS_FX_BFX_FREEVERB,
         [=](R &g) {
             auto p = reverb(in(g, 0, 1), in(g, 0, 3), in(g, 0, 1), in(g, 0, 1), in(g, 0, 1));
             // The reverb's bound is its dry mix plus its wet mix.
             return Setting{[p](HFX fx) { BASS_FXSetParameters(fx, &p); }, p.fDryMix + p.fWetMix};
         }},
        {"pitch", BASS_FX_BFX_PITCHSHIFT,
         [=](R &g) {
             auto p = pitch(in(g, -5, 5));
             // Taken as 1: the shifter's output is bounded by the full-scale input.
             return Setting{[p](HFX fx) { BASS_FXSetParameters(fx, &p); }, 1.0};
         }},
        {"equaliser", BASS_FX_BFX_PEAKEQ,
         [=](R &g) {
             BASS_BFX_PEAKEQ b[3];
             double bound = 1;
             for (int k = 0; k < 3; ++k) {
                 b[k] = band(k, in(g, 1, 10000), in(g, -15, 15), in(g, 0.5f, 4));
                 // Only boosting bands raise the bound, multiplied together; cuts count as 1. E.g.
                 // +15, -6 and +6 dB give about 5.62 x 1 x 2.0 = 11.2.
                 bound *= std::max(1.0, std::pow(10.0, b[k].fGain / 20));
             }
             // Captures the three bands by copy, so the setter keeps them after the generator
             // returns.
             return Setting{[=](HFX fx) {
                                for (auto &x : b) BASS_FXSetParameters(fx, &x);
                            },
                            bound};
         }},
    };
}

// Another thread sets random parameters, and non-finite ones, while this
// thread pulls a full-scale input: nothing goes non-finite, and the peak
// stays within the largest bound of the sets in play.
TEST(EffectChanges, SweptFromAnotherThreadWhilePulled) {
    const int rate = 48000;
    const auto in = music(rate * 3, rate, 2);
    for (const FxKind &k : kinds()) {
        SCOPED_TRACE(k.name);
        Rig r(in, rate, 2);
        // Added with no parameters set; the sweeper's first set replaces the defaults.
        HFX fx = BASS_ChannelSetFX(r.mix(), k.type, 0);
        ASSERT_NE(fx, 0u);
        std::mt19937 g(11);
        std::atomic<bool> stop{false};
        // Only ever raised, because the output may still carry a tail made under an earlier,
        // larger set.
        std::atomic<double> bound{1.0};
        // the bound of every set already made (a tail may carry an older one)
        std::thread sweeper([&] {
            while (!stop.load()) {
                Setting s = k.random(g);
                // Raised before the set is applied, so the puller never sees output from a set
                // whose bound is not counted yet.
                if (s.bound > bound.load()) bound.store(s.bound);
                s.apply(fx);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        double worst = 0;
        bool finite = true;
        // 300 blocks of 480 frames, three seconds at 48 kHz, the length of the input.
        for (int b = 0; b < 300; ++b) {
            auto out = r.pull(480);
            const double limit = bound.load();
            for (float s : out) {
                finite = finite && std::isfinite(s);
                // Each block is judged against the bound read just before it.
                worst = std::max(worst, std::fabs(s) / limit);
            }
        }
        stop.store(true);
        sweeper.join();
        EXPECT_TRUE(finite);
        EXPECT_LE(worst, 1.0) << "peak against the bound";
        // non-finite values and values far outside the ranges
        BASS_BFX_COMPRESSOR2 c{kNaN, kInf, -kInf, kNaN, -kInf, -1};
        BASS_BFX_CHORUS ch{kInf, -kInf, kNaN, kInf, -1e30f, kInf, -1};
        BASS_BFX_ECHO4 e{kInf, 1e30f, kNaN, kInf, FALSE, -1};
        BASS_BFX_FREEVERB rv{kInf, kInf, kInf, kNaN, -kInf, 0, -1};
        BASS_BFX_PITCHSHIFT p{kInf, kNaN, 0, 0, -1};
        BASS_BFX_PEAKEQ q = band(0, kInf, kInf, kNaN, kNaN);
        const void *bad[] = {&c, &ch, &e, &rv, &p, &q};
        const DWORD types[] = {BASS_FX_BFX_COMPRESSOR2, BASS_FX_BFX_CHORUS, BASS_FX_BFX_ECHO4, BASS_FX_BFX_FREEVERB,
                               BASS_FX_BFX_PITCHSHIFT, BASS_FX_BFX_PEAKEQ};
        // Only the block matching this effect's type is set, and it must be accepted.
        for (int i = 0; i < 6; ++i)
            if (types[i] == k.type) {
                EXPECT_TRUE(BASS_FXSetParameters(fx, bad[i]));
            }
        auto out = r.pull(rate / 2);
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
        // the clamped worst case: wet 2 over 1 - 0.98, make-up +60 dB, 24 dB per band
        EXPECT_LE(peak(out, 2, 0, rate / 2), 1000.0 + 1e-3);
    }
}

// Effects of every type set and removed by another thread while this one
// pulls (the sanitizer build watches the memory).
TEST(EffectChanges, SetAndRemovedWhilePulled) {
    const int rate = 48000;
    // Two seconds of music; the mixer gives silence after it, and the pulling goes on.
    Rig r(music(rate * 2, rate, 2), rate, 2);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread control([&] {
        std::mt19937 g(5);
        const auto all = kinds();
        std::vector<HFX> on;
        while (!stop.load()) {
            // Any kind at random, at priority 0, 1 or 2.
            const FxKind &k = all[g() % all.size()];
            HFX fx = BASS_ChannelSetFX(r.mix(), k.type, int(g() % 3));
            EXPECT_NE(fx, 0u);
            k.random(g).apply(fx);
            on.push_back(fx);
            // Once five effects are on, one of them at random is removed, so at most five are on
            // at once.
            if (on.size() > 4) {
                const size_t i = g() % on.size();
                EXPECT_TRUE(BASS_ChannelRemoveFX(r.mix(), on[i]));
                on.erase(on.begin() + long(i));
            }
            rounds.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    bool finite = true;
    // generous: under the thread sanitizer on a loaded machine a round can
    // take a tenth of a second
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Pulls until the control thread has made 200 rounds or 60 s have passed; fewer rounds means
    // the deadline was hit.
    while (rounds.load() < 200 && std::chrono::steady_clock::now() < until)
        for (float v : r.pull(480)) finite = finite && std::isfinite(v);
    stop.store(true);
    control.join();
    EXPECT_TRUE(finite);
    EXPECT_GE(rounds.load(), 200);
}

// A change is click-free: around it, the largest step between samples is at
// most 1.5 times the largest step of the outputs with either setting held.
TEST(EffectChanges, NoStepLargerThanEitherSettingMakes) {
    const int rate = 48000;
    // 0.6 s of music with the change at 0.3 s.
    const long len = rate * 6 / 10, at = rate * 3 / 10;
    const auto in = music(len, rate, 2);
    // Setter that applies each band of the list in turn on one handle.
    auto eqSet = [](std::vector<BASS_BFX_PEAKEQ> bands) {
        return [bands](HFX fx) {
            for (auto &b : bands) BASS_FXSetParameters(fx, &b);
        };
    };
    struct Case {
        const char *what;
        DWORD type;
        std::function<void(HFX)> from, to;
    };
    // Wraps any parameter block in a setter holding its own copy.
    auto p = [](auto block) { return [block](HFX fx) { BASS_FXSetParameters(fx, &block); }; };
    const Case cases[] = {
        {"echo: delay and feedback", BASS_FX_BFX_ECHO4, p(echo(0.99f, 0.99f, 0, 0.2f)), p(echo(0.99f, 0.99f, 0.7f, 0.5f))},
        {"echo: a delay a little longer", BASS_FX_BFX_ECHO4, p(echo(0.5f, 0.8f, 0.5f, 0.1f)), p(echo(0.5f, 0.8f, 0.5f, 0.11f))},
        {"echo: signs of wet and feedback", BASS_FX_BFX_ECHO4, p(echo(0.5f, 0.8f, 0.5f, 0.1f)), p(echo(0.99f, -0.99f, -0.7f, 0.1f))},
        {"chorus: every parameter", BASS_FX_BFX_CHORUS, p(chorus(1, 0.5f, 0.3f, 2, 8, 10)), p(chorus(0.5f, 1, -0.5f, 5, 20, 50))},
        {"chorus: flanger to a long sweep", BASS_FX_BFX_CHORUS, p(chorus(0.7f, 0.7f, 0.8f, 0.5f, 3, 2)), p(chorus(0.7f, 0.7f, 0.2f, 100, 400, 100))},
        {"compressor: every parameter", BASS_FX_BFX_COMPRESSOR2, p(comp(0, -15, 3, 10, 200)), p(comp(6, -30, 8, 1, 50))},
        {"compressor: make-up gain", BASS_FX_BFX_COMPRESSOR2, p(comp(-12, -20, 4, 10, 200)), p(comp(12, -20, 4, 10, 200))},
        {"reverb: every parameter", BASS_FX_BFX_FREEVERB, p(reverb(1, 0.5f, 0.3f, 0.5f, 1)), p(reverb(0.5f, 1, 0.9f, 0.1f, 0))},
        {"pitch: 0 to +5", BASS_FX_BFX_PITCHSHIFT, p(pitch(0)), p(pitch(5))},
        {"pitch: +5 to -5", BASS_FX_BFX_PITCHSHIFT, p(pitch(5)), p(pitch(-5))},
        {"pitch: +3 back to 0", BASS_FX_BFX_PITCHSHIFT, p(pitch(3)), p(pitch(0))},
        {"equaliser: gain", BASS_FX_BFX_PEAKEQ, eqSet({band(0, 1375, 0)}), eqSet({band(0, 1375, 15)})},
        {"equaliser: centre, gain and width", BASS_FX_BFX_PEAKEQ, eqSet({band(0, 200, 12), band(1, 3000, -6)}),
         eqSet({band(0, 2000, -12), band(1, 300, 9, 1, 0.5f)})},
        {"volume", BASS_FX_BFX_VOLUME, p(BASS_BFX_VOLUME{-1, 1}), p(BASS_BFX_VOLUME{-1, 0.2f})},
    };
    // A fresh rig and effect for each render, so the runs match until the change: from (or to when
    // useNew), then to at frame at when change is set.
    auto render = [&](const Case &c, bool change, bool useNew) {
        Rig r(in, rate, 2);
        HFX fx = BASS_ChannelSetFX(r.mix(), c.type, 0);
        (useNew ? c.to : c.from)(fx);
        Signal out = r.pull(at);
        if (change) c.to(fx);
        Signal rest = r.pull(len - at);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    for (const Case &c : cases) {
        // The larger of the steps with either setting held throughout, leaving out the first 0.1 s
        // while the effects start up.
        const double held = std::max(maxStep(render(c, false, false), 2, rate / 10, len), maxStep(render(c, false, true), 2, rate / 10, len));
        // The window runs from 10 ms before the change to 100 ms after it.
        const double around = maxStep(render(c, true, false), 2, at - rate / 100, at + rate / 10);
        std::printf("  %-40s held %.4f, around the change %.4f\n", c.what, held, around);
        EXPECT_LE(around, 1.5 * held) << c.what;
    }
}

}  // namespace
