// The broadcaster: encodes one hardware output to a streaming server.
#pragma once

#include "app/VeltamoModule.h"

class VeltamoModuleCaster : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleCaster);

public:
    VeltamoModuleCaster() = default;
    VeltamoModuleCaster(wxWindow* parent, int id);
    ~VeltamoModuleCaster() override;

    // Refills the source choice with the hardware outputs; keeps the current
    // source when it still exists, else selects index (0 when out of range).
    void UpdateSourceList(int index);
};
