// Resamplers for mixer sources, made and run in ahead of time: adding a
// source to a mixer sits on the trigger path, and a new high-quality libsoxr
// resampler costs milliseconds (its filter, and the second of zeros that
// grows its buffers so the mixing thread never allocates).
#pragma once

#include <soxr.h>

#include <cstdint>

namespace vlt {

// What a resampler is made for, including how it is run in: two resamplers
// of one spec produce the same output for the same input, bit for bit.
struct ResamplerSpec {
    int from = 0, to = 0;
    int chans = 2;
    bool lowDelay = false;  // makeLowDelayResampler's recipe, else high quality
    long inBlock = 1;       // input frames fed at a time while running it in
    long outCap = 1;        // output frames taken at a time while running it in

    bool operator<(const ResamplerSpec &o) const;
};

// A resampler run in on whole periods of the two rates (inStep inputs make
// exactly outStep outputs, see std::gcd): output index 0 is the first output
// of the next input; rawOut counts the outputs of the zeros still inside it
// as negative indices.
struct PrimedResampler {
    soxr_t rs = nullptr;
    int64_t rawOut = 0;
};

// Takes a ready one for spec, or makes one on the calling thread when none
// is ready (the first of a spec); a worker thread then makes the next one
// for that spec. Normal threads only (it may allocate and wait briefly for
// the pool's lock). rs is null when libsoxr refused the rates; the caller
// owns it otherwise.
PrimedResampler takePrimedResampler(const ResamplerSpec &spec);

// Makes and runs one in on the calling thread (what the pool's worker does).
PrimedResampler makePrimedResampler(const ResamplerSpec &spec);

}  // namespace vlt
