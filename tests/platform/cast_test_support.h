// What the cast, local server and Shoutcast 2 tests set up alike: a mixer
// pulled at a sound device's pace.
#pragma once

#include "vltaudio.h"

#include <atomic>
#include <thread>

namespace casttest {

constexpr int kRate = 44100;

// A decoding stereo mixer pulled at the pace of a sound device; with
// toneSeconds > 0 it plays a 440 Hz tone of that length (a file named by
// name), then silence.
struct PacedMix {
    HSTREAM mixer = 0, tone = 0;
    PacedMix(const char *name, int toneSeconds);
    ~PacedMix();
    PacedMix(const PacedMix &) = delete;
    PacedMix &operator=(const PacedMix &) = delete;

private:
    std::atomic<bool> run_{true};
    std::thread device_;
};

}  // namespace casttest
