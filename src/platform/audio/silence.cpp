// Passing over silence: the switch tests use to compare with the long way,
// and the work counters that show what a pull computed.
#include "internal.h"

#include <cstring>

namespace vlt {

namespace {
std::atomic<bool> shortcuts{true};
}

bool silenceShortcuts() { return shortcuts.load(std::memory_order_relaxed); }
void setSilenceShortcuts(bool on) { shortcuts.store(on); }

long lastSoundFrame(const float *data, long frames, int chans) {
    const size_t n = size_t(frames) * size_t(chans);
    // runs of samples from the back, by their bits: any but the sign's set
    // is sound (a NaN too)
    constexpr size_t kRun = 16;
    size_t end = n;
    while (end >= kRun) {
        uint32_t any = 0;
        for (size_t i = end - kRun; i < end; ++i) {
            uint32_t bits;
            std::memcpy(&bits, data + i, sizeof bits);
            any |= bits;
        }
        if (any & 0x7fffffffu) break;
        end -= kRun;
    }
    for (size_t i = end; i-- > 0;)
        if (data[i] != 0.0f) return long(i / size_t(chans));
    return -1;
}

uint64_t workFrames(DWORD handle) {
    auto ch = lookupChannel(handle);
    return ch ? ch->workFrames.load(std::memory_order_relaxed) : 0;
}

}  // namespace vlt
