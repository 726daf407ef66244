// The sample showdeck that the first start opens: current schema, a playlist
// whose tracks are the generated sample files beside it, and a note.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <cstdlib>

#include "app/VeltamoDatabase.h"

TEST(SampleShowdeck, HoldsAPlaylistOfTheSampleFilesAndANote)
{
    const wxString folder = wxString::FromUTF8(std::getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    wxSQLite3Database db;
    db.Open(folder + "/sample.showdeck", wxEmptyString, WXSQLITE_OPEN_READONLY);

    EXPECT_EQ(db.ExecuteScalar("SELECT value FROM variables WHERE name='db_version';"),
              kShowdeckSchemaVersion);

    wxSQLite3ResultSet groups = db.ExecuteQuery("SELECT groupname, onEnd FROM jinglegroups WHERE type='pplayer';");
    ASSERT_TRUE(groups.NextRow());
    const wxString playlist = groups.GetAsString("groupname");
    EXPECT_EQ(groups.GetInt("onEnd"), -1);
    EXPECT_FALSE(groups.NextRow());

    wxSQLite3Statement query =
        db.PrepareStatement("SELECT path, description FROM jingles WHERE type='pplayer' AND grouping=? ORDER BY rowid;");
    query.Bind(1, playlist);
    wxSQLite3ResultSet tracks = query.ExecuteQuery();
    int count = 0;
    while (tracks.NextRow()) {
        ++count;
        const wxString path = tracks.GetAsString("path");
        SCOPED_TRACE(std::string(path.utf8_str()));
        EXPECT_FALSE(wxFileName(path).IsAbsolute());  // the show moves with its folder
        EXPECT_GT(wxFileName::GetSize(folder + "/" + path).GetValue(), 1000u);
        EXPECT_FALSE(tracks.GetAsString("description").empty());
    }
    EXPECT_GE(count, 3);

    wxSQLite3ResultSet notes = db.ExecuteQuery("SELECT name, value FROM variables WHERE module='notepad';");
    ASSERT_TRUE(notes.NextRow());
    EXPECT_FALSE(notes.GetAsString("name").empty());
    EXPECT_NE(notes.GetAsString("value").Find("<richtext"), wxNOT_FOUND);
}

TEST(SampleShowdeck, HoldsAButtonPlayerWithGroupsOfTheSampleFiles)
{
    const wxString folder = wxString::FromUTF8(std::getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    wxSQLite3Database db;
    db.Open(folder + "/sample.showdeck", wxEmptyString, WXSQLITE_OPEN_READONLY);

    // The button player the rows belong to is one the show loads.
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM modules WHERE type='jplayer' AND path='1';"), 1);
    wxSQLite3ResultSet groups =
        db.ExecuteQuery("SELECT groupname FROM jinglegroups WHERE type='jplayer_1' ORDER BY rowid;");
    wxSQLite3Statement query = db.PrepareStatement(
        "SELECT path, description, hotkey, midi_trigger FROM jingles WHERE type='jplayer_1' AND grouping=? "
        "ORDER BY rowid;");
    int groupCount = 0, hotkeys = 0, triggers = 0;
    while (groups.NextRow()) {
        ++groupCount;
        query.Bind(1, groups.GetAsString(0));
        wxSQLite3ResultSet buttons = query.ExecuteQuery();
        int count = 0;
        while (buttons.NextRow()) {
            ++count;
            const wxString path = buttons.GetAsString("path");
            SCOPED_TRACE(std::string(path.utf8_str()));
            EXPECT_FALSE(wxFileName(path).IsAbsolute());
            EXPECT_GT(wxFileName::GetSize(folder + "/" + path).GetValue(), 1000u);
            EXPECT_FALSE(buttons.GetAsString("description").empty());
            if (!buttons.GetAsString("hotkey").empty()) ++hotkeys;
            if (!buttons.GetAsString("midi_trigger").empty()) ++triggers;
        }
        query.Reset();
        EXPECT_GE(count, 2) << groups.GetAsString(0);
    }
    EXPECT_GE(groupCount, 2);
    EXPECT_GE(hotkeys, 1);
    EXPECT_GE(triggers, 1);
}
