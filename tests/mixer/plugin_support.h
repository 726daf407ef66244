// Effect tests in decode mode: a tone played into a channel and the channel
// pulled directly, and the effect blocks read back from the audio layer.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "mixer/audioPlugin.h"
#include "vltaudio.h"

namespace plugintest {

// A 1 kHz tone at 0.25 on both sides, as a decoding file stream; the file
// of each length is written once.
inline HSTREAM Tone(int seconds = 20)
{
    static std::map<int, std::string> paths;
    std::string& path = paths[seconds];
    if (path.empty()) {
        constexpr int kRate = 44100;
        std::vector<float> tone(size_t(kRate) * size_t(seconds) * 2);
        for (size_t i = 0; i < tone.size() / 2; ++i)
            tone[2 * i] = tone[2 * i + 1] = float(0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
        path = fixtures::write("plugin_tone_" + std::to_string(seconds), fixtures::Format::WavFloat, tone, 2, kRate);
    }
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

// Pulls a decoding float stream for the given time and returns the peak of
// its last half (effect changes glide in over 10 ms).
inline float Peak(DWORD stream, double seconds = 0.3)
{
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(stream, &info)) return -1;
    std::vector<float> block(size_t(info.freq / 100) * info.chans);
    const int blocks = int(seconds * 100);
    float peak = 0;
    for (int b = 0; b < blocks; ++b) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)));
        if (got == DWORD(-1)) return -1;
        if (b < blocks / 2) continue;
        for (size_t i = 0; i < got / sizeof(float); ++i) peak = std::max(peak, std::fabs(block[i]));
    }
    return peak;
}

// What the audio layer holds in the plug-in's effect, by parameter key (the
// equalisers' bands as "center1", "gain1", ...); empty when it has none.
inline std::map<std::string, float> EffectValues(const audioPlugin_Bass& plugin)
{
    std::map<std::string, float> v;
    const HFX fx = plugin.GetFx();
    const std::string id = plugin.GetPath().ToStdString();
    if (id == "vol") {
        BASS_BFX_VOLUME b{};
        if (BASS_FXGetParameters(fx, &b)) v = {{"vol", b.fVolume}};
    } else if (id == "comp") {
        BASS_BFX_COMPRESSOR2 b{};
        if (BASS_FXGetParameters(fx, &b))
            v = {{"gain", b.fGain}, {"threshold", b.fThreshold}, {"ratio", b.fRatio},
                 {"attack", b.fAttack}, {"release", b.fRelease}};
    } else if (id == "chorus") {
        BASS_BFX_CHORUS b{};
        if (BASS_FXGetParameters(fx, &b))
            v = {{"drymix", b.fDryMix},     {"wetmix", b.fWetMix},     {"feedback", b.fFeedback},
                 {"minsweep", b.fMinSweep}, {"maxsweep", b.fMaxSweep}, {"rate", b.fRate}};
    } else if (id == "echo") {
        BASS_BFX_ECHO4 b{};
        if (BASS_FXGetParameters(fx, &b))
            v = {{"drymix", b.fDryMix}, {"wetmix", b.fWetMix}, {"feedback", b.fFeedback}, {"delay", b.fDelay}};
    } else if (id == "reverb") {
        BASS_BFX_FREEVERB b{};
        if (BASS_FXGetParameters(fx, &b))
            v = {{"drymix", b.fDryMix}, {"wetmix", b.fWetMix}, {"roomsize", b.fRoomSize},
                 {"damp", b.fDamp},     {"width", b.fWidth}};
    } else if (id == "pitchshift") {
        BASS_BFX_PITCHSHIFT b{};
        if (BASS_FXGetParameters(fx, &b)) v = {{"semitones", b.fSemitones}};
    } else if (id == "eq3" || id == "eq5") {
        for (int band = 0; band < (id == "eq3" ? 3 : 5); ++band) {
            BASS_BFX_PEAKEQ b{};
            b.lBand = band;
            if (!BASS_FXGetParameters(fx, &b)) return {};
            v["center" + std::to_string(band + 1)] = b.fCenter;
            v["gain" + std::to_string(band + 1)] = b.fGain;
        }
    }
    return v;
}

// The plug-in's own values of the keys the effect holds.
inline std::map<std::string, float> PluginValues(const audioPlugin& plugin)
{
    std::map<std::string, float> v;
    for (const audioPluginParam& p : plugin.GetParams())
        if (p.key != "bypass" && p.key != "preset") v[p.key.ToStdString()] = p.value;
    return v;
}

} // namespace plugintest
