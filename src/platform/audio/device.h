// Sound devices: the ALSA side of the audio layer. Internal; see
// include/vltaudio.h for the public calls.
#pragma once

#include "internal.h"

#include <alsa/asoundlib.h>
#include <soxr.h>

#include <string>
#include <vector>

namespace vlt {

// ---- device list ------------------------------------------------------------------
// Output devices: 0 = no sound, 1 = ALSA "default", real PCMs from 2.
// Recording devices: 0 = ALSA "default", real PCMs from 1. A number, once
// given to a driver id, keeps it for the life of the process.
struct DeviceEntry {
    std::string id;       // driver id: the PCM name, or hw:CARD=x,DEV=n for a card
    std::string name;     // shown to the user
    std::string pcmName;  // what snd_pcm_open gets
    std::string probeName;  // a card's raw hw PCM, to learn its real channel count
    bool listed = false;  // present in the last enumeration
};

// The entry at a position of the output or capture list (the device number
// minus the numbers before the real devices), null past the end. The lists
// are enumerated again when the last look is older than a short interval.
// Entries never move or go away; listed tells whether it is there now.
const DeviceEntry *findDevice(bool capture, DWORD index, bool *listed);
// Whether ALSA's "default" opens in that direction right now.
bool defaultOpens(bool capture);
// Forces the next deviceEntry to enumerate again.
void invalidateDeviceList();

// ---- opened PCMs -------------------------------------------------------------------
struct PcmSetup {
    snd_pcm_t *pcm = nullptr;
    snd_pcm_format_t format = SND_PCM_FORMAT_FLOAT_LE;
    int rate = 48000;
    int chans = 2;
    long period = 256;
    long buffer = 768;
};
// Opens and configures a PCM: interleaved, float or integer samples, the
// rate nearest to rate, at most maxChans channels (virtual PCMs that take any
// count get preferChans). Returns 0 or an error code of the audio layer.
int openPcm(const DeviceEntry &e, snd_pcm_stream_t dir, int rate, int maxChans, int preferChans, PcmSetup &out);
// Interleaved float to the device format; dst holds frames * chans samples.
void toDeviceFormat(const float *src, void *dst, long samples, snd_pcm_format_t fmt);
void fromDeviceFormat(const void *src, float *dst, long samples, snd_pcm_format_t fmt);
int formatBytes(snd_pcm_format_t fmt);
// A small, low-delay resampler: device outputs and recordings sit on the
// trigger path, where a high-quality filter's 10-20 ms would be audible.
soxr_t makeLowDelayResampler(double from, double to, unsigned chans);

// ---- streams on devices ----------------------------------------------------------
// Every stream created without DECODE goes to the calling thread's selected
// device; false (error set) when that device cannot play it.
bool bindNewStream(const std::shared_ptr<Channel> &ch);
// BASS_ChannelSetDevice for a device other than 0.
bool moveStreamToDevice(const std::shared_ptr<Channel> &ch, DWORD device);

// ---- measurement hooks (benchmarks) ---------------------------------------------------
// Arms a one-shot watch on an open output device: the next block handed to
// ALSA that holds a non-silent sample records when it was handed over and
// that sample's frame offset in the block.
void armFirstSoundProbe(DWORD device);
bool firstSoundProbe(DWORD device, Clock::time_point &handedAt, long &frameOffset);
// The configured device buffer of an open output device, in seconds.
double deviceBufferSeconds(DWORD device);

}  // namespace vlt
