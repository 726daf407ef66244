// A module's settings rows in the showdeck's variables table: read back as
// written, other owners left alone, and one module's rows replaced as a unit.
#include <gtest/gtest.h>

#include <wx/wxsqlite3.h>

#include <string>
#include <vector>

#include "app/VeltamoDatabase.h"
#include "app/VeltamoModule.h"
#include "test_files.h"

namespace {

using Rows = std::vector<ModuleSettingRow>;

// Renders rows as "name=value" UTF-8 strings. Vectors of them compare in order, and gtest prints
// them readably when they differ.
std::vector<std::string> Text(const Rows& rows)
{
    std::vector<std::string> text;
    for (const ModuleSettingRow& row : rows) text.push_back((row.name + "=" + row.value).ToStdString(wxConvUTF8));
    return text;
}

// Dumps the whole table in rowid order as "module|name|value". A NULL module shows as "<null>"
// through GetString's default value.
std::vector<std::string> AllRows(wxSQLite3Database& db)
{
    std::vector<std::string> rows;
    wxSQLite3ResultSet rs = db.ExecuteQuery("SELECT module, name, value FROM variables ORDER BY rowid;");
    while (rs.NextRow())
        rows.push_back((rs.GetString("module", "<null>") + "|" + rs.GetString("name") + "|" + rs.GetString("value"))
                           .ToStdString(wxConvUTF8));
    return rows;
}

class SettingRows : public ::testing::Test
{
protected:
    TempFolder folder;
    wxSQLite3Database db;

    // Each test gets a fresh showdeck in its own temporary folder. Besides the file's own
    // db_version row, it holds two rows for pplayer_2, one with no module and one for notepad.
    void SetUp() override
    {
        db.Open(CreateShowdeckFile(folder.Path("rows")));
        db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES ('pplayer_2', 'fadetime', '300');");
        db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES ('pplayer_2', 'hotkey_next', '65,1,0,0');");
        db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES (NULL, 'layout', 'perspective');");
        db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES ('notepad', 'A note', '<xml/>');");
    }
};

TEST_F(SettingRows, ValuesAreStoredAsTypedAndReadInOrder)
{
    // These values hold quotes, SQL text, an empty string and non-ASCII characters. They only come
    // back unchanged if the values are bound rather than pasted into the SQL.
    const Rows written = {
        {"url", "http://example.org/?a='1'&b=\"2\""},
        {"title", "Robert'); DROP TABLE variables;--"},
        {"empty", ""},
        {"playlist", wxString::FromUTF8("Mädchen's \xE2\x80\x9C" "best\xE2\x80\x9D")},
        {"fadetime", "500"},
    };
    VeltamoModule::WriteSettingRows(db, "pplayer_1", written, false);
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_1")), Text(written));

    // Writing again replaces the rows instead of adding to them.
    const Rows again = {{"fadetime", "0"}};
    VeltamoModule::WriteSettingRows(db, "pplayer_1", again, false);
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_1")), Text(again));

    // Rows of other owners are untouched.
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_2")),
              (std::vector<std::string>{"fadetime=300", "hotkey_next=65,1,0,0"}));
    // The table starts with 5 rows and gains 1 from pplayer_1's final write, which makes 6.
    EXPECT_EQ(AllRows(db).size(), 6u);
}

TEST_F(SettingRows, RemoveOnlyDeletesEveryRowOfTheModule)
{
    // With remove set, every pplayer_2 row is deleted and the rows passed in are not written.
    VeltamoModule::WriteSettingRows(db, "pplayer_2", {{"ignored", "x"}}, true);
    EXPECT_TRUE(VeltamoModule::ReadSettingRows(db, "pplayer_2").empty());
    // The three rows left over show that the file's version row, the row with no module and the
    // notepad row were all kept, in their original order.
    EXPECT_EQ(AllRows(db), (std::vector<std::string>{"app|db_version|17", "<null>|layout|perspective",
                                                     "notepad|A note|<xml/>"}));
}

TEST_F(SettingRows, HotkeyRowsReplaceOnlyTheModulesHotkeyNames)
{
    // hotkeyX and the fixture's hotkey_next are expected to be replaced, hotkey is expected to
    // survive, and pplayer_3's row must stay untouched.
    db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES ('pplayer_2', 'hotkeyX', '1');");
    db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES ('pplayer_2', 'hotkey', '2');");
    db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES ('pplayer_3', 'hotkey_next', '66,0,0,0');");

    // Without remove, only pplayer_2's hotkey-named rows are swapped for the given ones, and
    // fadetime stays.
    VeltamoModule::WriteHotkeyRows(db, "pplayer_2", {{"hotkey_pauseplay", "32,0,0,1"}}, false);
    // "hotkey" plus any one character counts as a hotkey row; "hotkey" alone does not.
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_2")),
              (std::vector<std::string>{"fadetime=300", "hotkey=2", "hotkey_pauseplay=32,0,0,1"}));
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_3")), std::vector<std::string>{"hotkey_next=66,0,0,0"});

    // With remove, the hotkey rows are dropped and the given row is not written back.
    VeltamoModule::WriteHotkeyRows(db, "pplayer_2", {{"hotkey_pauseplay", "32,0,0,1"}}, true);
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_2")),
              (std::vector<std::string>{"fadetime=300", "hotkey=2"}));
}

// A write that fails half-way must neither lose the module's old rows nor
// leave some of the new ones, and inside a save it must leave the save's
// transaction open for the caller to roll back or report.
TEST_F(SettingRows, FailedWriteLeavesThePreviousRows)
{
    // The trigger aborts any insert named 'bad', so the write fails on its second row after the
    // first insert has already run.
    db.ExecuteUpdate("CREATE TRIGGER refuse BEFORE INSERT ON variables WHEN NEW.name = 'bad'"
                     " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const Rows rows = {{"fadetime", "900"}, {"bad", "x"}};

    // Outside a transaction, the failure must leave autocommit on, meaning no transaction is left
    // open, and the old rows must survive.
    EXPECT_THROW(VeltamoModule::WriteSettingRows(db, "pplayer_2", rows, false), wxSQLite3Exception);
    EXPECT_TRUE(db.GetAutoCommit());
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_2")),
              (std::vector<std::string>{"fadetime=300", "hotkey_next=65,1,0,0"}));

    // Inside the caller's transaction, the failure leaves that transaction open. Committing keeps
    // pplayer_1's earlier write, while pplayer_2 is left unchanged, so only the failed write was
    // undone.
    db.Begin();
    VeltamoModule::WriteSettingRows(db, "pplayer_1", {{"fadetime", "100"}}, false);
    EXPECT_THROW(VeltamoModule::WriteSettingRows(db, "pplayer_2", rows, false), wxSQLite3Exception);
    EXPECT_FALSE(db.GetAutoCommit());
    db.Commit();
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_1")), std::vector<std::string>{"fadetime=100"});
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_2")),
              (std::vector<std::string>{"fadetime=300", "hotkey_next=65,1,0,0"}));
}

TEST_F(SettingRows, RowsWrittenInsideARolledBackSaveAreGone)
{
    // The write does not commit on its own, so the caller's rollback also discards it.
    db.Begin();
    VeltamoModule::WriteSettingRows(db, "pplayer_2", {{"fadetime", "900"}}, false);
    db.Rollback();
    EXPECT_EQ(Text(VeltamoModule::ReadSettingRows(db, "pplayer_2")),
              (std::vector<std::string>{"fadetime=300", "hotkey_next=65,1,0,0"}));
}

}  // namespace
