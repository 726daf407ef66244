// The pitch shifter: one read head runs through a delay line at the pitch
// factor, and before it runs out of its stretch of the line it is spliced
// back (or forward) by about a jump's length. The jump is the lag at which
// the signal under the old head best matches itself, so a periodic sound
// joins in phase and never cancels; old and new head cross-fade with gains
// that keep the power of what they carry (correlated material adds in
// amplitude, uncorrelated in power), so noise keeps its level too. The
// heads read through a 16-tap windowed sinc, which keeps the level of
// everything up to near half the rate. Tempo stays fixed, the mean latency
// near 25 ms (the cross-fade moves it a little with the factor), and
// nothing is allocated while it runs. At a factor of exactly 1 the
// head settles on the plain delay, and the output is the input, late.
// Switched on, the line holds nothing yet: the head starts next to the
// input, so what plays goes on without a hole, and once the line holds
// enough it is spliced back to its stretch like any other splice.
#include "fx_dsp.h"

#include <cstdint>
#include <vector>

namespace vlt {
namespace fxdsp {
namespace {

// Seconds. The head sweeps a stretch of kJump around kLatency; a splice
// lands within kSpan (a period of 100 Hz, so every tone from there up finds
// its phase) around the far end, matching the sound ahead of both heads that
// the cross-fade over kFade will mix (up to kCorr of it, a quarter at
// least). The stretch sits as close to the input as reading kCorr ahead of a
// head at its nearest allows.
constexpr double kLatency = 0.025, kJump = 0.016, kSpan = 0.0104, kCorr = 0.010, kFade = 0.010;
// the coarse search runs on block sums at about this rate
constexpr int kCoarseRate = 12000;
// Matches (normalised correlations) this close to the best count as equally
// good: the coarse search's block sums alone make a high tone's matches
// differ by a few hundredths, depending on how its period falls on them.
constexpr double kTie = 0.05;

constexpr int kTaps = 16, kPhases = 256;

// Kaiser-windowed sinc, cut off at half the rate, one row of kTaps per
// fraction of a frame; row 0 is the plain sample.
const float *kernel() {
    static const std::vector<float> k = [] {
        auto bessel0 = [](double x) {
            double s = 1, t = 1;
            for (int n = 1; n < 30; ++n) {
                t *= (x / (2 * n)) * (x / (2 * n));
                s += t;
            }
            return s;
        };
        const double beta = 7.0, half = kTaps / 2;
        std::vector<float> v(size_t(kPhases) * kTaps, 0.0f);
        v[kTaps / 2 - 1] = 1.0f;
        for (int p = 1; p < kPhases; ++p) {
            double h[kTaps], sum = 0;
            for (int j = 0; j < kTaps; ++j) {
                const double x = double(j - (kTaps / 2 - 1)) - double(p) / kPhases, u = x / half;
                const double w = std::fabs(u) >= 1 ? 0.0 : bessel0(beta * std::sqrt(1 - u * u)) / bessel0(beta);
                h[j] = std::sin(M_PI * x) / (M_PI * x) * w;
                sum += h[j];
            }
            for (int j = 0; j < kTaps; ++j) v[size_t(p) * kTaps + size_t(j)] = float(h[j] / sum);
        }
        return v;
    }();
    return k.data();
}

inline float dotTaps(const float *x, const float *h) {
    float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (int j = 0; j < kTaps; j += 4) {
        a0 += x[j] * h[j];
        a1 += x[j + 1] * h[j + 1];
        a2 += x[j + 2] * h[j + 2];
        a3 += x[j + 3] * h[j + 3];
    }
    return (a0 + a2) + (a1 + a3);
}

inline double dot(const float *a, const float *b, long n) {
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    long j = 0;
    for (; j + 4 <= n; j += 4) {
        s0 += a[j] * b[j];
        s1 += a[j + 1] * b[j + 1];
        s2 += a[j + 2] * b[j + 2];
        s3 += a[j + 3] * b[j + 3];
    }
    for (; j < n; ++j) s0 += a[j] * b[j];
    return double(s0 + s2) + double(s1 + s3);
}

inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Per-channel rings, each stored twice in a row so that any run of up to its
// size reads without a wrap.
class Line {
public:
    void make(int chans, long size) {
        size_ = size;
        v_.assign(size_t(chans) * size_t(2 * size), 0.0f);
    }
    long size() const { return size_; }
    const float *at(int c, long i) const { return &v_[size_t(c) * size_t(2 * size_) + size_t(i)]; }
    // by absolute frame number
    const float *abs(int c, int64_t n) const { return at(c, long(n % size_)); }
    void put(int c, long i, float x) {
        float *p = &v_[size_t(c) * size_t(2 * size_) + size_t(i)];
        p[0] = p[size_] = x;
    }

private:
    long size_ = 1;
    std::vector<float> v_;
};

struct PitchParams {
    float ratio = 1;
    int mask = 0;
};

class PitchFx : public ParamEffect<BASS_BFX_PITCHSHIFT, PitchParams> {
public:
    PitchFx(int rate, int chans) : ParamEffect(rate, {1, 0, 4096, 16, -1}), chans_(chans), kernel_(kernel()) {
        q_ = std::max(1, rate / kCoarseRate);
        centre_ = double(std::lround(kLatency * rate));
        lo_ = centre_ - 0.5 * kJump * rate;
        hi_ = centre_ + 0.5 * kJump * rate;
        halfSpan_ = 0.5 * kSpan * rate;
        corr_ = std::max(8L, std::lround(kCorr * rate));
        fade_ = std::max(1L, std::lround(kFade * rate));
        const long size = long(std::ceil(hi_ + halfSpan_ + 0.5 * double(fade_))) + 2 * kTaps + 2 * q_ + 8;
        line_.make(chans, size);
        coarse_.make(chans, size / q_ + 4);
        acc_.assign(size_t(chans), 0.0f);
        score_.assign(size_t(2 * halfSpan_ + 2 * q_ + 4), 0.0);
        dMin_ = kTaps / 2;
        dMax_ = double(size - kTaps - 2);
        // absolute frame numbers start far enough in that every look back is
        // at a positive one, on a block boundary
        total_ = int64_t(size) * q_ * 4;
        d1_ = dMin_;
        started_ = total_;
        // the splice back compares corr_ frames behind the head with those a
        // stretch's far end further back
        warmUntil_ = total_ + corr_ + long(std::ceil(hi_ + halfSpan_)) + kTaps + 2 * q_ + 4;
        mix_.resize(size_t(fade_));
        for (long k = 0; k < fade_; ++k) {
            const double w = 0.5 - 0.5 * std::cos(M_PI * (double(k) + 0.5) / double(fade_));
            mix_[size_t(k)] = float(w);
        }
    }

    void process(float *data, long frames, int chans) override {
        DenormalGuard dg;
        h_.begin();
        const int used = std::min(chans, chans_);
        const long nf = h_.fadeFrames(frames);
        if (nf > 0) run(data, 0, nf, chans, used, true);
        h_.advance(nf);
        run(data, nf, frames, chans, used, false);
    }

    bool setParams(const void *p) override {
        auto in = *static_cast<const BASS_BFX_PITCHSHIFT *>(p);
        const float shift = clampf(in.fPitchShift, 0.5f, 2.0f), semis = clampf(in.fSemitones, -12, 12);
        PitchParams w;
        w.ratio = clampf(shift * std::exp2(semis / 12.0f), 0.5f, 2.0f);
        if (std::fabs(w.ratio - 1.0f) < 1e-6f) w.ratio = 1.0f;
        w.mask = in.lChannel;
        in.fPitchShift = keepSet(in.fPitchShift, 0.5f, 2.0f);
        in.fSemitones = keepSet(in.fSemitones, -12, 12);
        return store(in, w);
    }

private:
    struct Head {
        long base;  // ring index of the first tap
        const float *h;
    };
    Head locate(double d) const {
        const long size = line_.size();
        double pos = double(wi_) - 1 - d;
        if (pos < 0) pos += double(size);
        long i0 = long(pos);
        int ph = int((pos - double(i0)) * kPhases + 0.5);
        if (ph == kPhases) {
            ph = 0;
            ++i0;
        }
        long base = i0 - (kTaps / 2 - 1);
        if (base < 0) base += size;
        if (base >= size) base -= size;
        return {base, kernel_ + size_t(ph) * kTaps};
    }
    float read(int c, const Head &hd) const { return dotTaps(line_.at(c, 0) + hd.base, hd.h); }

    void run(float *data, long from, long to, int stride, int used, bool fade) {
        const PitchParams &a = h_.cur, &b = h_.next;
        const int mask = fade ? b.mask : a.mask;
        for (long i = from; i < to; ++i) {
            float *f = data + size_t(i) * size_t(stride);
            push(f, used);
            const float r = fade ? lerp(a.ratio, b.ratio, h_.at(i - from)) : a.ratio;
            if (xfLeft_ == 0 && warm_) {
                if (total_ >= warmUntil_) {
                    warm_ = false;
                    splice(Swept(r), r, used, true);
                }
            } else if (xfLeft_ == 0) {
                if (r > 1.0f && d1_ <= lo_)
                    splice(hi_, r, used);
                else if (r < 1.0f && d1_ >= hi_)
                    splice(lo_, r, used);
                else if (!fade && r == 1.0f && d1_ != centre_)
                    settle(used);
            }
            if (xfLeft_ == 0 && d1_ == centre_) {
                // resting: the plain delay
                long at = wi_ - 1 - long(centre_);
                if (at < 0) at += line_.size();
                for (int c = 0; c < used; ++c)
                    if (selected(mask, c)) f[c] = *line_.at(c, at);
            } else if (xfLeft_ == 0) {
                const Head h1 = locate(d1_);
                for (int c = 0; c < used; ++c)
                    if (selected(mask, c)) f[c] = read(c, h1);
            } else {
                const float w = mix_[size_t(fade_ - xfLeft_)];
                const float k = 1.0f / std::sqrt(1.0f - 2.0f * (1.0f - rho_) * w * (1.0f - w));
                const float g1 = w * k, g0 = (1.0f - w) * k;
                const Head h1 = locate(d1_), h0 = locate(d0_);
                for (int c = 0; c < used; ++c)
                    if (selected(mask, c)) f[c] = g1 * read(c, h1) + g0 * read(c, h0);
                --xfLeft_;
            }
            const double step = 1.0 - double(r);
            d1_ = std::min(dMax_, std::max(dMin_, d1_ + step));
            d0_ = std::min(dMax_, std::max(dMin_, d0_ + step));
        }
    }

    void push(const float *f, int used) {
        for (int c = 0; c < used; ++c) {
            line_.put(c, wi_, f[c]);
            acc_[size_t(c)] += f[c];
        }
        if (++wi_ == line_.size()) wi_ = 0;
        ++total_;
        if (total_ % q_ == 0) {
            const long blk = long((total_ / q_ - 1) % coarse_.size());
            for (int c = 0; c < used; ++c) {
                coarse_.put(c, blk, acc_[size_t(c)]);
                acc_[size_t(c)] = 0;
            }
        }
    }

    // Normalised correlation of n items of every channel from absolute a and
    // from a - lag; above 1 where there is nothing to match.
    static double match(const Line &l, int used, int64_t a, int64_t lag, long n) {
        double ab = 0, aa = 0, bb = 0;
        for (int c = 0; c < used; ++c) {
            const float *x = l.abs(c, a), *y = l.abs(c, a - lag);
            ab += dot(x, y, n);
            aa += dot(x, x, n);
            bb += dot(y, y, n);
        }
        return aa * bb > 1e-20 ? ab / std::sqrt(aa * bb) : 2.0;
    }

    // Of the n lags first + i * step scored in score_, the peak nearest aim
    // among those as good as the best (within kTie); -1 when none has
    // anything to match. A periodic sound matches at every period: taking the
    // first best one would land the head anywhere in the span, and the splices
    // would come sooner (or later) and the latency drift with the sound.
    long nearestGood(long n, double first, double step, double aim) const {
        const double *s = score_.data();
        auto valid = [&](long i) { return s[i] <= 1.0; };
        double top = -3;
        for (long i = 0; i < n; ++i)
            if (valid(i) && s[i] > top) top = s[i];
        long pick = -1;
        double dist = 0;
        for (long i = 0; top > -3 && i < n; ++i) {
            if (!valid(i) || s[i] < top - kTie) continue;
            if ((i > 0 && valid(i - 1) && s[i - 1] > s[i]) || (i + 1 < n && valid(i + 1) && s[i + 1] > s[i])) continue;
            const double d = std::fabs(first + double(i) * step - aim);
            if (pick < 0 || d < dist) pick = i, dist = d;
        }
        return pick;
    }

    // Moves the head to a delay within halfSpan_ of target where the sound
    // ahead of it best matches the sound ahead of the head now, and starts the
    // cross-fade from the old head. behind: the sound up to the head is
    // matched instead, for a head so near the input that little is ahead.
    void splice(double target, float r, int used, bool behind = false) {
        // the sound the cross-fade will mix, as far as it is there already
        const long want =
            behind ? corr_ : std::min(corr_, std::max(corr_ / 4, long(std::ceil(double(r) * double(fade_)))));
        // first frame at or after the head, or want frames before it
        const int64_t a = total_ - 1 - int64_t(std::ceil(d1_)) - (behind ? want - 1 : 0);
        // lags (frames further back) the new head may take
        const int64_t lagLo = int64_t(std::ceil(target - halfSpan_ - d1_)), lagHi = int64_t(std::floor(target + halfSpan_ - d1_));
        const double aim = target - d1_;  // the lag that lands on target
        int64_t best = std::max(lagLo, std::min(lagHi, int64_t(std::lround(aim))));
        int64_t fLo = lagLo, fHi = lagHi;
        bool found = true;
        if (q_ > 1) {
            // coarse: block sums at every q_-th lag; then every lag within a
            // block of its choice
            const int64_t ca = floorDiv(a, q_), cLo = -floorDiv(-lagLo, q_), cHi = floorDiv(lagHi, q_);
            const long cn = long(std::min<int64_t>(want / q_, total_ / q_ - std::max(ca, ca - cLo)));
            long k = -1;
            if (cn >= 4) {
                for (int64_t l = cLo; l <= cHi; ++l) score_[size_t(l - cLo)] = match(coarse_, used, ca, l, cn);
                k = nearestGood(long(cHi - cLo + 1), double(cLo * q_), double(q_), aim);
            }
            found = k >= 0;  // else nothing there: keep the middle
            if (found) best = (cLo + k) * q_;
            fLo = std::max(lagLo, best - q_);
            fHi = std::min(lagHi, best + q_);
        }
        const long n = long(std::min<int64_t>(want, total_ - std::max(a, a - fLo)));
        double frac = 0, rho = 1;
        if (found && n >= 8 && fLo <= fHi) {
            for (int64_t l = fLo; l <= fHi; ++l) score_[size_t(l - fLo)] = match(line_, used, a, l, n);
            const long k = nearestGood(long(fHi - fLo + 1), double(fLo), 1.0, aim);
            if (k >= 0) {
                best = fLo + k;
                const double c = score_[size_t(k)];
                rho = std::max(0.0, c);
                // the peak between frames, on a parabola through three lags
                if (best > fLo && best < fHi) {
                    const double y0 = score_[size_t(k - 1)], y2 = score_[size_t(k + 1)];
                    const double den = y0 - 2 * c + y2;
                    if (y0 <= 1.0 && y2 <= 1.0 && den < 0) frac = std::max(-0.5, std::min(0.5, 0.5 * (y0 - y2) / den));
                }
            }
        }
        // Matched behind the head, the likeness says little of the sound the
        // cross-fade mixes ahead of it: a plain cross-fade there, which never
        // rises above the louder of the two.
        begin(std::min(dMax_, std::max(dMin_, d1_ + double(best) + frac)), behind ? 1.0 : rho);
    }

    // Where a head that started on the plain delay when the shifter was
    // switched on would be by now, its splices taken as whole stretches: the
    // sweep goes on in step with it, and so does its mean latency.
    double Swept(float r) const {
        const double stretch = hi_ - lo_;
        double d = centre_ + double(total_ - started_) * (1.0 - double(r));
        if (d < lo_) d += stretch * std::ceil((lo_ - d) / stretch);
        if (d > hi_) d -= stretch * std::ceil((d - hi_) / stretch);
        return d;
    }

    // Back to the plain delay at a factor of 1: one cross-fade to it.
    void settle(int used) {
        const int64_t a = total_ - 1 - int64_t(std::ceil(d1_)), lag = int64_t(std::lround(centre_ - d1_));
        const long n = long(std::min<int64_t>(corr_, total_ - std::max(a, a - lag)));
        const double c = n >= 8 ? match(line_, used, a, lag, n) : 2.0;
        begin(centre_, c > 1.0 ? 1.0 : std::max(0.0, c));
    }

    void begin(double to, double rho) {
        d0_ = d1_;
        d1_ = to;
        rho_ = float(rho);
        xfLeft_ = fade_;
    }

    int chans_;
    const float *kernel_;
    Line line_, coarse_;  // the input, and its sums over blocks of q_ frames
    std::vector<float> acc_;  // the block being summed
    std::vector<float> mix_;  // the new head's share through a cross-fade
    std::vector<double> score_;  // of each lag of a fine search
    int q_;
    double centre_, lo_, hi_, halfSpan_, dMin_, dMax_;  // frames
    long corr_, fade_;
    int64_t total_;  // absolute number of the next frame
    long wi_ = 0;  // its place in line_
    double d1_, d0_ = 0;  // delays of the head and of the one fading out
    long xfLeft_ = 0;
    float rho_ = 1;
    // the head starts next to the input until the line holds enough for the
    // splice to its stretch
    bool warm_ = true;
    int64_t started_ = 0, warmUntil_ = 0;
};

}  // namespace

std::shared_ptr<Effect> makePitchShift(int rate, int chans) { return std::make_shared<PitchFx>(rate, chans); }

}  // namespace fxdsp
}  // namespace vlt
