// The button player's rows in the showdeck: what the reader makes of stored
// rows (texts as typed, paths, fonts, old files), that a save rewrites them
// to identical rows, that a failing save leaves the file as it was, and that
// groups without buttons survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <wx/filename.h>
#include <wx/settings.h>
#include <wx/wxsqlite3.h>

#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio_fixtures.h"
#include "button_storage_fixture.h"
#include "frame_fixture.h"
#include "modules/buttons/ButtonRows.h"
#include "modules/buttons/ButtonTexts.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"

using namespace storagetest;
using frametest::S;

namespace {

TEST(ButtonRows, ReadsStoredValuesAsTyped)
{
    TempFolder folder;
    const wxString path = MakeShowdeck(folder, "show", 0, kCurrent);
    wxSQLite3Database db;
    db.Open(path);
    const ButtonSet set = ReadButtonSet(db, "jplayer_1", path);

    // Groups in stored order, the one without buttons too.
    ASSERT_EQ(set.groups.size(), 3u);
    EXPECT_EQ(S(set.groups[0].title), "It's \"ours\"");
    EXPECT_EQ(S(set.groups[1].title), "Empty");
    EXPECT_EQ(S(set.groups[2].title), "Größe – 日本");
    EXPECT_EQ(set.groups[0].cols, 3);
    EXPECT_EQ(set.groups[0].rows, 2);
    EXPECT_TRUE(set.groups[0].customlayout);
    EXPECT_EQ(set.groups[0].layout.color, wxColour(10, 20, 30));
    EXPECT_EQ(set.groups[0].layout.labelcolor, *wxWHITE);
    EXPECT_EQ(S(set.groups[0].layout.font.GetFaceName()), "Odd;Face");
    EXPECT_EQ(set.groups[0].layout.font.GetPointSize(), 12);
    // A group row without a layout leaves the layout unset.
    EXPECT_FALSE(set.groups[1].layout.font.IsOk());
    EXPECT_FALSE(set.groups[1].layout.color.IsOk());

    // The defaults come from the rows without a module: the note of the
    // same title is not one of them. The unstored label colour stays unset.
    EXPECT_EQ(set.defaults.color, wxColour(1, 2, 3));
    EXPECT_FALSE(set.defaults.labelcolor.IsOk());
    EXPECT_EQ(S(set.defaults.font.GetFaceName()), "Sans");

    // Buttons in row order, whatever their cell numbers say.
    ASSERT_EQ(set.buttons.size(), 3u);
    const ButtonData& a = set.buttons[0].data;
    EXPECT_EQ(S(set.buttons[0].grouping), "It's \"ours\"");
    EXPECT_EQ(S(a.path), S(folder.Path("odd\\name.wav")));  // relative, backslash kept
    EXPECT_EQ(S(a.description), "Don't \"stop\"");
    EXPECT_EQ(S(a.comment), "a; b");
    EXPECT_FLOAT_EQ(a.gain, 0.5f);
    EXPECT_FLOAT_EQ(a.tempo, -12.5f);
    EXPECT_EQ(a.pointstart, 4000000000);
    EXPECT_EQ(a.pointend, 8000000000);
    EXPECT_EQ(a.fadein, 10);
    EXPECT_EQ(a.fadeout, 20);
    EXPECT_TRUE(a.loop);
    EXPECT_TRUE(a.customlayout);
    EXPECT_EQ(a.triggermode, Punch);
    EXPECT_EQ(S(a.hotkey), "344,0,0,0");
    EXPECT_EQ(S(a.midi_trigger), "note_on;1;60");
    EXPECT_EQ(S(a.actions), "1;0;0;UserMessage;hi");
    EXPECT_EQ(a.color.GetRGB(), wxColour(1, 2, 3).GetRGB());
    EXPECT_NEAR(a.color.Alpha(), 128, 1);
    EXPECT_EQ(S(a.font.GetFaceName()), "Semi;Colon");
    EXPECT_EQ(a.font.GetNumericWeight(), 700);
    EXPECT_EQ(S(set.buttons[1].data.path), "/elsewhere/with\\back slash.ogg");
    EXPECT_FALSE(set.buttons[1].data.canbestopped);
    EXPECT_EQ(S(set.buttons[2].data.path), "");
}

TEST(ButtonRows, OlderFilesReadWithUnsetParts)
{
    struct Case
    {
        const char* name;
        int version;
        const std::string* sql;
        size_t groups;
        bool customlayout;  // the buttons' own layout
    };
    const Case cases[] = {
        {"version 5", 5, &kVersion5, 1, true},
        {"version 9", 9, &kVersion9, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const wxString path = MakeShowdeck(folder, "old", c.version, *c.sql);
        wxSQLite3Database db;
        db.Open(path);
        const ButtonSet set = ReadButtonSet(db, "jplayer_1", path);
        ASSERT_EQ(set.groups.size(), c.groups);
        ASSERT_EQ(set.buttons.size(), 2u);
        for (const ButtonRow& row : set.buttons) {
            EXPECT_FALSE(row.data.font.IsOk());
            EXPECT_EQ(row.data.customlayout, c.customlayout);
            EXPECT_TRUE(row.data.hotkey.empty());  // "-1" and NULL are no hotkey
        }
        for (const ButtonGroupRow& group : set.groups) {
            EXPECT_GE(group.cols, 1);  // a stored 0 is one column
            EXPECT_FALSE(group.layout.font.IsOk());
            EXPECT_FALSE(group.customlayout);
        }
        EXPECT_FALSE(set.defaults.font.IsOk());
        EXPECT_FALSE(set.defaults.color.IsOk());
    }
}

TEST(ButtonRows, WriteStoresPathsRelativeInsideTheShowFolderAndKeepsNotes)
{
    TempFolder folder;
    const wxString path = MakeShowdeck(folder, "show", 0, kCurrent);
    wxSQLite3Database db;
    db.Open(path);
    ButtonSet set;
    set.defaults.color = wxColour(4, 5, 6);
    set.groups.push_back(ButtonGroupRow{"G", 2, 0, {}, false});
    struct Case
    {
        wxString path;
        std::string stored;
    };
    const Case cases[] = {
        {"", ""},
        {folder.Path("a.wav"), "a.wav"},
        {folder.Path("buttons/Intro/a b.wav"), "buttons/Intro/a b.wav"},
        {folder.Path("back\\slash.wav"), "back\\slash.wav"},
        {folder.Path("../sibling/a.wav"), S(folder.Path("../sibling/a.wav"))},
        {"/elsewhere/a.wav", "/elsewhere/a.wav"},
    };
    for (const Case& c : cases) {
        ButtonRow row;
        row.grouping = "G";
        row.data.path = c.path;
        row.data.gain = 0.75f;
        set.buttons.push_back(row);
    }
    WriteButtonSet(db, "jplayer_1", path, set);

    wxSQLite3ResultSet rows =
        db.ExecuteQuery("SELECT path, grouppos, gain FROM jingles WHERE type='jplayer_1' ORDER BY rowid;");
    int cell = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(rows.NextRow());
        SCOPED_TRACE(S(c.path));
        EXPECT_EQ(S(rows.GetAsString("path")), c.stored);
        EXPECT_EQ(rows.GetInt("grouppos"), cell++);
        EXPECT_DOUBLE_EQ(rows.GetDouble("gain"), 0.75);
    }
    EXPECT_FALSE(rows.NextRow());
    // The default-layout rows are replaced by name; the note stays.
    EXPECT_EQ(Scalar(db, "SELECT value FROM variables WHERE module='notepad';"), "a note");
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM variables WHERE name LIKE 'jplayer_default%';"), "4");
    EXPECT_EQ(Scalar(db, "SELECT value FROM variables WHERE name='jplayer_default_color' AND module IS NULL;"),
              "rgb(4, 5, 6)");
    EXPECT_EQ(Scalar(db, "SELECT value FROM variables WHERE name='jplayer_default_font';"), "");
}

// A write that fails on its last row leaves every row as it was, on its own
// and inside a transaction that goes on.
TEST(ButtonRows, FailingWriteLeavesTheRowsAsTheyWere)
{
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "on its own");
        TempFolder folder;
        const wxString path = MakeShowdeck(folder, "show", 0, kCurrent);
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate(
            "CREATE TRIGGER refuse BEFORE INSERT ON jingles WHEN NEW.description='refused' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        const std::vector<std::string> before = PlayerRows(db, "jplayer_1");
        ButtonSet set = ReadButtonSet(db, "jplayer_1", path);
        set.defaults.color = *wxRED;
        set.groups.push_back(ButtonGroupRow{"new", 2, 0, {}, false});
        ButtonRow refused;
        refused.grouping = "new";
        refused.data.description = "refused";
        set.buttons.push_back(refused);

        if (inTransaction) db.Begin();
        EXPECT_THROW(WriteButtonSet(db, "jplayer_1", path, set), wxSQLite3Exception);
        if (inTransaction) {
            EXPECT_FALSE(db.GetAutoCommit());
            db.ExecuteUpdate("INSERT INTO variables (name, value) VALUES ('after', 'x');");
            db.Commit();
            EXPECT_EQ(Scalar(db, "SELECT value FROM variables WHERE name='after';"), "x");
        }
        EXPECT_EQ(PlayerRows(db, "jplayer_1"), before);
    }
}

TEST(ButtonRows, RemoveDeletesOnlyThisPlayersRows)
{
    TempFolder folder;
    const wxString path = MakeShowdeck(folder, "show", 0,
                                       kCurrent +
                                           "INSERT INTO jinglegroups (type, groupname) VALUES ('jplayer_2', 'other');"
                                           "INSERT INTO jingles (type, grouping) VALUES ('jplayer_2', 'other');");
    wxSQLite3Database db;
    db.Open(path);
    const std::vector<std::string> other = PlayerRows(db, "jplayer_2");
    // A key that would match everything if it were pasted into the text.
    RemoveButtonSet(db, "x' OR '1'='1");
    EXPECT_EQ(PlayerRows(db, "jplayer_2"), other);
    RemoveButtonSet(db, "jplayer_1");
    EXPECT_TRUE(TableRows(db, "jinglegroups", "jplayer_1").empty());
    EXPECT_TRUE(TableRows(db, "jingles", "jplayer_1").empty());
    EXPECT_EQ(PlayerRows(db, "jplayer_2"), other);
    // The shared defaults stay for the other players.
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM variables WHERE name='jplayer_default_color' AND module IS NULL;"),
              "1");
}

// Every row of the show's tables in stored order, typed.
std::vector<std::string> Dump(wxSQLite3Database& db)
{
    std::vector<std::string> rows;
    for (const char* table : {"modules", "jinglegroups", "jingles", "variables"}) {
        wxSQLite3ResultSet rs = db.ExecuteQuery(wxString("SELECT * FROM ") + table + " ORDER BY rowid;");
        while (rs.NextRow()) {
            std::string row = table;
            for (int i = 0; i < rs.GetColumnCount(); ++i)
                row += "|" + std::to_string(rs.GetColumnType(i)) + ":" + S(rs.GetAsString(i));
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<std::string> Titles(samplerNotebook* notebook)
{
    std::vector<std::string> titles;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) titles.push_back(S(notebook->GetPageText(i)));
    return titles;
}

// The button player of a loaded show, through the frame that loads, saves
// and closes it.
class ButtonShow : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        std::vector<float> tone(44100 * 2, 0.25f);
        toneFile = wxString::FromUTF8(fixtures::write("tone", fixtures::Format::WavFloat, tone, 2, 44100));
    }

    static samplerNotebook* Notebook()
    {
        const std::vector<VeltamoModule*> players = frametest::ModulesOf("jplayer");
        if (players.size() != 1) return nullptr;
        auto* player = dynamic_cast<VeltamoModuleJinglePlayer*>(players[0]);
        return player ? player->notebook : nullptr;
    }

    static std::vector<vltButtonController*> Buttons(samplerNotebook* notebook)
    {
        std::vector<vltButtonController*> buttons;
        for (size_t p = 0; p < notebook->GetPageCount(); ++p)
            for (vltButtonController* button : notebook->GetGroupPage(p)->GetButtons()) buttons.push_back(button);
        return buttons;
    }

    static wxString toneFile;
};

wxString ButtonShow::toneFile;

// Saved, loaded and saved again, a show's button rows come out identical;
// every group comes back, the empty one too, in its order.
TEST_F(ButtonShow, RoundTripSavesIdenticalRows)
{
    MakeFrame(false);
    const std::vector<std::string> expected[] = {
        {"It's \"ours\"", "Empty", "Größe – 日本"},
        {"Old"},
        {"Group A", "Group B"},
        {"Buttons"},  // a player without rows starts with a greeting button
        {"A"},
    };
    const std::vector<Fixture> fixtures = RoundTripFixtures();
    for (size_t f = 0; f < fixtures.size(); ++f) {
        SCOPED_TRACE(fixtures[f].name);
        TempFolder folder;
        const wxString path = MakeShowdeck(folder, "show", fixtures[f].version, fixtures[f].sql);
        ASSERT_TRUE(frame->LoadShowdeck(path));
        ASSERT_NE(Notebook(), nullptr);
        EXPECT_EQ(Titles(Notebook()), expected[f]);
        ASSERT_TRUE(frame->saveShowdeck());
        const std::vector<std::string> first = PlayerRows(wxGetApp().database, "jplayer_1");
        frame->closeShowdeck();

        ASSERT_TRUE(frame->LoadShowdeck(path));
        EXPECT_EQ(Titles(Notebook()), expected[f]);
        ASSERT_TRUE(frame->saveShowdeck());
        EXPECT_EQ(PlayerRows(wxGetApp().database, "jplayer_1"), first);

        wxSQLite3Database& db = wxGetApp().database;
        if (fixtures[f].sql == kCurrent) {
            // The texts as typed, the escaped face, the backslash path.
            EXPECT_EQ(Scalar(db, "SELECT description FROM jingles WHERE path='odd\\name.wav';"), "Don't \"stop\"");
            EXPECT_EQ(Scalar(db, "SELECT default_font FROM jinglegroups WHERE groupname='It''s \"ours\"';"),
                      "#vltFont;12;3;Odd\\;Face");
            EXPECT_EQ(Scalar(db, "SELECT font FROM jingles WHERE path='odd\\name.wav';"),
                      "#vltFont;9;1;Semi\\;Colon");
            EXPECT_EQ(Scalar(db, "SELECT path FROM jingles WHERE description='Ünïcödé ✓';"),
                      "/elsewhere/with\\back slash.ogg");
            EXPECT_EQ(Scalar(db, "SELECT count(*) FROM jinglegroups WHERE type='jplayer_1' AND groupname='Empty';"),
                      "1");
            EXPECT_EQ(Scalar(db, "SELECT value FROM variables WHERE module='notepad' AND "
                                 "name='jplayer_default_color';"),
                      "a note");
        } else if (fixtures[f].version == 0) {
            // The greeting group is 4 by 4; a group only the buttons name
            // is 3 by 3.
            const bool greeting = expected[f].front() == "Buttons";
            EXPECT_EQ(Scalar(db, "SELECT count(*) || ' ' || max(rows) || ' ' || max(cols) FROM jinglegroups "
                                 "WHERE type='jplayer_1';"),
                      greeting ? "1 4 4" : "1 3 3");
            EXPECT_EQ(Scalar(db, "SELECT count(*) FROM jingles WHERE type='jplayer_1';"), greeting ? "1" : "2");
        } else {
            // Fonts the old file never held stay unset, and stored as such.
            EXPECT_EQ(Scalar(db, "SELECT count(*) FROM jingles WHERE type='jplayer_1' AND font<>'';"), "0");
        }
        frame->closeShowdeck();
    }
}

// A save that fails on a button row leaves every row of the file as the
// last save left it: the button player's, the other modules' and the
// frame's. The next save that can write writes the change.
TEST_F(ButtonShow, FailingSaveLeavesNothingHalfWritten)
{
    MakeFrame(false);
    TempFolder folder;
    const wxString path = MakeShowdeck(folder, "show", 0, kCurrent);
    ASSERT_TRUE(frame->LoadShowdeck(path));
    ASSERT_TRUE(frame->saveShowdeck());
    wxSQLite3Database& db = wxGetApp().database;
    db.ExecuteUpdate("CREATE TRIGGER refuse BEFORE INSERT ON jingles WHEN NEW.description='no file' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::vector<std::string> before = Dump(db);

    samplerNotebook* notebook = Notebook();
    ASSERT_NE(notebook, nullptr);
    notebook->SetPageText(1, "Renamed");
    notebook->defaultLayout.color = wxColour(7, 8, 9);
    EXPECT_FALSE(frame->saveShowdeck());
    EXPECT_EQ(Dump(db), before);
    EXPECT_TRUE(db.GetAutoCommit());  // no transaction left open

    db.ExecuteUpdate("DROP TRIGGER refuse;");
    ASSERT_TRUE(frame->saveShowdeck());
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM jinglegroups WHERE groupname='Renamed';"), "1");
    EXPECT_EQ(Scalar(db, "SELECT value FROM variables WHERE name='jplayer_default_color';"), "rgb(7, 8, 9)");
}

// The default layout is one for the whole show: the button player saved
// last writes it, and every button player loads it.
TEST_F(ButtonShow, ButtonPlayersShareTheDefaultLayoutOfTheOneSavedLast)
{
    MakeFrame(false);
    TempFolder folder;
    const wxString path = MakeShowdeck(folder, "show", 0,
                                       "INSERT INTO modules (type, path, title) VALUES ('jplayer', '2', 'Second');");
    ASSERT_TRUE(frame->LoadShowdeck(path));
    std::vector<samplerNotebook*> notebooks;
    for (VeltamoModule* module : frametest::ModulesOf("jplayer"))
        notebooks.push_back(dynamic_cast<VeltamoModuleJinglePlayer*>(module)->notebook);
    ASSERT_EQ(notebooks.size(), 2u);
    notebooks[0]->defaultLayout.color = wxColour(1, 1, 1);
    notebooks[1]->defaultLayout.color = wxColour(2, 2, 2);
    ASSERT_TRUE(frame->saveShowdeck());
    wxSQLite3Database& db = wxGetApp().database;
    const std::string stored =
        Scalar(db, "SELECT group_concat(value) FROM variables WHERE name='jplayer_default_color';");
    ASSERT_TRUE(stored == "rgb(1, 1, 1)" || stored == "rgb(2, 2, 2)") << stored;

    frame->closeShowdeck();
    ASSERT_TRUE(frame->LoadShowdeck(path));
    for (VeltamoModule* module : frametest::ModulesOf("jplayer"))
        EXPECT_EQ(S(ColourToString(dynamic_cast<VeltamoModuleJinglePlayer*>(module)->notebook->defaultLayout.color)),
                  stored);
}

// The gain a save stores: the player's while its file is loaded, the
// record's own while the file is missing (a show opened with a drive gone
// keeps every gain).
TEST_F(ButtonShow, SaveStoresThePlayersGainOnlyWhileItsFileIsLoaded)
{
    MakeFrame(false);
    TempFolder folder;
    const wxString missing = folder.Path("gone/missing.wav");
    const std::string sql =
        "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'G', 2, 0);"
        "INSERT INTO jingles (type, grouping, path, description, gain, canbestopped) VALUES "
        "('jplayer_1', 'G', '" + S(toneFile) + "', 'loaded', 0.5, 1);"
        "INSERT INTO jingles (type, grouping, path, description, gain, canbestopped) VALUES "
        "('jplayer_1', 'G', '" + S(missing) + "', 'missing', 0.5, 1);";
    const wxString path = MakeShowdeck(folder, "show", 0, sql);
    ASSERT_TRUE(frame->LoadShowdeck(path));
    ASSERT_NE(Notebook(), nullptr);
    const std::vector<vltButtonController*> buttons = Buttons(Notebook());
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(buttons[0]->IsLoaded());
    ASSERT_FALSE(buttons[1]->IsLoaded());
    buttons[0]->player->SetGain(0.8f);
    buttons[1]->player->SetGain(0.8f);

    ASSERT_TRUE(frame->saveShowdeck());
    wxSQLite3Database& db = wxGetApp().database;
    EXPECT_NEAR(db.ExecuteScalar("SELECT gain * 1000 FROM jingles WHERE description='loaded';"), 800, 1);
    EXPECT_EQ(Scalar(db, "SELECT gain FROM jingles WHERE description='missing';"), "0.5");
    // The missing file's path stays as it was, to be found again.
    EXPECT_EQ(Scalar(db, "SELECT path FROM jingles WHERE description='missing';"), "gone/missing.wav");
}

// Buttons whose files are missing when the show loads: each says so on its
// face, and the information bar names each of their files once.
TEST_F(ButtonShow, MissingFilesAreNamedWhenTheShowLoads)
{
    MakeFrame(false);
    TempFolder folder;
    const wxString first = folder.Path("gone/first.wav");
    const wxString second = folder.Path("gone/second.wav");
    std::string sql = "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'G', 2, 0);";
    for (const wxString& path : {wxString::FromUTF8(toneFile), first, second})
        sql += "INSERT INTO jingles (type, grouping, path, description, gain, canbestopped) VALUES "
               "('jplayer_1', 'G', '" + S(path) + "', 'button', 1.0, 1);";
    const wxString path = MakeShowdeck(folder, "show", 0, sql);
    ASSERT_TRUE(frame->LoadShowdeck(path));
    ASSERT_NE(Notebook(), nullptr);
    const std::vector<vltButtonController*> buttons = Buttons(Notebook());
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_FALSE(buttons[0]->LoadFailed());
    const std::string shown = S(frame->shownInfoMessage);
    auto count = [&shown](const wxString& text) {
        size_t n = 0;
        for (size_t at = shown.find(S(text)); at != std::string::npos; at = shown.find(S(text), at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(toneFile), 0u) << shown;
    for (size_t i : {1u, 2u}) {
        const wxString file = i == 1 ? first : second;
        SCOPED_TRACE(S(file));
        EXPECT_EQ(count(file), 1u) << shown;
        EXPECT_TRUE(buttons[i]->LoadFailed());
        EXPECT_EQ(buttons[i]->GetLabelColour(), wxColour(255, 0, 0));
        wxString label = buttons[i]->GetLabelText();
        label.Replace("\n", " ");
        EXPECT_NE(label.Find("could not"), wxNOT_FOUND) << S(label);
    }
}

// Save with audio copies every button's file into a folder named after its
// group (reduced to one safe name), and the reloaded show plays the copies.
// A save that fails gives the buttons their paths back.
TEST_F(ButtonShow, SaveWithAudioCopiesButtonFilesIntoSafeGroupFolders)
{
    MakeFrame(false);
    TempFolder sources;
    TempFolder target;
    ASSERT_TRUE(wxFileName::Mkdir(sources.Path("one"), wxS_DIR_DEFAULT, 0));
    ASSERT_TRUE(wxFileName::Mkdir(sources.Path("two"), wxS_DIR_DEFAULT, 0));
    ASSERT_TRUE(wxCopyFile(toneFile, sources.Path("one/a.wav")));
    WriteBytes(sources.Path("two/a.wav"), "second a");
    WriteBytes(sources.Path("b.wav"), "b");
    auto row = [](const char* group, const wxString& file, const char* description) {
        return "INSERT INTO jingles (type, grouping, path, description, gain) VALUES ('jplayer_1', '" +
               std::string(group) + "', '" + S(file) + "', '" + description + "', 1);";
    };
    const std::string sql =
        "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', '../x', 2, 0);"
        "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'Intro', 2, 0);" +
        row("../x", sources.Path("one/a.wav"), "1") + row("../x", sources.Path("two/a.wav"), "2") +
        row("../x", sources.Path("one/a.wav"), "1 again") + row("Intro", sources.Path("b.wav"), "b") +
        row("Intro", sources.Path("missing.wav"), "missing");
    const wxString path = MakeShowdeck(sources, "show", 0, sql);
    ASSERT_TRUE(frame->LoadShowdeck(path));

    // Onto the open file with a save that fails: the copies made are taken
    // back, and the buttons keep the paths the show knows.
    {
        wxGetApp().database.ExecuteUpdate("CREATE TRIGGER refuse BEFORE INSERT ON jingles "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idSaveShowdeckWithAudio));
        std::vector<std::string> paths;
        for (const ButtonListEntry& entry : Notebook()->GetAllButtons()) paths.push_back(S(entry.data->path));
        EXPECT_EQ(paths, (std::vector<std::string>{S(sources.Path("one/a.wav")), S(sources.Path("two/a.wav")),
                                                   S(sources.Path("one/a.wav")), S(sources.Path("b.wav")),
                                                   S(sources.Path("missing.wav"))}));
        EXPECT_FALSE(wxFileName::Exists(sources.Path("buttons")));
        wxGetApp().database.ExecuteUpdate("DROP TRIGGER refuse;");
    }

    Scripted().fileAnswers.push_back(target.Path("show"));
    ASSERT_TRUE(Choose(frame->idSaveShowdeckWithAudio));
    const wxString dir = target.Path("buttons/___x/");
    EXPECT_EQ(ReadBytes(dir + "a.wav"), ReadBytes(toneFile));
    EXPECT_EQ(ReadBytes(dir + "a (2).wav"), "second a");
    EXPECT_EQ(ReadBytes(target.Path("buttons/Intro/b.wav")), "b");
    EXPECT_FALSE(wxFileName::Exists(target.Path("x")));
    EXPECT_FALSE(wxFileName::Exists(target.Path("../x")));

    ASSERT_EQ(S(wxGetApp().showdeckPath), S(target.Path("show.showdeck")));
    ASSERT_NE(Notebook(), nullptr);
    std::vector<std::string> paths;
    for (const ButtonListEntry& entry : Notebook()->GetAllButtons()) paths.push_back(S(entry.data->path));
    EXPECT_EQ(paths, (std::vector<std::string>{S(dir + "a.wav"), S(dir + "a (2).wav"), S(dir + "a.wav"),
                                               S(target.Path("buttons/Intro/b.wav")),
                                               S(sources.Path("missing.wav"))}));
    EXPECT_TRUE(Buttons(Notebook())[0]->IsLoaded());
    EXPECT_EQ(Scalar(wxGetApp().database, "SELECT path FROM jingles WHERE description='b';"), "buttons/Intro/b.wav");
}

}  // namespace

namespace {

// A menu item of a button, as its popup sends it.
void ChooseFromMenu(vltButtonController* button, const wxString& label,
                    wxMenu* (vltButtonController::*submenu)() const = nullptr, size_t position = 0)
{
    button->BuildContextMenu();
    wxMenu* menu = submenu ? (button->*submenu)() : &button->GetContextMenu();
    ASSERT_NE(menu, nullptr);
    const int id = submenu ? menu->FindItemByPosition(position)->GetId() : menu->FindItem(label);
    ASSERT_NE(id, wxNOT_FOUND) << S(label);
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

// What a button's player holds for its record stays the record's whatever
// its path is rewritten to: each setting a button plays with, the gain the
// automatic gain gave its player among them, is stored and comes back after
// every way the save with audio files rewrites the paths.
TEST_F(ButtonShow, EverySettingSurvivesEachRewriteOfTheButtonsPath)
{
    MakeFrame(false);
    // Bytes of the decoded tone (one second): float stereo at 44.1 kHz.
    constexpr int64_t kSecond = 44100 * 2 * 4;
    struct Setting
    {
        const char* name;
        float storedGain;  // in the show before
        float gain;        // after; 0: the gain the analysis gave the player
        float tempo;
        int64_t pointstart, pointend;
        bool loop;
    };
    const Setting settings[] = {
        {"auto gain", 1.0f, 0.0f, 0.0f, 0, 0, false},
        {"reset gain", 0.5f, 1.0f, 0.0f, 0, 0, false},
        {"tempo", 1.0f, 1.0f, 20.0f, 0, 0, false},
        {"points", 1.0f, 1.0f, 0.0f, kSecond / 4, kSecond * 3 / 4, false},
        {"loop", 1.0f, 1.0f, 0.0f, 0, 0, true},
    };
    enum Rewrite { Copy, GroupChanged, GroupRenamed };
    struct Case
    {
        const char* name;
        Rewrite rewrite;
        const char* folder;  // where the copies go
    };
    const Case cases[] = {
        {"saved with all audio files", Copy, "buttons/A/"},
        {"moved to another group, then saved with all audio files", GroupChanged, "buttons/B/"},
        {"its group renamed, then saved with all audio files", GroupRenamed, "buttons/Renamed/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder sources, target;
        std::string sql = "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'A', 3, 0);"
                          "INSERT INTO jinglegroups (type, groupname, cols, rows) VALUES ('jplayer_1', 'B', 3, 0);";
        for (const Setting& s : settings)
            sql += "INSERT INTO jingles (type, grouping, path, description, gain, tempo, pointstart, pointend, loop, "
                   "canbestopped) VALUES ('jplayer_1', 'A', '" + S(toneFile) + "', '" + s.name + "', " +
                   std::to_string(s.storedGain) + ", " + std::to_string(s.tempo) + ", " +
                   std::to_string(s.pointstart) + ", " + std::to_string(s.pointend) + ", " +
                   (s.loop ? "1" : "0") + ", 1);";
        ASSERT_TRUE(frame->LoadShowdeck(MakeShowdeck(sources, "show", 0, sql)));
        ASSERT_NE(Notebook(), nullptr);
        std::vector<vltButtonController*> buttons = Buttons(Notebook());
        ASSERT_EQ(buttons.size(), std::size(settings));

        // The operator's changes through the player.
        vltButtonController* analysed = buttons[0];
        ChooseFromMenu(analysed, "Apply auto gain");
        ASSERT_TRUE(RunUntil([&] { return analysed->player->maxGain.load() > 0.0f && !analysed->player->IsAnalysing(); }));
        ProcessEvents();
        const float found = analysed->player->GetGain();
        ASSERT_GT(found, 1.5f);
        ChooseFromMenu(buttons[1], "Reset gain");

        if (c.rewrite == GroupChanged)
            for (vltButtonController* button : buttons)
                ChooseFromMenu(button, "", &vltButtonController::GetMoveMenu, 1);
        if (c.rewrite == GroupRenamed) Notebook()->SetPageText(0, "Renamed");
        Scripted().fileAnswers.push_back(target.Path("show"));
        ASSERT_TRUE(Choose(frame->idSaveShowdeckWithAudio));
        ASSERT_EQ(S(wxGetApp().showdeckPath), S(target.Path("show.showdeck")));

        // What the new file holds, and the show loaded from it.
        wxSQLite3Database& db = wxGetApp().database;
        ASSERT_NE(Notebook(), nullptr);
        buttons = Buttons(Notebook());
        ASSERT_EQ(buttons.size(), std::size(settings));
        for (const Setting& s : settings) {
            SCOPED_TRACE(s.name);
            const float gain = s.gain > 0.0f ? s.gain : found;
            wxSQLite3Statement query = db.PrepareStatement(
                "SELECT path, gain, tempo, pointstart, pointend, loop FROM jingles WHERE description=?;");
            query.Bind(1, wxString(s.name));
            wxSQLite3ResultSet row = query.ExecuteQuery();
            ASSERT_TRUE(row.NextRow());
            EXPECT_EQ(S(row.GetString("path")), std::string(c.folder) + S(wxFileName(toneFile).GetFullName()));
            EXPECT_NEAR(row.GetDouble("gain"), gain, 1e-3);
            EXPECT_NEAR(row.GetDouble("tempo"), s.tempo, 1e-3);
            EXPECT_EQ(row.GetInt64("pointstart").GetValue(), s.pointstart);
            EXPECT_EQ(row.GetInt64("pointend").GetValue(), s.pointend);
            EXPECT_EQ(row.GetInt("loop"), s.loop ? 1 : 0);

            const auto reloaded = std::find_if(buttons.begin(), buttons.end(),
                                               [&](vltButtonController* b) { return b->data.description == s.name; });
            ASSERT_NE(reloaded, buttons.end());
            vltButtonController* button = *reloaded;
            ASSERT_TRUE(button->IsLoaded());
            EXPECT_EQ(S(button->data.path), S(target.Path(c.folder) + wxFileName(toneFile).GetFullName()));
            EXPECT_NEAR(button->player->GetGain(), gain, 1e-3);
            EXPECT_NEAR(button->player->GetTempo(), s.tempo, 1e-3);
            EXPECT_EQ(button->player->GetStartPosition(), uint64_t(s.pointstart));
            EXPECT_EQ(button->player->GetLoop(), s.loop);
        }
        frame->closeShowdeck();
    }
}
