// The pitch shifter: two read heads run through a short delay line at the
// pitch factor and cross-fade with triangular windows that sum to one, so
// the tempo and the latency stay fixed and nothing is allocated while it
// runs. At a factor of exactly 1 the heads settle on the plain 20 ms delay.
#include "fx_dsp.h"

#include <vector>

namespace vlt {
namespace fxdsp {
namespace {

constexpr double kMinDelaySec = 0.002, kWindowSec = 0.036;  // centre: 20 ms

struct PitchParams {
    float ratio = 1;
    int mask = 0;
};

class PitchFx : public ParamEffect<BASS_BFX_PITCHSHIFT, PitchParams> {
public:
    PitchFx(int rate, int chans)
        : ParamEffect(rate, {1, 0, 4096, 16, -1}), chans_(chans), minD_(kMinDelaySec * rate), win_(kWindowSec * rate),
          size_(long(std::ceil(minD_ + win_)) + 4), buf_(size_t(size_) * size_t(chans), 0.0f) {}

    void process(float *data, long frames, int chans) override {
        DenormalGuard dg;
        h_.begin();
        chans = std::min(chans, chans_);
        const long nf = h_.fadeFrames(frames);
        if (nf > 0) run(data, 0, nf, chans, true);
        h_.advance(nf);
        // at a factor of 1 the heads stop; cross-fade to the centred head so
        // no comb filter of two heads stays
        if (!h_.fading() && h_.cur.ratio == 1.0f && phase_ != 0.5 && settleLeft_ == 0) settleLeft_ = h_.length();
        run(data, nf, frames, chans, false);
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
    float tap(int c, double d) const { return ringTap(buf_.data(), size_, chans_, w_, c, d); }

    void run(float *data, long from, long to, int chans, bool fade) {
        const PitchParams &a = h_.cur, &b = h_.next;
        const int mask = fade ? b.mask : a.mask;
        for (long i = from; i < to; ++i) {
            float *f = data + size_t(i) * chans;
            float *wr = &buf_[size_t(w_) * chans_];
            for (int c = 0; c < chans; ++c) wr[c] = f[c];
            const double ph2 = phase_ < 0.5 ? phase_ + 0.5 : phase_ - 0.5;
            const double d1 = minD_ + phase_ * win_, d2 = minD_ + ph2 * win_;
            const float g1 = float(1.0 - std::fabs(2.0 * phase_ - 1.0)), g2 = 1.0f - g1;
            float settle = 0;
            if (settleLeft_ > 0) settle = 1.0f - float(--settleLeft_) / float(h_.length());
            for (int c = 0; c < chans; ++c) {
                if (!selected(mask, c)) continue;
                float y = g1 * tap(c, d1) + g2 * tap(c, d2);
                if (settle > 0) y += (tap(c, minD_ + 0.5 * win_) - y) * settle;
                f[c] = y;
            }
            if (++w_ == size_) w_ = 0;
            const float r = fade ? lerp(a.ratio, b.ratio, h_.at(i - from)) : a.ratio;
            if (settleLeft_ == 0 && settle > 0) {
                phase_ = 0.5;
            } else if (settleLeft_ == 0) {
                phase_ += (1.0 - double(r)) / win_;
                if (phase_ >= 1.0) phase_ -= 1.0;
                if (phase_ < 0.0) phase_ += 1.0;
            }
        }
    }

    int chans_;
    double minD_, win_;  // frames
    long size_;
    std::vector<float> buf_;  // interleaved, written at w_
    long w_ = 0;
    double phase_ = 0.5;  // of the first head in the window
    long settleLeft_ = 0;
};

}  // namespace

std::shared_ptr<Effect> makePitchShift(int rate, int chans) { return std::make_shared<PitchFx>(rate, chans); }

}  // namespace fxdsp
}  // namespace vlt
