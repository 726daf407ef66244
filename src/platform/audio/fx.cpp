// Channel effects: the volume effect and the factory of all types. Each
// effect runs on the channel's float data while the channel is decoded;
// parameters are set from any thread without stopping the mix.
#include "fx_dsp.h"

namespace vlt {
namespace fxdsp {
namespace {

struct VolumeParams {
    float vol = 1.0f;
    int mask = 0;
};

class VolumeFx : public ParamEffect<BASS_BFX_VOLUME, VolumeParams> {
public:
    explicit VolumeFx(int rate) : ParamEffect(rate, {0, 1.0f}) {}

    void process(float *data, long frames, int chans) override {
        h_.begin();
        const long nf = h_.fadeFrames(frames);
        if (nf > 0) {
            const float a = h_.cur.vol, b = h_.next.vol;
            const int ma = h_.cur.mask, mb = h_.next.mask;
            for (long i = 0; i < nf; ++i) {
                const float t = h_.at(i);
                for (int c = 0; c < chans; ++c) {
                    // a channel leaving or joining the selection glides from or to 1
                    const float va = selected(ma, c) ? a : 1.0f, vb = selected(mb, c) ? b : 1.0f;
                    data[size_t(i) * chans + c] *= lerp(va, vb, t);
                }
            }
        }
        h_.advance(nf);
        const float v = h_.cur.vol;
        const int sel = h_.cur.mask;
        if (v == 1.0f) return;
        for (long i = nf; i < frames; ++i)
            for (int c = 0; c < chans; ++c)
                if (selected(sel, c)) data[size_t(i) * chans + c] *= v;
    }
    bool setParams(const void *p) override {
        auto *v = static_cast<const BASS_BFX_VOLUME *>(p);
        if (!(v->fVolume >= 0) || !std::isfinite(v->fVolume)) return false;
        return store(*v, VolumeParams{v->fVolume, v->lChannel});
    }
};

}  // namespace

std::shared_ptr<Effect> makeVolume(int rate, int) { return std::make_shared<VolumeFx>(rate); }

}  // namespace fxdsp

std::shared_ptr<Effect> createEffect(DWORD type, int rate, int chans) {
    using namespace fxdsp;
    if (rate <= 0 || chans <= 0) return nullptr;
    switch (type) {
        case BASS_FX_BFX_VOLUME: return makeVolume(rate, chans);
        case BASS_FX_BFX_COMPRESSOR2: return makeCompressor(rate, chans);
        case BASS_FX_BFX_CHORUS: return makeChorus(rate, chans);
        case BASS_FX_BFX_ECHO4: return makeEcho(rate, chans);
        case BASS_FX_BFX_FREEVERB: return makeReverb(rate, chans);
        case BASS_FX_BFX_PITCHSHIFT: return makePitchShift(rate, chans);
        case BASS_FX_BFX_PEAKEQ: return makePeakEq(rate, chans);
        default: return nullptr;
    }
}

}  // namespace vlt
