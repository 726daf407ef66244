// The button player: groups of jingle buttons on the pages of a notebook.
#pragma once

#include "app/VeltamoModule.h"

class samplerNotebook;

class VeltamoModuleJinglePlayer : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleJinglePlayer);

public:
    VeltamoModuleJinglePlayer() = default;
    VeltamoModuleJinglePlayer(wxWindow* parent, int id);
    ~VeltamoModuleJinglePlayer() override;

    // The button groups; none until the button player itself is built.
    samplerNotebook* notebook = nullptr;
};
