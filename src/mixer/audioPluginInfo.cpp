#include "mixer/audioPluginInfo.h"

#include "app/VeltamoApp.h"

void ScanAudioPlugins()
{
    // The built-in effects are registered by the effects layer once it
    // exists; until then no effect is offered.
    wxGetApp().effectPlugins.clear();
}
