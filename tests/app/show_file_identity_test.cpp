// Which show file a name stands for, as each part of the program that asks
// sees it: the path comparison of the commands, the audio copier and the
// button store, the button store's search for an attached show, and the
// show's lock, which knows a show as it was when taken.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app/ShowFileIdentity.h"
#include "app/ShowdeckLock.h"
#include "app/VeltamoDatabase.h"
#include "modules/buttons/ButtonRows.h"
#include "test_files.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

TEST(ShowFileIdentity, OneAnswerForEveryCallerWhateverNameLeadsToTheFile)
{
    // A show known at known (attached, held, compared), then the name
    // given, after what happened to the file; and whether each caller takes
    // the given name for the known show.
    struct Case
    {
        const char* relation;
        std::function<wxString(const wxString& known, const TempFolder& place)> given;
        bool sameNow;  // the two names now, as the commands, the copier and the button store compare them
        bool covered;  // the show as the lock took it
    };
    const Case cases[] = {
        {"the same name", [](const wxString& known, const TempFolder&) { return known; }, true, true},
        {"the same name written another way",
         [](const wxString&, const TempFolder& place) { return place.Path("sub/../show.showdeck"); }, true, true},
        {"the same name through a linked folder",
         [](const wxString&, const TempFolder& place) {
             EXPECT_EQ(symlink(S(place.Path("")).c_str(), S(place.Path("linked")).c_str()), 0);
             return place.Path("linked/show.showdeck");
         },
         true, true},
        {"a hard link",
         [](const wxString& known, const TempFolder& place) {
             EXPECT_EQ(link(S(known).c_str(), S(place.Path("hl.showdeck")).c_str()), 0);
             return place.Path("hl.showdeck");
         },
         true, true},
        {"a symlink",
         [](const wxString& known, const TempFolder& place) {
             EXPECT_EQ(symlink(S(known).c_str(), S(place.Path("sl.showdeck")).c_str()), 0);
             return place.Path("sl.showdeck");
         },
         true, true},
        // Nothing is at the known name any more: a save there writes a new
        // file. The lock still holds the file, wherever it went.
        {"the name the file was moved to",
         [](const wxString& known, const TempFolder& place) {
             EXPECT_EQ(std::rename(S(known).c_str(), S(place.Path("moved.showdeck")).c_str()), 0);
             return place.Path("moved.showdeck");
         },
         false, true},
        // The name a save writes is the same.
        {"its name, another show moved there",
         [](const wxString& known, const TempFolder& place) {
             CreateShowdeckFile(place.Path("other.showdeck"));
             EXPECT_EQ(std::rename(S(place.Path("other.showdeck")).c_str(), S(known).c_str()), 0);
             return known;
         },
         true, true},
        {"another show",
         [](const wxString&, const TempFolder& place) { return CreateShowdeckFile(place.Path("other.showdeck")); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relation);
        TempFolder place;
        ASSERT_TRUE(wxFileName::Mkdir(place.Path("sub")));
        const wxString known = CreateShowdeckFile(place.Path("show.showdeck"));
        wxSQLite3Database database;
        database.Open(":memory:");
        wxSQLite3Statement attach = database.PrepareStatement("ATTACH DATABASE ? AS known;");
        attach.Bind(1, known);
        attach.ExecuteUpdate();
        ShowdeckLock lock;
        ASSERT_TRUE(lock.Take(known));

        const wxString given = c.given(known, place);
        EXPECT_EQ(SameShowFile(known, given), c.sameNow);
        EXPECT_EQ(SameShowFile(given, known), c.sameNow);
        EXPECT_EQ(S(AttachedSchemaOf(database, given)), c.sameNow ? "known" : "");
        EXPECT_EQ(lock.Covers(given), c.covered);
    }
    EXPECT_FALSE(SameShowFile(wxString(), wxString()));
}

} // namespace
