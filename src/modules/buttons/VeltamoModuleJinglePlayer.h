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
    // The least room in which the operator can still work the player: every
    // group tab with its whole title, and a row of buttons, at least three,
    // each wide enough for a line of its group's font. The main frame gives
    // it this room before any other pane keeps more than its own minimum.
    wxSize GetMinSize() const override;
    // The buttons of the group shown.
    std::vector<wxWindow*> ControlsOnAir() const override;

protected:
    // Every button of the module that plays stops at once, as a stop without
    // fade leaves it; the line says why.
    void OnOutputNotOpen() override;

public:
    // The button groups; none until the button player itself is built.
    samplerNotebook* notebook = nullptr;
    // Routed and owned by the application once added.
    outputVirtual* output = nullptr;
};
