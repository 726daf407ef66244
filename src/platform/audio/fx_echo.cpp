// The echo: one delay line per channel with feedback. A change of the delay
// cross-fades from the old read position to the new one, so the sound never
// jumps and never races through the line.
#include "fx_dsp.h"

#include <vector>

namespace vlt {
namespace fxdsp {
namespace {

// The longest delay that can be set; the line is sized for it once, so setParams caps every delay
// at size_ - 2 frames.
constexpr float kMaxDelaySec = 10.0f;

struct EchoParams {
    float dry = 1, wet = 0, fb = 0;
    // At least one frame, so a read never lands on the slot being written for the same frame.
    long delay = 1;  // frames
    int mask = 0;
};

class EchoFx : public ParamEffect<BASS_BFX_ECHO4, EchoParams> {
public:
    // The line holds size_ frames of chans_ samples, zero-filled, so the first echoes are silence;
    // at 48000 Hz that is 480002 frames.
    EchoFx(int rate, int chans)
        : ParamEffect(rate, {1, 0, 0, 0, FALSE, -1}), rate_(rate), chans_(chans), size_(long(std::ceil(kMaxDelaySec * rate)) + 2),
          buf_(size_t(size_) * size_t(chans), 0.0f) {}

    void process(float *data, long frames, int chans) override {
        DenormalGuard dg;
        h_.begin();
        // buf_ holds chans_ samples per frame, so extra channels in the block are left untouched.
        chans = std::min(chans, chans_);
        // The first nf frames glide from cur to next. advance() may then make next current, and
        // the rest of the block runs on that set.
        const long nf = h_.fadeFrames(frames);
        if (nf > 0) run<true>(data, 0, nf, chans);
        h_.advance(nf);
        run<false>(data, nf, frames, chans);
    }

    bool setParams(const void *p) override {
        auto in = *static_cast<const BASS_BFX_ECHO4 *>(p);
        EchoParams w;
        w.dry = clampf(in.fDryMix, -2, 2);
        w.wet = clampf(in.fWetMix, -2, 2);
        w.fb = clampf(in.fFeedback, -kMaxFeedback, kMaxFeedback);
        // For example, 0.25 s at 48000 Hz gives 12000 frames, and a delay of 0 becomes 1.
        w.delay = std::max(1L, std::min(size_ - 2, long(std::lround(clampf(in.fDelay, 0, kMaxDelaySec) * rate_))));
        w.mask = in.lChannel;
        // keepSet changes only non-finite values, so getParams returns finite values as set, while
        // the working set holds the clamped ones.
        in.fDryMix = keepSet(in.fDryMix, -2, 2);
        in.fWetMix = keepSet(in.fWetMix, -2, 2);
        in.fFeedback = keepSet(in.fFeedback, -1, 1);
        in.fDelay = keepSet(in.fDelay, 0, kMaxDelaySec);
        return store(in, w);
    }

private:
    // The ring index d frames behind the write position, for 0 <= d <= size_.
    long back(long d) const { return w_ >= d ? w_ - d : w_ - d + size_; }

    template <bool Fade>
    void run(float *data, long from, long to, int chans) {
        if (from >= to) return;
        const EchoParams &a = h_.cur, &b = h_.next;
        const int mask = Fade ? b.mask : a.mask;
        // This is a pure pass-through, but the line still records the input so that a later delay
        // or mix change reads real history.
        if (!Fade && a.wet == 0 && a.fb == 0 && a.dry == 1) {
            // nothing audible from the line: keep it fed so a later change starts clean
            for (long i = from; i < to; ++i) {
                for (int c = 0; c < chans; ++c) buf_[size_t(w_) * chans_ + c] = selected(mask, c) ? cutTiny(data[size_t(i) * chans + c]) : 0.0f;
                if (++w_ == size_) w_ = 0;
            }
            return;
        }
        // Both read positions advance together with w_, so each stays exactly its delay behind.
        long ra = back(a.delay), rb = back(b.delay);
        for (long i = from; i < to; ++i) {
            float *f = data + size_t(i) * chans;
            float *wr = &buf_[size_t(w_) * chans_];
            const float *pa = &buf_[size_t(ra) * chans_];
            if (Fade) {
                const float t = h_.at(i - from);
                const float dry = lerp(a.dry, b.dry, t), wet = lerp(a.wet, b.wet, t), fb = lerp(a.fb, b.fb, t);
                const float *pb = &buf_[size_t(rb) * chans_];
                for (int c = 0; c < chans; ++c) {
                    if (!selected(mask, c)) continue;
                    // Blending the old and new taps by t means a delay change never sweeps the
                    // read position through the line.
                    const float x = f[c], y = pa[c] + (pb[c] - pa[c]) * t;
                    f[c] = dry * x + wet * y;
                    // The echo that is fed back is the blended one, so the loop fades the same way
                    // as the output.
                    wr[c] = cutTiny(x + fb * y);
                }
                if (++rb == size_) rb = 0;
            } else {
                for (int c = 0; c < chans; ++c) {
                    if (!selected(mask, c)) continue;
                    const float x = f[c], y = pa[c];
                    f[c] = a.dry * x + a.wet * y;
                    wr[c] = cutTiny(x + a.fb * y);
                }
            }
            if (++ra == size_) ra = 0;
            if (++w_ == size_) w_ = 0;
        }
    }

    int rate_, chans_;
    long size_;  // frames of the line: the longest delay and a spare
    // Frame n starts at n * chans_, however many channels a block has.
    std::vector<float> buf_;  // interleaved, written at w_
    long w_ = 0;
};

}  // namespace

std::shared_ptr<Effect> makeEcho(int rate, int chans) { return std::make_shared<EchoFx>(rate, chans); }

}  // namespace fxdsp
}  // namespace vlt
