// The button player: groups of jingle buttons on the pages of a notebook.
#pragma once

#include "app/VeltamoModule.h"

class outputVirtual;
class samplerNotebook;

// GUI thread only; remote commands arrive through the main frame's queue.
class VeltamoModuleJinglePlayer : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleJinglePlayer);

public:
    VeltamoModuleJinglePlayer() = default;
    VeltamoModuleJinglePlayer(wxWindow* parent, int id);
    ~VeltamoModuleJinglePlayer() override;

    // "trigger/g/b" with the real value 1.0 starts or stops button b of
    // group g; anything else does nothing.
    void OnRemoteCommand(RemoteCommand command) override;
    // Builds the output and the notebook with the stored groups; never
    // refuses the module.
    bool LoadModuleData() override;
    bool SaveModuleData(bool removeOnly) override;
    // Asks first when the stored buttons could not be loaded: the removal
    // deletes them unseen.
    bool ConfirmRemoval() override;

    // The button groups; none until the button player itself is built.
    samplerNotebook* notebook = nullptr;
    // Routed and owned by the application once added.
    outputVirtual* output = nullptr;
};
