// The talkover module: lowers the channels that allow it while the operator talks.
#pragma once

#include "app/VeltamoModule.h"

class VeltamoModuleTalkover : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleTalkover);

public:
    VeltamoModuleTalkover() = default;
    VeltamoModuleTalkover(wxWindow* parent, int id);
    ~VeltamoModuleTalkover() override;

    // True while talkover is on.
    bool active = false;
};
