// The room reverb, after the well-known Freeverb topology: the selected
// channels summed into two tanks of eight damped combs and four all-passes,
// the second tank's lines a little longer for stereo. Lines are scaled to the
// stream's rate and made when the effect is set.
#include "fx_dsp.h"

#include <vector>

namespace vlt {
namespace fxdsp {
namespace {

constexpr int kCombs = 8, kAllpasses = 4;
// Lengths are in samples at 44.1 kHz. The constructor scales them by rate/44100, so at 48 kHz the
// first comb gets lround(1116 × 1.0884) = 1215 samples.
constexpr int kCombLen[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};  // at 44.1 kHz
constexpr int kAllpassLen[kAllpasses] = {556, 441, 341, 225};
// Added to every comb and all-pass length of the second tank before scaling, so the right tank's
// 1116 becomes 1139 at 44.1 kHz.
constexpr int kSpread = 23;
// chunk uses kInputGain × 2 / (selected channels). Two selected channels each get 0.015, one gets
// 0.03, and six get 0.005.
constexpr float kInputGain = 0.015f;  // per channel of a stereo pair
// process never hands chunk more than kChunk frames, which bounds the stack arrays in chunk.
constexpr long kChunk = 256;

// Holds the values setParams derives, not the caller's. room lies in 0.7 to 0.98 (capped by
// kMaxFeedback) and damp in 0 to 0.4.
struct ReverbParams {
    float dry = 1, wet = 0;
    float room = 0.84f;  // comb feedback
    float damp = 0.2f;   // comb low-pass coefficient
    float width = 1;
    int mask = 0;
};

// buf is a circular delay line read and rewritten at i. store is the comb's one-pole low-pass
// state, kept across calls.
struct Comb {
    std::vector<float> buf;
    long i = 0;
    float store = 0;
};
struct Allpass {
    std::vector<float> buf;
    long i = 0;
};

// Linear below half scale, then bending softly towards full scale: a full
// tank never drives the wet signal past fWetMix.
inline float limitTank(float x) {
    const float m = std::fabs(x);
    // Magnitudes above 0.5 are bent by tanh, so x = 1 gives 0.5 + 0.5 × tanh(1) ≈ 0.881, and no
    // output reaches 1. The sign is restored below.
    if (m <= 0.5f) return x;
    const float y = 0.5f + 0.5f * std::tanh((m - 0.5f) * 2.0f);
    return x < 0 ? -y : y;
}

class ReverbFx : public ParamEffect<BASS_BFX_FREEVERB, ReverbParams> {
public:
    ReverbFx(int rate, int chans) : ParamEffect(rate, {1, 0, 0.5f, 0.5f, 1, 0, -1}), chans_(chans) {
        const double k = rate / 44100.0;
        for (int t = 0; t < 2; ++t) {
            for (int j = 0; j < kCombs; ++j)
                combs_[t][j].buf.assign(size_t(std::max(1L, std::lround((kCombLen[j] + t * kSpread) * k))), 0.0f);
            for (int j = 0; j < kAllpasses; ++j)
                allpasses_[t][j].buf.assign(size_t(std::max(1L, std::lround((kAllpassLen[j] + t * kSpread) * k))), 0.0f);
        }
    }

    void process(float *data, long frames, int chans) override {
        DenormalGuard dg;
        h_.begin();
        chans = std::min(chans, chans_);
        long done = 0;
        // Frames still inside the parameter fade run the interpolating variant. The rest of the
        // same chunk runs with fixed parameters after advance has counted the faded frames.
        while (done < frames) {
            const long n = std::min(kChunk, frames - done);
            const long nf = h_.fadeFrames(n);
            if (nf > 0) chunk<true>(data + size_t(done) * chans, nf, chans);
            h_.advance(nf);
            if (n > nf) chunk<false>(data + size_t(done + nf) * chans, n - nf, chans);
            done += n;
        }
    }

    bool setParams(const void *p) override {
        auto in = *static_cast<const BASS_BFX_FREEVERB *>(p);
        ReverbParams w;
        w.dry = clampf(in.fDryMix, 0, 1);
        w.wet = clampf(in.fWetMix, 0, 3);
        // fRoomSize 0.5 gives 0.7 + 0.14 = 0.84 feedback, and fDamp 0.5 gives 0.2, matching the
        // ReverbParams defaults.
        w.room = std::min(kMaxFeedback, 0.7f + 0.28f * clampf(in.fRoomSize, 0, 1));
        w.damp = 0.4f * clampf(in.fDamp, 0, 1);
        w.width = clampf(in.fWidth, 0, 1);
        w.mask = in.lChannel;
        in.fDryMix = keepSet(in.fDryMix, 0, 1);
        in.fWetMix = keepSet(in.fWetMix, 0, 3);
        in.fRoomSize = keepSet(in.fRoomSize, 0, 1);
        in.fDamp = keepSet(in.fDamp, 0, 1);
        in.fWidth = keepSet(in.fWidth, 0, 1);
        return store(in, w);
    }

private:
    template <bool Fade>
    void chunk(float *data, long n, int chans) {
        const ReverbParams &a = h_.cur, &b = h_.next;
        // During a fade the new channel mask applies to the whole chunk. Only the numeric
        // parameters are interpolated.
        const int mask = Fade ? b.mask : a.mask;
        int nsel = 0;
        for (int c = 0; c < chans; ++c) nsel += selected(mask, c);
        // With no channel selected the data stays untouched and the tanks do not advance.
        if (nsel == 0) return;
        const float gain = kInputGain * 2.0f / float(nsel);
        float in[kChunk], out[2][kChunk], room[kChunk], damp[kChunk];
        for (long i = 0; i < n; ++i) {
            float s = 0;
            const float *f = data + size_t(i) * chans;
            for (int c = 0; c < chans; ++c)
                if (selected(mask, c)) s += f[c];
            in[i] = s * gain;
            // room and damp are filled only here. runCombs reads them only in the Fade variant.
            if (Fade) {
                const float t = h_.at(i);
                room[i] = lerp(a.room, b.room, t);
                damp[i] = lerp(a.damp, b.damp, t);
            }
        }
        runCombs<Fade>(in, out, room, damp, n);
        for (int t = 0; t < 2; ++t) {
            float *acc = out[t];
            for (Allpass &ap : allpasses_[t]) {
                float *buf = ap.buf.data();
                const long len = long(ap.buf.size());
                long idx = ap.i;
                // A Schroeder all-pass with gain 0.5: the delayed sample minus the input goes out,
                // and the input plus half the delayed sample goes back in. The tank's four
                // all-passes run in series.
                for (long i = 0; i < n; ++i) {
                    const float y = buf[idx];
                    buf[idx] = acc[i] + y * 0.5f;
                    acc[i] = y - acc[i];
                    if (++idx == len) idx = 0;
                }
                ap.i = idx;
            }
            for (long i = 0; i < n; ++i) acc[i] = limitTank(acc[i]);
        }
        for (long i = 0; i < n; ++i) {
            float dry = a.dry, wet = a.wet, width = a.width;
            if (Fade) {
                const float t = h_.at(i);
                dry = lerp(a.dry, b.dry, t);
                wet = lerp(a.wet, b.wet, t);
                width = lerp(a.width, b.width, t);
            }
            // Width 1 gives w1 = wet and w2 = 0, so each channel hears only its own tank. Width 0
            // gives both wet/2, the same mix on every channel.
            const float w1 = wet * (0.5f + 0.5f * width), w2 = wet * (0.5f - 0.5f * width);
            float *f = data + size_t(i) * chans;
            for (int c = 0; c < chans; ++c) {
                if (!selected(mask, c)) continue;
                // Even channels take the first tank as their own and odd channels the second.
                // Unselected channels keep their samples unscaled.
                const float own = out[c & 1][i], other = out[(c & 1) ^ 1][i];
                f[c] = dry * f[c] + w1 * own + w2 * other;
            }
        }
    }

    // All sixteen combs of both tanks advance together, sample by sample,
    // in stretches where no line wraps: sixteen independent recursions the
    // processor overlaps, instead of one comb's chain after the other.
    template <bool Fade>
    void runCombs(const float *in, float (*out)[kChunk], const float *room, const float *damp, long n) {
        constexpr int kAll = 2 * kCombs;
        float *buf[kAll];
        long idx[kAll], len[kAll];
        float st[kAll];
        for (int j = 0; j < kAll; ++j) {
            Comb &cb = combs_[j / kCombs][j % kCombs];
            buf[j] = cb.buf.data();
            idx[j] = cb.i;
            len[j] = long(cb.buf.size());
            st[j] = cb.store;
        }
        // Used in the non-fading variant, where room and damp are left unfilled.
        const float fb0 = h_.cur.room, d0 = h_.cur.damp;
        for (long i = 0; i < n;) {
            long seg = n - i;
            // seg stops before the nearest line wraps, so the inner loop indexes without a wrap
            // check. Comb at 1210 of 1215 limits seg to 5.
            for (int j = 0; j < kAll; ++j) seg = std::min(seg, len[j] - idx[j]);
            float *p[kAll];
            for (int j = 0; j < kAll; ++j) p[j] = buf[j] + idx[j];
            for (long k = 0; k < seg; ++k) {
                const float x = in[i + k];
                const float fb = Fade ? room[i + k] : fb0, d = Fade ? damp[i + k] : d0, keep = 1.0f - d;
                float y[kAll];
                for (int j = 0; j < kAll; ++j) {
                    y[j] = p[j][k];
                    // The one-pole low-pass weights the new sample by 1 − damp and the previous
                    // state by damp, so damp 0 passes the delayed sample straight through.
                    st[j] = cutTiny(y[j] * keep + st[j] * d);
                    p[j][k] = x + st[j] * fb;
                }
                // The fixed pairwise order gives the same sum on every run.
                out[0][i + k] = ((y[0] + y[1]) + (y[2] + y[3])) + ((y[4] + y[5]) + (y[6] + y[7]));
                out[1][i + k] = ((y[8] + y[9]) + (y[10] + y[11])) + ((y[12] + y[13]) + (y[14] + y[15]));
            }
            for (int j = 0; j < kAll; ++j) {
                idx[j] += seg;
                // seg never carries an index past its length, so only an exact hit needs to wrap.
                if (idx[j] == len[j]) idx[j] = 0;
            }
            i += seg;
        }
        // Positions and filter states go back to the members so the next call continues each line
        // where this one stopped.
        for (int j = 0; j < kAll; ++j) {
            Comb &cb = combs_[j / kCombs][j % kCombs];
            cb.i = idx[j];
            cb.store = st[j];
        }
    }

    int chans_;
    // Row 0 feeds the first tank, row 1 the longer second tank.
    Comb combs_[2][kCombs];
    Allpass allpasses_[2][kAllpasses];
};

}  // namespace

std::shared_ptr<Effect> makeReverb(int rate, int chans) { return std::make_shared<ReverbFx>(rate, chans); }

}  // namespace fxdsp
}  // namespace vlt
