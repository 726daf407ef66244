// The peaking equaliser: up to 16 bands on one effect, each a second-order
// peaking filter (the usual bilinear design) run in double precision so that
// low centres at high rates stay accurate. A change glides the band's
// centre (on a log scale), gain and width, with the filter recomputed every
// 16 frames of the transition.
#include "fx_dsp.h"

namespace vlt {
namespace fxdsp {
namespace {

constexpr int kBands = 16;
constexpr long kStep = 16;
constexpr float kLn2 = 0.69314718f;

struct Band {
    float logf = 0;  // log2 of the centre in Hz
    float gain = 0;  // dB
    float q = 1;     // quality; a width in octaves is turned into it
    int mask = 0;
    int on = 0;
};
struct EqParams {
    Band band[kBands];
};

struct Coefs {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

class PeakEqFx : public Effect {
public:
    PeakEqFx(int rate, int chans) : rate_(rate), chans_(chans), h_(rate) {
        for (auto &s : state_)
            for (auto &v : s) v = 0;
    }

    void process(float *data, long frames, int chans) override {
        DenormalGuard dg;
        if (h_.begin() || first_) {
            first_ = false;
            for (int k = 0; k < kBands; ++k) coefs_[k] = design(h_.fading() ? h_.cur.band[k] : h_.next.band[k]);
        }
        chans = std::min(chans, chans_);
        long done = 0;
        while (h_.fading() && done < frames) {
            const long n = std::min(kStep, h_.fadeFrames(frames - done));
            const float t = h_.at(n - 1);
            for (int k = 0; k < kBands; ++k) {
                const Band &a = h_.cur.band[k], &b = h_.next.band[k];
                if (!a.on && !b.on) continue;
                Band m = b;
                // a band that appears starts flat at its new place
                const Band &from = a.on ? a : Band{b.logf, 0, b.q, b.mask, 1};
                m.logf = lerp(from.logf, b.logf, t);
                m.gain = lerp(from.gain, b.gain, t);
                m.q = lerp(from.q, b.q, t);
                m.on = 1;
                coefs_[k] = design(m);
            }
            filter(data + size_t(done) * chans, n, chans, h_.next);
            if (h_.advance(n))
                for (int k = 0; k < kBands; ++k) coefs_[k] = design(h_.cur.band[k]);
            done += n;
        }
        filter(data + size_t(done) * chans, frames - done, chans, h_.cur);
    }

    bool setParams(const void *p) override {
        auto in = *static_cast<const BASS_BFX_PEAKEQ *>(p);
        if (in.lBand < 0 || in.lBand >= kBands) return false;
        const float nyq = 0.45f * float(rate_);
        Band b;
        b.logf = std::log2(clampf(in.fCenter, 1.0f, nyq));
        b.gain = clampf(in.fGain, -24, 24);
        if (in.fBandwidth != 0 && !std::isnan(in.fBandwidth)) {
            // the width in octaves between the -3 dB points of the analogue prototype
            const float bw = clampf(in.fBandwidth, 0.05f, 4.0f);
            b.q = float(1.0 / (2.0 * std::sinh(kLn2 / 2 * bw)));
        } else {
            b.q = clampf(in.fQ, 0.1f, 20.0f);
        }
        b.mask = in.lChannel;
        b.on = 1;
        in.fCenter = keepSet(in.fCenter, 1.0f, nyq);
        in.fGain = keepSet(in.fGain, -24, 24);
        in.fBandwidth = std::isnan(in.fBandwidth) ? 0.0f : keepSet(in.fBandwidth, 0.05f, 4.0f);
        in.fQ = keepSet(in.fQ, 0.1f, 20.0f);
        std::lock_guard<std::mutex> g(h_.ctl);
        set_[in.lBand] = in;
        work_.band[in.lBand] = b;
        h_.publish(work_);
        return true;
    }
    bool getParams(void *p) override {
        auto *out = static_cast<BASS_BFX_PEAKEQ *>(p);
        if (out->lBand < 0 || out->lBand >= kBands) return false;
        std::lock_guard<std::mutex> g(h_.ctl);
        if (!work_.band[out->lBand].on) return false;
        *out = set_[out->lBand];
        return true;
    }

private:
    Coefs design(const Band &b) const {
        Coefs k;
        if (!b.on) return k;
        const double w0 = 2 * M_PI * std::exp2(double(b.logf)) / rate_;
        const double A = std::pow(10.0, b.gain / 40.0);
        const double alpha = std::sin(w0) / (2 * double(b.q));
        const double a0 = 1 + alpha / A;
        k.b0 = (1 + alpha * A) / a0;
        k.b1 = -2 * std::cos(w0) / a0;
        k.b2 = (1 - alpha * A) / a0;
        k.a1 = k.b1;
        k.a2 = (1 - alpha / A) / a0;
        return k;
    }

    // Transposed direct form II. Channels go in pairs and each sample runs
    // through all bands before the next: the bands' and channels' recursions
    // are independent chains the processor overlaps.
    void filter(float *data, long frames, int chans, const EqParams &p) {
        if (frames <= 0) return;
        int act[kBands], na = 0;
        for (int k = 0; k < kBands; ++k)
            if (p.band[k].on) act[na++] = k;
        if (na == 0) return;
        for (int c0 = 0; c0 < chans; c0 += 2) {
            const int c1 = c0 + 1 < chans ? c0 + 1 : -1;
            Coefs q[kBands];
            double s[kBands][4];
            bool u0[kBands], u1[kBands];
            bool any = false;
            for (int j = 0; j < na; ++j) {
                const int k = act[j];
                q[j] = coefs_[k];
                u0[j] = selected(p.band[k].mask, c0);
                u1[j] = c1 >= 0 && selected(p.band[k].mask, c1);
                any = any || u0[j] || u1[j];
                s[j][0] = state_[k][2 * c0];
                s[j][1] = state_[k][2 * c0 + 1];
                s[j][2] = c1 >= 0 ? state_[k][2 * c1] : 0;
                s[j][3] = c1 >= 0 ? state_[k][2 * c1 + 1] : 0;
            }
            if (!any) continue;
            for (long i = 0; i < frames; ++i) {
                float *f = data + size_t(i) * chans;
                double x0 = f[c0], x1 = c1 >= 0 ? f[c1] : 0.0;
                for (int j = 0; j < na; ++j) {
                    const Coefs &k = q[j];
                    double *st = s[j];
                    if (u0[j]) {
                        const double y = k.b0 * x0 + st[0];
                        st[0] = k.b1 * x0 - k.a1 * y + st[1];
                        st[1] = k.b2 * x0 - k.a2 * y;
                        x0 = y;
                    }
                    if (u1[j]) {
                        const double y = k.b0 * x1 + st[2];
                        st[2] = k.b1 * x1 - k.a1 * y + st[3];
                        st[3] = k.b2 * x1 - k.a2 * y;
                        x1 = y;
                    }
                }
                f[c0] = float(x0);
                if (c1 >= 0) f[c1] = float(x1);
            }
            for (int j = 0; j < na; ++j) {
                const int k = act[j];
                state_[k][2 * c0] = cutTiny(s[j][0]);
                state_[k][2 * c0 + 1] = cutTiny(s[j][1]);
                if (c1 >= 0) {
                    state_[k][2 * c1] = cutTiny(s[j][2]);
                    state_[k][2 * c1 + 1] = cutTiny(s[j][3]);
                }
            }
        }
    }

    int rate_, chans_;
    Handover<EqParams> h_;
    EqParams work_;  // control side: every band set so far
    BASS_BFX_PEAKEQ set_[kBands] = {};
    Coefs coefs_[kBands];
    double state_[kBands][64];  // two per channel
    bool first_ = true;
};

}  // namespace

std::shared_ptr<Effect> makePeakEq(int rate, int chans) { return std::make_shared<PeakEqFx>(rate, chans); }

}  // namespace fxdsp
}  // namespace vlt
