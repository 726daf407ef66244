// What the audio benchmarks share: a scratch folder, the stereo WAV voices
// they play, and looping file voices fed into a mixer.
#pragma once

#include "vltaudio.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

// A fresh folder under /tmp named after prefix; aborts when none can be made.
std::string makeScratchDir(const char *prefix);
// Removes the folder and all in it; false when that failed.
bool removeScratchDir(const std::string &dir);

// Writes seconds of a 16-bit stereo WAV at rate; left(t) and right(t) give
// each channel's sample at t seconds.
void writeStereoWav(const std::string &path, int rate, int seconds, const std::function<double(double)> &left,
                    const std::function<double(double)> &right);

// Adds count decoding float file streams of path to mixer, each at volume
// vol, starting 4410 frames (0.1 s of a 44.1 kHz file) apart and
// looping at its end. The caller frees them.
std::vector<HSTREAM> addLoopingVoices(HSTREAM mixer, const std::string &path, int count, float vol);

}  // namespace bench
