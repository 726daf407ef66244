// Sound hardware of the application object: outputs and inputs from the
// configuration, routing of the virtual outputs.
#include "app/VeltamoApp.h"

#include <algorithm>

#include "app/VeltamoLog.h"
#include "audio/outputVirtual.h"
#include "vltaudio.h"

namespace
{
// What the audio layer has to say (device threads without real-time
// scheduling, xruns); called on one of its normal threads.
void CALLBACK LogAudioLayer(int type, const char* message, void*)
{
    ::Log("audio: " + wxString::FromUTF8(message), type);
}
}

// The outputs and inputs are not built from the configuration yet; the
// program starts without a sound path.
bool VeltamoWXApp::InitSoundHardware()
{
    VLTAUDIO_SetLogProc(LogAudioLayer, nullptr);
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
    VLTAUDIO_SetLogProc(nullptr, nullptr);  // no call into a closing program
    ::Log("app::UnInitSoundHardware: end", 0);
    return true;
}
