// Fractional-position interpolation and the fill controller of the rings
// that sit between two clocks. See drift.h.
#include "drift.h"

#include <algorithm>
#include <cmath>

namespace vlt {

namespace {

constexpr int kPhases = 512;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Row p holds the taps for a fraction p / kPhases; one row more than phases
// so neighbouring rows can be blended without a wrap.
struct Table {
    float taps[kPhases + 1][kTaps];
    Table() {
        const double beta = 8.0;
        const double norm = besselI0(beta);
        for (int p = 0; p <= kPhases; ++p) {
            const double f = double(p) / kPhases;
            double sum = 0;
            double row[kTaps];
            for (int t = 0; t < kTaps; ++t) {
                // tap t sits at input offset t - (kHalfTaps - 1) from the frame
                // before the position; x is its distance from the position
                const double x = double(t - (kHalfTaps - 1)) - f;
                double v;
                if (std::fabs(x) < 1e-12) {
                    v = 1.0;
                } else {
                    const double s = std::sin(M_PI * x) / (M_PI * x);
                    const double r = x / kHalfTaps;
                    v = std::fabs(r) >= 1.0 ? 0.0 : s * besselI0(beta * std::sqrt(1.0 - r * r)) / norm;
                }
                // whole-frame positions are an exact copy
                if (p == 0 || p == kPhases) v = std::fabs(x) < 1e-12 ? 1.0 : 0.0;
                row[t] = v;
                sum += v;
            }
            for (int t = 0; t < kTaps; ++t) taps[p][t] = float(row[t] / sum);
        }
    }
};

const Table &table() {
    static const Table t;
    return t;
}

}  // namespace

void prepareInterpolator() { table(); }

double interpolate(const float *window, int chans, double frac, double ratio, float *out, long frames) {
    const Table &tb = table();
    double pos = frac;
    float c[kTaps];
    for (long k = 0; k < frames; ++k) {
        const double fl = std::floor(pos);
        const long base = long(fl);
        const double f = pos - fl;
        const double ph = f * kPhases;
        int p = int(ph);
        if (p >= kPhases) p = kPhases - 1;
        const float w = float(ph - p);
        const float *r0 = tb.taps[p], *r1 = tb.taps[p + 1];
        float *o = out + size_t(k) * chans;
        const float *in = window + size_t(base) * chans;
        if (w == 0.0f && p == 0) {
            // on a whole frame: the frame itself
            for (int ch = 0; ch < chans; ++ch) o[ch] = in[size_t(kHalfTaps - 1) * chans + ch];
        } else {
            for (int t = 0; t < kTaps; ++t) c[t] = r0[t] + (r1[t] - r0[t]) * w;
            for (int ch = 0; ch < chans; ++ch) {
                float acc = 0;
                for (int t = 0; t < kTaps; ++t) acc += c[t] * in[size_t(t) * chans + ch];
                o[ch] = acc;
            }
        }
        pos += ratio;
    }
    return pos;
}

double interpolatedEnd(double frac, double ratio, long frames) {
    // the same steps as interpolate's, so the same rounding
    double pos = frac;
    for (long k = 0; k < frames; ++k) pos += ratio;
    return pos;
}

double DriftControl::update(double fill, double target, double band, long frames, double rate) {
    if (!primed) {
        smooth = fill;
        primed = true;
    } else {
        const double a = 1.0 - std::exp(-double(frames) / (kSmoothSec * rate));
        smooth += a * (fill - smooth);
    }
    warm += frames;
    // the smoothed fill means little until it has seen a few of its windows
    if (warm < int64_t(2 * kSmoothSec * rate)) {
        eps = 0;
        return eps;
    }
    // critically damped PI loop on fill' = (writer rate - reader rate).
    // Both sides move whole blocks, so the fill seen at a read carries a
    // sawtooth of up to a writer's block that beats slowly with the clocks'
    // difference; inside that band the loop holds its rate, so the rate
    // changes seldom and gently instead of chasing the beat.
    const double wn = 1.0 / (kLoopSec * rate);
    double e = smooth - target;
    e = e > band ? e - band : e < -band ? e + band : 0.0;
    integ = std::clamp(integ + wn * wn * e * double(frames), -kMaxEps, kMaxEps);
    eps = std::clamp(2.0 * wn * e + integ, -kMaxEps, kMaxEps);
    return eps;
}

bool ringStats(DWORD handle, RingStats &out) {
    auto ch = lookupChannel(handle);
    return ch && ch->ringState(out);
}

}  // namespace vlt
