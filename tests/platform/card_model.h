// A sound card modelled over a PCM of the private ALSA configuration: the
// test binary that links this file takes the place of libasound's calls that
// tell where a playback PCM stands (delay, avail, rewindable) and that move
// its application pointer (writei, rewind, forward, drop, prepare, recover).
// For a PCM opened under a modelled name they answer as a card would whose
// DAC plays at the PCM's rate in real time from its start, and whose DMA
// pointer fetches ahead of the DAC by the card's lead: a rewind stops at the
// DMA pointer. With the kernel's default stop threshold (the buffer size)
// the PCM goes to XRUN the moment its DMA pointer reaches what it was given:
// it stops, and every call that asks where it is or moves its pointer
// answers -EPIPE until it is prepared again. Everything else goes to
// libasound, so the frames still reach the file tap underneath, net of what
// was taken back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cardmodel {

struct Card {
    long lead = 0;          // frames the DMA pointer runs ahead of the DAC ...
    double leadAfterMs = 0; // ... once the card has run this long (a queue that fills after the start)
    bool batch = false;     // its hardware parameters say it reports the pointer in steps
    long untold = 0;        // frames it fetches past the pointer it tells (once the lead is there):
                            // rewindable overstates, and a rewind stops short of what it said
};

// PCMs opened from now on under pcmName are modelled as card (until forget).
void model(const std::string &pcmName, const Card &card);
void forget(const std::string &pcmName);

// Of the modelled PCMs since the last model().
struct Counts {
    uint64_t xruns = 0;            // the PCM went to XRUN: its DMA pointer reached what it was given
    uint64_t forwardsPrepared = 0; // snd_pcm_forward on a prepared PCM (it would step over stale frames)
    std::vector<int64_t> stoppedAt;  // when each XRUN came (ns of CLOCK_MONOTONIC): the DMA pointer reached the end
};
Counts counts();

// When frame `frame` of the file tap underneath (counted from model(), net
// of what was taken back) was last handed to the PCM, in ns of
// CLOCK_MONOTONIC; -1 for a frame never handed over since.
int64_t handedAt(int64_t frame);

}  // namespace cardmodel
