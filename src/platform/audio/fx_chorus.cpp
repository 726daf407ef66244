// The chorus / flanger: a delay per channel whose time sweeps to and fro
// between two bounds, read with linear interpolation (a convex mix, so the
// feedback bound holds), with feedback. A change of the sweep cross-fades
// from a read head on the old sweep to one on the new.
#include "fx_dsp.h"

#include <vector>

namespace vlt {
namespace fxdsp {
namespace {

// The largest sweep delay in milliseconds; it also fixes the size of the delay ring.
constexpr float kMaxSweepMs = 6000.0f;

struct ChorusParams {
    float dry = 1, wet = 0, fb = 0;
    // minD is at least 1 and never above maxD, as setParams enforces.
    double minD = 1, maxD = 1;  // frames
    double speed = 0;           // frames of delay change per frame
    int mask = 0;
};

struct Sweep {
    double d = 1;
    double dir = 1;
    // Clamps the running delay into new bounds, so narrowed bounds never leave a read head outside
    // them.
    void fit(const ChorusParams &p) { d = std::min(std::max(d, p.minD), p.maxD); }
    // Reflects at each bound and turns back. Example: with bounds 10..20, d 19.5, speed 1 and dir
    // 1, d becomes 20.5, which reflects to 19.5 with dir -1. A speed of 0 freezes the delay.
    void step(const ChorusParams &p) {
        if (p.speed == 0) return;
        d += dir * p.speed;
        if (d >= p.maxD) {
            d = std::max(p.minD, 2 * p.maxD - d);
            dir = -1;
        } else if (d <= p.minD) {
            d = std::min(p.maxD, 2 * p.minD - d);
            dir = 1;
        }
    }
    // odd channels run the mirrored sweep
    double at(const ChorusParams &p, int c) const { return (c & 1) ? p.minD + p.maxD - d : d; }
};

class ChorusFx : public ParamEffect<BASS_BFX_CHORUS, ChorusParams> {
public:
    // The ring holds 6 s of frames plus 4. At 44100 Hz that is 264604 frames per channel.
    ChorusFx(int rate, int chans)
        : ParamEffect(rate, {1, 0, 0, 0, 0, 0, -1}), rate_(rate), chans_(chans), size_(long(std::ceil(kMaxSweepMs * 0.001 * rate)) + 4),
          buf_(size_t(size_) * size_t(chans), 0.0f) {}

    void process(float *data, long frames, int chans) override {
        DenormalGuard dg;
        // A new transition starts the new sweep at the running sweep's position, fitted to the new
        // bounds, so the two read heads begin together.
        if (h_.begin()) {
            next_ = sweep_;
            next_.fit(h_.next);
        } else if (!h_.fading()) {
            sweep_.fit(h_.cur);
        }
        // Only up to chans_ channels are processed, so indexing stays within buf_'s per-frame
        // stride.
        chans = std::min(chans, chans_);
        const long nf = h_.fadeFrames(frames);
        if (nf > 0) run<true>(data, 0, nf, chans);
        // Once the fade has run its course, the new sweep becomes the running one.
        if (h_.advance(nf)) sweep_ = next_;
        run<false>(data, nf, frames, chans);
    }

    bool setParams(const void *p) override {
        auto in = *static_cast<const BASS_BFX_CHORUS *>(p);
        ChorusParams w;
        w.dry = clampf(in.fDryMix, -2, 2);
        w.wet = clampf(in.fWetMix, -2, 2);
        w.fb = clampf(in.fFeedback, -kMaxFeedback, kMaxFeedback);
        // Milliseconds become frames. Example: 2 ms at 44100 Hz is 88.2 frames.
        double lo = clampf(in.fMinSweep, 0, kMaxSweepMs) * 0.001 * rate_;
        double hi = clampf(in.fMaxSweep, 0, kMaxSweepMs) * 0.001 * rate_;
        if (lo > hi) std::swap(lo, hi);
        w.minD = std::max(1.0, lo);
        // maxD is capped at size_ - 3 frames, so a tap never reaches past the ring's written
        // history.
        w.maxD = std::max(w.minD, std::min(hi, double(size_ - 3)));
        w.minD = std::min(w.minD, w.maxD);
        // fRate 100 gives a delay change of 0.1 frame per frame.
        w.speed = clampf(in.fRate, 0, 1000) * 0.001;
        w.mask = in.lChannel;
        in.fDryMix = keepSet(in.fDryMix, -2, 2);
        in.fWetMix = keepSet(in.fWetMix, -2, 2);
        in.fFeedback = keepSet(in.fFeedback, -1, 1);
        in.fMinSweep = keepSet(in.fMinSweep, 0, kMaxSweepMs);
        in.fMaxSweep = keepSet(in.fMaxSweep, 0, kMaxSweepMs);
        in.fRate = keepSet(in.fRate, 0, 1000);
        return store(in, w);
    }

private:
    float tap(int c, double d) const { return ringTap(buf_.data(), size_, chans_, w_, c, d); }

    template <bool Fade>
    void run(float *data, long from, long to, int chans) {
        if (from >= to) return;
        const ChorusParams &a = h_.cur, &b = h_.next;
        const int mask = Fade ? b.mask : a.mask;
        // When the output equals the input, the input is still written to the ring and the sweep
        // still steps. A later change of parameters then finds a current delay line. Unselected
        // channels write 0.
        if (!Fade && a.wet == 0 && a.fb == 0 && a.dry == 1) {
            for (long i = from; i < to; ++i) {
                for (int c = 0; c < chans; ++c) buf_[size_t(w_) * chans_ + c] = selected(mask, c) ? cutTiny(data[size_t(i) * chans + c]) : 0.0f;
                if (++w_ == size_) w_ = 0;
                sweep_.step(a);
            }
            return;
        }
        for (long i = from; i < to; ++i) {
            float *f = data + size_t(i) * chans;
            float *wr = &buf_[size_t(w_) * chans_];
            float dry = a.dry, wet = a.wet, fb = a.fb, t = 0;
            if (Fade) {
                t = h_.at(i - from);
                dry = lerp(a.dry, b.dry, t);
                wet = lerp(a.wet, b.wet, t);
                fb = lerp(a.fb, b.fb, t);
            }
            for (int c = 0; c < chans; ++c) {
                if (!selected(mask, c)) continue;
                float y = tap(c, sweep_.at(a, c));
                // During a fade, the output cross-fades from the old sweep's read head to the new
                // one's by t.
                if (Fade) y += (tap(c, next_.at(b, c)) - y) * t;
                const float x = f[c];
                f[c] = dry * x + wet * y;
                // The input plus the feedback of the delayed sample goes into the ring. The
                // feedback is clamped to kMaxFeedback, and the linear tap is a convex mix.
                wr[c] = cutTiny(x + fb * y);
            }
            if (++w_ == size_) w_ = 0;
            sweep_.step(a);
            if (Fade) next_.step(b);
        }
    }

    int rate_, chans_;
    long size_;
    std::vector<float> buf_;  // interleaved, written at w_
    long w_ = 0;
    Sweep sweep_, next_;  // the running sweep and, in a transition, the new one
};

}  // namespace

std::shared_ptr<Effect> makeChorus(int rate, int chans) { return std::make_shared<ChorusFx>(rate, chans); }

}  // namespace fxdsp
}  // namespace vlt
