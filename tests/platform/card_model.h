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
// answers -EPIPE until it is prepared again. A card with a FIFO (fetch)
// fetches while a block is on its way: each write takes the time the DMA
// needs to fetch that many frames, and lands after it. Everything else goes
// to libasound, to a PCM whose sink keeps nothing (its frames are judged by
// what the card played, never read back from a file).
//
// The card counts what it is given against the time that passed: a device
// thread that calls it or writes to it far more than any plan needs while
// the clock stands still (a thread that runs without sleeping) floods it.
// A flooded card is gone: each call then takes a millisecond of the device
// clock and fails, so the thread lets the clock move and the test ends,
// with nothing kept but the card's bounded record.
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
    long fetch = 0;         // frames its DMA fetches while a write is on its way (a FIFO's fetch)
};

// A card that hiccups: at each of these moments (ms after it first ran) its
// DMA fetches frames past the pointer it tells, once (the bus held it up),
// as far as it was given: the rewind that comes next falls short of them.
struct Hiccups {
    long frames = 0;
    std::vector<double> atMs;
};

// PCMs opened from now on under pcmName are modelled as card (until forget).
void model(const std::string &pcmName, const Card &card, const Hiccups &hiccups = {});
void forget(const std::string &pcmName);

// Of the modelled PCMs since the last model().
struct Counts {
    uint64_t xruns = 0;            // the PCM went to XRUN: its DMA pointer reached what it was given
    uint64_t forwardsPrepared = 0; // snd_pcm_forward on a prepared PCM (it would step over stale frames)
    std::vector<int64_t> stoppedAt;  // when each XRUN came (ns of the device clock): the DMA pointer reached the end
    bool flooded = false;          // given far more calls or frames than the time that passed allows
};
Counts counts();

// What the modelled card played since the last model(), frame by frame in
// the order it played them: the first two channels, and when the DAC played
// each frame (ns of the device clock), and when the write that gave it to
// the card was called. A card that stops plays nothing meanwhile; what it
// had fetched and not played by then is not heard.
struct Heard {
    std::vector<float> samples;  // two a frame
    std::vector<int64_t> at;
    std::vector<int64_t> given;
    long frames() const { return long(at.size()); }
    float side(long frame, int side) const { return samples[size_t(frame) * 2 + size_t(side)]; }
};
Heard heard();

}  // namespace cardmodel
