// The application's notes with real notepads: reading and storing a note's
// text, creating, deleting, the code-point order and what every notepad
// shows afterwards.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>

#include <string>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "modules/show/VeltamoModuleNotepad.h"

namespace {

// UTF-8 conversion lets titles such as "Ärger" compare with byte literals and print readably in
// failures.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Scripted interactions are reset before and after each test so queued answers and recorded boxes
// never cross tests.
class Notes : public ::testing::Test
{
protected:
    VeltamoWXApp& app = wxGetApp();
    wxFrame* parent = nullptr;

    void SetUp() override
    {
        parent = new wxFrame(nullptr, wxID_ANY, "notes");
        Scripted().Reset();
    }

    void TearDown() override
    {
        // The notepads are children of the parent, so they are destroyed here before the notes are
        // cleared.
        parent->Destroy();
        ProcessEvents();
        app.notes.clear();
        Scripted().Reset();
    }

    // Replaces the notes in the given order, unsorted and with duplicates, states that creating
    // notes could not reach.
    void Set(const std::vector<std::pair<const char*, const char*>>& notes)
    {
        app.notes.clear();
        for (const auto& note : notes)
            app.notes.push_back(Note{wxString::FromUTF8(note.first), wxString::FromUTF8(note.second)});
    }

    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        for (const Note& note : app.notes) titles.push_back(S(note.title));
        return titles;
    }

    // Id -1 lets the notepad draw its own id.
    VeltamoModuleNotepad* Notepad(const char* shown)
    {
        auto* notepad = new VeltamoModuleNotepad(parent, -1);
        notepad->ShowNote(wxString::FromUTF8(shown));
        return notepad;
    }

    std::vector<std::string> Choices(const VeltamoModuleNotepad* notepad)
    {
        std::vector<std::string> titles;
        for (const wxString& title : notepad->noteChoice->GetStrings()) titles.push_back(S(title));
        return titles;
    }
};

// Lookup is exact and case-sensitive and takes the first of equal titles; any miss, the empty
// title included, gives empty text.
TEST_F(Notes, TextOfTheFirstNoteWithTheTitle)
{
    Set({{"Intro", "<one/>"}, {"Intro", "<two/>"}, {"intro", "<three/>"}});
    const std::pair<const char*, const char*> cases[] = {
        {"Intro", "<one/>"}, {"intro", "<three/>"}, {"INTRO", ""}, {"", ""}, {"Missing", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(S(app.GetNoteText(wxString::FromUTF8(c.first))), c.second) << c.first;
}

// Storing must reload both notepads on "Running order", leave the other alone, and accept empty
// text.
TEST_F(Notes, StoringReloadsEveryNotepadShowingTheNote)
{
    Set({{"Running order", "<old/>"}, {"Phone numbers", "<numbers/>"}});
    VeltamoModuleNotepad* typing = Notepad("Running order");
    VeltamoModuleNotepad* watching = Notepad("Running order");
    VeltamoModuleNotepad* other = Notepad("Phone numbers");

    for (const char* text : {"<a/>", "<ab/>", ""}) {
        EXPECT_TRUE(app.SetNoteText("Running order", text));
        EXPECT_EQ(S(app.GetNoteText("Running order")), text);
        EXPECT_EQ(S(watching->GetShownText()), text);
        EXPECT_EQ(S(typing->GetShownText()), text);
        EXPECT_EQ(S(other->GetShownText()), "<numbers/>");
    }

    // A title differing only in case, or an empty one, returns false and changes no note.
    EXPECT_FALSE(app.SetNoteText("running order", "<lost/>"));
    EXPECT_FALSE(app.SetNoteText("", "<lost/>"));
    EXPECT_EQ(S(app.GetNoteText("Running order")), "");
    EXPECT_EQ(S(app.GetNoteText("Phone numbers")), "<numbers/>");
    EXPECT_EQ(app.notes.size(), 2u);
}

// Order is by code point: capitals before lower case, "Zeta" before "a note", "Ärger" last; every
// notepad's list is rebuilt yet keeps its selection.
TEST_F(Notes, CreatingSortsByCodePointAndKeepsWhatNotepadsShow)
{
    Set({{"A note", ""}});
    VeltamoModuleNotepad* first = Notepad("A note");
    EXPECT_TRUE(app.CreateNote("Zeta"));
    first->ShowNote("Zeta");
    VeltamoModuleNotepad* second = Notepad("A note");
    EXPECT_TRUE(app.CreateNote("Alpha"));
    for (const char* title : {"memo", "Memo", "Ärger", "a note"}) EXPECT_TRUE(app.CreateNote(wxString::FromUTF8(title)));

    const std::vector<std::string> sorted = {"A note", "Alpha", "Memo", "Zeta", "a note", "memo", "Ärger"};
    EXPECT_EQ(Titles(), sorted);
    EXPECT_EQ(Choices(first), sorted);
    EXPECT_EQ(Choices(second), sorted);
    EXPECT_EQ(S(first->GetSelectedNoteTitle()), "Zeta");
    EXPECT_EQ(S(second->GetSelectedNoteTitle()), "A note");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

// An empty title is refused without any box; an existing one with a single OK box, its text kept.
TEST_F(Notes, CreatingRefusesEmptyAndExistingTitles)
{
    Set({{"memo", "<kept/>"}});
    EXPECT_FALSE(app.CreateNote(""));
    EXPECT_EQ(Scripted().calls.size(), 0u);  // silently

    EXPECT_FALSE(app.CreateNote("memo"));
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(S(Scripted().calls.back().message), "Cannot create note 'memo' because a note with this title exists");
    EXPECT_EQ(S(Scripted().calls.back().caption), "Message");
    EXPECT_TRUE(Scripted().calls.back().style & wxOK);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"memo"}));
    EXPECT_EQ(S(app.GetNoteText("memo")), "<kept/>");

    // "100% 'done'" sorts first because '1' precedes 'm'.
    EXPECT_TRUE(app.CreateNote("100% 'done'"));  // no format text, however it looks
    EXPECT_EQ(Titles(), (std::vector<std::string>{"100% 'done'", "memo"}));
}

// The question always comes first: an unknown title "B" is still asked about, and the only note is
// asked about and then refused with a second box.
TEST_F(Notes, DeletingAsksFirstAndKeepsTheOnlyNote)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> notes;
        const char* title;
        int answer;
        bool deleted;
        std::vector<std::string> remaining;
        bool refusal;  // the only-note message follows the question
    };
    const Case cases[] = {
        {"yes", {{"a", ""}, {"b", ""}, {"c", ""}}, "b", wxYES, true, {"a", "c"}, false},
        {"no", {{"a", ""}, {"b", ""}}, "b", wxNO, false, {"a", "b"}, false},
        {"unknown title, after the question", {{"a", ""}, {"b", ""}}, "B", wxYES, false, {"a", "b"}, false},
        {"the only note", {{"a", ""}}, "a", wxYES, false, {"a"}, true},
        {"the first of two equal titles", {{"x", "<1/>"}, {"y", ""}, {"x", "<2/>"}}, "x", wxYES, true, {"x", "y"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted().Reset();
        Set(c.notes);
        Scripted().messageBoxAnswers.push_back(c.answer);
        EXPECT_EQ(app.DeleteNote(c.title), c.deleted);
        EXPECT_EQ(Titles(), c.remaining);
        ASSERT_EQ(Scripted().Count("MessageBox"), c.refusal ? 2u : 1u);
        const RecordedInteraction& question = Scripted().calls[0];
        EXPECT_EQ(S(question.message), "Do you really want to delete note '" + std::string(c.title) + "'?");
        EXPECT_EQ(S(question.caption), "Sure?");
        EXPECT_TRUE(question.style & wxYES_NO);
        EXPECT_TRUE(question.style & wxICON_QUESTION);
        if (c.refusal) {
            EXPECT_EQ(S(Scripted().calls[1].message), "You cannot delete the only one note in the system");
            EXPECT_EQ(S(Scripted().calls[1].caption), "Message");
        }
    }
    // In the last case the first "x" was deleted, so the remaining "x" holds "<2/>".
    EXPECT_EQ(S(app.GetNoteText("x")), "<2/>");
}

// A notepad showing the deleted note moves to the first remaining note and its text; others keep
// theirs, and every list drops the title.
TEST_F(Notes, DeletingTheShownNoteShowsTheFirstNote)
{
    Set({{"Alpha", "<alpha/>"}, {"Beta", "<beta/>"}, {"Gamma", "<gamma/>"}});
    VeltamoModuleNotepad* onBeta = Notepad("Beta");
    VeltamoModuleNotepad* onGamma = Notepad("Gamma");
    EXPECT_TRUE(app.DeleteNote("Beta"));
    EXPECT_EQ(S(onBeta->GetSelectedNoteTitle()), "Alpha");
    EXPECT_EQ(S(onBeta->GetShownText()), "<alpha/>");
    EXPECT_EQ(S(onGamma->GetSelectedNoteTitle()), "Gamma");
    EXPECT_EQ(Choices(onBeta), (std::vector<std::string>{"Alpha", "Gamma"}));
}

}  // namespace
