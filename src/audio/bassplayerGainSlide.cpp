// A gain analysis that ends while its track is already heard: the level
// slides to the new gain over a second of the track instead of jumping, and
// a track that leaves the mix before the slide is over keeps the new gain.
#include "audio/bassplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vltaudio.h"

namespace {

// Long enough that a lift of +12 dB is heard as a swell, not a step.
constexpr double kSlideSeconds = 1.0;
// The most of the slide one step may take, should the GUI thread have been
// held up while the track played on.
constexpr double kMostPerStep = 0.02;

bool InAMix(uint32_t handle)
{
    return handle != 0 && BASS_Mixer_ChannelGetMixer(handle) != 0;
}

uint64_t Pack(uint32_t handle, float gain)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &gain, sizeof bits);
    return (uint64_t(handle) << 32) | bits;
}

}  // namespace

void bassplayer::ApplyAnalysedGain(float gain)
{
    const uint32_t handle = stream.load();
    if (!InAMix(handle)) {
        SetGain(gain);
        return;
    }
    lateGain.store(Pack(handle, gain));
}

void bassplayer::StepGainSlide()
{
    const uint32_t handle = stream.load();
    if (const uint64_t pending = lateGain.exchange(0)) {
        const uint32_t owner = uint32_t(pending >> 32);
        const uint32_t bits = uint32_t(pending);
        float gain = 1.0f;
        std::memcpy(&gain, &bits, sizeof gain);
        if (owner == handle) {
            if (!InAMix(handle)) {
                SetGain(gain);
                gainSlide = GainSlide{};
                return;
            }
            const float from = GetGain();
            gainSlide = GainSlide{handle, from > 0.0f ? from : gain, gain, 0.0,
                                  BASS_ChannelGetPosition(handle, BASS_POS_BYTE)};
        }
    }
    if (gainSlide.handle == 0) return;
    // A new file since: its gain is its own.
    if (gainSlide.handle != handle) {
        gainSlide = GainSlide{};
        return;
    }
    const uint64_t now = BASS_ChannelGetPosition(handle, BASS_POS_BYTE);
    const double length = double(BASS_ChannelSeconds2Bytes(handle, kSlideSeconds));
    // A seek back plays no part of the slide; one forward takes a step.
    if (now > gainSlide.lastByte && length > 0)
        gainSlide.done += std::min(kMostPerStep, double(now - gainSlide.lastByte) / length);
    gainSlide.lastByte = now;
    if (!InAMix(handle)) gainSlide.done = 1.0;  // nobody hears it now
    const double t = std::min(1.0, gainSlide.done);
    // Even steps in decibels: the ear hears a swell of even pace.
    SetGain(float(double(gainSlide.from) * std::pow(double(gainSlide.to) / double(gainSlide.from), t)));
    if (t >= 1.0) gainSlide = GainSlide{};
}

void bassplayer::FinishGainSlide()
{
    const uint32_t handle = stream.load();
    float target = 0.0f;
    if (const uint64_t pending = lateGain.exchange(0)) {
        const uint32_t bits = uint32_t(pending);
        if (uint32_t(pending >> 32) == handle) std::memcpy(&target, &bits, sizeof target);
    } else if (gainSlide.handle != 0 && gainSlide.handle == handle) {
        target = gainSlide.to;
    }
    gainSlide = GainSlide{};
    if (handle != 0 && target > 0.0f) SetGain(target);
}
