// The metadata collector: the artist and title of what plays now.
#pragma once

#include "app/VeltamoModule.h"

class VeltamoModuleMetaCollector : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleMetaCollector);

public:
    VeltamoModuleMetaCollector() = default;
    VeltamoModuleMetaCollector(wxWindow* parent, int id);
    ~VeltamoModuleMetaCollector() override;

    // Makes artist and title the current track's and updates what is shown.
    void SetData(wxString artist, wxString title);
};
