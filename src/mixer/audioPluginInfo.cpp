// The application's list of available effects.
#include "mixer/audioPluginInfo.h"

#include <wx/intl.h>

#include "app/VeltamoApp.h"

void RegisterBassEffects()
{
    // the volume effect exists for stored chains but is not offered
    static const struct
    {
        const char* id;
        const char* name;
    } kListed[] = {
        {"chorus", wxTRANSLATE("Chorus / Flanger")},   {"comp", wxTRANSLATE("Compressor")},
        {"echo", wxTRANSLATE("Echo")},                 {"eq3", wxTRANSLATE("Equalizer (3 bands)")},
        {"eq5", wxTRANSLATE("Equalizer (5 bands)")},   {"pitchshift", wxTRANSLATE("Pitch shifter")},
        {"reverb", wxTRANSLATE("Reverb")},
    };
    std::vector<audioPluginInfo>& list = wxGetApp().effectPlugins;
    // Clearing first makes a repeated call replace the list instead of holding every effect twice.
    list.clear();
    for (const auto& effect : kListed) {
        audioPluginInfo info;
        // Kind 2 marks a built-in effect; AddPlugin hands this kind and the id to
        // CreateAudioPlugin when the entry is chosen.
        info.type = 2;
        // wxTRANSLATE in the table only marks the names for extraction; they are translated here,
        // into the language active when this runs.
        info.name = wxGetTranslation(effect.name);
        info.id = effect.id;
        list.push_back(info);
    }
}

void ScanAudioPlugins()
{
    RegisterBassEffects();
}
