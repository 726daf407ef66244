// Shared by the realtime tests: the counting allocator's view (a thread's
// watch flag and the counters) and the program's chains to pull through it.
#pragma once

#include "audio_fixtures.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace realtime {

// The counting allocator (realtime_support.cpp) counts the allocations and
// frees of a thread while its flag is set.
extern thread_local bool tWatch;
extern std::atomic<long> gWatched;
extern std::atomic<long> gFreed;  // frees of watched threads (destructors run there)

using fixtures::Format;

const DWORD kChain = 0x220100;        // float, decode, nonstop
const DWORD kPlayerJoin = 0x802000;   // no ramp-in, levels kept
const DWORD kChainJoin = 0x402000;
const int kHw = 44100;
const long kBlock = 256;   // the hardware output's period
const long kBlock2 = 240;  // the second reader's, so the two drift apart

// Counts the allocations of the calling thread while it lives.
class Watch {
public:
    Watch() : start_(gWatched.load()), freed0_(gFreed.load()) { tWatch = true; }
    ~Watch() { tWatch = false; }
    long count() const { return gWatched.load() - start_; }
    long frees() const { return gFreed.load() - freed0_; }

private:
    long start_, freed0_;
};

// A loop as players make it: a mix-time position sync that seeks its own
// channel back to the loop start.
struct Loop {
    QWORD start = 0;
    std::atomic<int> wraps{0};
};
void CALLBACK loopBack(HSYNC, DWORD channel, DWORD, void *user);

// Syncs that are not mix-time ones reach the program from another thread.
void CALLBACK countSync(HSYNC, DWORD, DWORD, void *user);

HSTREAM openFile(const std::string &path);
void setLoop(HSTREAM h, double from, double to, Loop &l);

// The program's chains: players (files with volume and pan, a tempo stream
// with a volume effect, looping) on a 96 kHz virtual output and on a
// 44.1 kHz hardware output; the virtual output reaches the hardware output
// through a split, a second split reader feeds a second hardware output; a
// push stream at another rate plays live on the first.
struct Rig {
    std::string wav, mp3, ogg, flac;
    HSTREAM fWav = 0, fMp3 = 0, tempo = 0, fOgg = 0, fWav2 = 0, fOnce = 0, fFlac = 0, push = 0;
    HSTREAM vm = 0, vl = 0, vo = 0, split1 = 0, split2 = 0;
    HSTREAM hm = 0, hl = 0, ho = 0, h2 = 0;
    HFX fx = 0;
    Loop loopWav, loopTempo, loopOgg, loopWav2, loopFlac;
    std::atomic<int> ends{0}, cues{0};
    std::vector<float> pushBlock;
    std::vector<float> buf, buf2;

    Rig();
    ~Rig();
    // One period of both hardware outputs, and the input's share of it.
    void step();
    // Periods for seconds of the first hardware output; the loudest sample.
    float run(double seconds);
    int wraps() const { return loopWav.wraps + loopTempo.wraps + loopOgg.wraps + loopWav2.wraps + loopFlac.wraps; }
};

class Realtime : public ::testing::Test {
protected:
    static void SetUpTestSuite();
};

}  // namespace realtime
