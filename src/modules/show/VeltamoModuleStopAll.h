// The stop-all module: one button that silences everything that plays.
#pragma once

#include "app/VeltamoModule.h"

class VeltamoModuleStopAll : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleStopAll);

public:
    VeltamoModuleStopAll() = default;
    VeltamoModuleStopAll(wxWindow* parent, int id);
    ~VeltamoModuleStopAll() override;
};
