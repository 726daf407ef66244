// The built-in effects: their parameter and preset tables, how a plug-in
// puts its effect on the channel, bypasses it and follows presets, and the
// factory.
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/panel.h>

#include <cmath>

#include "audio/mixerChannel.h"
#include "mixer/audioPlugin.h"
#include "vltaudio.h"

namespace {

// One slider parameter in table form: min, max and value are in the parameter's own unit, and
// factor gives slider positions per unit. For example, vol runs 0 to 2 with factor 100, so its
// slider runs 0 to 200.
struct ParamRow
{
    const char* key;
    const char* label; // untranslated
    const char* unit;
    float min, max, value, factor;
};

// A preset's values are matched to parameters by key when it is chosen.
struct PresetRow
{
    const char* name; // untranslated
    std::vector<std::pair<const char*, float>> values;
};

// id is compared with the plug-in's path, and fxType both goes to BASS_ChannelSetFX and selects
// which parameter block ApplyEffect fills.
struct EffectRow
{
    const char* id;
    const char* name; // untranslated
    DWORD fxType;
    std::vector<ParamRow> params;
    std::vector<PresetRow> presets;
    // ApplyEffect sends one block per band; 0 for the effects that are not equalisers.
    int bands = 0; // equalisers: one parameter block per band
};

// Centre and gain of each band, in band order, from the band's default
// centre frequency.
std::vector<ParamRow> EqParams(const std::vector<float>& centres)
{
    // The name tables hold five entries, so centres may have at most five. Band b gives keys
    // center(b+1), 1 to 10000 Hz with its given default, and gain(b+1), -15 to 15 dB defaulting to
    // 0. For example, {80, 800, 4000} gives six rows: center1 80, gain1 0, and so on up to center3
    // 4000, gain3 0.
    std::vector<ParamRow> rows;
    for (size_t b = 0; b < centres.size(); ++b) {
        static const char* const kCentre[] = {"center1", "center2", "center3", "center4", "center5"};
        static const char* const kGain[] = {"gain1", "gain2", "gain3", "gain4", "gain5"};
        static const char* const kCentreLabel[] = {
            wxTRANSLATE("Center frequency band 1"), wxTRANSLATE("Center frequency band 2"),
            wxTRANSLATE("Center frequency band 3"), wxTRANSLATE("Center frequency band 4"),
            wxTRANSLATE("Center frequency band 5")};
        static const char* const kGainLabel[] = {wxTRANSLATE("Gain band 1"), wxTRANSLATE("Gain band 2"),
                                                 wxTRANSLATE("Gain band 3"), wxTRANSLATE("Gain band 4"),
                                                 wxTRANSLATE("Gain band 5")};
        rows.push_back({kCentre[b], kCentreLabel[b], "Hz", 1, 10000, centres[b], 1});
        rows.push_back({kGain[b], kGainLabel[b], "dB", -15, 15, 0, 1});
    }
    return rows;
}

// The equalisers' one preset sets every band back to its default.
PresetRow EqDefault(const std::vector<ParamRow>& rows)
{
    // The preset copies each row's key with its default value, so choosing it restores every
    // centre and sets every gain to 0.
    PresetRow preset{wxTRANSLATE("Default"), {}};
    for (const ParamRow& r : rows) preset.values.push_back({r.key, r.value});
    return preset;
}

std::vector<EffectRow> MakeEffects()
{
    // Built before the list so that the same rows feed both an equaliser's parameters and its
    // Default preset.
    const std::vector<ParamRow> eq3 = EqParams({80, 800, 4000});
    const std::vector<ParamRow> eq5 = EqParams({50, 200, 1200, 3000, 6000});
    // wxTRANSLATE only marks the strings for the catalogue; the constructor translates them with
    // wxGetTranslation.
    return {
        {"vol", wxTRANSLATE("Volume"), BASS_FX_BFX_VOLUME,
         {{"vol", wxTRANSLATE("Volume"), "%", 0, 2, 1, 100}},
         {{wxTRANSLATE("Default"), {{"vol", 1}}},
          {wxTRANSLATE("Loud"), {{"vol", 2}}},
          {wxTRANSLATE("Muted"), {{"vol", 0}}}}},
        {"comp", wxTRANSLATE("Compressor"), BASS_FX_BFX_COMPRESSOR2,
         {{"gain", wxTRANSLATE("Gain"), "dB", -60, 60, 0, 1},
          {"threshold", wxTRANSLATE("Threshold"), "dB", -60, 0, -15, 1},
          {"ratio", wxTRANSLATE("Ratio"), "", 1, 10, 3, 1},
          {"attack", wxTRANSLATE("Attack"), "ms", 0, 1000, 10, 1},
          {"release", wxTRANSLATE("Release"), "ms", 0, 5000, 200, 1}},
         {}},
        // The dry signal starts at full level: a chorus added to a channel
        // on air must not silence it before anyone touches a slider.
        {"chorus", wxTRANSLATE("Chorus / Flanger"), BASS_FX_BFX_CHORUS,
         {{"drymix", wxTRANSLATE("Dry Mix"), "", -2, 2, 1, 10},
          {"wetmix", wxTRANSLATE("Wet Mix"), "", -2, 2, 0, 10},
          {"feedback", wxTRANSLATE("Feedback"), "", -1, 1, 0, 10},
          {"minsweep", wxTRANSLATE("MinSweep"), "ms", 0, 6000, 0, 1},
          {"maxsweep", wxTRANSLATE("MaxSweep"), "ms", 0, 6000, 0, 1},
          {"rate", wxTRANSLATE("Rate"), "ms/s", 0, 1000, 0, 1}},
         {}},
        // the delay is held in seconds and shown in milliseconds
        {"echo", wxTRANSLATE("Echo"), BASS_FX_BFX_ECHO4,
         {{"drymix", wxTRANSLATE("Dry Mix"), "", -2, 2, 0.99f, 10},
          {"wetmix", wxTRANSLATE("Wet Mix"), "", -2, 2, 0.99f, 10},
          {"feedback", wxTRANSLATE("Feedback"), "", -1, 1, 0, 10},
          {"delay", wxTRANSLATE("Delay"), "ms", 0, 10, 0.2f, 1000}},
         {{wxTRANSLATE("Small Echo"), {{"drymix", 0.99f}, {"wetmix", 0.99f}, {"feedback", 0}, {"delay", 0.2f}}},
          {wxTRANSLATE("Many Echoes"), {{"drymix", 0.99f}, {"wetmix", 0.99f}, {"feedback", 0.7f}, {"delay", 0.5f}}},
          {wxTRANSLATE("Reverse Echoes"),
           {{"drymix", 0.99f}, {"wetmix", 0.99f}, {"feedback", -0.7f}, {"delay", 0.8f}}},
          {wxTRANSLATE("Robotic Voice"), {{"drymix", 0.5f}, {"wetmix", 0.8f}, {"feedback", 0.5f}, {"delay", 0.1f}}}}},
        {"reverb", wxTRANSLATE("Reverb"), BASS_FX_BFX_FREEVERB,
         {{"drymix", wxTRANSLATE("Dry Mix"), "", 0, 1, 0, 10},
          {"wetmix", wxTRANSLATE("Wet Mix"), "", 0, 3, 1, 10},
          {"roomsize", wxTRANSLATE("Room size"), "", 0, 1, 0.5f, 10},
          {"damp", wxTRANSLATE("Damping"), "", 0, 1, 0.5f, 10},
          {"width", wxTRANSLATE("Stereo width"), "", 0, 1, 1, 10}},
         {}},
        {"pitchshift", wxTRANSLATE("Pitch shifter"), BASS_FX_BFX_PITCHSHIFT,
         {{"semitones", wxTRANSLATE("Semitones"), "", -5, 5, 0, 1}},
         {}},
        {"eq3", wxTRANSLATE("Equalizer"), BASS_FX_BFX_PEAKEQ, eq3, {EqDefault(eq3)}, 3},
        {"eq5", wxTRANSLATE("Equalizer"), BASS_FX_BFX_PEAKEQ, eq5, {EqDefault(eq5)}, 5},
    };
}

const EffectRow* FindEffect(const wxString& id)
{
    // The static table is built on the first lookup only, and later lookups scan its eight rows;
    // the pointer returned stays valid for the rest of the program.
    static const std::vector<EffectRow> effects = MakeEffects();
    for (const EffectRow& e : effects)
        if (id == e.id) return &e;
    return nullptr;
}

} // namespace

// The parameters always start with bypass at index 0 and preset at index 1, followed by the
// effect's own sliders in table order.
audioPlugin_Bass::audioPlugin_Bass(const wxString& effectId)
{
    type = 2;
    path = effectId;

    // A check box from 0 to 1 that starts at 0, so a new plug-in starts with its effect in use.
    audioPluginParam bypass;
    bypass.type = 0;
    bypass.label = _("Bypass Effect");
    bypass.key = "bypass";
    bypass.max = 1;
    params.push_back(bypass);

    // Choice item 0 is Custom, and item k+1 is presets[k]; OnParamChanged subtracts the 1 again.
    audioPluginParam preset;
    preset.type = 2;
    preset.label = _("Preset");
    preset.key = "preset";
    preset.choices.push_back(_("Custom"));
    // refreshControls makes OnChoice call UpdateControls afterwards, so the sliders show the
    // values a preset has just set.
    preset.refreshControls = true;

    const EffectRow* effect = FindEffect(effectId);
    if (effect)
        for (const PresetRow& row : effect->presets) {
            audioPluginPreset p;
            p.name = wxGetTranslation(row.name);
            for (const auto& [key, value] : row.values) p.values.push_back({key, value});
            presets.push_back(p);
            preset.choices.push_back(p.name);
        }
    // max is the last choice index. For example, the volume effect's three presets give four
    // choices and a max of 3; an effect with no presets, or an unknown id, gives 0.
    preset.max = float(preset.choices.size() - 1);
    params.push_back(preset);

    // An unknown id keeps only bypass and a preset choice that holds Custom alone, under the base
    // name.
    if (!effect) return;
    name = wxGetTranslation(effect->name);
    for (const ParamRow& row : effect->params) {
        audioPluginParam p;
        p.type = 1;
        p.label = wxGetTranslation(row.label);
        p.key = row.key;
        p.min = row.min;
        p.max = row.max;
        p.value = row.value;
        p.factor = row.factor;
        p.unit = row.unit;
        params.push_back(p);
    }
}

audioPlugin_Bass::~audioPlugin_Bass()
{
    // fxStream, not the channel: the channel may be half gone already
    if (fx) BASS_ChannelRemoveFX(fxStream, fx);
}

bool audioPlugin_Bass::SetChannel(mixerChannel* target)
{
    // ApplyEffect's answer is not used, so this reports true even when no effect could be set on
    // the channel.
    channel = target;
    ApplyEffect();
    return true;
}

void audioPlugin_Bass::ChannelReopened()
{
    // A bypassed plug-in stays off the new stream until bypass is cleared, which applies it
    // through OnParamChanged.
    if (GetParam("bypass") == 0) ApplyEffect();
}

void audioPlugin_Bass::ChainChanged()
{
    // Only an effect on the channel's current stream is moved; EffectPriority gives this plug-in's
    // place in the channel's chain.
    if (fx && channel && fxStream == channel->mixerStream) BASS_FXSetPriority(fx, channel->EffectPriority(this));
}

bool audioPlugin_Bass::ApplyEffect()
{
    const EffectRow* effect = FindEffect(path);
    // Every exit answers true, whether or not an effect ends up on the stream.
    if (!effect || !channel) return true;
    // The stream is 0 when the channel has none to carry effects.
    const uint32_t stream = channel->mixerStream;
    // an effect set on a stream the channel has since freed went with it
    if (fx && fxStream != stream) fx = 0;
    if (!fx) {
        // fx stays 0, so the next call tries again once the channel has a stream.
        if (!stream) return true;
        // in the chain's place, not behind every effect set before it
        fx = BASS_ChannelSetFX(stream, effect->fxType, channel->EffectPriority(this));
        // fxStream is recorded even when setting the effect failed; fx stays 0 then, so a later
        // call tries again.
        fxStream = stream;
        if (!fx) return true;
    }

    // Each key read below is one that the effect's own table row defines, so none falls back to
    // kNoPluginParam.
    auto value = [this](const char* key) { return float(GetParam(key)); };
    switch (effect->fxType) {
    case BASS_FX_BFX_VOLUME: {
        // Each block is filled in the field order of its BASS_BFX structure; values are passed in
        // the parameter's own unit, for example delay in seconds.
        const BASS_BFX_VOLUME block{-1, value("vol")};
        BASS_FXSetParameters(fx, &block);
        break;
    }
    case BASS_FX_BFX_COMPRESSOR2: {
        const BASS_BFX_COMPRESSOR2 block{value("gain"), value("threshold"), value("ratio"),
                                         value("attack"), value("release"), -1};
        BASS_FXSetParameters(fx, &block);
        break;
    }
    case BASS_FX_BFX_CHORUS: {
        const BASS_BFX_CHORUS block{value("drymix"),   value("wetmix"),   value("feedback"),
                                    value("minsweep"), value("maxsweep"), value("rate"), -1};
        BASS_FXSetParameters(fx, &block);
        break;
    }
    case BASS_FX_BFX_ECHO4: {
        const BASS_BFX_ECHO4 block{value("drymix"), value("wetmix"), value("feedback"), value("delay"), FALSE, -1};
        BASS_FXSetParameters(fx, &block);
        break;
    }
    case BASS_FX_BFX_FREEVERB: {
        const BASS_BFX_FREEVERB block{value("drymix"), value("wetmix"), value("roomsize"),
                                      value("damp"),   value("width"),  0, -1};
        BASS_FXSetParameters(fx, &block);
        break;
    }
    case BASS_FX_BFX_PITCHSHIFT: {
        // Semitones is the only value here taken from the editor; the other fields are fixed.
        const BASS_BFX_PITCHSHIFT block{1.0f, value("semitones"), 4096, 16, -1};
        BASS_FXSetParameters(fx, &block);
        break;
    }
    case BASS_FX_BFX_PEAKEQ:
        for (int band = 0; band < effect->bands; ++band) {
            const wxString n = wxString::Format("%d", band + 1);
            // Bands are counted from 0 while keys count from 1: band 0 reads center1 and gain1.
            // Each band is sent as a block of its own.
            const BASS_BFX_PEAKEQ block{band, 0.0f, 1.0f, float(GetParam("center" + n)), float(GetParam("gain" + n)),
                                        -1};
            BASS_FXSetParameters(fx, &block);
        }
        break;
    }
    return true;
}

void audioPlugin_Bass::OnParamChanged(int index)
{
    // An index outside the list is ignored, changing neither the values nor the effect.
    if (index < 0 || size_t(index) >= params.size()) return;
    const wxString key = params[size_t(index)].key;
    if (key == "preset") {
        const float chosen = params[size_t(index)].value;
        // The choice index becomes a preset index. For example, choice 2 gives k = 1, the second
        // preset, while Custom (0) gives -1 and copies nothing. The 1e6 bound keeps lround well
        // inside the range of long.
        const long k = std::fabs(chosen) < 1e6f ? std::lround(chosen) - 1 : -1; // NaN fails the test too
        if (k >= 0 && size_t(k) < presets.size())
            for (const auto& [presetKey, presetValue] : presets[size_t(k)].values)
                for (audioPluginParam& p : params)
                    if (p.key == presetKey) {
                        // Each preset value goes to the first parameter with its key; parameters
                        // the preset does not name keep their values.
                        p.value = presetValue;
                        break;
                    }
    } else if (key != "bypass" && editor) {
        // a slider moved by hand: the values are no longer the preset's
        for (audioPluginParam& p : params)
            if (p.key == "preset") {
                // This happens only while an editor exists, so values set through SetParam without
                // an editor leave the stored preset as it was. For example, moving the delay
                // slider switches the choice back to Custom.
                p.value = 0;
                // The dynamic_cast also covers a controlId that matches no choice. SetSelection
                // sends no event, so OnChoice does not run again.
                if (wxChoice* choice = dynamic_cast<wxChoice*>(editor->FindWindow(p.controlId)))
                    choice->SetSelection(0);
                break;
            }
    }

    // Every change ends here. Bypass on takes the effect off the stream and forgets it; bypass off
    // sets a fresh effect through ApplyEffect, at the plug-in's place in the chain, with the
    // current values.
    if (GetParam("bypass") != 0) {
        if (fx) BASS_ChannelRemoveFX(fxStream, fx);
        fx = 0;
    } else {
        ApplyEffect();
    }
}

audioPlugin* CreateAudioPlugin(int type, const wxString& path)
{
    // Only type 2 is known; the path becomes the effect id, and an unknown id still gives a
    // plug-in.
    if (type != 2) return nullptr;
    return new audioPlugin_Bass(path);
}
