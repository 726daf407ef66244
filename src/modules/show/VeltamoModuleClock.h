// The clock module: shows the date and time of day.
#pragma once

#include "app/VeltamoModule.h"

class VeltamoModuleClock : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleClock);

public:
    VeltamoModuleClock() = default;
    VeltamoModuleClock(wxWindow* parent, int id);
    ~VeltamoModuleClock() override;
};
