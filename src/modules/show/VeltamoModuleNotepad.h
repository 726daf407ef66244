// The notepad module: shows and edits the show's notes.
#pragma once

#include "app/VeltamoModule.h"

class wxChoice;

class VeltamoModuleNotepad : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleNotepad);

public:
    VeltamoModuleNotepad() = default;
    VeltamoModuleNotepad(wxWindow* parent, int id);
    ~VeltamoModuleNotepad() override;

    wxString GetSelectedNoteTitle() const;
    // Loads the selected note into the editor.
    void LoadSelectedNote();
    // Shows the note with that title (empty: the one selected before; not
    // found: the first note).
    void ShowNote(const wxString& title);
    // The text loaded last, in the editor's form.
    wxString GetShownText() const { return shownText; }

    wxChoice* noteChoice = nullptr;

private:
    wxString shownText;
};
