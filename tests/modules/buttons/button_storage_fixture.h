// Showdeck files for the button storage tests: a file of the current schema
// or an older one brought up to date, filled from SQL, and the rows of one
// button player as comparable text.
#pragma once

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <string>
#include <vector>

#include "app/VeltamoDatabase.h"
#include "test_files.h"

namespace storagetest {

// A showdeck in folder made from the current schema plus sql, or, with a
// version, from sql alone (the tables as they stood then) and upgraded.
inline wxString MakeShowdeck(const TempFolder& folder, const char* name, int version, const std::string& sql)
{
    wxString path = folder.Path(name);
    if (version == 0) {
        path = CreateShowdeckFile(path);
        wxSQLite3Database db;
        db.Open(path);
        if (!sql.empty()) db.ExecuteUpdate(wxString::FromUTF8(sql.c_str()));
        return path;
    }
    path += ".showdeck";
    wxSQLite3Database db;
    db.Open(path);
    db.ExecuteUpdate(wxString::FromUTF8(sql.c_str()));
    EXPECT_EQ(UpgradeShowdeck(db, version), kShowdeckSchemaVersion);
    return path;
}

// Every value of the table's rows of one module key in stored order, typed
// as SQLite holds it (quote() keeps NULL, numbers and texts apart).
inline std::vector<std::string> TableRows(wxSQLite3Database& db, const char* table, const wxString& key)
{
    std::vector<std::string> lines;
    wxSQLite3ResultSet columns = db.ExecuteQuery(wxString("PRAGMA table_info(") + table + ");");
    wxString select;
    while (columns.NextRow())
        select += (select.empty() ? "" : " || '|' || ") + wxString("quote(") + columns.GetString("name") + ")";
    wxSQLite3Statement query =
        db.PrepareStatement("SELECT " + select + " FROM " + table + " WHERE type=? ORDER BY rowid;");
    query.Bind(1, key);
    wxSQLite3ResultSet rows = query.ExecuteQuery();
    while (rows.NextRow()) lines.push_back(std::string(rows.GetAsString(0).utf8_str()));
    return lines;
}

// The button player's rows: its groups, its buttons and the shared
// default-layout rows.
inline std::vector<std::string> PlayerRows(wxSQLite3Database& db, const wxString& key)
{
    std::vector<std::string> lines = TableRows(db, "jinglegroups", key);
    for (const std::string& line : TableRows(db, "jingles", key)) lines.push_back(line);
    wxSQLite3ResultSet defaults = db.ExecuteQuery(
        "SELECT quote(module) || '|' || name || '|' || quote(value) FROM variables "
        "WHERE name LIKE 'jplayer_default%' ORDER BY rowid;");
    while (defaults.NextRow()) lines.push_back(std::string(defaults.GetAsString(0).utf8_str()));
    return lines;
}

// The SQL text is UTF-8, whatever the process locale.
inline std::string Scalar(wxSQLite3Database& db, const std::string& sql)
{
    wxSQLite3ResultSet rows = db.ExecuteQuery(wxString::FromUTF8(sql.c_str()));
    if (!rows.NextRow()) return "<none>";
    return rows.IsNull(0) ? "<null>" : std::string(rows.GetAsString(0).utf8_str());
}

// The fixtures of the round trip: each a button player "jplayer_1" in a
// file of its own schema version (0: current).
struct Fixture
{
    const char* name;
    int version;
    std::string sql;
};

// Quotes, non-ASCII texts, a font whose face holds ";", backslashes in
// paths, a group without buttons, and default-layout rows beside a note of
// the same name.
inline const std::string kCurrent =
    "INSERT INTO jinglegroups (type, groupname, cols, rows, default_font, default_color, default_labelcolor, "
    " customlayout) VALUES ('jplayer_1', 'It''s \"ours\"', 3, 2, '#vltFont;12;3;Odd\\;Face', 'rgb(10, 20, 30)', "
    " 'white', 1);"
    "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'Empty', 2, 0);"
    "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'Größe – 日本', 1, 0);"
    "INSERT INTO jingles (type, grouping, grouppos, path, description, comment, gain, canbestopped, font, "
    " customlayout, hotkey, midi_trigger, actions, triggermode, tempo, pointstart, pointend, fadein, fadeout, "
    " loop, color, colorlabel) VALUES ('jplayer_1', 'It''s \"ours\"', 0, 'odd\\name.wav', 'Don''t \"stop\"', "
    " 'a; b', 0.5, 1, '#vltFont;9;1;Semi\\;Colon', 1, '344,0,0,0', 'note_on;1;60', "
    " '1;0;0;UserMessage;hi', 2, -12.5, 4000000000, 8000000000, 10, 20, 1, 'rgba(1, 2, 3, 0.5)', 'black');"
    "INSERT INTO jingles (type, grouping, grouppos, path, description, gain, canbestopped) VALUES ('jplayer_1', "
    " 'Größe – 日本', 5, '/elsewhere/with\\back slash.ogg', 'Ünïcödé ✓', 1.0, 0);"
    "INSERT INTO jingles (type, grouping, grouppos, path, description, gain) VALUES ('jplayer_1', "
    " 'Größe – 日本', 1, '', 'no file', 2.0);"
    "INSERT INTO variables (module, name, value) VALUES ('notepad', 'jplayer_default_color', 'a note');"
    "INSERT INTO variables (name, value) VALUES ('jplayer_default_color', 'rgb(1, 2, 3)');"
    "INSERT INTO variables (name, value) VALUES ('jplayer_default_font', '#vltFont;11;0;Sans');";

// Version 5: buttons without fonts, label colours or comments.
inline const std::string kVersion5 =
    "CREATE TABLE jinglegroups (groupname TEXT, cols NUMERIC, rows NUMERIC);"
    "INSERT INTO jinglegroups (groupname, cols, rows) VALUES ('Old', 4, 3);"
    "CREATE TABLE jingles (grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers NUMERIC,"
    " canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC);"
    "INSERT INTO jingles (path, grouping, grouppos, description, gain, hotkey, canbestopped) "
    " VALUES ('/a.wav', 'Old', 0, 'A', 0.5, '-1', 1);"
    "INSERT INTO jingles (path, grouping, grouppos, description, gain, canbestopped) "
    " VALUES ('/b.wav', 'Old', 1, 'B', 1, 1);"
    "CREATE TABLE variables (name TEXT, value TEXT);"
    "INSERT INTO variables (name, value) VALUES ('db_version', '5');";

// Version 9: groups without layouts; the upgrade gives every button a
// layout of its own that holds no font.
inline const std::string kVersion9 =
    "CREATE TABLE modules (type TEXT, path TEXT);"
    "INSERT INTO modules (type, path) VALUES ('pplayer', '1');"
    "CREATE TABLE jinglegroups (groupname TEXT, cols NUMERIC, rows NUMERIC, type TEXT, onEnd INTEGER DEFAULT -1);"
    "INSERT INTO jinglegroups (groupname, cols, rows, type) VALUES ('Group A', 4, 3, 'jplayer');"
    "INSERT INTO jinglegroups (groupname, cols, rows, type) VALUES ('Group B', 0, 0, 'jplayer');"
    "CREATE TABLE jingles (grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers NUMERIC,"
    " canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC, font TEXT, colorlabel TEXT,"
    " comment TEXT, type TEXT);"
    "INSERT INTO jingles (path, grouping, grouppos, type, description, gain) "
    " VALUES ('/a.wav', 'Group A', 1, 'jplayer', 'A', 0.25);"
    "INSERT INTO jingles (path, grouping, grouppos, type, description, gain) "
    " VALUES ('/b.wav', 'Group B', 0, 'jplayer', 'B', 1);"
    "CREATE TABLE variables (name TEXT, value TEXT, module TEXT);"
    "INSERT INTO variables (module, name, value) VALUES ('app', 'db_version', '9');";

inline std::vector<Fixture> RoundTripFixtures()
{
    return {{"current", 0, kCurrent}, {"version 5", 5, kVersion5}, {"version 9", 9, kVersion9}, {"no rows", 0, ""},
            {"buttons without their group row", 0,
             "INSERT INTO jingles (type, grouping, description, gain) VALUES ('jplayer_1', 'A', 'one', 1);"
             "INSERT INTO jingles (type, grouping, description, gain) VALUES ('jplayer_1', 'A', 'two', 1);"}};
}

}  // namespace storagetest
