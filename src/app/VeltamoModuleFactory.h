// Construction of a module by its type string, as showdeck rows and the
// "Add module" commands name it.
#pragma once

#include <wx/string.h>

#include <vector>

class wxWindow;
class VeltamoModule;

// A new module of the given type ("jplayer", "pplayer", "radio", "caster",
// "talkover", "stopallsounds", "fader", "clock", "notepad", "mixer",
// "metacollector"; exact, case matters) with the given parent and id (below 1:
// a new random id), already registered with the application; null for any
// other type. The caller hands it to the frame's AddModule.
VeltamoModule* CreateModuleByType(const wxString& type, wxWindow* parent, int id);

// Every type CreateModuleByType makes, in the order of its comment.
const std::vector<wxString>& CreatableModuleTypes();
