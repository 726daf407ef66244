/*
 * Turns a module type string into a new module of the matching class by comparing it with each
 * known type in turn, and lists those same types for callers that offer a choice. The chain in
 * CreateModuleByType and the list in CreatableModuleTypes name the same eleven types in the same
 * order, so a new type must be added to both.
 */
#include "app/VeltamoModuleFactory.h"

#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "mixer/audioMixer.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleClock.h"
#include "modules/show/VeltamoModuleFader.h"
#include "modules/show/VeltamoModuleNotepad.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "modules/show/VeltamoModuleTalkover.h"

// Comparison is exact and case-sensitive, so "Clock" or an empty string falls through to the null
// return.
VeltamoModule* CreateModuleByType(const wxString& type, wxWindow* parent, int id)
{
    if (type == "jplayer") return new VeltamoModuleJinglePlayer(parent, id);
    if (type == "pplayer") return new VeltamoModulePlaylistPlayer(parent, id);
    if (type == "radio") return new VeltamoModuleRadio(parent, id);
    if (type == "caster") return new VeltamoModuleCaster(parent, id);
    if (type == "talkover") return new VeltamoModuleTalkover(parent, id);
    if (type == "stopallsounds") return new VeltamoModuleStopAll(parent, id);
    if (type == "fader") return new VeltamoModuleFader(parent, id);
    if (type == "clock") return new VeltamoModuleClock(parent, id);
    if (type == "notepad") return new VeltamoModuleNotepad(parent, id);
    if (type == "mixer") return new audioMixer(parent, id);
    if (type == "metacollector") return new VeltamoModuleMetaCollector(parent, id);
    return nullptr;
}

// The list is built once, on the first call, and the reference stays valid until the process ends.
const std::vector<wxString>& CreatableModuleTypes()
{
    static const std::vector<wxString> types = {"jplayer", "pplayer", "radio",    "caster", "talkover",     "stopallsounds",
                                                "fader",   "clock",   "notepad", "mixer",  "metacollector"};
    return types;
}
