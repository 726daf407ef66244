// A show whose button rows could not be read (a column of the button or
// group table gone), taken through the menu commands that would lose them:
// "Save showdeck as", "Save showdeck with all audio files as" and "Remove
// module". The rows are compared in the files themselves.
#include "frame_fixture.h"

#include <wx/dir.h>
#include <wx/filefn.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedInteraction.h"
#include "app/Playlist.h"
#include "audio/VeltamoAudio.h"
#include "audio_fixtures.h"
#include "modules/buttons/ButtonData.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "test_files.h"

using namespace frametest;

namespace {

// The damage that makes the button rows unreadable.
struct Damage
{
    const char* name;
    std::string sql;
};
const Damage kDamages[] = {
    {"a button column dropped", "ALTER TABLE jingles DROP COLUMN midi_trigger;"},
    // Rebuilt as a hand repair would: the column types as SQLite derives
    // them from the copied columns.
    {"the group table rebuilt without customlayout",
     "CREATE TABLE rebuilt AS SELECT type, groupname, cols, rows, default_font, default_color, "
     "default_labelcolor, onEnd FROM jinglegroups;"
     "DROP TABLE jinglegroups; ALTER TABLE rebuilt RENAME TO jinglegroups;"},
};

// Each value of a row by column, as SQLite holds it: its type and its exact
// bytes (texts and blobs in hex, real numbers in C's hexadecimal form).
typedef std::map<std::string, std::string> StoredRow;

class ShowdeckUnread : public FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        LookUpTracksOnlyHere();
        tone = wxString::FromUTF8(
            fixtures::write("unread-tone", fixtures::Format::WavFloat, std::vector<float>(4410, 0.25f), 1, 44100));
    }
    static void TearDownTestSuite() { LookUpTracksAsConfigured(); }

    // A show in folder with the button player "Jingles" (jplayer_1): three
    // groups, nine buttons (one file beside the show, stored relative), a
    // settings row of its own and the default layout; then the damage.
    static wxString WriteShow(const TempFolder& folder, const std::string& damage)
    {
        wxCopyFile(tone, folder.Path("beside.wav"));
        const wxString path = CreateShowdeckFile(folder.Path("show"));
        const std::string t = std::string(tone.utf8_str());
        std::string sql =
            "DELETE FROM modules;"
            "INSERT INTO modules (type, path, title) VALUES ('jplayer', '1', 'Jingles');"
            "INSERT INTO jinglegroups (type, groupname, cols, rows, default_font, default_color, "
            " default_labelcolor, customlayout) VALUES "
            " ('jplayer_1', 'Intro', 3, 0, '#vltFont;12;1;Sans', 'rgb(10, 20, 30)', 'white', 1),"
            " ('jplayer_1', 'It''s \"late\" – 夜', 2, 2, '', '', '', 0),"
            " ('jplayer_1', 'Beds', 1, 0, NULL, NULL, NULL, 0);"
            "INSERT INTO variables (module, name, value) VALUES ('jplayer_1', 'kept', 'as stored');"
            "INSERT INTO variables (name, value) VALUES ('jplayer_default_color', 'rgb(1, 2, 3)');"
            "INSERT INTO variables (name, value) VALUES ('jplayer_default_font', '#vltFont;11;0;Sans');";
        const char* groups[] = {"Intro", "It''s \"late\" – 夜", "Beds"};
        for (int i = 0; i < 9; ++i)
            sql += "INSERT INTO jingles (type, grouping, grouppos, path, description, comment, gain, tempo, "
                   " pointstart, pointend, canbestopped, hotkey, midi_trigger, actions, color) VALUES ('jplayer_1', '" +
                   std::string(groups[i % 3]) + "', " + std::to_string(i / 3) + ", '" +
                   (i == 4 ? std::string("beside.wav") : t) + "', 'b" + std::to_string(i) +
                   "', 'Don''t \"stop\"', 0.3, -12.5, 0, 8000000000, 1, " + (i == 2 ? "NULL" : "''") +
                   ", 'note_on;1;6" + std::to_string(i) + "', '', 'rgba(1, 2, 3, 0.5)');";
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate(wxString::FromUTF8((sql + damage).c_str()));
        db.Close();
        return path;
    }

    // The rows of a table in stored order whose keyColumn is key (or, for
    // the default layout, with no module), each by the columns of the file
    // the rows came from.
    static std::vector<StoredRow> Rows(const wxString& path, const std::vector<std::string>& columns,
                                       const char* table, const std::string& where)
    {
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        std::vector<StoredRow> rows;
        for (const std::string& column : columns) {
            const std::string c = "\"" + column + "\"";
            wxSQLite3ResultSet values = db.ExecuteQuery(wxString::FromUTF8(("SELECT typeof(" + c + "), hex(" + c +
                                                                           "), " + c + " FROM " + table + " WHERE " +
                                                                           where + " ORDER BY rowid;")
                                                                              .c_str()));
            for (size_t i = 0; values.NextRow(); ++i) {
                if (rows.size() <= i) rows.resize(i + 1);
                const std::string type = std::string(values.GetAsString(0).utf8_str());
                // hex() of a real number shows its text form, which rounds.
                rows[i][column] = type + ":" +
                                  (type == "real" ? S(wxString::Format("%a", values.GetDouble(2)))
                                                  : std::string(values.GetAsString(1).utf8_str()));
            }
        }
        return rows;
    }

    static std::vector<std::string> Columns(const wxString& path, const char* table)
    {
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        std::vector<std::string> columns;
        wxSQLite3ResultSet info = db.ExecuteQuery(wxString("PRAGMA table_info(") + table + ");");
        while (info.NextRow()) columns.push_back(std::string(info.GetString("name").utf8_str()));
        return columns;
    }

    // Every stored row of jplayer_1 and the default layout, old against new:
    // each value the old file holds, byte for byte; the one relative path
    // names the same file from the new folder.
    static void ExpectCarried(const wxString& from, const wxString& to)
    {
        const bool moved = wxFileName(from).GetPath() != wxFileName(to).GetPath();
        const struct
        {
            const char* table;
            const char* where;
        } sets[] = {{"jinglegroups", "type='jplayer_1'"},
                    {"jingles", "type='jplayer_1'"},
                    {"variables", "module='jplayer_1'"},
                    {"variables", "name LIKE 'jplayer_default_%' AND module IS NULL"}};
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(set.table) + " " + set.where);
            const std::vector<std::string> columns = Columns(from, set.table);
            std::vector<StoredRow> expected = Rows(from, columns, set.table, set.where);
            ASSERT_FALSE(expected.empty());
            if (moved && std::string(set.table) == "jingles") {
                // "beside.wav" (hex of the text) becomes the full path.
                const std::string relative = "text:" + Hex("beside.wav");
                const std::string full = "text:" + Hex(S(wxFileName(from).GetPath()) + "/beside.wav");
                int found = 0;
                for (StoredRow& row : expected)
                    if (row["path"] == relative) {
                        row["path"] = full;
                        ++found;
                    }
                EXPECT_EQ(found, 1);
            }
            EXPECT_EQ(Rows(to, columns, set.table, set.where), expected);
        }
    }

    static std::string Hex(const std::string& bytes)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char c : bytes) hex += std::string{digits[c >> 4], digits[c & 15]};
        return hex;
    }

    void Open(const wxString& path)
    {
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        ProcessEvents();
        ASSERT_TRUE(frame->showdeckLoaded);
    }

    static VeltamoModuleJinglePlayer* Player()
    {
        const std::vector<VeltamoModule*> players = ModulesOf("jplayer");
        return players.size() == 1 ? dynamic_cast<VeltamoModuleJinglePlayer*>(players[0]) : nullptr;
    }

    static std::vector<std::string> Descriptions(VeltamoModuleJinglePlayer* player)
    {
        std::vector<std::string> found;
        for (const ButtonListEntry& entry : player->notebook->GetAllButtons())
            found.push_back(S(entry.groupTitle) + "/" + S(entry.data->description));
        return found;
    }

    // A whole show at path with one playlist of that name.
    static void AddShow(const wxString& path, const char* playlist)
    {
        ASSERT_EQ(CreateShowdeckFile(path), path);
        wxSQLite3Database db;
        db.Open(path);
        wxSQLite3Statement insert =
            db.PrepareStatement("INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', ?, 0);");
        insert.Bind(1, wxString::FromUTF8(playlist));
        insert.ExecuteUpdate();
    }

    static void AddPlaylist(const char* name)
    {
        auto* playlist = new Playlist();
        playlist->name = wxString::FromUTF8(name);
        wxGetApp().playlists.push_back(playlist);
    }

    static std::vector<std::string> Column(const wxString& path, const char* sql)
    {
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3ResultSet rows = db.ExecuteQuery(sql);
        std::vector<std::string> values;
        while (rows.NextRow()) values.push_back(S(rows.GetAsString(0)));
        return values;
    }

    // The playlists stored in the file, "Default playlist" aside.
    static std::vector<std::string> Playlists(const wxString& path)
    {
        return Column(path, "SELECT groupname FROM jinglegroups WHERE type='pplayer' AND "
                            "groupname<>'Default playlist' ORDER BY rowid;");
    }

    static std::vector<std::string> Modules(const wxString& path, const std::string& type)
    {
        return Column(path, ("SELECT path || '/' || title FROM modules WHERE type='" + type + "' ORDER BY rowid;")
                                .c_str());
    }

    static wxString tone;
};
wxString ShowdeckUnread::tone;

// Both save commands, into the show's own folder and into another, from a
// show whose button rows cannot be read: the new file holds the rows as the
// old one does, the old file is not touched, and the new file's next save
// leaves them. Saved with its audio files, the show comes back from the new
// file, whose tables are whole, with every button, and the operator is told
// that those buttons' files were not copied.
TEST_F(ShowdeckUnread, SaveAsCarriesTheRowsItCouldNotRead)
{
    struct Command
    {
        const char* name;
        bool withAudio;
        bool sameFolder;
    };
    const Command commands[] = {{"save as, same folder", false, true},
                                {"save as, another folder", false, false},
                                {"save with audio files, another folder", true, false}};
    MakeFrame(true);
    for (const Damage& damage : kDamages)
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(damage.name) + ", " + command.name);
            TempFolder place;
            TempFolder elsewhere;
            const wxString path = WriteShow(place, damage.sql);
            const std::string before = ReadBytes(path);
            Open(path);
            ASSERT_NE(Player(), nullptr);
            ASSERT_TRUE(Player()->notebook->storedRowsUnread);
            EXPECT_EQ(Player()->notebook->GetPageCount(), 0u);

            Scripted().Reset();
            const wxString target = (command.sameFolder ? place : elsewhere).Path("copy");
            Scripted().fileAnswers.push_back(target);
            ASSERT_TRUE(Choose(command.withAudio ? frame->idSaveShowdeckWithAudio : frame->idSaveShowdeckAs));
            ProcessEvents();
            ASSERT_EQ(S(wxGetApp().showdeckPath), S(target + ".showdeck"));
            ExpectCarried(path, target + ".showdeck");
            EXPECT_EQ(ReadBytes(path), before);

            if (command.withAudio) {
                // Read from the new file, whose tables are whole.
                ASSERT_NE(Player(), nullptr);
                EXPECT_FALSE(Player()->notebook->storedRowsUnread);
                const std::vector<std::string> buttons = Descriptions(Player());
                EXPECT_EQ(buttons.size(), 9u);
                EXPECT_EQ(buttons.empty() ? "" : buttons[0], "Intro/b0");
                const std::vector<std::string> errors = ShownErrors();
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_NE(errors[0].find("'Jingles': its stored buttons could not be loaded"), std::string::npos)
                    << errors[0];
                frame->closeShowdeck();
            } else {
                EXPECT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
                ASSERT_TRUE(Player()->notebook->storedRowsUnread);
                // The new file's own save keeps them.
                frame->closeShowdeck();
                ExpectCarried(path, target + ".showdeck");
            }
            EXPECT_EQ(ReadBytes(path), before);
        }
}

// A value that has no column in the new file, or that the new file would
// store as something else, cannot go along as it is: the save is refused
// with the reason, into a new name or over a show that is already there.
// Both files keep their bytes (the copy of an earlier replaced file too),
// nothing is left beside them, and the show stays with its own file, whose
// next save works.
TEST_F(ShowdeckUnread, SaveAsRefusesRowsItCannotCarry)
{
    const struct
    {
        const char* name;
        std::string sql;
        const char* reason;
    } cases[] = {
        {"a column the new file lacks",
         "ALTER TABLE jingles ADD COLUMN cue_colour TEXT;"
         "UPDATE jingles SET cue_colour='red' WHERE description='b3';",
         "the column cue_colour of table jingles has no place in the new file"},
        {"a text in a column of numbers",
         "ALTER TABLE jingles DROP COLUMN tempo; ALTER TABLE jingles ADD COLUMN tempo;"
         "UPDATE jingles SET tempo='-12.50' WHERE description='b5';",
         "the new file would store the column tempo of table jingles differently"},
    };
    MakeFrame(true);
    for (const auto& c : cases)
        for (const bool over : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (over ? ", over a show already there" : ", into a new name"));
            TempFolder place;
            const wxString path = WriteShow(place, std::string(kDamages[0].sql) + c.sql);
            const wxString target = place.Path("copy.showdeck");
            if (over) {
                AddShow(target, "already there");
                WriteBytes(target + ".old", "an older copy");
            }
            Open(path);
            const std::map<std::string, std::string> before = FileDigests(place);
            Scripted().Reset();
            Scripted().fileAnswers.push_back(place.Path("copy"));
            ASSERT_TRUE(Choose(frame->idSaveShowdeckAs));
            ProcessEvents();
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(path));
            EXPECT_EQ(S(frame->GetTitle()), "Veltamo | show.showdeck");
            const std::vector<std::string> errors = ShownErrors();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("'Jingles'"), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
            EXPECT_EQ(FileDigests(place), before);
            ASSERT_NE(Player(), nullptr);
            EXPECT_TRUE(Player()->notebook->storedRowsUnread);

            // The next save goes into the show's own file and keeps its rows.
            AddPlaylist("made after the refusal");
            Scripted().Reset();
            frame->closeShowdeck();
            ProcessEvents();
            EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
            EXPECT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
            EXPECT_EQ(Playlists(path), (std::vector<std::string>{"made after the refusal"}));
            EXPECT_EQ(Rows(path, {"description"}, "jingles", "type='jplayer_1'").size(), 9u);
            std::map<std::string, std::string> after = FileDigests(place);
            after.erase("show.showdeck");
            std::map<std::string, std::string> others = before;
            others.erase("show.showdeck");
            EXPECT_EQ(after, others);
        }
}

// The file the show came from is gone (a pulled stick) when its unread
// button rows would be carried into the new file: the save goes on with
// everything else, and its one box says which buttons stayed behind. The
// new file is the show's file from then on: its next save works and still
// holds the module, without those rows. A show already there at the new
// name keeps its copy beside, as any replaced file does, and the box says so.
TEST_F(ShowdeckUnread, SaveAsGoesOnWithoutTheRowsOfAFileThatIsGone)
{
    struct Command
    {
        const char* name;
        bool withAudio;
        bool over;
    };
    const Command commands[] = {{"save as, a new name", false, false},
                                {"save as, over a show already there", false, true},
                                {"save with audio files, a new name", true, false}};
    MakeFrame(true);
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        TempFolder place;
        TempFolder away;
        TempFolder elsewhere;
        const wxString path = WriteShow(place, kDamages[0].sql);
        const wxString target = elsewhere.Path("copy.showdeck");
        std::string replaced;
        if (command.over) {
            AddShow(target, "already there");
            replaced = ReadBytes(target);
        }
        Open(path);
        ASSERT_NE(Player(), nullptr);
        ASSERT_TRUE(Player()->notebook->storedRowsUnread);
        AddPlaylist("made before the save");
        const wxString moved = away.Path("show.showdeck");
        ASSERT_TRUE(wxRenameFile(path, moved, false));
        const std::string movedBytes = ReadBytes(moved);

        Scripted().Reset();
        Scripted().fileAnswers.push_back(elsewhere.Path("copy"));
        ASSERT_TRUE(Choose(command.withAudio ? frame->idSaveShowdeckWithAudio : frame->idSaveShowdeckAs));
        ProcessEvents();
        ASSERT_EQ(S(wxGetApp().showdeckPath), S(target));
        EXPECT_EQ(S(frame->GetTitle()), "Veltamo | copy.showdeck");
        const std::vector<std::string> errors = ShownErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("'Jingles': its stored buttons could not be loaded and could not be carried into " +
                                 S(target) + ": " + S(path) + " cannot be read"),
                  std::string::npos)
            << errors[0];
        EXPECT_EQ(Playlists(target), (std::vector<std::string>{"made before the save"}));
        EXPECT_EQ(Modules(target, "jplayer"), (std::vector<std::string>{"1/Jingles"}));
        EXPECT_EQ(Rows(target, {"description"}, "jingles", "type='jplayer_1'").size(), 0u);
        // The box says where the show it replaced is kept.
        const std::string kept = "The show that was at " + S(target) + " is kept as " + S(target) + ".old";
        EXPECT_EQ(errors[0].find(kept) != std::string::npos, command.over) << errors[0];
        if (command.over) {
            EXPECT_EQ(ReadBytes(target + ".old") == replaced, true);
        }
        EXPECT_FALSE(wxFileName::Exists(path));
        ASSERT_NE(Player(), nullptr);
        // Read again from the new file, where it has no rows to miss.
        EXPECT_EQ(Player()->notebook->storedRowsUnread, !command.withAudio);

        AddPlaylist("made after the save");
        Scripted().Reset();
        frame->closeShowdeck();
        ProcessEvents();
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        EXPECT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
        EXPECT_EQ(Playlists(target), (std::vector<std::string>{"made before the save", "made after the save"}));
        EXPECT_EQ(Modules(target, "jplayer"), (std::vector<std::string>{"1/Jingles"}));
        EXPECT_EQ(ReadBytes(moved) == movedBytes, true);
        EXPECT_FALSE(wxFileName::Exists(path));
    }
}

// "Remove module" on a button player: one whose rows could not be read asks
// first, and No keeps the module and its rows; one that was read is removed
// without a question, as before.
TEST_F(ShowdeckUnread, RemovingAPlayerWithUnreadRowsAsksFirst)
{
    struct Case
    {
        const char* name;
        bool damaged;
        int answer;  // to the question, when one comes
        bool removed;
    };
    const Case cases[] = {{"unread, answered No", true, wxNO, false},
                          {"unread, answered Yes", true, wxYES, true},
                          {"read", false, wxYES, true}};
    MakeFrame(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder place;
        const wxString path = WriteShow(place, c.damaged ? kDamages[0].sql : "");
        Open(path);
        VeltamoModuleJinglePlayer* player = Player();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->notebook->storedRowsUnread, c.damaged);
        const std::vector<StoredRow> stored = Rows(path, {"description"}, "jingles", "type='jplayer_1'");
        ASSERT_EQ(stored.size(), 9u);

        Scripted().Reset();
        Scripted().messageBoxAnswers.push_back(c.answer);
        ASSERT_TRUE(Choose(player->removeMenuId));
        ProcessEvents();
        ASSERT_EQ(Scripted().Count("MessageBox"), c.damaged ? 1u : 0u);
        if (c.damaged) {
            const RecordedInteraction& asked = Scripted().calls[0];
            EXPECT_EQ(S(asked.caption), "Remove module");
            EXPECT_EQ(S(asked.message),
                      "'Jingles' holds stored buttons that could not be loaded and are not shown. Removing the "
                      "module deletes them from the showdeck.\n\nRemove it anyway?");
            EXPECT_TRUE(asked.style & wxYES_NO);
            EXPECT_TRUE(asked.style & wxNO_DEFAULT);
        }
        EXPECT_EQ(ModulesOf("jplayer").empty(), c.removed);
        EXPECT_EQ(Rows(path, {"description"}, "jingles", "type='jplayer_1'").size(), c.removed ? 0u : 9u);
        frame->closeShowdeck();
        EXPECT_EQ(Rows(path, {"description"}, "jingles", "type='jplayer_1'").size(), c.removed ? 0u : 9u);
    }
}

} // namespace
