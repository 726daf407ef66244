// Clock-drift absorption for the audio layer's rings (split readers and push
// streams). A ring is written on one clock and read on another; the reader
// resamples what leaves the ring by 1 + eps, with eps from a slow controller
// on the ring's fill level, so the fill settles at a small target instead of
// running into either bound. Internal; see include/vltaudio.h for the public
// calls.
#pragma once

#include "internal.h"

#include <cstdint>

namespace vlt {

// ---- fractional-position interpolator ----------------------------------------------
// Windowed-sinc taps around the read position: kHalfTaps frames of history
// and kHalfTaps frames ahead. At a whole-frame position the taps are a plain
// copy, so a reader at ratio 1 with no fraction gives its input bit for bit,
// and switching between copying and interpolating is seamless.
constexpr int kHalfTaps = 16;
constexpr int kTaps = 2 * kHalfTaps;

// Interpolates frames output frames from window, a linear run of input
// frames in which frame index 0 is the first tap of the first output frame
// (that is, the input position kHalfTaps - 1 + frac lands on output 0).
// Advances by ratio input frames per output frame. Returns the fractional
// input position after the last output frame, relative to window frame
// kHalfTaps - 1.
double interpolate(const float *window, int chans, double frac, double ratio, float *out, long frames);
// What interpolate returns, without interpolating: for a window of zeros,
// whose output is zeros.
double interpolatedEnd(double frac, double ratio, long frames);
// Builds the interpolator's tables, so the mixing thread never does.
void prepareInterpolator();

// ---- fill controller ---------------------------------------------------------------------
// The largest block seen over the last one to two windows: the jitter a
// ring's fill shows when both sides move data in blocks of that size.
struct WindowMax {
    long cur = 0, prev = 0;
    int64_t age = 0;
    void add(long v, long frames, int64_t window) {
        cur = std::max(cur, v);
        age += frames;
        if (age >= window) {
            prev = cur;
            cur = 0;
            age = 0;
        }
    }
    long get() const { return std::max(cur, prev); }
};

// PI controller on the smoothed fill error; eps is what the reader adds to a
// ratio of 1. Runs on the mixing thread; no allocation, no locks.
struct DriftControl {
    static constexpr double kMaxEps = 0.005;  // the rate change stays inaudible
    static constexpr double kSmoothSec = 0.3;
    static constexpr double kLoopSec = 3.0;   // closed-loop time constant
    double eps = 0;
    double integ = 0;
    double smooth = 0;
    int64_t warm = 0;
    bool primed = false;

    void reset() {
        eps = integ = smooth = 0;
        warm = 0;
        primed = false;
    }
    // Called before a read of frames output frames at the ring's nominal
    // rate; fill errors within band count as none.
    double update(double fill, double target, double band, long frames, double rate);
};

// Target fill of a reader: its lookahead plus the jitter of both sides.
inline double driftTarget(long readerBlock, long writerBlock) {
    return double(kHalfTaps) + 1.5 * double(readerBlock + writerBlock) + 32.0;
}
// The part of the fill error that is only the two sides' block jitter.
inline double driftBand(long readerBlock, long writerBlock) {
    return double(kHalfTaps) + 0.5 * double(writerBlock) + 0.25 * double(readerBlock);
}

// ---- inspection (tests, diagnostics) -------------------------------------------------------
struct RingStats {
    double fill = 0;          // input frames between the read position and the writer
    double smoothedFill = 0;  // what the controller sees
    double target = 0;
    double ratio = 1;         // input frames consumed per output frame
    int64_t dropped = 0;      // frames skipped because the ring overflowed
    int64_t silence = 0;      // frames of silence given because the ring ran dry
    int64_t takeovers = 0;    // split readers: times this reader had to drive the source
    bool leader = false;      // split readers: drives the source at ratio 1
};
// The ring state of a split stream or a push stream; false for other handles.
bool ringStats(DWORD handle, RingStats &out);

}  // namespace vlt
