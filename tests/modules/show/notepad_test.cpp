// The notepad module in a real main frame: every kind of edit reaches the
// showdeck with the next save, formatted text with quotes and umlauts comes
// back from a saved showdeck as it was, two notepads on one note, the tools.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/richtext/richtextformatdlg.h>
#include <wx/sstream.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "modules/show/VeltamoModuleNotepad.h"

using frametest::S;

namespace {

// A saved note read back the way an editor reads it.
struct SavedNote
{
    // The note's plain text as the rich-text buffer returns it after loading the stored XML.
    std::string text;
    std::vector<bool> bold; // per character
};

// Each test gets a fresh main frame through MakeFrame(true) before any notepad is added, so notes,
// modules and the showdeck start anew per test.
class Notepad : public frametest::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        MakeFrame(true);
    }

    VeltamoModuleNotepad* AddNotepad()
    {
        // Id -1 is passed the same way in every call here; the cast yields null if the created
        // module is not a notepad.
        VeltamoModule* module = CreateModuleByType("notepad", frame->modulePanel, -1);
        frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
        return dynamic_cast<VeltamoModuleNotepad*>(module);
    }

    // The note as the last save wrote it to the showdeck.
    static SavedNote Saved(const wxString& title)
    {
        // Reads the row straight from the variables table by note title, so the result shows what
        // the last save wrote, not what any editor currently holds.
        wxSQLite3Statement query = wxGetApp().database.PrepareStatement(
            "SELECT value FROM variables WHERE module='notepad' AND name=?;");
        query.Bind(1, title);
        wxSQLite3ResultSet rows = query.ExecuteQuery();
        SavedNote note;
        // With no row the note stays empty: text "" and no bold flags, which compares equal to an
        // empty saved note.
        if (!rows.NextRow()) return note;
        wxRichTextBuffer buffer;
        wxStringInputStream in(rows.GetAsString(0));
        // The stored value is parsed as rich-text XML; a failed load fails the test, but the
        // function still returns whatever was read.
        EXPECT_TRUE(buffer.LoadFile(in, wxRICHTEXT_TYPE_XML));
        note.text = S(buffer.GetText());
        for (long i = 0; i < long(buffer.GetText().length()); ++i) {
            wxRichTextAttr attr;
            buffer.GetStyle(i, attr);
            // A position whose style carries no weight at all counts as not bold.
            note.bold.push_back(attr.HasFontWeight() && attr.GetFontWeight() == wxFONTWEIGHT_BOLD);
        }
        return note;
    }

    // Builds a flag per character, true over the half-open range [from, to) clipped to length;
    // Bold(11, 0, 5) gives five true then six false, and Bold(5, 0, 0) is all false.
    static std::vector<bool> Bold(size_t length, size_t from, size_t to)
    {
        std::vector<bool> bold(length, false);
        for (size_t i = from; i < to && i < length; ++i) bold[i] = true;
        return bold;
    }
};

TEST_F(Notepad, EveryKindOfEditIsInTheNextSave)
{
    // The editor sends its character event only for typed characters; each
    // of these changes comes without one.
    using Edit = std::function<void(VeltamoModuleNotepad*)>;
    struct Case
    {
        const char* name;
        Edit edit;
        std::string text;
        std::vector<bool> bold;
    };
    const Case cases[] = {
        {"deleting only", [](VeltamoModuleNotepad* n) { n->richText->Remove(0, 6); }, "world",
         Bold(5, 0, 0)},
        {"pasting",
         [](VeltamoModuleNotepad* n) {
             ASSERT_TRUE(wxTheClipboard->Open());
             wxTheClipboard->SetData(new wxTextDataObject(" again"));
             wxTheClipboard->Close();
             n->richText->SetInsertionPointEnd();
             n->richText->Paste();
         },
         "Hello world again", Bold(17, 0, 0)},
        {"bold from the keyboard's command",
         [](VeltamoModuleNotepad* n) {
             n->richText->SetSelection(0, 5);
             n->richText->ApplyBoldToSelection();
         },
         "Hello world", Bold(11, 0, 5)},
        {"format tool without a selection",
         [](VeltamoModuleNotepad* n) {
             // The scripted answer takes the dialog's place: it sets bold in the dialog's
             // attributes and returns OK. With nothing selected the whole text turns bold, hence
             // Bold(11, 0, 11).
             Scripted().modalAnswers.push_back([](wxDialog& d) {
                 EXPECT_EQ(S(d.GetTitle()), "Formatting");
                 static_cast<wxRichTextFormattingDialog&>(d).GetAttributes().SetFontWeight(wxFONTWEIGHT_BOLD);
                 return int(wxID_OK);
             });
             wxCommandEvent tool(wxEVT_TOOL, n->formatToolId);
             n->GetEventHandler()->ProcessEvent(tool);
         },
         "Hello world", Bold(11, 0, 11)},
        {"format tool cancelled",
         [](VeltamoModuleNotepad* n) {
             // The same attribute change is made, but wxID_CANCEL means none of it may reach the
             // text, so no character is bold.
             Scripted().modalAnswers.push_back([](wxDialog& d) {
                 static_cast<wxRichTextFormattingDialog&>(d).GetAttributes().SetFontWeight(wxFONTWEIGHT_BOLD);
                 return int(wxID_CANCEL);
             });
             wxCommandEvent tool(wxEVT_TOOL, n->formatToolId);
             n->GetEventHandler()->ProcessEvent(tool);
         },
         "Hello world", Bold(11, 0, 0)},
        {"undoing the typing", [](VeltamoModuleNotepad* n) { n->richText->Undo(); }, "", {}},
    };
    VeltamoModuleNotepad* notepad = AddNotepad();
    const wxString title = notepad->GetSelectedNoteTitle();
    ASSERT_FALSE(title.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Reset();
        // Clearing text and history per round keeps one case's edits out of the next case's start
        // and undo stack.
        notepad->richText->Clear();
        notepad->richText->GetCommandProcessor()->ClearCommands();
        notepad->richText->WriteText("Hello world");
        // Without a selection the format tool case works on the whole text.
        notepad->richText->SelectNone();
        // The baseline save makes the second save show only what the edit changed.
        ASSERT_TRUE(frame->saveShowdeck());
        ASSERT_EQ(Saved(title).text, "Hello world");
        c.edit(notepad);
        ASSERT_TRUE(frame->saveShowdeck());
        const SavedNote saved = Saved(title);
        EXPECT_EQ(saved.text, c.text);
        EXPECT_EQ(saved.bold, c.bold);
    }
}

TEST_F(Notepad, FormattedTextWithQuotesAndUmlautsSurvivesASavedShowdeck)
{
    VeltamoModuleNotepad* notepad = AddNotepad();
    // Quotes, ampersand, angle brackets, umlauts and a line break all have to be escaped or
    // encoded in the stored XML and come back unchanged.
    const wxString text = wxString::FromUTF8("Er sagte \"Grüße\" & 'Tschüß' <ÄÖÜ>\nzweite Zeile");
    notepad->richText->WriteText(text);
    // "Er sagte " fills positions 0 to 8, so 9 is the opening quote, "Grüße" is 10 to 14 and the
    // closing quote is 15; the range [9, 16) covers these seven characters.
    notepad->richText->SetSelection(9, 16); // "Grüße" with its quotes
    notepad->richText->ApplyBoldToSelection();
    // A second note whose title holds quotes and an umlaut goes through the same save and reload.
    ASSERT_TRUE(wxGetApp().CreateNote(wxString::FromUTF8("Zweite 'Notiz' \"ä\"")));
    ASSERT_TRUE(frame->saveShowdeck());

    // Closing and reloading the same showdeck rebuilds the module and notes only from stored rows.
    frame->closeShowdeck();
    ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    const std::vector<VeltamoModule*> notepads = frametest::ModulesOf("notepad");
    ASSERT_EQ(notepads.size(), 1u);
    auto* loaded = dynamic_cast<VeltamoModuleNotepad*>(notepads[0]);
    ASSERT_NE(loaded, nullptr);
    // the first note of the sorted list is shown
    EXPECT_EQ(S(loaded->GetSelectedNoteTitle()), "A note");
    EXPECT_EQ(S(loaded->richText->GetValue()), S(text));
    for (long i = 0; i < long(text.length()); ++i) {
        wxRichTextAttr attr;
        loaded->richText->GetStyle(i, attr);
        // Every character is checked, so bold that leaks past either quote fails as well.
        EXPECT_EQ(attr.GetFontWeight() == wxFONTWEIGHT_BOLD, i >= 9 && i < 16) << i;
    }
    const wxString second = wxString::FromUTF8("Zweite 'Notiz' \"ä\"");
    // Exactly one note with that title after reloading, so loading does not duplicate it.
    EXPECT_EQ(std::count_if(wxGetApp().notes.begin(), wxGetApp().notes.end(),
                            [&](const Note& note) { return note.title == second; }),
              1);
}

TEST_F(Notepad, TwoNotepadsOnOneNoteAndTheFileHandlersOnce)
{
    // The first two notepads show the same default note; the third is switched to "Other".
    VeltamoModuleNotepad* typing = AddNotepad();
    VeltamoModuleNotepad* watching = AddNotepad();
    ASSERT_TRUE(wxGetApp().CreateNote("Other"));
    VeltamoModuleNotepad* other = AddNotepad();
    other->ShowNote("Other");

    typing->richText->WriteText("abc def");
    typing->richText->Remove(4, 7);
    // The removal reaches the watching editor at once, without any save.
    EXPECT_EQ(S(watching->richText->GetValue()), "abc ");
    typing->richText->SetSelection(1, 3);
    typing->richText->ApplyBoldToSelection();
    wxRichTextAttr attr;
    watching->richText->GetStyle(1, attr);
    EXPECT_EQ(attr.GetFontWeight(), wxFONTWEIGHT_BOLD);
    // Edits on one note leave the notepad on another note untouched.
    EXPECT_EQ(S(other->richText->GetValue()), "");
    // the editor worked in is not reloaded: its selection stays
    long from = -1, to = -1;
    typing->richText->GetSelection(&from, &to);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 3);
    EXPECT_FALSE(typing->ownStore);

    // a note that is no rich-text document is shown as it is, not lost
    ASSERT_TRUE(wxGetApp().SetNoteText("Other", "plain <b>text</b>"));
    EXPECT_EQ(S(other->richText->GetValue()), "plain <b>text</b>");
    EXPECT_EQ(S(wxGetApp().GetNoteText("Other")), "plain <b>text</b>");

    // Handlers are registered globally on wxRichTextBuffer; with three notepads open, one handler
    // of each type means they are added once, not per module.
    int xml = 0, html = 0;
    for (wxList::compatibility_iterator node = wxRichTextBuffer::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        const auto* handler = static_cast<wxRichTextFileHandler*>(node->GetData());
        xml += handler->GetType() == wxRICHTEXT_TYPE_XML;
        html += handler->GetType() == wxRICHTEXT_TYPE_HTML;
    }
    EXPECT_EQ(xml, 1);
    EXPECT_EQ(html, 1);
}

TEST_F(Notepad, NewNoteToolSelectsTheNewNoteOnlyHere)
{
    VeltamoModuleNotepad* creating = AddNotepad();
    VeltamoModuleNotepad* watching = AddNotepad();
    // Only the creating notepad's note gets text; the watching one shows the same note.
    creating->richText->WriteText("kept");
    struct Case
    {
        const char* name;
        const char* answer;
        const char* selected;
        size_t boxes;
    };
    // The cases run in order: the existing-title case relies on "B-side" having just been created
    // and selected, and it expects one message box while the selection stays put.
    const Case cases[] = {
        {"empty title", "", "A note", 0},
        {"new title", "B-side", "B-side", 0},
        {"existing title", "A note", "B-side", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Reset();
        // Answers the single title prompt the tool shows.
        Scripted().textAnswers.push_back(wxString::FromUTF8(c.answer));
        wxCommandEvent tool(wxEVT_TOOL, creating->newNoteToolId);
        creating->GetEventHandler()->ProcessEvent(tool);
        ASSERT_EQ(Scripted().Count("GetTextFromUser"), 1u);
        EXPECT_EQ(S(Scripted().calls[0].message), "Please give a title for the new note.");
        EXPECT_EQ(S(Scripted().calls[0].caption), "Note title");
        EXPECT_EQ(Scripted().Count("MessageBox"), c.boxes);
        EXPECT_EQ(S(creating->GetSelectedNoteTitle()), c.selected);
        EXPECT_EQ(S(watching->GetSelectedNoteTitle()), "A note");
        // The watching notepad's list grows with every new note although its selection never
        // changes.
        EXPECT_EQ(watching->noteChoice->GetCount(), wxGetApp().notes.size());
    }
    // The creating notepad now shows the empty "B-side", while "kept" remains in "A note" for the
    // watching one.
    EXPECT_EQ(S(creating->richText->GetValue()), "");
    EXPECT_EQ(S(wxGetApp().GetNoteText("B-side")), "");
    EXPECT_EQ(S(watching->richText->GetValue()), "kept");
}

} // namespace
