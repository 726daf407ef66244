#include "modules/show/VeltamoModuleNotepad.h"

#include <wx/choice.h>
#include <wx/intl.h>

#include "app/VeltamoApp.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleNotepad, VeltamoModule);

VeltamoModuleNotepad::VeltamoModuleNotepad(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "notepad";
    title = _("Notepad");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right().Position(1);
    noteChoice = new wxChoice(this, wxID_ANY);
}

VeltamoModuleNotepad::~VeltamoModuleNotepad() = default;

wxString VeltamoModuleNotepad::GetSelectedNoteTitle() const
{
    return noteChoice ? noteChoice->GetStringSelection() : wxString();
}

void VeltamoModuleNotepad::LoadSelectedNote()
{
    shownText = wxGetApp().GetNoteText(GetSelectedNoteTitle());
}

void VeltamoModuleNotepad::ShowNote(const wxString& title)
{
    if (!noteChoice) return;
    const wxString wanted = title.empty() ? GetSelectedNoteTitle() : title;
    noteChoice->Clear();
    for (const Note& note : wxGetApp().notes) noteChoice->Append(note.title);
    int index = noteChoice->FindString(wanted, true);
    if (index == wxNOT_FOUND) index = 0;
    if (noteChoice->GetCount() > 0) noteChoice->SetSelection(index);
    LoadSelectedNote();
}
