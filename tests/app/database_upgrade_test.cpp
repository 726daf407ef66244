// Showdeck files: creation of a new file and the upgrade of older ones to the
// current schema, on real SQLite files built here from SQL.
#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wxsqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/VeltamoDatabase.h"
#include "test_files.h"

namespace {

// Collects every status line that reaches the toolkit's log chain.
class CapturedLog : public wxLog
{
public:
    // Message texts in the order they were logged.
    std::vector<std::string> lines;

protected:
    // Keeps only the text; level and source info are dropped, so expectations compare plain
    // statement strings.
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        lines.push_back(msg.ToStdString());
    }
};

// Routes the toolkit's log into a CapturedLog for the object's lifetime. These can nest: a test's
// own capture restores the fixture's quiet one when it goes.
class LogCapture
{
public:
    // Members are initialised in declaration order, so log exists before it is made the active
    // target and previous receives the target it replaced.
    LogCapture() : log(new CapturedLog), previous(wxLog::SetActiveTarget(log)) {}
    ~LogCapture()
    {
        // Restores the previous target before deleting, so the toolkit never holds a freed log.
        wxLog::SetActiveTarget(previous);
        delete log;
    }
    const std::vector<std::string>& Lines() const { return log->lines; }

private:
    CapturedLog* log;
    wxLog* previous;
};

using Names = std::set<std::string>;

// A set of names, so the fixtures' own column orders make no difference when compared. A table
// that does not exist yields an empty set.
Names Columns(wxSQLite3Database& db, const char* table)
{
    Names names;
    // table_info yields one row per column, with its name in the "name" field.
    wxSQLite3ResultSet rs = db.ExecuteQuery(wxString("PRAGMA table_info(") + table + ");");
    while (rs.NextRow()) names.insert(rs.GetString("name").ToStdString());
    return names;
}

// The first column of every row, with NULL shown as "<null>" so it differs from an empty string.
std::vector<std::string> Strings(wxSQLite3Database& db, const char* sql)
{
    std::vector<std::string> values;
    wxSQLite3ResultSet rs = db.ExecuteQuery(sql);
    while (rs.NextRow()) values.push_back(rs.IsNull(0) ? "<null>" : rs.GetAsString(0).ToStdString());
    return values;
}

std::string One(wxSQLite3Database& db, const char* sql)
{
    std::vector<std::string> values = Strings(db, sql);
    // Anything but exactly one row becomes a marker, e.g. no rows gives "<0 rows>", so a lost or
    // doubled row shows in the failure.
    return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " rows>";
}

std::string Version(wxSQLite3Database& db)
{
    // Looks the row up by name only, so it works both before and after variables gains its module
    // column.
    return One(db, "SELECT value FROM variables WHERE name='db_version';");
}

// Fixtures: a file as it stood at one schema version, written by hand with
// the columns in an order of their own (the upgrade must not rely on any).
// Group "Group A" holds two buttons, and from version 7 on a playlist
// "Songs" with one track stands beside it.
const char* const kV0 =
    "CREATE TABLE jinglegroups (rows NUMERIC, groupname TEXT, cols NUMERIC);"
    "INSERT INTO jinglegroups (groupname, cols, rows) VALUES ('Group A', 4, 3);"
    "CREATE TABLE jingles (path TEXT, grouping TEXT, grouppos NUMERIC, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC);"
    "INSERT INTO jingles (path, grouping, grouppos, description) VALUES ('/a.wav', 'Group A', 1, 'It''s A');"
    "INSERT INTO jingles (path, grouping, grouppos, description) VALUES ('/b.wav', 'Group A', 2, 'B');";

// Version 1 is the first with a variables table. Its columns stand in another order than the later
// fixtures' columns.
const char* const kV1 =
    "CREATE TABLE jinglegroups (groupname TEXT, cols NUMERIC, rows NUMERIC);"
    "INSERT INTO jinglegroups (groupname, cols, rows) VALUES ('Group A', 4, 3);"
    "CREATE TABLE jingles (grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC);"
    "INSERT INTO jingles (path, grouping, grouppos) VALUES ('/a.wav', 'Group A', 1);"
    "INSERT INTO jingles (path, grouping, grouppos) VALUES ('/b.wav', 'Group A', 2);"
    "CREATE TABLE variables (value TEXT, name TEXT);"
    "INSERT INTO variables (name, value) VALUES ('db_version', '1');";

// Sets gain and both stop flags to values other than the upgrade's defaults, to show that later
// steps keep them.
const char* const kV6 =
    "CREATE TABLE jinglegroups (groupname TEXT, cols NUMERIC, rows NUMERIC);"
    "INSERT INTO jinglegroups (groupname, cols, rows) VALUES ('Group A', 4, 3);"
    "CREATE TABLE jingles (grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers NUMERIC,"
    " canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC, font TEXT, colorlabel TEXT);"
    "INSERT INTO jingles (path, grouping, grouppos, gain, shouldstopothers, canbestopped)"
    " VALUES ('/a.wav', 'Group A', 1, 0.5, 1, 0);"
    "INSERT INTO jingles (path, grouping, grouppos, gain, shouldstopothers, canbestopped)"
    " VALUES ('/b.wav', 'Group A', 2, 2, 0, 1);"
    "CREATE TABLE variables (name TEXT, value TEXT);"
    "INSERT INTO variables (name, value) VALUES ('db_version', '6');";

// Adds comments and leaves the stop flags unset, so they stay NULL through the remaining steps.
const char* const kV7 =
    "CREATE TABLE jinglegroups (groupname TEXT, cols NUMERIC, rows NUMERIC);"
    "INSERT INTO jinglegroups (groupname, cols, rows) VALUES ('Group A', 4, 3);"
    "CREATE TABLE jingles (grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers NUMERIC,"
    " canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC, font TEXT, colorlabel TEXT,"
    " comment TEXT);"
    "INSERT INTO jingles (path, grouping, grouppos, gain, comment) VALUES ('/a.wav', 'Group A', 1, 0.5, 'first');"
    "INSERT INTO jingles (path, grouping, grouppos, gain, comment) VALUES ('/b.wav', 'Group A', 2, 2, 'second');"
    "CREATE TABLE variables (name TEXT, value TEXT);"
    "INSERT INTO variables (name, value) VALUES ('db_version', '7');";

// Has module, group and button types, a playlist with onEnd 0 and a variable of another module.
// This is the first fixture that holds the "Songs" playlist.
const char* const kV9 =
    "CREATE TABLE modules (type TEXT, path TEXT);"
    "INSERT INTO modules (type, path) VALUES ('clock', '1');"
    "INSERT INTO modules (type, path) VALUES ('pplayer', '1');"
    "CREATE TABLE jinglegroups (groupname TEXT, cols NUMERIC, rows NUMERIC, type TEXT, onEnd INTEGER DEFAULT -1);"
    "INSERT INTO jinglegroups (groupname, cols, rows, type, onEnd) VALUES ('Group A', 4, 3, 'jplayer', -1);"
    "INSERT INTO jinglegroups (groupname, type, onEnd) VALUES ('Songs', 'pplayer', 0);"
    "CREATE TABLE jingles (grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers NUMERIC,"
    " canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC, font TEXT, colorlabel TEXT,"
    " comment TEXT, type TEXT);"
    "INSERT INTO jingles (path, grouping, grouppos, type) VALUES ('/a.wav', 'Group A', 1, 'jplayer');"
    "INSERT INTO jingles (path, grouping, grouppos, type) VALUES ('/b.wav', 'Group A', 2, 'jplayer');"
    "INSERT INTO jingles (path, grouping, grouppos, type) VALUES ('/song.mp3', 'Songs', 1, 'pplayer');"
    "CREATE TABLE variables (name TEXT, value TEXT, module TEXT);"
    "INSERT INTO variables (module, name, value) VALUES ('app', 'db_version', '9');"
    "INSERT INTO variables (module, name, value) VALUES ('pplayer_1', 'fadetime', '500');";

// Already has customlayout, so the upgrade keeps the buttons' 0 there. Modules have titles. There
// are no hotkey_to columns.
const char* const kV14 =
    "CREATE TABLE modules (type TEXT, path TEXT, title TEXT);"
    "INSERT INTO modules (type, path, title) VALUES ('clock', '1', 'Big clock');"
    "INSERT INTO modules (type, path) VALUES ('pplayer', '1');"
    "CREATE TABLE jinglegroups (type TEXT, groupname TEXT, cols NUMERIC, rows NUMERIC, onEnd INTEGER DEFAULT -1,"
    " default_color TEXT, default_font TEXT, default_labelcolor TEXT, customlayout INTEGER DEFAULT 0);"
    "INSERT INTO jinglegroups (type, groupname, cols, rows, customlayout) VALUES ('jplayer', 'Group A', 4, 3, 1);"
    "INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', 'Songs', -1);"
    "CREATE TABLE jingles (type TEXT, grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers NUMERIC,"
    " canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC, colorlabel TEXT, font TEXT,"
    " comment TEXT, customlayout INTEGER DEFAULT 0, actions TEXT, midi_trigger TEXT);"
    "INSERT INTO jingles (type, path, grouping, grouppos, customlayout) VALUES ('jplayer', '/a.wav', 'Group A', 1, 0);"
    "INSERT INTO jingles (type, path, grouping, grouppos) VALUES ('jplayer', '/b.wav', 'Group A', 2);"
    "INSERT INTO jingles (type, path, grouping, grouppos) VALUES ('pplayer', '/song.mp3', 'Songs', 1);"
    "CREATE TABLE variables (module TEXT, name TEXT, value TEXT);"
    "INSERT INTO variables (module, name, value) VALUES ('app', 'db_version', '14');";

// Groups and buttons already carry "jplayer_1", and button 1 has triggermode 2. The module list
// has no clock.
const char* const kV16 =
    "CREATE TABLE modules (type TEXT, path TEXT, title TEXT);"
    "INSERT INTO modules (type, path, title) VALUES ('jplayer', '1', 'Button player');"
    "INSERT INTO modules (type, path) VALUES ('pplayer', '1');"
    "CREATE TABLE jinglegroups (type TEXT, groupname TEXT, cols NUMERIC, rows NUMERIC, onEnd INTEGER DEFAULT -1,"
    " default_color TEXT, default_font TEXT, default_labelcolor TEXT, customlayout INTEGER DEFAULT 0);"
    "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'Group A', 4, 3);"
    "INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', 'Songs', -1);"
    "CREATE TABLE jingles (type TEXT, grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, loop NUMERIC,"
    " color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers NUMERIC,"
    " canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC, colorlabel TEXT, font TEXT,"
    " comment TEXT, customlayout INTEGER DEFAULT 0, actions TEXT, midi_trigger TEXT, triggermode INTEGER DEFAULT 0);"
    "INSERT INTO jingles (type, path, grouping, grouppos, triggermode) VALUES ('jplayer_1', '/a.wav', 'Group A', 1, 2);"
    "INSERT INTO jingles (type, path, grouping, grouppos) VALUES ('jplayer_1', '/b.wav', 'Group A', 2);"
    "INSERT INTO jingles (type, path, grouping, grouppos) VALUES ('pplayer', '/song.mp3', 'Songs', 1);"
    "CREATE TABLE variables (module TEXT, name TEXT, value TEXT);"
    "INSERT INTO variables (module, name, value) VALUES ('app', 'db_version', '16');";

// The statements that the upgrade writes to the log, by the version their
// step starts from; the other steps run without logging.
const std::vector<std::pair<int, std::vector<std::string>>> kLoggedSteps = {
    {0, {"CREATE TABLE variables (name TEXT, value TEXT);",
         "INSERT INTO variables (name, value) VALUES ('db_version', '1');"}},
    {1, {"ALTER TABLE jingles ADD gain NUMERIC;", "UPDATE jingles SET gain=1;",
         "UPDATE variables SET value=2 WHERE name='db_version';"}},
    {2, {"ALTER TABLE jingles ADD shouldstopothers NUMERIC;", "UPDATE jingles SET shouldstopothers=0;",
         "ALTER TABLE jingles ADD canbestopped NUMERIC;", "UPDATE jingles SET canbestopped=1;",
         "UPDATE variables SET value=3 WHERE name='db_version';"}},
    {3, {"ALTER TABLE jingles ADD hotkey TEXT;", "UPDATE variables SET value=4 WHERE name='db_version';"}},
    {4, {"ALTER TABLE jingles ADD pointstart NUMERIC;", "ALTER TABLE jingles ADD pointend NUMERIC;",
         "UPDATE variables SET value=5 WHERE name='db_version';"}},
    {5, {"ALTER TABLE jingles ADD font TEXT;", "ALTER TABLE jingles ADD colorlabel TEXT;",
         "UPDATE variables SET value=6 WHERE name='db_version';"}},
    {6, {"ALTER TABLE jingles ADD comment TEXT;", "UPDATE variables SET value=7 WHERE name='db_version';"}},
    {16, {"ALTER TABLE jingles ADD tempo NUMERIC;", "UPDATE jingles SET tempo=0;",
          "UPDATE variables SET value=17 WHERE name='db_version';"}},
};

// Concatenates the statements of each logged step that starts at or after from, then the summary.
// From 6 that is step 6 (two lines) and step 16 (three), plus the summary. From 18 it is only the
// summary.
std::vector<std::string> ExpectedLog(int from)
{
    std::vector<std::string> lines;
    for (const auto& step : kLoggedSteps)
        if (step.first >= std::max(from, 0)) lines.insert(lines.end(), step.second.begin(), step.second.end());
    // The two spaces after "database" are part of the exact text the upgrade logs.
    lines.push_back("updated database  from version " + std::to_string(from) + " to 17");
    return lines;
}

const Names kNewModules = {"type", "path", "title"};
const Names kNewGroups = {"type",          "groupname",    "cols",
                          "rows",          "onEnd",        "default_color",
                          "default_font",  "default_labelcolor", "customlayout"};
// The 23 columns that a newly created file's buttons table has.
const Names kNewJingles = {"type",       "grouppos",   "grouping",         "path",         "description",
                           "loop",       "color",      "fadein",           "fadeout",      "gain",
                           "shouldstopothers", "canbestopped", "hotkey",   "pointstart",   "pointend",
                           "colorlabel", "font",       "comment",          "customlayout", "actions",
                           "midi_trigger", "triggermode", "tempo"};
const Names kNewVariables = {"module", "name", "value"};

// Takes its argument by value, so the constant sets stay as they are. Fixtures before version 14
// end with these two extra columns; the v14 and v16 fixtures do not get them.
Names WithHotkeyTo(Names names)
{
    names.insert("hotkey_to_atstart");
    names.insert("hotkey_to_atend");
    return names;
}

class ShowdeckFiles : public ::testing::Test
{
protected:
    TempFolder folder;
    // Lives for the whole test. Tests that check the log open a second capture inside it.
    LogCapture quiet;  // keeps the upgrade's lines out of the test output

    // Runs the fixture as one transaction and closes the file, so the test reopens a file that
    // holds all of it.
    wxString MakeFile(const char* name, const char* sql)
    {
        wxString path = folder.Path(name);
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate(wxString("BEGIN;") + sql + "COMMIT;");
        db.Close();
        return path;
    }
};

struct UpgradeCase
{
    const char* name;
    int version;
    const char* sql;
    // Whether the upgraded buttons table also has the two hotkey_to columns.
    bool keepsHotkeyTo;
    // The buttons of "Group A" by position: gain, shouldstopothers,
    // canbestopped, customlayout, triggermode, tempo.
    std::vector<std::string> buttons;
    // The modules table after the upgrade: type/path/title, in row order.
    std::vector<std::string> modules;
};

std::vector<std::string> ButtonRows(wxSQLite3Database& db)
{
    // The three older columns go through IFNULL, so NULL shows as an empty field. The last four do
    // not, and a NULL there turns the whole row into "<null>". For example,
    // "0.5,,,1,0,0,jplayer_1" means gain 0.5, both stop flags unset, customlayout 1, triggermode
    // 0, tempo 0, type jplayer_1.
    return Strings(db,
                   "SELECT IFNULL(gain, '') || ',' || IFNULL(shouldstopothers, '') || ',' || IFNULL(canbestopped, '')"
                   " || ',' || customlayout || ',' || triggermode || ',' || tempo || ',' || type"
                   " FROM jingles WHERE grouping='Group A' ORDER BY grouppos;");
}

std::vector<std::string> ModuleRows(wxSQLite3Database& db)
{
    // rowid order is insertion order. This shows where the upgrade put each module.
    return Strings(db, "SELECT type || '/' || path || '/' || IFNULL(title, '<null>') FROM modules ORDER BY rowid;");
}

// Seven modules for files older than version 9, with the button player last and titled. A newly
// created file leaves that title NULL.
const std::vector<std::string> kChainModules = {
    "clock/1/<null>",  "talkover/1/<null>", "stopallsounds/1/<null>", "pplayer/1/<null>",
    "caster/1/<null>", "radio/1/<null>",    "jplayer/1/Button player"};

// Expected button rows: a file that starts before a column exists gets its default (gain 1, stop
// 0, stoppable 1, customlayout 1, tempo 0). A file that already had the column keeps its value,
// even NULL.
const std::vector<UpgradeCase> kUpgradeCases = {
    // Every step from the first: default values everywhere.
    {"v0", 0, kV0, true, {"1,0,1,1,0,0,jplayer_1", "1,0,1,1,0,0,jplayer_1"}, kChainModules},
    {"v1", 1, kV1, true, {"1,0,1,1,0,0,jplayer_1", "1,0,1,1,0,0,jplayer_1"}, kChainModules},
    // Values set before a step ran are kept by the later steps.
    {"v6", 6, kV6, true, {"0.5,1,0,1,0,0,jplayer_1", "2,0,1,1,0,0,jplayer_1"}, kChainModules},
    {"v7", 7, kV7, true, {"0.5,,,1,0,0,jplayer_1", "2,,,1,0,0,jplayer_1"}, kChainModules},
    {"v9", 9, kV9, true, {",,,1,0,0,jplayer_1", ",,,1,0,0,jplayer_1"},
     {"clock/1/<null>", "pplayer/1/<null>", "jplayer/1/Button player"}},
    {"v14", 14, kV14, false, {",,,0,0,0,jplayer_1", ",,,0,0,0,jplayer_1"},
     {"clock/1/Big clock", "pplayer/1/<null>", "jplayer/1/Button player"}},
    {"v16", 16, kV16, false, {",,,0,2,0,jplayer_1", ",,,0,0,0,jplayer_1"},
     {"jplayer/1/Button player", "pplayer/1/<null>"}},
};

TEST_F(ShowdeckFiles, OlderFilesReachTheCurrentSchema)
{
    for (const UpgradeCase& c : kUpgradeCases)
    {
        SCOPED_TRACE(c.name);
        wxString path = MakeFile((std::string(c.name) + ".showdeck").c_str(), c.sql);
        wxSQLite3Database db;
        db.Open(path);
        // Opened after MakeFile, so only the upgrade's own lines are compared.
        LogCapture log;
        // Returns the version the file now has.
        EXPECT_EQ(UpgradeShowdeck(db, c.version), 17);
        EXPECT_EQ(log.Lines(), ExpectedLog(c.version));

        EXPECT_EQ(Version(db), "17");
        // Even files whose variables had no module column end with their version row under "app".
        EXPECT_EQ(One(db, "SELECT module FROM variables WHERE name='db_version';"), "app");
        EXPECT_EQ(Columns(db, "modules"), kNewModules);
        EXPECT_EQ(Columns(db, "jinglegroups"), kNewGroups);
        EXPECT_EQ(Columns(db, "jingles"), c.keepsHotkeyTo ? WithHotkeyTo(kNewJingles) : kNewJingles);
        EXPECT_EQ(Columns(db, "variables"), kNewVariables);

        EXPECT_EQ(ButtonRows(db), c.buttons);
        EXPECT_EQ(ModuleRows(db), c.modules);
        // Button groups belong to the one button player; playlists stay
        // playlists; an end action set before the step that adds the column
        // is kept.
        EXPECT_EQ(One(db, "SELECT type FROM jinglegroups WHERE groupname='Group A';"), "jplayer_1");
        // Only fixtures from version 9 on hold the playlist, so older ones expect no row.
        EXPECT_EQ(Strings(db, "SELECT type FROM jinglegroups WHERE groupname='Songs';"),
                  c.version >= 9 ? std::vector<std::string>{"pplayer"} : std::vector<std::string>{});
        if (c.version == 9)
        {
            // The playlist's onEnd 0, its button's type and another module's variable all pass
            // through unchanged.
            EXPECT_EQ(One(db, "SELECT onEnd FROM jinglegroups WHERE groupname='Songs';"), "0");
            EXPECT_EQ(One(db, "SELECT type FROM jingles WHERE grouping='Songs';"), "pplayer");
            EXPECT_EQ(One(db, "SELECT value FROM variables WHERE module='pplayer_1' AND name='fadetime';"), "500");
        }
        if (c.version < 8)
        {
            // Files from before the column was added get its default -1.
            EXPECT_EQ(One(db, "SELECT onEnd FROM jinglegroups WHERE groupname='Group A';"), "-1");
        }
        if (c.version < 7)
        {
            EXPECT_EQ(Strings(db, "SELECT IFNULL(comment, '<null>') FROM jingles ORDER BY grouppos;"),
                      (std::vector<std::string>{"<null>", "<null>"}));
        }
        if (c.version == 7)
        {
            EXPECT_EQ(Strings(db, "SELECT comment FROM jingles ORDER BY grouppos;"),
                      (std::vector<std::string>{"first", "second"}));
        }
        // Exactly one version row: each step updates it and never inserts a second.
        EXPECT_EQ(One(db, "SELECT count(*) FROM variables WHERE name='db_version';"), "1");
    }
}

TEST_F(ShowdeckFiles, FileWithoutVersionGetsTheVersionRowOnly)
{
    wxString path = MakeFile("v0.showdeck", kV0);
    wxSQLite3Database db;
    db.Open(path);
    // The return value and the log are not checked here; only the resulting rows are.
    UpgradeShowdeck(db, 0);
    EXPECT_EQ(Strings(db, "SELECT module || '/' || name || '/' || value FROM variables;"),
              std::vector<std::string>{"app/db_version/17"});
    // The description with its quote passed the whole chain untouched.
    EXPECT_EQ(One(db, "SELECT description FROM jingles WHERE grouppos=1;"), "It's A");
}

TEST_F(ShowdeckFiles, CurrentAndNewerFilesStayByteForByte)
{
    // Both files use the kV16 schema with only the version changed. A newer version than the
    // current one must also be left alone.
    for (int version : {17, 18})
    {
        SCOPED_TRACE(version);
        wxString path = MakeFile(("v" + std::to_string(version) + ".showdeck").c_str(), kV16);
        {
            wxSQLite3Database db;
            db.Open(path);
            // Scoped, so the connection closes before the bytes are read.
            db.ExecuteUpdate(wxString::Format("UPDATE variables SET value='%d' WHERE name='db_version';", version));
        }
        std::string before = ReadBytes(path);
        // Keeps the byte comparison from passing on two empty reads.
        ASSERT_FALSE(before.empty());
        {
            wxSQLite3Database db;
            db.Open(path);
            LogCapture log;
            // Returns 17 even for a file at 18 and logs only the summary.
            EXPECT_EQ(UpgradeShowdeck(db, version), 17);
            EXPECT_EQ(log.Lines(),
                      std::vector<std::string>{"updated database  from version " + std::to_string(version) + " to 17"});
        }
        // Identical bytes mean the upgrade wrote nothing, not even an empty transaction.
        EXPECT_EQ(ReadBytes(path), before);
    }
}

// A step that fails between two of its statements leaves the file at the
// last finished step, with nothing of the failed step in it, and the same
// upgrade runs cleanly once the cause is gone.
TEST_F(ShowdeckFiles, InterruptedStepRunsAgainCleanly)
{
    struct Case
    {
        const char* name;
        const char* sql;
        int from;
        // A trigger on the UPDATE that follows a step's ALTER, so the step fails after its first
        // statement has run.
        const char* trigger;  // fires on the second statement of one step
        // The version expected after the failure: the last step that committed.
        const char* recorded;
        // The column that the failed step added, which must be gone again.
        const char* missingColumn;
    };
    const Case cases[] = {
        {"first step", kV1, 1, "BEFORE UPDATE OF gain ON jingles", "1", "gain"},
        {"later step", kV6, 6, "BEFORE UPDATE OF customlayout ON jingles", "9", "customlayout"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        wxString path = MakeFile((std::string(c.name) + ".showdeck").c_str(), c.sql);
        wxSQLite3Database db;
        db.Open(path);
        // A flag read by the trigger's WHEN clause, so the same trigger can be disarmed later
        // without being dropped.
        db.ExecuteUpdate("CREATE TABLE interrupt (armed INTEGER); INSERT INTO interrupt VALUES (1);");
        db.ExecuteUpdate(wxString("CREATE TRIGGER stop_here ") + c.trigger +
                         " WHEN (SELECT armed FROM interrupt) BEGIN SELECT RAISE(ABORT, 'interrupted'); END;");

        EXPECT_THROW(UpgradeShowdeck(db, c.from), wxSQLite3Exception);
        // Autocommit means the failure left no transaction open on the connection.
        EXPECT_TRUE(db.GetAutoCommit());
        EXPECT_EQ(Version(db), c.recorded);
        EXPECT_EQ(Columns(db, "jingles").count(c.missingColumn), 0u);

        db.ExecuteUpdate("UPDATE interrupt SET armed=0;");
        // Resumes from the recorded version, as a caller would after reopening.
        EXPECT_EQ(UpgradeShowdeck(db, std::stoi(Version(db))), 17);
        EXPECT_EQ(Version(db), "17");
        EXPECT_EQ(Columns(db, "jingles"), WithHotkeyTo(kNewJingles));
        // The rerun step fills customlayout for both buttons.
        EXPECT_EQ(Strings(db, "SELECT customlayout FROM jingles;"), (std::vector<std::string>{"1", "1"}));
    }
}

TEST_F(ShowdeckFiles, NewFileNames)
{
    struct Case
    {
        const char* given;
        const char* created;
    };
    // The extension check is case-sensitive and needs the dot: ".SHOWDECK", ".deck" and a bare
    // "showdeck" all get ".showdeck" appended.
    const Case cases[] = {
        {"show", "show.showdeck"},
        {"show.SHOWDECK", "show.SHOWDECK.showdeck"},
        {"show.showdeck", "show.showdeck"},
        {"show.deck", "show.deck.showdeck"},
        {"showdeck", "showdeck.showdeck"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        wxString created = CreateShowdeckFile(folder.Path(c.given));
        EXPECT_EQ(created, folder.Path(c.created));
        EXPECT_TRUE(wxFileName::FileExists(created));
    }
}

TEST_F(ShowdeckFiles, NewFileHasTheCurrentSchemaAndRows)
{
    // The ".showdeck" extension is appended to the given name.
    wxString path = CreateShowdeckFile(folder.Path("new"));
    wxSQLite3Database db;
    db.Open(path);
    // The tables as created, statement by statement.
    EXPECT_EQ(Strings(db, "SELECT sql || ';' FROM sqlite_master WHERE type='table' ORDER BY rowid;"),
              (std::vector<std::string>{
                  "CREATE TABLE modules (type TEXT, path TEXT, title TEXT);",
                  "CREATE TABLE jinglegroups (type TEXT, groupname TEXT, cols NUMERIC, rows NUMERIC, onEnd INTEGER "
                  "DEFAULT -1, default_color TEXT, default_font TEXT, default_labelcolor TEXT, customlayout INTEGER "
                  "DEFAULT 0);",
                  "CREATE TABLE jingles (type TEXT, grouppos NUMERIC, grouping TEXT, path TEXT, description TEXT, "
                  "loop NUMERIC, color TEXT, fadein NUMERIC, fadeout NUMERIC, gain NUMERIC, shouldstopothers "
                  "NUMERIC, canbestopped NUMERIC, hotkey TEXT, pointstart NUMERIC, pointend NUMERIC, colorlabel "
                  "TEXT, font TEXT, comment TEXT, customlayout INTEGER DEFAULT 0, actions TEXT, midi_trigger TEXT, "
                  "triggermode INTEGER DEFAULT 0, tempo NUMERIC DEFAULT 0);",
                  "CREATE TABLE variables (module TEXT, name TEXT, value TEXT);"}));
    // A new file has seven modules, all untitled, and neither groups nor buttons.
    EXPECT_EQ(ModuleRows(db), (std::vector<std::string>{"clock/1/<null>", "talkover/1/<null>",
                                                         "stopallsounds/1/<null>", "pplayer/1/<null>",
                                                         "caster/1/<null>", "radio/1/<null>", "jplayer/1/<null>"}));
    EXPECT_EQ(Strings(db, "SELECT module || '/' || name || '/' || value FROM variables;"),
              std::vector<std::string>{"app/db_version/17"});
    EXPECT_EQ(One(db, "SELECT count(*) FROM jinglegroups;"), "0");
    EXPECT_EQ(One(db, "SELECT count(*) FROM jingles;"), "0");
}

TEST_F(ShowdeckFiles, ExistingFileIsMovedAside)
{
    wxString path = folder.Path("show.showdeck");
    // A stale copy that must be replaced.
    WriteBytes(path + ".old", "an older copy");
    CreateShowdeckFile(path);
    {
        wxSQLite3Database db;
        db.Open(path);
        // A marker, so the new file can be told from the old one.
        db.ExecuteUpdate("INSERT INTO modules (type, path, title) VALUES ('notepad', '7', 'Marker');");
    }
    std::string previous = ReadBytes(path);

    // "show" resolves to the same file, which is then replaced.
    EXPECT_EQ(CreateShowdeckFile(folder.Path("show")), path);
    // The previous file, marker included, replaces the older copy.
    EXPECT_EQ(ReadBytes(path + ".old"), previous);
    wxSQLite3Database db;
    db.Open(path);
    EXPECT_EQ(One(db, "SELECT count(*) FROM modules WHERE title='Marker';"), "0");
    EXPECT_EQ(Version(db), "17");
}

// A write to the old file that was cut off leaves its journal behind. The
// journal goes aside with the file: it must not be rolled back into the new
// file, and the old copy must still be repaired by it.
TEST_F(ShowdeckFiles, JournalOfAnInterruptedWriteGoesAsideWithTheOldFile)
{
    wxString path = CreateShowdeckFile(folder.Path("cut.showdeck"));
    {
        wxSQLite3Database db;
        db.Open(path);
        db.Begin();
        // 400 rows of 300 bytes, so the child's update covers many pages.
        for (int i = 0; i < 400; ++i)
            db.ExecuteUpdate(wxString::Format("INSERT INTO variables (module, name, value) VALUES ('notepad', "
                                              "'note %d', '%s');",
                                              i, std::string(300, 'x')));
        db.Commit();
    }
    pid_t child = fork();
    if (child == 0)
    {
        // Dies in the middle of a transaction that had to spill to the file.
        wxSQLite3Database db;
        db.Open(path);
        // A one-page cache forces changed pages to be written into the file during the
        // transaction, so the file needs its journal to be whole.
        db.ExecuteUpdate("PRAGMA cache_size=1;");
        db.Begin();
        db.ExecuteUpdate("UPDATE variables SET value='cut';");
        db.ExecuteUpdate("DELETE FROM modules;");
        // Skips destructors, so the connection is never closed and nothing rolls back; the journal
        // stays behind.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Waits until the child is gone before looking for its journal.
    waitpid(child, &status, 0);
    ASSERT_TRUE(wxFileName::FileExists(path + "-journal"));

    EXPECT_EQ(CreateShowdeckFile(path), path);
    // The journal went aside with the old file instead of being applied to the new one.
    EXPECT_FALSE(wxFileName::FileExists(path + "-journal"));
    {
        wxSQLite3Database db;
        db.Open(path);
        EXPECT_EQ(One(db, "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(Version(db), "17");
        EXPECT_EQ(One(db, "SELECT count(*) FROM modules;"), "7");
        // A fresh file: seven modules and only the version row.
        EXPECT_EQ(One(db, "SELECT count(*) FROM variables;"), "1");
    }
    wxSQLite3Database old;
    // Opening the copy applies its journal, which undoes the cut write.
    old.Open(path + ".old");
    EXPECT_EQ(One(old, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(One(old, "SELECT count(*) FROM modules;"), "7");
    EXPECT_EQ(One(old, "SELECT count(*) FROM variables WHERE value='cut';"), "0");
    // The 400 notes plus the version row, all with their values from before the cut.
    EXPECT_EQ(One(old, "SELECT count(*) FROM variables;"), "401");
}

// Journals left where no file is belong to no show: a new file made there
// does not take them, and they are kept aside under names of their own.
TEST_F(ShowdeckFiles, JournalsWithoutTheirFileGoAsideUnderTheirOwnNames)
{
    for (const char* suffix : {"-journal", "-wal"})
    {
        SCOPED_TRACE(suffix);
        // The suffix is part of the file's name, so the two cases never share paths in the folder.
        const wxString path = folder.Path(wxString("left") + suffix + ".showdeck");
        WriteBytes(path + suffix, std::string("a stranger's ") + suffix);

        EXPECT_EQ(CreateShowdeckFile(path), path);
        // No old file exists, so neither the target's nor an ".old" journal name may hold the
        // stray journal.
        EXPECT_FALSE(wxFileName::Exists(path + suffix));
        EXPECT_FALSE(wxFileName::Exists(path + ".old" + suffix));
        // The stray journal is kept under its own name plus ".aside".
        EXPECT_EQ(ReadBytes(path + suffix + ".aside"), std::string("a stranger's ") + suffix);
        wxSQLite3Database db;
        db.Open(path);
        EXPECT_EQ(Version(db), "17");
        EXPECT_EQ(One(db, "SELECT count(*) FROM modules;"), "7");
    }
}

// When the old file cannot be copied aside it stays as it is, and the
// creation fails instead of writing into it.
TEST_F(ShowdeckFiles, OldFileThatCannotBeCopiedAsideStays)
{
    wxString path = CreateShowdeckFile(folder.Path("kept"));
    {
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate("INSERT INTO modules (type, path, title) VALUES ('notepad', '7', 'Marker');");
    }
    std::string before = ReadBytes(path);
    // The folder blocks the copy aside, so creation has to fail.
    ASSERT_TRUE(wxFileName::Mkdir(path + ".old"));  // a folder where the copy would go

    EXPECT_THROW(CreateShowdeckFile(path), wxSQLite3Exception);
    // The file keeps its bytes, marker included.
    EXPECT_EQ(ReadBytes(path), before);
}

// A show made under another name takes the place of a file: one that is
// there goes aside to ".old" first, with the journals an interrupted write
// left beside it (an older copy of that name goes, with its journals);
// journals there without their file go aside under names of their own;
// where any of them cannot go aside, nothing changes and the caller is
// told.
TEST_F(ShowdeckFiles, MadeFileTakesThePlaceOfTheTarget)
{
    struct Case
    {
        const char* name;
        bool targetThere;
        // Each file holds its suffix text, so the expectations can tell where each file went.
        std::vector<const char*> besides;  // files named target + suffix, each holding its suffix (the
                                           // target's journals also the head of pages of a write)
        const char* folder;                // a folder named target + suffix, or none
        bool takesThePlace;
    };
    const Case cases[] = {
        {"no file there", false, {".old", ".old-journal"}, nullptr, true},
        // Not the older copy's: they go aside under names of their own.
        {"no file there, journals left", false, {".old", ".old-journal", "-journal", "-wal"}, nullptr, true},
        {"a file there", true, {".old"}, nullptr, true},
        {"a file there with its journal, an older copy with two", true,
         {".old", ".old-journal", ".old-wal", "-journal"}, nullptr, true},
        {"a file there that cannot go aside", true, {}, ".old", false},
        {"a journal there that cannot go aside", true, {".old", ".old-journal", "-journal", "-wal"}, ".old-wal",
         false},
    };
    // Every file in the folder by name, with its bytes.
    const auto files = [](const TempFolder& folder) {
        std::map<std::string, std::string> found;
        wxArrayString names;
        wxDir::GetAllFiles(folder.Path(""), &names, wxEmptyString, wxDIR_FILES);
        for (const wxString& name : names)
            found[std::string(wxFileName(name).GetFullName().utf8_str())] = ReadBytes(name);
        return found;
    };
    // Their names, for a failure's message.
    const auto names = [](const std::map<std::string, std::string>& found) {
        std::string text;
        for (const auto& file : found) text += " " + file.first + " (" + std::to_string(file.second.size()) + ")";
        return text;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder place;
        const wxString made = place.Path("made");
        const wxString target = place.Path("show.showdeck");
        // Created at exactly "made"; the expectation reads its bytes under that name.
        CreateShowdeckFileAt(made);
        if (c.targetThere)
        {
            CreateShowdeckFile(target);
            wxSQLite3Database db;
            db.Open(target);
            // Makes the target's bytes differ from the made file's.
            db.ExecuteUpdate("INSERT INTO modules (type, path, title) VALUES ('notepad', '7', 'Marker');");
            db.Close();
        }
        for (const std::string suffix : c.besides) {
            std::string bytes = suffix;
            if (suffix == "-journal") bytes = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + suffix;
            if (suffix == "-wal") bytes = std::string(32, '\0') + suffix;
            WriteBytes(target + suffix, bytes);
        }
        if (c.folder)
        {
            ASSERT_TRUE(wxFileName::Mkdir(target + c.folder));
        }
        // Taken after all setup, so the failure cases can be compared against it byte for byte.
        const std::map<std::string, std::string> before = files(place);

        if (!c.takesThePlace)
        {
            EXPECT_THROW(ReplaceShowdeckFile(made, target), wxSQLite3Exception);
            // A failure must leave every file as it was, with nothing moved aside partially.
            EXPECT_EQ(files(place) == before, true) << names(files(place)) << " instead of" << names(before);
            // The blocking folder is still there.
            EXPECT_TRUE(wxFileName::DirExists(target + c.folder));
            continue;
        }
        ReplaceShowdeckFile(made, target);
        std::map<std::string, std::string> expected;
        // The made file now stands under the target's name, and "made" itself is gone.
        expected["show.showdeck"] = before.at("made");
        for (const char* suffix : {"", "-journal", "-wal"})
        {
            const std::string was = std::string("show.showdeck") + suffix;
            const std::string old = std::string("show.showdeck.old") + suffix;
            // Beside the new file no journal is left; the copy keeps the
            // old file's, and no older one.
            if (!c.targetThere && before.count(old)) expected[old] = before.at(old);
            // A present target's file and journals take the ".old" names. Older copies and their
            // journals are dropped: with a journal and an older copy with two, ".old-journal" gets
            // the target's journal and ".old-wal" is gone.
            if (c.targetThere && before.count(was)) expected[old] = before.at(was);
            // Without a target, the older copy keeps its files and stray journals get ".aside"
            // names.
            if (!c.targetThere && before.count(was)) expected[was + ".aside"] = before.at(was);
        }
        EXPECT_EQ(files(place) == expected, true) << names(files(place)) << " instead of" << names(expected);
    }
}

}  // namespace
