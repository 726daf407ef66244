// The compressor: a level detector over the loudest selected channel, a
// hard-knee static curve in dB and make-up gain. The detector holds peaks
// and lets them fall with the release time, then follows that with the
// attack time: on a steady tone it sits at the peak instead of riding
// below it, and a jump upwards is covered in exactly the attack time.
#include "fx_dsp.h"

namespace vlt {
namespace fxdsp {
namespace {

constexpr float kDbPerLog2 = 6.0205999f;

struct CompParams {
    float makeup2 = 0;     // make-up gain, log2 units
    float thr2 = 0;        // threshold, log2 of the level
    float slope = 0;       // 1 - 1/ratio
    float attackMs = 0, releaseMs = 0;
    int mask = 0;
};

class CompressorFx : public ParamEffect<BASS_BFX_COMPRESSOR2, CompParams> {
public:
    explicit CompressorFx(int rate) : ParamEffect(rate, {0, 0, 1, 0, 0, -1}), rate_(rate) {}

    void process(float *data, long frames, int chans) override {
        DenormalGuard dg;
        h_.begin();
        const long nf = h_.fadeFrames(frames);
        run(data, 0, nf, chans, true);
        h_.advance(nf);
        run(data, nf, frames, chans, false);
    }

    bool setParams(const void *p) override {
        auto in = *static_cast<const BASS_BFX_COMPRESSOR2 *>(p);
        CompParams w;
        const float gain = clampf(in.fGain, -60, 60), thr = clampf(in.fThreshold, -60, 0);
        const float ratio = clampf(in.fRatio, 1, 100);
        w.makeup2 = gain / kDbPerLog2;
        w.thr2 = thr / kDbPerLog2;
        w.slope = 1.0f - 1.0f / ratio;
        w.attackMs = clampf(in.fAttack, 0, 1000);
        w.releaseMs = clampf(in.fRelease, 0, 5000);
        w.mask = in.lChannel;
        in.fGain = keepSet(in.fGain, -60, 60);
        in.fThreshold = keepSet(in.fThreshold, -60, 0);
        in.fRatio = keepSet(in.fRatio, 1, 100);
        in.fAttack = keepSet(in.fAttack, 0, 1000);
        in.fRelease = keepSet(in.fRelease, 0, 5000);
        return store(in, w);
    }

private:
    float coef(float ms) const { return ms <= 0 ? 0.0f : std::exp(-1000.0f / (ms * float(rate_))); }

    void run(float *data, long from, long to, int chans, bool fade) {
        if (from >= to) return;
        const CompParams &a = h_.cur, &b = h_.next;
        const CompParams &p = fade ? b : a;
        // time constants switch at once: they set a speed, not a level
        const float ca = coef(p.attackMs), cr = coef(p.releaseMs);
        const int mask = p.mask;
        const float thrLin = fastExp2(a.thr2), makeupLin = fastExp2(a.makeup2);
        float peak = peak_, env = env_;
        for (long i = from; i < to; ++i) {
            float *f = data + size_t(i) * chans;
            float det = 0;
            for (int c = 0; c < chans; ++c)
                if (selected(mask, c)) det = std::max(det, std::fabs(f[c]));
            peak = std::max(det, det + cr * (peak - det));
            env = peak + ca * (env - peak);
            float g;
            if (fade) {
                const float t = h_.at(i - from);
                const float thr2 = lerp(a.thr2, b.thr2, t), slope = lerp(a.slope, b.slope, t);
                float lg = lerp(a.makeup2, b.makeup2, t);
                if (env > 0) {
                    const float over = fastLog2(env) - thr2;
                    if (over > 0) lg -= over * slope;
                }
                g = fastExp2(lg);
            } else if (env <= thrLin) {
                g = makeupLin;
            } else {
                g = fastExp2(a.makeup2 - (fastLog2(env) - a.thr2) * a.slope);
            }
            for (int c = 0; c < chans; ++c)
                if (selected(mask, c)) f[c] *= g;
        }
        peak_ = peak < kTiny ? 0.0f : peak;
        env_ = env < kTiny ? 0.0f : env;
    }

    int rate_;
    float peak_ = 0, env_ = 0;
};

}  // namespace

std::shared_ptr<Effect> makeCompressor(int rate, int) { return std::make_shared<CompressorFx>(rate); }

}  // namespace fxdsp
}  // namespace vlt
