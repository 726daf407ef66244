// A sound card modelled over a PCM of the private ALSA configuration: the
// test binary that links this file takes the place of libasound's calls that
// tell where a playback PCM stands (delay, avail, rewindable) and that move
// its application pointer (writei, rewind, forward, drop, prepare, recover).
// For a PCM opened under a modelled name they answer as a card would whose
// DAC plays at the PCM's rate from its start, by the device clock (the
// audio layer's, device_clock.h), and whose DMA pointer fetches ahead of the
// DAC by the card's lead: a rewind stops at the DMA pointer. What the DMA
// fetches is taken from the card's ring as it stands at that moment, and is
// what the card plays: a frame written where it has already fetched is not
// heard, and where it fetches past what it was given it plays what the ring
// held from before. With the kernel's default stop threshold (the buffer size)
// the PCM goes to XRUN the moment its DMA pointer reaches what it was given:
// it stops, and every call that asks where it is or moves its pointer
// answers -EPIPE until it is prepared again. Everything else goes to
// libasound, so the frames still reach the file tap underneath, net of what
// was taken back: what was written, which is not always what was heard.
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
                            // rewindable overstates, a rewind stops short of what it said,
                            // and it plays what its ring held there when it fetched
};

// PCMs opened from now on under pcmName are modelled as card (until forget).
void model(const std::string &pcmName, const Card &card);
void forget(const std::string &pcmName);

// Of the modelled PCMs since the last model().
struct Counts {
    uint64_t xruns = 0;            // the PCM went to XRUN: its DMA pointer reached what it was given
    uint64_t forwardsPrepared = 0; // snd_pcm_forward on a prepared PCM (it would step over stale frames)
    std::vector<int64_t> stoppedAt;  // when each XRUN came (ns of the device clock): the DMA pointer reached the end
};
Counts counts();

// What the modelled card played since the last model(), frame by frame in
// the order it played them: the first two channels, and when the DAC played
// each frame (ns of the device clock). A card that stops plays nothing
// meanwhile; what it had fetched and not played by then is not heard.
struct Heard {
    std::vector<float> samples;  // two a frame
    std::vector<int64_t> at;
    long frames() const { return long(at.size()); }
    float side(long frame, int side) const { return samples[size_t(frame) * 2 + size_t(side)]; }
};
Heard heard();

}  // namespace cardmodel
