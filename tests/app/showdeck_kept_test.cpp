// Shows opened through the menu whose file the program must not change
// behind the operator's back: button rows that could not be read stay as
// stored, a module stored twice is loaded once and its file rows stay, the
// rows of a module this build cannot create stay, and a read-only show plays
// without ever being written.
#include "frame_fixture.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "PulledOutput.h"
#include "ScriptedInteraction.h"
#include "app/Playlist.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio_fixtures.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "test_files.h"

using namespace frametest;

namespace {

// One stored button: its module key, group and description; comment may be
// large.
struct StoredButton
{
    const char* key;
    const char* group;
    const char* description;
    std::string comment;
};

class ShowdeckKept : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // A button starts only into an output that reaches an open one: the
        // shows' modules are routed to this one.
        AddPulledOutput("Main out");
    }

    void TearDown() override
    {
        FrameTest::TearDown();
        DeletePulledOutputs();
    }

    static void TearDownTestSuite() { LookUpTracksAsConfigured(); }
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        LookUpTracksOnlyHere();
        tone = wxString::FromUTF8(
            fixtures::write("kept-tone", fixtures::Format::WavFloat, std::vector<float>(44100 * 4, 0.25f), 1, 44100));
    }

    // A showdeck at path with the module rows (type, id, title) and buttons
    // given, every button playing the tone.
    static wxString WriteShow(const wxString& path, const std::vector<std::vector<const char*>>& modules,
                              const std::vector<StoredButton>& buttons)
    {
        const wxString created = CreateShowdeckFile(path);
        wxSQLite3Database db;
        db.Open(created);
        db.ExecuteUpdate("DELETE FROM modules;");
        for (const auto& m : modules) {
            wxSQLite3Statement insert = db.PrepareStatement("INSERT INTO modules (type, path, title) VALUES (?,?,?);");
            insert.Bind(1, wxString(m[0]));
            insert.Bind(2, wxString(m[1]));
            insert.Bind(3, wxString(m[2]));
            insert.ExecuteUpdate();
        }
        for (const StoredButton& b : buttons) {
            wxSQLite3Statement insert = db.PrepareStatement(
                "INSERT INTO jingles (type, grouping, path, description, comment, gain, canbestopped, tempo) "
                "VALUES (?,?,?,?,?,1,1,0);");
            insert.Bind(1, wxString(b.key));
            insert.Bind(2, wxString(b.group));
            insert.Bind(3, tone);
            insert.Bind(4, wxString(b.description));
            insert.Bind(5, wxString::FromUTF8(b.comment.c_str()));
            insert.ExecuteUpdate();
        }
        db.Close();
        return created;
    }

    // The descriptions of the stored buttons of a module key, in row order.
    static std::vector<std::string> StoredDescriptions(const wxString& path, const wxString& key)
    {
        std::vector<std::string> found;
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3Statement query = db.PrepareStatement("SELECT description FROM jingles WHERE type=? ORDER BY rowid;");
        query.Bind(1, key);
        wxSQLite3ResultSet rows = query.ExecuteQuery();
        while (rows.NextRow()) found.push_back(S(rows.GetAsString(0)));
        return found;
    }

    void Open(const wxString& path)
    {
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        ProcessEvents();
    }

    static VeltamoModuleJinglePlayer* ButtonPlayer(size_t index)
    {
        const std::vector<VeltamoModule*> players = ModulesOf("jplayer");
        if (index >= players.size()) return nullptr;
        return dynamic_cast<VeltamoModuleJinglePlayer*>(players[index]);
    }

    // The descriptions of a button player's buttons, group by group.
    static std::vector<std::string> Descriptions(VeltamoModuleJinglePlayer* player)
    {
        std::vector<std::string> found;
        if (!player || !player->notebook) return found;
        for (const ButtonListEntry& entry : player->notebook->GetAllButtons())
            found.push_back(S(entry.groupTitle) + "/" + S(entry.data->description));
        return found;
    }

    // Presses the first button of the button player and expects it to play.
    static void ExpectPlays(VeltamoModuleJinglePlayer* player)
    {
        ASSERT_NE(player, nullptr);
        ASSERT_NE(player->notebook, nullptr);
        samplerPanelButtons* page = player->notebook->GetGroupPage(0);
        ASSERT_NE(page, nullptr);
        ASSERT_FALSE(page->GetButtons().empty());
        vltButtonController* button = page->GetButtons().front();
        ASSERT_TRUE(button->IsLoaded());
        button->OnPress(false);
        EXPECT_TRUE(RunUntil([&] { return button->player && button->player->IsPlaying(); }));
        button->Stop(0);
    }

    static size_t Occurrences(const wxString& text, const wxString& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }

    static wxString tone;
};
wxString ShowdeckKept::tone;

// The read of a button player's rows fails (SQLite runs out of the memory it
// may use while one large row is read); the show opens, plays its other
// button player, the one that was not read refuses an added group and says
// why once, and the saves leave the unread rows as they are: once the fault
// has gone, every button is back, and the other player's group with them.
TEST_F(ShowdeckKept, ButtonRowsThatCouldNotBeReadSurviveTheSave)
{
    MakeFrame(true);
    const std::string large(12 * 1024 * 1024, 'x');
    const wxString path = WriteShow(NewShowdeckPath(), {{"jplayer", "1", "Jingles"}, {"jplayer", "2", "Beds"}},
                                    {{"jplayer_1", "G", "one", ""},
                                     {"jplayer_1", "G", "two", large},
                                     {"jplayer_1", "H", "three", ""},
                                     {"jplayer_2", "B", "bed", ""}});

    ProcessEvents();
    Scripted().Reset();
    const sqlite3_int64 before = sqlite3_hard_heap_limit64(8 * 1024 * 1024);
    Open(path);
    sqlite3_hard_heap_limit64(before);
    ASSERT_TRUE(frame->showdeckLoaded);
    ASSERT_EQ(S(wxGetApp().showdeckPath), S(path));

    // Told once, with the module's title.
    const std::vector<std::string> told = ShownErrors();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "'Jingles' could not be loaded; its stored buttons are kept as they are.");
    EXPECT_TRUE(Descriptions(ButtonPlayer(0)).empty());
    EXPECT_EQ(Descriptions(ButtonPlayer(1)), (std::vector<std::string>{"B/bed"}));
    ExpectPlays(ButtonPlayer(1));

    // A new group from the tab bar of each button player, twice on the one
    // that was not read.
    auto addGroup = [](VeltamoModuleJinglePlayer* player, const char* title) {
        Scripted().textAnswers.push_back(title);
        wxAuiNotebookEvent click(wxEVT_AUINOTEBOOK_BG_DCLICK, player->notebook->GetId());
        click.SetEventObject(player->notebook);
        player->notebook->HandleWindowEvent(click);
        Scripted().textAnswers.clear();
    };
    addGroup(ButtonPlayer(0), "Added");
    addGroup(ButtonPlayer(0), "Added again");
    addGroup(ButtonPlayer(1), "New beds");
    EXPECT_EQ(ButtonPlayer(0)->notebook->GetPageCount(), 0u);
    EXPECT_EQ(ButtonPlayer(1)->notebook->GetPageCount(), 2u);
    EXPECT_EQ(Scripted().Count("GetTextFromUser"), 1u);
    std::vector<std::string> boxes;
    for (const RecordedInteraction& call : Scripted().calls)
        if (call.kind == "MessageBox") boxes.push_back(S(call.caption + ": " + call.message));
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Not changed: 'Jingles' takes no changes: its stored buttons could not be loaded and are "
                         "kept as they are, so a change could not be saved. Open the showdeck again to load them."}));

    // Saved twice: the close and the save as onto the file itself.
    Scripted().fileAnswers.push_back(path);
    ASSERT_TRUE(Choose(frame->idSaveShowdeckAs));
    frame->closeShowdeck();
    ProcessEvents();
    EXPECT_EQ(ShownErrors().size(), 1u);
    EXPECT_EQ(StoredDescriptions(path, "jplayer_1"), (std::vector<std::string>{"one", "two", "three"}));

    Open(path);
    ASSERT_TRUE(frame->showdeckLoaded);
    EXPECT_EQ(ShownErrors().size(), 1u);
    EXPECT_EQ(Descriptions(ButtonPlayer(0)), (std::vector<std::string>{"G/one", "G/two", "H/three"}));
    EXPECT_EQ(Descriptions(ButtonPlayer(1)), (std::vector<std::string>{"B/bed"}));
    EXPECT_EQ(ButtonPlayer(0)->notebook->GetPageCount(), 2u);
    ASSERT_EQ(ButtonPlayer(1)->notebook->GetPageCount(), 2u);
    EXPECT_EQ(S(ButtonPlayer(1)->notebook->GetPageText(1)), "New beds");
    ExpectPlays(ButtonPlayer(0));
}

// Two module rows with one key (a damaged or hand-edited file): the first is
// loaded, the second refused with a line in the information bar; the show
// plays, and a save leaves the first module's rows as they were.
TEST_F(ShowdeckKept, ASecondModuleWithAKeyAlreadyLoadedIsRefused)
{
    MakeFrame(true);
    const wxString path =
        WriteShow(NewShowdeckPath(), {{"jplayer", "1", "First"}, {"clock", "1", ""}, {"jplayer", "1", "Second"}},
                  {{"jplayer_1", "G", "one", ""}, {"jplayer_1", "G", "two", ""}});

    Open(path);
    ASSERT_TRUE(frame->showdeckLoaded);
    ASSERT_EQ(ModulesOf("jplayer").size(), 1u);
    EXPECT_EQ(S(ButtonPlayer(0)->GetTitle()), "First");
    EXPECT_EQ(ModulesOf("clock").size(), 1u);
    EXPECT_EQ(Occurrences(frame->shownInfoMessage, "jplayer_1"), 1u) << S(frame->shownInfoMessage);
    EXPECT_TRUE(frame->shownInfoMessage.Contains("Second")) << S(frame->shownInfoMessage);
    EXPECT_EQ(Descriptions(ButtonPlayer(0)), (std::vector<std::string>{"G/one", "G/two"}));
    ExpectPlays(ButtonPlayer(0));

    frame->closeShowdeck();
    EXPECT_EQ(StoredDescriptions(path, "jplayer_1"), (std::vector<std::string>{"one", "two"}));
    wxSQLite3Database db;
    db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
    EXPECT_EQ(S(db.ExecuteQuery("SELECT group_concat(title, ',') FROM modules WHERE type='jplayer';").GetAsString(0)),
              "First");
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM jinglegroups WHERE type='jplayer_1';"), 1);
}

// A module of a type this build cannot create (one made where a web-browser
// module runs): loading leaves it out, and every save keeps its row and its
// settings rows as they were, so the show gets it back where it runs again.
TEST_F(ShowdeckKept, ModulesThisBuildCannotCreateKeepTheirRows)
{
    MakeFrame(true);
    const wxString path = WriteShow(
        NewShowdeckPath(), {{"clock", "1", ""}, {"webbrowser", "4242", "Station web page"}, {"jplayer", "1", "Jingles"}},
        {{"jplayer_1", "G", "one", ""}});
    {
        wxSQLite3Database db;
        db.Open(path);
        // A text that is no UTF-8, a blob, an empty text, and a second
        // such module without a title.
        db.ExecuteUpdate("INSERT INTO variables (module, name, value) VALUES "
                         "('webbrowser_4242', 'url', 'https://radio.example/live?x=1'), "
                         "('webbrowser_4242', 'zoom', 1.25), "
                         "('webbrowser_4242', 'caption', CAST(X'53746174696f6e20c3a4ff' AS TEXT)), "
                         "('webbrowser_4242', 'icon', X'00ff10'), "
                         "('webbrowser_4242', 'home', '');");
        db.ExecuteUpdate("INSERT INTO modules (type, path, title) VALUES ('webbrowser', '7', NULL);");
    }
    // Every byte and the storage class of each value.
    auto stored = [](const wxString& file) {
        wxSQLite3Database db;
        db.Open(file, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3ResultSet rows = db.ExecuteQuery(
            "SELECT 'm ' || typeof(type) || hex(type) || typeof(path) || hex(path) || typeof(title) || hex(title) "
            "FROM modules WHERE type='webbrowser' UNION ALL "
            "SELECT 'v ' || typeof(name) || hex(name) || typeof(value) || hex(value) FROM variables "
            "WHERE module='webbrowser_4242';");
        std::vector<std::string> found;
        while (rows.NextRow()) found.push_back(S(rows.GetAsString(0)));
        return found;
    };
    const std::vector<std::string> before = stored(path);
    ASSERT_EQ(before.size(), 7u);

    Open(path);
    ASSERT_TRUE(frame->showdeckLoaded);
    EXPECT_EQ(ModulesOf("webbrowser").size(), 0u);
    EXPECT_EQ(ModulesOf("clock").size(), 1u);
    frame->closeShowdeck();
    EXPECT_EQ(stored(path), before);

    Open(path);
    ASSERT_TRUE(frame->showdeckLoaded);
    const wxString copy = NewShowdeckPath() + ".showdeck";
    Scripted().fileAnswers.push_back(copy);
    ASSERT_TRUE(Choose(frame->idSaveShowdeckAs));
    frame->closeShowdeck();
    EXPECT_EQ(stored(path), before);
    EXPECT_EQ(stored(copy), before);
    EXPECT_TRUE(ShownErrors().empty());
}

// The two ways a show cannot be written.
struct ReadOnlyCase
{
    const char* name;
    bool folder;  // the folder is read-only, else the file
};
const ReadOnlyCase kReadOnlyCases[] = {{"read-only file", false}, {"read-only folder", true}};

// A show on a medium that cannot be written: it opens and plays, the
// information bar says once that changes will not be saved, and every close
// leaves every byte as it was. Without changes nothing is lost: the close
// is quiet, and the log file alone has the line naming the file; with
// changes it asks first, as for any failed save: no keeps the show, and
// Save as writes it elsewhere; yes lets the changes go.
TEST_F(ShowdeckKept, AReadOnlyShowPlaysAndIsNeverWritten)
{
    enum Way { CloseIt, Quit, OpenAnother };
    const struct
    {
        const char* name;
        Way way;
        bool changed;
        int answer;  // to the question, where one comes
    } ways[] = {
        {"close, unchanged", CloseIt, false, wxYES},
        {"close, changed, kept", CloseIt, true, wxNO},
        {"close, changed, let go", CloseIt, true, wxYES},
        {"open another, unchanged", OpenAnother, false, wxYES},
        {"open another, changed, kept", OpenAnother, true, wxNO},
        {"quit, changed, kept", Quit, true, wxNO},
        // Last: the program's sound goes with its quit.
        {"quit, unchanged", Quit, false, wxYES},
    };
    bool quit = false;
    for (const auto& w : ways) {
        for (const ReadOnlyCase& c : kReadOnlyCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + w.name);
            if (!frame) MakeFrame(true);
            TempFolder place;
            const wxString path = WriteShow(place.Path("show.showdeck"), {{"jplayer", "1", "Jingles"}},
                                            {{"jplayer_1", "G", "one", ""}});
            const wxString another = WriteShow(place.Path("another.showdeck"), {}, {});
            const std::string bytes = ReadBytes(path);
            TempFolder elsewhere;
            ReadOnly locked(c.folder ? place.Path("") : path);
            if (!locked.Holds()) {
                std::printf("skipped: this process writes into read-only files\n");
                return;
            }
            ProcessEvents();
            Scripted().Reset();
            Open(path);
            ASSERT_TRUE(frame->showdeckLoaded);
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(path));
            EXPECT_TRUE(ShownErrors().empty());
            EXPECT_EQ(Occurrences(frame->shownInfoMessage, "will not be saved"), 1u) << S(frame->shownInfoMessage);
            EXPECT_TRUE(frame->shownInfoMessage.Contains("read-only")) << S(frame->shownInfoMessage);
            if (!quit) ExpectPlays(ButtonPlayer(0));

            if (w.changed) {
                Playlist* added = new Playlist();
                added->name = "made during the show";
                wxGetApp().playlists.push_back(added);
            }
            Scripted().Reset();
            // The frame is drawn behind every box: a frozen one is not.
            std::string frozenBehind;
            Scripted().onMessageBox = [&](const wxString& caption) {
                if (frame && frame->IsFrozen()) frozenBehind += "\"" + S(caption) + "\" ";
            };
            if (w.way == Quit) Scripted().messageBoxAnswers.push_back(wxYES);  // really quit
            Scripted().messageBoxAnswers.push_back(w.answer);
            switch (w.way) {
            case CloseIt:
                frame->closeShowdeck();
                break;
            case Quit:
                frame->Close(false);
                break;
            case OpenAnother:
                Scripted().fileAnswers.push_back(another);
                Choose(frame->idOpenShowdeck);
                break;
            }
            ProcessEvents();
            Scripted().onMessageBox = nullptr;
            EXPECT_EQ(frozenBehind, "");
            quit = quit || !frame;
            EXPECT_EQ(ReadBytes(path), bytes);
            std::vector<std::string> questions;
            for (const RecordedInteraction& call : Scripted().calls)
                if (call.kind == "MessageBox" && call.caption != "Really?")
                    questions.push_back(S(call.caption) + ": " + S(call.message));
            if (!w.changed) {
                EXPECT_TRUE(questions.empty()) << questions[0];
                const std::vector<std::string> errors = ShownErrors();
                EXPECT_TRUE(errors.empty()) << errors[0];
                if (frame) frame->closeShowdeck();
                continue;
            }
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].rfind("Close without saving?: The show could not be saved: the file or its "
                                         "folder is read-only.",
                                         0),
                      0u)
                << questions[0];
            if (w.answer == wxYES) {
                EXPECT_FALSE(frame->showdeckLoaded);
                continue;
            }
            // Kept, as it was; nothing of the program was released.
            ASSERT_TRUE(frame);
            ASSERT_TRUE(frame->showdeckLoaded);
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(path));
            EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(frame->idSaveShowdeckAs));
            EXPECT_TRUE(wxGetApp().GetPlaylistIndex("made during the show") >= 0);
            ExpectPlays(ButtonPlayer(0));

            // Saved as elsewhere: the copy keeps the changes and closes quietly.
            Scripted().fileAnswers.push_back(elsewhere.Path("copy"));
            ASSERT_TRUE(Choose(frame->idSaveShowdeckAs));
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(elsewhere.Path("copy.showdeck")));
            Scripted().Reset();
            frame->closeShowdeck();
            ProcessEvents();
            EXPECT_TRUE(ShownErrors().empty());
            EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
            EXPECT_EQ(ReadBytes(path), bytes);
            wxSQLite3Database db;
            db.Open(elsewhere.Path("copy.showdeck"), wxEmptyString, WXSQLITE_OPEN_READONLY);
            EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM jinglegroups WHERE groupname='made during the show';"),
                      1);
            EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM jingles WHERE type='jplayer_1';"), 1);
        }
    }
}

// "Save showdeck as" from a read-only show fails while writing the new file
// (SQLite runs out of the memory it may use for one large note): the show
// stays with its own file, still read-only, so its close writes nothing and
// asks before the changes go.
TEST_F(ShowdeckKept, AFailedSaveAsLeavesTheShowReadOnly)
{
    MakeFrame(true);
    for (const ReadOnlyCase& c : kReadOnlyCases) {
        SCOPED_TRACE(c.name);
        TempFolder place;
        const wxString path = WriteShow(place.Path("show.showdeck"), {{"jplayer", "1", "Jingles"}},
                                        {{"jplayer_1", "G", "one", ""}});
        const std::string bytes = ReadBytes(path);
        TempFolder elsewhere;
        ReadOnly locked(c.folder ? place.Path("") : path);
        if (!locked.Holds()) {
            std::printf("skipped: this process writes into read-only files\n");
            continue;
        }
        Open(path);
        ASSERT_TRUE(frame->showdeckLoaded);
        wxGetApp().notes.push_back(Note{"Cue sheet", wxString('x', 12 * 1024 * 1024)});

        Scripted().Reset();
        Scripted().fileAnswers.push_back(elsewhere.Path("copy"));
        const sqlite3_int64 before = sqlite3_hard_heap_limit64(8 * 1024 * 1024);
        const bool chosen = Choose(frame->idSaveShowdeckAs);
        sqlite3_hard_heap_limit64(before);
        ASSERT_TRUE(chosen);
        ProcessEvents();
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(path));
        EXPECT_EQ(ShownErrors().size(), 1u);

        // The note is in no file: the close asks, for the cause the show
        // had from its load.
        Scripted().Reset();
        Scripted().messageBoxAnswers.push_back(wxYES);
        frame->closeShowdeck();
        ProcessEvents();
        ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
        EXPECT_NE(Scripted().calls[0].message.Find("read-only"), wxNOT_FOUND) << S(Scripted().calls[0].message);
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_TRUE(ShownErrors().empty());
    }
}

} // namespace
