// The notepad module: the toolbar with the note choice and its tools, the
// rich-text editor, and the hand-over of the text to the application's notes
// on every change of it.
#include "modules/show/VeltamoModuleNotepad.h"

#include <wx/artprov.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/richtext/richtextformatdlg.h>
#include <wx/richtext/richtexthtml.h>
#include <wx/richtext/richtextxml.h>
#include <wx/sizer.h>
#include <wx/sstream.h>
#include <wx/toolbar.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModuleNotepad, VeltamoModule);

namespace {

// The toolkit keeps one list of file handlers for every editor: adding them
// with each notepad would grow it without end.
void RegisterRichTextHandlers()
{
    if (!wxRichTextBuffer::FindHandler(wxRICHTEXT_TYPE_XML))
        wxRichTextBuffer::AddHandler(new wxRichTextXMLHandler("XML", "xml", wxRICHTEXT_TYPE_XML));
    if (!wxRichTextBuffer::FindHandler(wxRICHTEXT_TYPE_HTML))
        wxRichTextBuffer::AddHandler(new wxRichTextHTMLHandler("HTML", "html", wxRICHTEXT_TYPE_HTML));
}

} // namespace

VeltamoModuleNotepad::VeltamoModuleNotepad(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    RegisterRichTextHandlers();
    title = _("Notepad");
    type = "notepad";
    newNoteToolId = NewControlId();
    deleteNoteToolId = NewControlId();
    formatToolId = NewControlId();

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    toolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL, "toolbar");
    sizer->Add(toolBar, 0, wxEXPAND, 0);
    noteChoice = new wxChoice(toolBar, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                              wxDefaultValidator, "choice");
    noteChoice->SetToolTip(_("Select a note here"));
    toolBar->AddControl(noteChoice);
    const auto art = [](const char* name) { return wxArtProvider::GetBitmap(name, wxART_OTHER); };
    toolBar->AddTool(newNoteToolId, "+", art("document-new"), wxNullBitmap, wxITEM_NORMAL, _("Create a new note"));
    toolBar->AddTool(deleteNoteToolId, "-", art("document-delete"), wxNullBitmap, wxITEM_NORMAL,
                     _("Delete the current note"));
    toolBar->AddSeparator();
    toolBar->AddTool(formatToolId, "F", art("font"), wxNullBitmap, wxITEM_NORMAL, _("Format the characters"));
    toolBar->Realize();

    richTextId = NewControlId();
    richText = new wxRichTextCtrl(this, richTextId, wxEmptyString, wxDefaultPosition, wxSize(200, 200),
                                  wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxBORDER_NONE, wxDefaultValidator, "text");
    // The text lays itself out and places its caret from its idle handler.
    richText->SetExtraStyle(richText->GetExtraStyle() | wxWS_EX_PROCESS_IDLE | wxWS_EX_PROCESS_UI_UPDATES);
    sizer->Add(richText, 1, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    Fit();

    const wxSize best = GetBestSize();
    paneInfo = wxAuiPaneInfo()
                   .DefaultPane()
                   .Caption(title)
                   .Right()
                   .Position(1)
                   .CloseButton(true)
                   .MinSize(best)
                   .FloatingSize(best);

    // Every kind of change, not only typed characters: a deletion, a paste,
    // a line break or a formatting change alone would otherwise reach the
    // note only with the next typed character, and a save meanwhile would
    // write the older text.
    richText->Bind(wxEVT_RICHTEXT_CONTENT_INSERTED, &VeltamoModuleNotepad::OnTextChanged, this);
    richText->Bind(wxEVT_RICHTEXT_CONTENT_DELETED, &VeltamoModuleNotepad::OnTextChanged, this);
    richText->Bind(wxEVT_RICHTEXT_STYLE_CHANGED, &VeltamoModuleNotepad::OnTextChanged, this);
    richText->Bind(wxEVT_RICHTEXT_PROPERTIES_CHANGED, &VeltamoModuleNotepad::OnTextChanged, this);
    // tool events are menu events
    Bind(wxEVT_MENU, &VeltamoModuleNotepad::OnToolbar, this);
    noteChoice->Bind(wxEVT_CHOICE, &VeltamoModuleNotepad::OnNoteChoice, this);
}

VeltamoModuleNotepad::~VeltamoModuleNotepad() = default;

void VeltamoModuleNotepad::OnRemoteCommand(RemoteCommand) {}

bool VeltamoModuleNotepad::LoadModuleData()
{
    ShowNote(wxEmptyString);
    return true;
}

bool VeltamoModuleNotepad::SaveModuleData(bool removeOnly)
{
    return VeltamoModule::SaveModuleData(removeOnly);
}

wxString VeltamoModuleNotepad::GetSelectedNoteTitle() const
{
    return noteChoice ? noteChoice->GetStringSelection() : wxString();
}

void VeltamoModuleNotepad::StoreNote()
{
    if (!richText) return;
    wxString content;
    wxStringOutputStream out(&content, wxConvUTF8);
    richText->GetBuffer().SaveFile(out, wxRICHTEXT_TYPE_XML);
    shownText = content;
    ownStore = true;
    // Without a note of that title nobody calls back to clear the mark.
    if (!wxGetApp().SetNoteText(GetSelectedNoteTitle(), content)) ownStore = false;
}

void VeltamoModuleNotepad::LoadSelectedNote()
{
    if (ownStore) {
        ownStore = false;
        return;
    }
    shownText = wxGetApp().GetNoteText(GetSelectedNoteTitle());
    if (!richText) return;
    loading = true;
    bool loaded = false;
    if (!shownText.empty()) {
        // a note that is not a rich-text document is shown as plain text
        wxLogNull quiet;
        wxStringInputStream in(shownText);
        loaded = richText->GetBuffer().LoadFile(in, wxRICHTEXT_TYPE_XML);
    }
    if (!loaded) richText->SetValue(shownText);
    // the undo steps of the text shown before do not apply to this one
    richText->GetCommandProcessor()->ClearCommands();
    richText->DiscardEdits();
    richText->SetInsertionPoint(0);
    richText->LayoutContent();
    richText->PositionCaret();
    richText->SetupScrollbars(true);
    richText->Refresh(true);
    loading = false;
}

void VeltamoModuleNotepad::ShowNote(const wxString& title)
{
    if (!noteChoice) return;
    const wxString wanted = title.empty() ? GetSelectedNoteTitle() : title;
    const std::vector<Note>& notes = wxGetApp().notes;
    int index = 0;
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i].title == wanted) {
            index = int(i);
            break;
        }
    noteChoice->Clear();
    for (const Note& note : notes) noteChoice->Append(note.title);
    if (!notes.empty()) noteChoice->SetSelection(index);
    LoadSelectedNote();
}

void VeltamoModuleNotepad::FormatCharacters()
{
    if (!richText) return;
    const wxRichTextRange range = richText->HasSelection() ? richText->GetSelectionRange()
                                                           : wxRichTextRange(0, richText->GetLastPosition() + 1);
    wxRichTextFormattingDialog dialog(wxRICHTEXT_FORMAT_FONT, this, _("Formatting"));
    dialog.GetStyle(richText, range);
    if (vltShowModal(dialog) != wxID_OK) return;
    dialog.ApplyStyle(richText, range,
                      wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_OPTIMIZE |
                          wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY);
    StoreNote();
}

void VeltamoModuleNotepad::OnTextChanged(wxRichTextEvent& event)
{
    if (!loading) StoreNote();
    event.Skip();
}

void VeltamoModuleNotepad::OnToolbar(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == newNoteToolId) {
        const wxString newTitle =
            vltGetTextFromUser(_("Please give a title for the new note."), _("Note title"), wxEmptyString, nullptr);
        if (wxGetApp().CreateNote(newTitle)) ShowNote(newTitle);
    } else if (id == deleteNoteToolId) {
        wxGetApp().DeleteNote(GetSelectedNoteTitle());
    } else if (id == formatToolId) {
        FormatCharacters();
    } else {
        event.Skip();
    }
}

void VeltamoModuleNotepad::OnNoteChoice(wxCommandEvent& event)
{
    LoadSelectedNote();
    event.Skip();
}
