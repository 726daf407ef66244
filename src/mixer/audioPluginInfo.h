// The list of effect plug-ins that channels can use.
#pragma once

#include <wx/string.h>

// One available effect: its kind (2 = built-in effect), display name and
// effect id.
struct audioPluginInfo
{
    int type = 0;
    wxString name;
    wxString id;
    wxString path;
    wxString vendor;
};

// Fills VeltamoWXApp::effectPlugins anew with the built-in effects, in the
// order the "Add plugin" list shows them.
void RegisterBassEffects();
// Fills VeltamoWXApp::effectPlugins; called once at start-up.
void ScanAudioPlugins();
