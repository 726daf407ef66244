// The notepad module: a rich-text editor on one of the show's notes, chosen
// in its toolbar. The notes are the application's, shared by every notepad
// and written with the showdeck; every change of the text is handed to the
// application at once, so a save never writes an older note. GUI thread only.
#pragma once

#include "app/VeltamoModule.h"

class wxChoice;
class wxRichTextCtrl;
class wxRichTextEvent;
class wxToolBar;

class VeltamoModuleNotepad : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleNotepad);

public:
    // Only for the class-information factory: no controls.
    VeltamoModuleNotepad() = default;
    VeltamoModuleNotepad(wxWindow* parent, int id);
    ~VeltamoModuleNotepad() override;

    void OnRemoteCommand(RemoteCommand command) override;
    // Shows the first note (or the one selected before).
    bool LoadModuleData() override;
    // Only the hotkey rows: the notes are written by the main frame.
    bool SaveModuleData(bool removeOnly) override;

    wxString GetSelectedNoteTitle() const;
    // Hands the editor's content to the application as the selected note.
    void StoreNote();
    // Loads the selected note into the editor, unless this notepad's own
    // store caused the call (the editor holds that text already, and keeps
    // its caret and selection).
    void LoadSelectedNote();
    // Shows the note with that title (empty: the one selected before; not
    // found: the first note).
    void ShowNote(const wxString& title);
    // The note's content the editor holds, in the rich-text XML form.
    wxString GetShownText() const { return shownText; }

    // Applies the formatting dialog's choice to the selection, or to the
    // whole text without one, and stores the note.
    void FormatCharacters();

    void OnTextChanged(wxRichTextEvent& event);
    void OnToolbar(wxCommandEvent& event);
    void OnNoteChoice(wxCommandEvent& event);

    bool ownStore = false;
    int richTextId = wxID_ANY;
    int newNoteToolId = wxID_ANY;
    int deleteNoteToolId = wxID_ANY;
    int formatToolId = wxID_ANY;
    wxRichTextCtrl* richText = nullptr;
    wxChoice* noteChoice = nullptr;
    wxToolBar* toolBar = nullptr;

private:
    wxString shownText;
    // Set while a note is loaded into the editor: the editor's change
    // events of the load itself are no edits.
    bool loading = false;
};
