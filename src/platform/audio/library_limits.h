// What the layer takes, and what each library behind it takes, in one
// place: every call that hands a library a rate, a channel count or a
// setting asks here first. So a call one of them would refuse, throw on or
// quietly turn into something else is refused with an error code or served
// another way, and no exception from a library leaves the layer: the C++
// libraries (SoundTouch, TagLib) are only called inside guardLibrary, the
// others are C and report errors as values.
#pragma once

#include "vltaudio.h"

#include <new>

namespace vlt {

// ---- the layer (vltaudio.h) -----------------------------------------------------
// Every place a stream, mixer or recording gets its format asks here, so a
// header's claim never sizes a buffer or a resampler beyond what audio is.
inline bool formatSupported(long long rate, long long chans) {
    return rate >= VLTAUDIO_MIN_RATE && rate <= VLTAUDIO_MAX_RATE && chans >= 1 && chans <= VLTAUDIO_MAX_CHANS;
}

// ---- SoundTouch: the tempo streams' stretcher (tempo.cpp) ---------------------------
// It throws for more than 16 channels and for rates above 192 kHz, and
// stops the process at 16 (an assertion in its filter). More channels
// cannot be served: stretchers of a few channels
// each would splice at different places and pull the channels apart in
// time. A tempo other than 0 on such a stream is refused with
// BASS_ERROR_FORMAT (at 0 it plays its source through).
constexpr int kStretcherMostChans = 15;
constexpr int kStretcherMostRate = 192000;
inline bool stretcherTakes(int chans) { return chans >= 1 && chans <= kStretcherMostChans; }
// The rate the stretcher is told a stream has. Above its limit it is told
// a whole fraction of the rate: it works in frames, and only the length of
// its windows comes from the rate, so a 384 kHz file is stretched as one
// at 192 kHz would be, with windows of the same frames (half the time).
inline int stretcherRate(int rate) {
    const int parts = (rate + kStretcherMostRate - 1) / kStretcherMostRate;
    return parts > 1 ? rate / parts : rate;
}

// ---- MPEG audio: libmpg123's output formats and LAME's (decoder_mp3.cpp,
// url_stream.cpp, encode_file.cpp) --------------------------------------------------
// The rates an MPEG layer III frame can have (MPEG 1, 2 and 2.5): every
// one, mono or stereo, is an output format of the decoders.
constexpr long kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
inline bool isMp3Rate(long rate) {
    for (long r : kMp3Rates)
        if (r == rate) return true;
    return false;
}
// Whether a constant bitrate (kbit/s) is one a frame at that rate carries:
// 32 to 320 at MPEG 1's rates, 8 to 160 at the half and quarter ones. LAME
// takes any other without a word and encodes at the nearest it can, so the
// encoder refuses it where the caller names the rate (a cast, whose
// station announces the bitrate it asked for).
inline bool mp3BitrateFits(int kbps, long rate) {
    static const int mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    if (!isMp3Rate(rate)) return false;
    for (int b : rate >= 32000 ? mpeg1 : mpeg2)
        if (b == kbps) return true;
    return false;
}

// ---- libsoxr: the mixers', devices' and URL streams' resamplers ----------------------
// It takes every pair of the layer's rates, up to VLTAUDIO_MAX_CHANS channels
// (the limits test makes sure). Where it makes none (no memory), a device
// refuses the stream (BASS_ERROR_FORMAT) and a mixer plays the source
// through its own variable-rate stage.

// ---- exceptions -------------------------------------------------------------------
// Runs f, which calls a C++ library; BASS_OK, or the error code for what it
// threw: BASS_ERROR_MEM for memory, otherwise `code`. Nothing is thrown on
// (a catch costs nothing until something is thrown, also on the mixing thread).
template <class F>
int guardLibrary(int code, F &&f) noexcept {
    try {
        f();
        return BASS_OK;
    } catch (const std::bad_alloc &) {
        return BASS_ERROR_MEM;
    } catch (...) {
        return code;
    }
}

}  // namespace vlt
