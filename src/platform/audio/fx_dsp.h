// What the channel effects share: the lock-free hand-over of parameters from
// control threads to the mixing thread, clamping, the 10 ms transition,
// denormal handling and a few fast maths helpers.
// Threads: an effect is made and its parameters set and read on any control
// thread (they may allocate and take the effect's control mutex); process()
// runs on the mixing thread and only reads the hand-over, computes and
// writes buffers made beforehand: no allocation, no lock, no I/O.
#pragma once

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VLT_FX_MXCSR 1
#endif

namespace vlt {
namespace fxdsp {

// Parameter hand-over without a lock on the reader's side: writers (any
// control thread, serialised among themselves) publish whole snapshots under
// a sequence counter; the mixing thread reads one at block start and, when a
// writer is half-way, keeps what it had and looks again at the next block.
// The words are atomics so that the retried read is not a data race.
template <class T>
class Snapshot {
    static_assert(std::is_trivially_copyable<T>::value, "snapshots are copied word by word");
    static constexpr size_t kWords = (sizeof(T) + 3) / 4;

public:
    Snapshot() {
        for (auto &w : words_) w.store(0, std::memory_order_relaxed);
    }
    // Control threads.
    void publish(const T &v) {
        uint32_t w[kWords] = {};
        std::memcpy(w, &v, sizeof(T));
        std::lock_guard<std::mutex> g(writers_);
        const uint32_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        // release on each word keeps the odd count ahead of it: a reader that
        // sees a new word also sees the count change (no fence, which the
        // thread sanitizer cannot follow)
        for (size_t i = 0; i < kWords; ++i) words_[i].store(w[i], std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }
    // Mixing thread: true when a snapshot newer than *seen was read into out.
    bool fetch(T &out, uint32_t &seen) const {
        const uint32_t s = seq_.load(std::memory_order_acquire);
        if (s == seen || (s & 1)) return false;
        uint32_t w[kWords];
        for (size_t i = 0; i < kWords; ++i) w[i] = words_[i].load(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != s) return false;
        std::memcpy(&out, w, sizeof(T));
        seen = s;
        return true;
    }

private:
    std::atomic<uint32_t> seq_{0};
    std::atomic<uint32_t> words_[kWords];
    std::mutex writers_;
};

// Clamps to [lo, hi]; NaN becomes the value of the range nearest zero (no
// mix, no feedback, no change in dB).
inline float clampf(float v, float lo, float hi) {
    if (std::isnan(v)) v = 0;
    if (v < lo) return lo;
    return v > hi ? hi : v;
}
// A value as BASS_FXGetParameters returns it: as set, unless not finite.
inline float keepSet(float v, float lo, float hi) { return std::isfinite(v) ? v : clampf(v, lo, hi); }

constexpr float kMaxFeedback = 0.98f;
// What is left in a feedback loop below this (-160 dBFS) is cut to exact zero.
constexpr float kTiny = 1e-8f;
inline float cutTiny(float v) { return std::fabs(v) < kTiny ? 0.0f : v; }
inline double cutTiny(double v) { return std::fabs(v) < 1e-10 ? 0.0 : v; }

inline bool selected(int mask, int c) { return mask == 0 || mask == -1 || (c < 31 && (mask & (1 << c))); }

inline long transitionFrames(int rate) { return std::max(1L, long(std::lround(rate * 0.010))); }

// Sets flush-to-zero and denormals-are-zero for the scope, so no loop ever
// runs on denormal numbers; the caller's mode comes back at the end.
class DenormalGuard {
public:
#ifdef VLT_FX_MXCSR
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~DenormalGuard() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#else
    DenormalGuard() {}
#endif
};

// log2 and 2^x, good to about 1e-5 (1e-4 dB), for per-sample gain work.
inline float fastLog2(float x) {
    uint32_t i;
    std::memcpy(&i, &x, 4);
    int e = int((i >> 23) & 255) - 127;
    i = (i & 0x007FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &i, 4);  // [1, 2)
    if (m > 1.41421356f) {
        m *= 0.5f;
        ++e;
    }
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    // 2/ln2 * atanh(t)
    return float(e) + t * (2.8853900818f + t2 * (0.9617966939f + t2 * (0.5770780164f + t2 * 0.4121985831f)));
}
inline float fastExp2(float x) {
    x = clampf(x, -126.0f, 126.0f);
    const float fl = std::floor(x);
    const float f = x - fl;
    // 2^f on [0, 1)
    const float p =
        1.0f + f * (0.6931471806f + f * (0.2402265070f + f * (0.0555041087f + f * (0.0096181291f + f * (0.0013333558f + f * 0.0001540353f)))));
    const uint32_t bits = uint32_t(int(fl) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, 4);
    return p * scale;
}

// The common frame of the effects with a parameter block P: the control side
// keeps the values as set (for BASS_FXGetParameters) and publishes the
// clamped working set; the mixing side picks it up at block start and moves
// from the current set (cur) to the new one (next) in a transition of
// transitionFrames. A newer set waits until the running transition ends.
template <class P>
class Handover {
public:
    explicit Handover(int rate) : len_(transitionFrames(rate)) {}

    // Control side.
    std::mutex ctl;  // guards what the control side keeps; never the mixing thread's
    void publish(const P &working) { box_.publish(working); }
    // setParams' last step: keeps the values as set and publishes the working
    // set under ctl, so getParams never shows one without the other.
    template <class S>
    void store(S &kept, const S &asSet, const P &working) {
        std::lock_guard<std::mutex> g(ctl);
        kept = asSet;
        box_.publish(working);
    }
    // getParams: the values as set, into the caller's structure.
    template <class S>
    void load(void *out, const S &kept) {
        std::lock_guard<std::mutex> g(ctl);
        *static_cast<S *>(out) = kept;
    }

    // Mixing side, at block start: true when a transition starts.
    bool begin() {
        bool started = false;
        if (left_ == 0) {
            P p;
            if (box_.fetch(p, seen_)) {
                next = p;
                if (!running_) {
                    cur = p;  // nothing played yet: apply at once
                } else {
                    left_ = len_;
                    started = true;
                }
            }
        }
        running_ = true;
        return started;
    }
    bool fading() const { return left_ > 0; }
    // Position in the transition of the sample k of the block (0 < t <= 1).
    float at(long k) const { return float(len_ - left_ + k + 1) / float(len_); }
    // Frames of this block inside the transition.
    long fadeFrames(long frames) const { return std::min(frames, left_); }
    // After a block: advances the transition; true when it ended now.
    bool advance(long frames) {
        if (left_ == 0) return false;
        left_ -= std::min(frames, left_);
        if (left_ == 0) {
            cur = next;
            return true;
        }
        return false;
    }
    long length() const { return len_; }

    P cur{}, next{};

private:
    Snapshot<P> box_;
    uint32_t seen_ = 0;
    long len_;
    long left_ = 0;
    bool running_ = false;
};

// An effect whose parameters are one structure S, as the caller sets and
// reads it, worked into the block P that the mixing thread uses: keeps the
// values as set and answers getParams; setParams ends in store().
template <class S, class P>
class ParamEffect : public Effect {
public:
    bool getParams(void *p) override {
        h_.load(p, set_);
        return true;
    }

protected:
    ParamEffect(int rate, const S &initial) : h_(rate), set_(initial) {}
    bool store(const S &asSet, const P &working) {
        h_.store(set_, asSet, working);
        return true;
    }

    Handover<P> h_;

private:
    S set_;
};

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Reads channel c of an interleaved delay line of size frames, d frames
// (fractional, 0 <= d < size) behind the write position w, with linear
// interpolation between the two frames around it.
inline float ringTap(const float *buf, long size, int chans, long w, int c, double d) {
    double rd = double(w) - d;
    if (rd < 0) rd += double(size);
    long i0 = long(rd);
    const float fr = float(rd - double(i0));
    if (i0 >= size) i0 -= size;  // a hair below zero rounds up to the end
    const long i1 = i0 + 1 == size ? 0 : i0 + 1;
    const float s0 = buf[size_t(i0) * chans + c], s1 = buf[size_t(i1) * chans + c];
    return s0 + fr * (s1 - s0);
}

// The effects, one file each. Buffers are made here, on the caller's thread.
std::shared_ptr<Effect> makeVolume(int rate, int chans);
std::shared_ptr<Effect> makeCompressor(int rate, int chans);
std::shared_ptr<Effect> makeChorus(int rate, int chans);
std::shared_ptr<Effect> makeEcho(int rate, int chans);
std::shared_ptr<Effect> makeReverb(int rate, int chans);
std::shared_ptr<Effect> makePitchShift(int rate, int chans);
std::shared_ptr<Effect> makePeakEq(int rate, int chans);

}  // namespace fxdsp
}  // namespace vlt
