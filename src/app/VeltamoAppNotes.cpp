// The application's notes, shared by every notepad: reading and storing a
// note's text, creating, deleting and sorting notes and keeping the notepads
// in step. GUI thread only.
#include "app/VeltamoApp.h"

#include <wx/intl.h>

#include <algorithm>

#include "app/VeltamoInteraction.h"
#include "modules/show/VeltamoModuleNotepad.h"

namespace
{
// Keeps only the modules listed as "notepad" that really are notepads; any other module under that
// type is skipped by the cast.
std::vector<VeltamoModuleNotepad*> Notepads(VeltamoWXApp& app)
{
    std::vector<VeltamoModuleNotepad*> notepads;
    for (VeltamoModule* module : app.GetModulesByType("notepad"))
        if (auto* notepad = dynamic_cast<VeltamoModuleNotepad*>(module)) notepads.push_back(notepad);
    return notepads;
}

// Linear search for the first note whose title matches exactly, case included; returns end() when
// there is none.
std::vector<Note>::iterator FindNote(std::vector<Note>& notes, const wxString& title)
{
    return std::find_if(notes.begin(), notes.end(), [&title](const Note& note) { return note.title == title; });
}
} // namespace

wxString VeltamoWXApp::GetNoteText(const wxString& title)
{
    const auto note = FindNote(notes, title);
    // An unknown title gives an empty string, so a caller cannot tell it apart from an empty note.
    return note == notes.end() ? wxString() : note->content;
}

bool VeltamoWXApp::SetNoteText(const wxString& title, const wxString& content)
{
    const auto note = FindNote(notes, title);
    if (note == notes.end()) return false;
    note->content = content;
    // Only the notepads that have this note selected reload it; the others keep what they show.
    for (VeltamoModuleNotepad* notepad : Notepads(*this))
        if (notepad->GetSelectedNoteTitle() == title) notepad->LoadSelectedNote();
    return true;
}

bool VeltamoWXApp::CreateNote(const wxString& title)
{
    // An empty title is refused without any message, unlike a duplicate one.
    if (title.empty()) return false;
    if (FindNote(notes, title) != notes.end()) {
        vltMessageBox(wxString::Format(_("Cannot create note '%s' because a note with this title exists"), title),
                      "Message", wxOK);
        return false;
    }
    // The new note starts with no text; RefreshNotes then sorts it into title order.
    notes.push_back(Note{title, wxString()});
    RefreshNotes();
    return true;
}

bool VeltamoWXApp::DeleteNote(const wxString& title)
{
    if (vltMessageBox(wxString::Format(_("Do you really want to delete note '%s'?"), title), _("Sure?"),
                      wxYES_NO | wxICON_QUESTION) != wxYES)
        return false;
    // Looked up after the question: the list may change while it is open.
    const auto note = FindNote(notes, title);
    if (note == notes.end()) return false;
    // Refusing here means the list never drops from one note to none through this method.
    if (notes.size() == 1) {
        vltMessageBox(_("You cannot delete the only one note in the system"), "Message", wxOK);
        return false;
    }
    notes.erase(note);
    RefreshNotes();
    return true;
}

void VeltamoWXApp::RefreshNotes()
{
    // The order is case-sensitive code-point order, so "Zeta" sorts before "alpha".
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.title.compare(b.title) < 0; });
    for (VeltamoModuleNotepad* notepad : Notepads(*this)) notepad->ShowNote(wxEmptyString);
}
