// Passing over silence: the switch tests use to compare with the long way,
// and the work counters that show what a pull computed.
#include "internal.h"

namespace vlt {

namespace {
std::atomic<bool> shortcuts{true};
}

bool silenceShortcuts() { return shortcuts.load(std::memory_order_relaxed); }
void setSilenceShortcuts(bool on) { shortcuts.store(on); }

long lastSoundFrame(const float *data, long frames, int chans) {
    for (long i = frames - 1; i >= 0; --i) {
        const float *f = data + size_t(i) * size_t(chans);
        for (int c = 0; c < chans; ++c)
            if (f[c] != 0.0f) return i;
    }
    return -1;
}

uint64_t workFrames(DWORD handle) {
    auto ch = lookupChannel(handle);
    return ch ? ch->workFrames.load(std::memory_order_relaxed) : 0;
}

}  // namespace vlt
