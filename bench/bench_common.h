// What the audio benchmarks share: a scratch folder, the stereo WAV voices
// they play, looping file voices fed into a mixer, and the process's CPU load.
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

// The program's trigger path on a sound device: a file stream added to the
// 96 kHz virtual output (mixer -> leveled -> out), split into the 48 kHz
// hardware output (mixer -> leveled -> out) that plays on "benchout", a file
// PCM over ALSA's null PCM in a private configuration written to dir (so the
// device thread paces itself).
struct TriggerChain {
    DWORD device = 0;
    HSTREAM vMixer = 0, vLevel = 0, vOut = 0, split = 0, hwMixer = 0, hwLevel = 0, hwOut = 0;
};
// Opens the device and builds the chain; aborts when the device does not open.
TriggerChain openTriggerChain(const std::string &dir);

// Adds count decoding float file streams of path to mixer, each at volume
// vol, starting 4410 frames (0.1 s of a 44.1 kHz file) apart and
// looping at its end. The caller frees them.
std::vector<HSTREAM> addLoopingVoices(HSTREAM mixer, const std::string &path, int count, float vol);

// The median of the runs (the mean of the middle two for an even count), 0
// for none.
double median(std::vector<double> runs);
// "lowest .. highest" of the runs, "-" for none.
std::string spread(const std::vector<double> &runs);

// CPU time the whole process has used, in seconds.
double processCpu();
// CPU time of the calling thread (the GUI thread, say), in seconds: much
// less noisy than the whole process on a busy machine.
double threadCpu();
// The process's resident memory in KiB, after the memory it has freed went
// back to the system as far as the allocator can give it (so a case that
// follows another measures what it touches itself).
long residentKiB();
// Share of one core (percent) the process uses while this thread sleeps for
// seconds: the work of the other threads (device, encoder, ...).
double measureCpu(double seconds);

// Runs the registered benchmarks with the command line's flags, their
// repetitions randomly interleaved so that drift of the machine spreads
// evenly over the cases and their baselines. In a smoke run every case that
// sets no iteration count of its own runs only briefly.
void runInterleaved(int argc, char **argv);

// A smoke run: "--smoke" on the command line, which takeSmokeFlag removes
// from it. The test command runs every benchmark so, each case once and
// briefly, only to show that the benchmark still runs; no figure of such a
// run means anything.
bool takeSmokeFlag(int &argc, char **argv);
// benchmark::Initialize with the command line's flags, and in a smoke run
// the brief run of every case that sets no iteration count of its own.
void initialize(int &argc, char **argv);
bool smokeRun();
// count, or 1 in a smoke run.
int repetitions(int count);
// ms of measuring, or a tenth of it (at most half a second) in a smoke run.
int measuringMs(int ms);

}  // namespace bench
