// The stream player: plays an internet stream with fades.
#pragma once

#include "app/VeltamoModule.h"

class VeltamoModuleRadio : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleRadio);

public:
    VeltamoModuleRadio() = default;
    VeltamoModuleRadio(wxWindow* parent, int id);
    ~VeltamoModuleRadio() override;

    // True while the module holds an open stream.
    bool IsStreaming() const { return stream != 0; }
    // Fades the stream out over fadeMs and then removes it.
    void StopStream(int fadeMs);

    // The open stream; 0 when none.
    unsigned int stream = 0;
};
