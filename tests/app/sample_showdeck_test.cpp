// The sample showdeck that the first start opens: current schema, a playlist
// whose tracks are the generated sample files beside it, and a note.
#include <gtest/gtest.h>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <cstdlib>

#include "app/VeltamoDatabase.h"

// Reads the generated sample show read-only from the sampledata folder under the build folder, so
// the VELTAMO_BUILD_DIR environment variable has to be set when the test runs.
TEST(SampleShowdeck, HoldsAPlaylistOfTheSampleFilesAndANote)
{
    const wxString folder = wxString::FromUTF8(std::getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    wxSQLite3Database db;
    db.Open(folder + "/sample.showdeck", wxEmptyString, WXSQLITE_OPEN_READONLY);

    // The stored schema version has to equal the one the program writes, so the sample opens
    // without a migration.
    EXPECT_EQ(db.ExecuteScalar("SELECT value FROM variables WHERE name='db_version';"),
              kShowdeckSchemaVersion);

    wxSQLite3ResultSet groups = db.ExecuteQuery("SELECT groupname, onEnd FROM jinglegroups WHERE type='pplayer';");
    // Two row checks bracket the read: the first needs a playlist group to exist, and the second
    // NextRow returning false proves there is only one.
    ASSERT_TRUE(groups.NextRow());
    const wxString playlist = groups.GetAsString("groupname");
    EXPECT_EQ(groups.GetInt("onEnd"), -1);
    EXPECT_FALSE(groups.NextRow());

    // Tracks are read in rowid order, which is the order they were inserted. They are bound to the
    // one playlist's name, so rows of other groups are not counted.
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
        // A relative path is joined to the show's folder. Requiring more than 1000 bytes rules out
        // a missing file, which has no size, and an empty or truncated one.
        EXPECT_GT(wxFileName::GetSize(folder + "/" + path).GetValue(), 1000u);
        EXPECT_FALSE(tracks.GetAsString("description").empty());
    }
    // Three tracks at least, so the playlist has something to skip between.
    EXPECT_GE(count, 3);

    wxSQLite3ResultSet notes = db.ExecuteQuery("SELECT name, value FROM variables WHERE module='notepad';");
    ASSERT_TRUE(notes.NextRow());
    EXPECT_FALSE(notes.GetAsString("name").empty());
    // The note's value has to hold rich text markup rather than plain text.
    EXPECT_NE(notes.GetAsString("value").Find("<richtext"), wxNOT_FOUND);
}

TEST(SampleShowdeck, HoldsAButtonPlayerWithGroupsOfTheSampleFiles)
{
    const wxString folder = wxString::FromUTF8(std::getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    wxSQLite3Database db;
    db.Open(folder + "/sample.showdeck", wxEmptyString, WXSQLITE_OPEN_READONLY);

    // The button player the rows belong to is one the show loads.
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM modules WHERE type='jplayer' AND path='1';"), 1);
    // The type string jplayer_1 links these groups and their buttons to the module whose path is
    // '1', which was checked just above.
    wxSQLite3ResultSet groups =
        db.ExecuteQuery("SELECT groupname FROM jinglegroups WHERE type='jplayer_1' ORDER BY rowid;");
    wxSQLite3Statement query = db.PrepareStatement(
        "SELECT path, description, hotkey, midi_trigger FROM jingles WHERE type='jplayer_1' AND grouping=? "
        "ORDER BY rowid;");
    // Hotkeys and triggers are counted over every group, so one button in the whole show is enough
    // for each.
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
        // Reset rewinds the prepared statement so it can be bound to the next group's name and run
        // again.
        query.Reset();
        EXPECT_GE(count, 2) << groups.GetAsString(0);
    }
    EXPECT_GE(groupCount, 2);
    EXPECT_GE(hotkeys, 1);
    EXPECT_GE(triggers, 1);
}

// A new user sees every kind of module, and opening the sample makes no
// connection and no lookup outside this machine.
TEST(SampleShowdeck, HoldsEveryModuleTypeAndReachesNothingOutside)
{
    const wxString folder = wxString::FromUTF8(std::getenv("VELTAMO_BUILD_DIR")) + "/sampledata";
    wxSQLite3Database db;
    db.Open(folder + "/sample.showdeck", wxEmptyString, WXSQLITE_OPEN_READONLY);

    // The mixer and the metadata collector come with every load.
    for (const char* type : {"pplayer", "jplayer", "radio", "caster", "talkover", "stopallsounds", "clock",
                             "notepad", "fader"}) {
        // An exact count of 1 requires each type to be present and also rules out duplicates.
        wxSQLite3Statement count = db.PrepareStatement("SELECT count(*) FROM modules WHERE type=?;");
        count.Bind(1, wxString(type));
        EXPECT_EQ(count.ExecuteScalar(), 1) << type;
    }

    const auto setting = [&db](const char* module, const char* name) {
        wxSQLite3Statement query = db.PrepareStatement("SELECT value FROM variables WHERE module=? AND name=?;");
        query.Bind(1, wxString(module));
        query.Bind(2, wxString(name));
        wxSQLite3ResultSet row = query.ExecuteQuery();
        return row.NextRow() ? row.GetAsString(0) : wxString("<none>");
    };
    // These settings keep the sample on this machine: no lookup by the metadata collector, the
    // caster aimed at the loopback address and not made public, and no stream address for the
    // radio.
    EXPECT_EQ(setting("metacollector_1", "use_itunes"), "0");
    EXPECT_EQ(setting("caster_1", "server"), "127.0.0.1");
    EXPECT_EQ(setting("caster_1", "public"), "0");
    EXPECT_EQ(setting("radio_1", "url"), "<none>");

    // Every action line of every button stays inside the program.
    wxSQLite3ResultSet actions = db.ExecuteQuery("SELECT description, actions FROM jingles WHERE actions != '';");
    int lines = 0;
    while (actions.NextRow()) {
        SCOPED_TRACE(std::string(actions.GetAsString(0).utf8_str()));
        // Splitting on '\n' leaves an empty last piece after a trailing newline, which is skipped.
        // A '\0' escape character turns escaping off.
        for (const wxString& line : wxSplit(actions.GetAsString(1), '\n', '\0')) {
            if (line.empty()) continue;
            ++lines;
            const wxArrayString fields = wxSplit(line, ';', '\0');
            // Field 3 names the target and field 4 its address. Each line needs at least five
            // fields before either can be indexed.
            ASSERT_GE(fields.size(), 5u) << line;
            EXPECT_EQ(fields[3], "InternalOSC") << line;
            EXPECT_TRUE(fields[4].StartsWith("/")) << line;
        }
    }
    // At least one action line must exist, so the checks in the loop are not passing vacuously.
    EXPECT_GE(lines, 1);
}
