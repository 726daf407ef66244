#include "modules/show/VeltamoModuleNotepad.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleNotepad, VeltamoModule);

VeltamoModuleNotepad::VeltamoModuleNotepad(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "notepad";
    title = _("Notepad");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right().Position(1);
}

VeltamoModuleNotepad::~VeltamoModuleNotepad() = default;

wxString VeltamoModuleNotepad::GetSelectedNoteTitle() const
{
    return wxEmptyString;
}

void VeltamoModuleNotepad::LoadSelectedNote() {}

void VeltamoModuleNotepad::ShowNote(const wxString&) {}
