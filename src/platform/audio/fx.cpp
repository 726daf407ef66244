// Channel effects. Each runs on the channel's float data while the channel
// is decoded; parameters are set from any thread without stopping the mix.
#include "internal.h"

#include <map>

namespace vlt {
namespace {

class VolumeFx : public Effect {
public:
    void process(float *data, long frames, int chans) override {
        const float v = vol_.load(std::memory_order_relaxed);
        const int sel = chan_.load(std::memory_order_relaxed);
        if (v == 1.0f) return;
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < chans; ++c)
                if (sel <= 0 || (c < 31 && (sel & (1 << c)))) data[size_t(i) * chans + c] *= v;
    }
    bool setParams(const void *p) override {
        auto *v = static_cast<const BASS_BFX_VOLUME *>(p);
        if (!(v->fVolume >= 0)) return false;
        chan_.store(v->lChannel);
        vol_.store(v->fVolume);
        return true;
    }
    bool getParams(void *p) override {
        auto *v = static_cast<BASS_BFX_VOLUME *>(p);
        v->lChannel = chan_.load();
        v->fVolume = vol_.load();
        return true;
    }

private:
    std::atomic<float> vol_{1.0f};
    std::atomic<int> chan_{0};
};

}  // namespace

std::shared_ptr<Effect> createEffect(DWORD type, int rate, int chans) {
    (void)rate;
    (void)chans;
    switch (type) {
        case BASS_FX_BFX_VOLUME: return std::make_shared<VolumeFx>();
        default: return nullptr;
    }
}

}  // namespace vlt
