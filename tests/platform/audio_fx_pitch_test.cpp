// The pitch shifter's sound: level, dips and pitch across tones and noise,
// and its latency, sample for sample at a factor of 1 and on average while
// it shifts.
#include "audio_fx_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace fxrig;

namespace {

void fft(std::vector<std::complex<double>> &a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = (inverse ? 2 : -2) * M_PI / double(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t j = 0; j < len / 2; ++j) {
                const auto w = std::polar(1.0, ang * double(j));
                const auto x = a[i + j], y = a[i + j + len / 2] * w;
                a[i + j] = x + y;
                a[i + j + len / 2] = x - y;
            }
    }
}

// Magnitude of the analytic signal of channel c (length a power of two): flat
// for a steady tone however low, so only a real dip of the level shows.
std::vector<double> envelope(const Signal &v, int chans, int c) {
    const size_t n = v.size() / size_t(chans);
    std::vector<std::complex<double>> z(n);
    for (size_t i = 0; i < n; ++i) z[i] = v[i * size_t(chans) + size_t(c)];
    fft(z, false);
    for (size_t k = 1; k < n / 2; ++k) z[k] *= 2.0;
    for (size_t k = n / 2 + 1; k < n; ++k) z[k] = 0.0;
    fft(z, true);
    std::vector<double> e(n);
    for (size_t i = 0; i < n; ++i) e[i] = std::abs(z[i]) / double(n);
    return e;
}

// Frequency from the rising zero crossings of channel c, their times
// interpolated between samples.
double zeroCrossingHz(const Signal &v, int chans, int c, long from, long to, int rate) {
    double first = -1, last = -1;
    long count = 0;
    for (long i = from + 1; i < to; ++i) {
        const double a = v[size_t(i - 1) * chans + c], b = v[size_t(i) * chans + c];
        if (a < 0 && b >= 0) {
            last = double(i - 1) + a / (a - b);
            if (first < 0) first = last;
            ++count;
        }
    }
    return count < 2 ? 0 : double(count - 1) * rate / (last - first);
}

// Tones across the range (among them 250 and 1027.8 Hz, which two heads at a
// fixed 18 ms apart cancel) and white noise, shifted both ways:
// the level stays the input's, no splice dips the 2 ms envelope, and the
// pitch counted by zero crossings is the one asked for. The two channels
// carry different signals; both are checked.
TEST(PitchShifter, KeepsTheLevelNeverDipsAndHitsThePitch) {
    const int rate = 48000;
    const long n = 1L << 17, from = rate / 4, to = n - rate / 5, block = rate / 500;
    const double tones[] = {0 /* white noise */, 100, 250, 1027.8, 3000, 5000};
    const float shifts[] = {-12, -5, -1, 1, 5, 12};
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (double f : tones)
        for (float s : shifts) {
            SCOPED_TRACE(testing::Message() << (f > 0 ? std::to_string(f) + " Hz" : std::string("white noise")) << ", " << s
                                            << " semitones");
            Signal in(size_t(n) * 2);
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    in[size_t(i) * 2 + c] = f > 0 ? float(0.5 * std::sin(2 * M_PI * f * double(i) / rate + 2.0 * c)) : noise(rng);
            Rig r(in, rate, 2);
            r.add(BASS_FX_BFX_PITCHSHIFT, pitch(s));
            const Signal out = r.pull(n, 441);
            const double target = f * std::exp2(s / 12.0);
            for (int c = 0; c < 2; ++c) {
                const double level = db(rms(out, 2, from, to, c) / rms(in, 2, from, to, c));
                double dip = 0, hz = 0;
                if (f > 0) {
                    const auto e = envelope(out, 2, c);
                    std::vector<double> blocks;
                    for (long b = from; b + block <= to; b += block) {
                        double sum = 0;
                        for (long i = b; i < b + block; ++i) sum += e[size_t(i)];
                        blocks.push_back(sum / double(block));
                    }
                    std::vector<double> sorted = blocks;
                    std::sort(sorted.begin(), sorted.end());
                    dip = db(sorted.front() / sorted[sorted.size() / 2]);
                    hz = zeroCrossingHz(out, 2, c, from, to, rate);
                    EXPECT_GE(dip, -3.0) << "channel " << c << ": the envelope dips below its median (dB)";
                    EXPECT_NEAR(hz / target, 1.0, 0.005) << "channel " << c << ": " << hz << " Hz for " << target;
                }
                if (c == 0)
                    std::printf("  %8.1f Hz %+3.0f st: level %+6.2f dB, deepest dip %+6.2f dB, pitch %9.2f Hz (target %.2f)\n", f, s,
                                level, dip, hz, target);
                EXPECT_NEAR(level, 0.0, 1.0) << "channel " << c << ": level against the input (dB)";
            }
        }
}

// The latency the header states: at a factor of 1 the output is the input
// 25 ms later, sample for sample, once the head has reached its place (the
// line fills first; see below); while shifting, an onset comes out no
// sooner and no later than the heads reach, wherever in a splice it falls.
TEST(PitchShifter, LatencyAsStated) {
    const int rate = 48000;
    const long lat = rate * 25 / 1000, settled = rate / 10;
    const auto in = music(rate / 2, rate, 2);
    Rig r(in, rate, 2);
    r.add(BASS_FX_BFX_PITCHSHIFT, pitch(0));
    const auto out = r.pull(rate / 2);
    for (long i = settled; i < rate / 2; ++i)
        for (int c = 0; c < 2; ++c) ASSERT_EQ(out[size_t(i) * 2 + c], in[size_t(i - lat) * 2 + c]) << "frame " << i;
    for (float s : {-12.0f, -5.0f, 5.0f, 12.0f})
        for (long onset = rate / 2; onset < rate / 2 + rate / 20; onset += rate / 77) {
            Signal burst(size_t(rate) * 2, 0.0f);
            for (long i = onset; i < rate; ++i) burst[size_t(i) * 2] = burst[size_t(i) * 2 + 1] = float(0.5 * std::sin(0.05 * double(i - onset)));
            Rig rb(burst, rate, 2);
            rb.add(BASS_FX_BFX_PITCHSHIFT, pitch(s));
            const auto shifted = rb.pull(rate);
            long first = -1;
            for (long i = 0; i < rate && first < 0; ++i)
                if (std::fabs(shifted[size_t(i) * 2]) > 1e-4f) first = i;
            const double ms = double(first - onset) * 1000 / rate;
            EXPECT_GE(ms, std::fabs(s) <= 5 ? 11.8 : 6.8) << s << " semitones, onset at " << onset;
            EXPECT_LE(ms, 38.5) << s << " semitones, onset at " << onset;
        }
}

// Switched on while a channel plays (added, or its bypass unticked), the
// shifter leaves no hole while its line fills: every 5 ms of what comes out
// from the switch on carries about the level that went in (within the few dB
// a splice's cross-fade may take), tones and music alike.
TEST(PitchShifter, SwitchedOnWhilePlayingLeavesNoHole) {
    for (int rate : {44100, 48000, 96000})
        for (double tone : {0.0, 220.0, 1000.0})
            for (float s : {-12.0f, -5.0f, 0.0f, 5.0f, 12.0f}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << (tone > 0 ? tone : -1.0) << " Hz tone, " << s
                                                << " semitones");
                const auto in = tone > 0 ? sine(tone, 0.5, rate, rate, 2) : music(rate, rate, 2);
                Rig r(in, rate, 2);
                r.pull(rate / 10);  // it plays before the switch
                r.add(BASS_FX_BFX_PITCHSHIFT, pitch(s));
                const long n = rate / 5, w = rate / 200;
                const auto out = r.pull(n);
                const double level = rms(in, 2, 0, rate);
                double lowest = 1e9;
                long at = 0;
                // the first window holds the few frames the head starts behind the input
                for (long i = w; i + w <= n; i += w) {
                    const double got = db(rms(out, 2, i, i + w) / level);
                    if (got < lowest) lowest = got, at = i;
                }
                EXPECT_GT(lowest, -6.0) << "at " << double(at) * 1000 / rate << " ms";
                EXPECT_GT(db(rms(out, 2, 0, w) / level), -6.0) << "the first 5 ms";
            }
}

// Power envelope of channel 0: the mean square over about w frames centred
// on each frame (so it adds no delay of its own); zero within w of either end.
std::vector<double> powerEnvelope(const Signal &v, long w) {
    const long n = long(v.size() / 2), half = w / 2;
    std::vector<double> sum(size_t(n) + 1, 0.0), e(size_t(n), 0.0);
    for (long i = 0; i < n; ++i) sum[size_t(i) + 1] = sum[size_t(i)] + double(v[size_t(i) * 2]) * v[size_t(i) * 2];
    for (long i = w; i + w < n; ++i) e[size_t(i)] = (sum[size_t(i + half + 1)] - sum[size_t(i - half)]) / double(2 * half + 1);
    return e;
}

// How much later the envelope of out follows that of in between frames from
// and to (ms, up to maxMs): the peak of the normalised cross-correlation of
// the two power envelopes, taken at quarter milliseconds and placed between
// them on a parabola through the three best.
double envelopeDelayMs(const Signal &in, const Signal &out, int rate, long from, long to, double maxMs) {
    const auto a = powerEnvelope(in, rate / 100), b = powerEnvelope(out, rate / 100);
    const long stride = std::max(1L, long(rate / 4000));  // the envelopes change slowly
    auto mean = [&](const std::vector<double> &e, long lag) {
        double m = 0;
        long k = 0;
        for (long i = from; i < to; i += stride, ++k) m += e[size_t(i - lag)];
        return m / double(k);
    };
    const double mb = mean(b, 0);
    std::vector<double> c;
    for (double ms = 0; ms <= maxMs; ms += 0.25) {
        const long lag = std::lround(ms * rate / 1000);
        const double ma = mean(a, lag);
        double ab = 0, aa = 0, bb = 0;
        for (long i = from; i < to; i += stride) {
            const double x = a[size_t(i - lag)] - ma, y = b[size_t(i)] - mb;
            ab += x * y, aa += x * x, bb += y * y;
        }
        c.push_back(ab / std::sqrt(aa * bb));
    }
    const size_t k = size_t(std::max_element(c.begin(), c.end()) - c.begin());
    double frac = 0;
    if (k > 0 && k + 1 < c.size()) {
        const double den = c[k - 1] - 2 * c[k] + c[k + 1];
        if (den < 0) frac = 0.5 * (c[k - 1] - c[k + 1]) / den;
    }
    return (double(k) + frac) * 0.25;
}

// The mean latency the header states, 25 ms - 5 ms x (factor - 1), as the
// delay of the envelope of an amplitude-modulated 440 Hz tone, at the common
// rates. The envelope moves at 1.7, 2.9 and 4.3 Hz: slow against the head's
// sweep, and clear of its rate at +-1 semitone (about 3.6 Hz), which would
// beat with it. The measure itself scatters by about 0.25 ms; a splice may
// also land up to half a period of the tone off its aim.
TEST(PitchShifter, EnvelopeLatencyIsTheStatedFigure) {
    const double kToleranceMs = 0.5;
    for (int rate : {44100, 48000, 96000})
        for (float s : {-12.0f, -5.0f, -1.0f, 1.0f, 5.0f, 12.0f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << s << " semitones");
            const long n = 3 * long(rate);
            Signal in(size_t(n) * 2);
            for (long i = 0; i < n; ++i) {
                const double t = double(i) / rate;
                const double e = 0.5 + 0.1 * (std::sin(2 * M_PI * 1.7 * t) + std::sin(2 * M_PI * 2.9 * t + 1) +
                                              std::sin(2 * M_PI * 4.3 * t + 2));
                for (int c = 0; c < 2; ++c) in[size_t(i) * 2 + c] = float(e * std::sin(2 * M_PI * 440 * t + c));
            }
            Rig r(in, rate, 2);
            r.add(BASS_FX_BFX_PITCHSHIFT, pitch(s));
            const Signal out = r.pull(n, 441);
            const double stated = 25 - 5 * (std::exp2(s / 12.0) - 1);
            const double got = envelopeDelayMs(in, out, rate, rate / 3, n - rate / 10, 60);
            std::printf("  %6d Hz %+3.0f st: envelope %6.2f ms later (stated %.2f)\n", rate, s, got, stated);
            EXPECT_NEAR(got, stated, kToleranceMs);
        }
}

}  // namespace
