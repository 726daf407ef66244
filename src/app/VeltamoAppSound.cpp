// Sound hardware of the application object: outputs and inputs from the
// configuration, routing of the virtual outputs.
#include "app/VeltamoApp.h"

#include <algorithm>

#include "app/VeltamoLog.h"
#include "audio/outputVirtual.h"

// The outputs and inputs are not built from the configuration yet; the
// program starts without a sound path.
bool VeltamoWXApp::InitSoundHardware()
{
    return true;
}

bool VeltamoWXApp::AddVirtualOutput(outputVirtual* output)
{
    virtualOutputs.push_back(output);
    return true;
}

bool VeltamoWXApp::RemoveVirtualOutput(outputVirtual* output, bool)
{
    ::Log("app: Remove virtual output for " + output->channelId, 0);
    virtualOutputs.erase(std::remove(virtualOutputs.begin(), virtualOutputs.end(), output),
                         virtualOutputs.end());
    delete output;
    return true;
}

bool VeltamoWXApp::UnInitSoundHardware()
{
    ::Log("app::UnInitSoundHardware: start", 0);
    ::Log("app::UnInitSoundHardware: end", 0);
    return true;
}
