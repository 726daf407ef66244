// A show is never thrown away without the operator's word: a show whose
// file is gone says so and is saved by "Save showdeck as" under any name,
// its own included; a close whose save fails keeps the show open unless the
// operator lets it go; a failed save says its cause in words; a journal
// left at the target never rolls into the saved show; and a save whose new
// file cannot be opened again is still a save. On real showdeck files, with
// the disk failing as a full or stopped one does.
#include "frame_fixture.h"

#include <sqlite3.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedInteraction.h"
#include "app/Playlist.h"
#include "audio/Track.h"
#include "disk_faults.h"
#include "test_files.h"

using namespace frametest;

namespace {

const char* const kQuestion = "Close without saving?";

class ShowdeckNoFile : public FrameTest
{
protected:
    static void SetUpTestSuite() { diskfaults::Install(); }

    // A playlist of the show in memory with tracks that need room in a file.
    static Playlist* AddPlaylist(const char* name, int tracks = 0)
    {
        auto* playlist = new Playlist();
        playlist->name = wxString::FromUTF8(name);
        wxString problems;
        for (int t = 0; t < tracks; ++t)
            playlist->tracks.push_back(new vltAudioTrack(
                wxString::Format("/none/a track with a name long enough to fill a disk %d.mp3", t), "", &problems,
                false));
        wxGetApp().playlists.push_back(playlist);
        return playlist;
    }

    // The playlists stored in the file at path, "Default playlist" aside;
    // what went wrong where the file cannot be read as a show.
    static std::vector<std::string> Playlists(const wxString& path)
    {
        std::vector<std::string> names;
        if (!wxFileName::FileExists(path)) return {"<no file>"};
        try {
            wxSQLite3Database db;
            db.Open(path, wxEmptyString, WXSQLITE_OPEN_READWRITE);
            wxSQLite3ResultSet rows = db.ExecuteQuery(
                "SELECT groupname FROM jinglegroups WHERE type='pplayer' AND groupname<>'Default playlist' "
                "ORDER BY rowid;");
            while (rows.NextRow()) names.push_back(S(rows.GetAsString(0)));
        } catch (const wxSQLite3Exception& e) {
            names.push_back("<" + S(e.GetMessage()) + ">");
        }
        return names;
    }

    void SaveAs(const wxString& path, bool withAudio = false)
    {
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(withAudio ? frame->idSaveShowdeckWithAudio : frame->idSaveShowdeckAs));
        ProcessEvents();
    }

    // The message boxes shown since the last reset, one a line.
    static std::string Boxes()
    {
        std::string shown;
        for (const RecordedInteraction& call : Scripted().calls)
            if (call.kind == "MessageBox") shown += S(call.caption) + ": " + S(call.message) + "\n";
        return shown;
    }

    static std::string Errors()
    {
        std::string shown;
        for (const std::string& line : ShownErrors()) shown += line + "\n";
        return shown;
    }

    static size_t ErrorBoxes() { return Scripted().Count("LogMessage") + Scripted().Count("LogMessages"); }
};

// A show whose own file is gone (a pulled stick) and whose Save as into a
// full folder failed has no file left. It says so in its title and in the
// one box that also says why the save failed, in words; its close refuses
// to drop it; and Save as writes it, under its own name once the stick is
// back, or under another name while it is out.
TEST_F(ShowdeckNoFile, AShowThatLostItsFileSaysSoAndIsSavedUnderAnyName)
{
    const struct
    {
        const char* name;
        bool ownName;
        long long capacity;  // of the full folder
    } cases[] = {
        // Room for a new show file, not for this show.
        {"the stick back, Save as under its own name", true, 64 * 1024},
        {"the stick still out, Save as under another name", false, 64 * 1024},
        {"no room for a new file, the stick still out", false, 0},
    };
    MakeFrame(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder stick, away, full, other;
        const wxString path = stick.Path("show.showdeck");
        AddShow(path, "stored before");
        OpenShow(path);
        AddPlaylist("made before", 2000);
        ASSERT_TRUE(wxRenameFile(path, away.Path("show.showdeck"), false));

        Scripted().Reset();
        {
            diskfaults::FullFolder disk(full.Path(""), c.capacity);
            SaveAs(full.Path("copy"));
        }
        const std::string errors = Errors();
        EXPECT_EQ(ErrorBoxes(), 1u) << errors;
        EXPECT_NE(errors.find("the disk is full"), std::string::npos) << errors;
        EXPECT_NE(errors.find("has no open file"), std::string::npos) << errors;
        EXPECT_NE(errors.find("the file is gone"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("SQL"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("rollback"), std::string::npos) << errors;
        EXPECT_EQ(Boxes(), "");
        EXPECT_NE(S(frame->GetTitle()).find("show.showdeck"), std::string::npos) << S(frame->GetTitle());
        EXPECT_NE(S(frame->GetTitle()).find("has no open file"), std::string::npos) << S(frame->GetTitle());
        EXPECT_TRUE(Listing(full.Path("")).empty()) << "nothing is left in the full folder";
        EXPECT_TRUE(frame->showdeckLoaded);

        // The close cannot save it: the operator keeps it.
        Scripted().Reset();
        Scripted().messageBoxAnswers = {wxNO};
        frame->closeShowdeck();
        ProcessEvents();
        const std::string asked = Boxes();
        EXPECT_EQ(asked.rfind(std::string(kQuestion) + ": ", 0), 0u)
            << asked;
        ASSERT_TRUE(frame->showdeckLoaded);
        EXPECT_TRUE(frame->modulePanel->IsShown());
        EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(frame->idSaveShowdeckAs));
        AddPlaylist("made after the refused close");

        wxString target = other.Path("copy.showdeck");
        if (c.ownName) {
            ASSERT_TRUE(wxRenameFile(away.Path("show.showdeck"), path, false));
            target = path;
        }
        Scripted().Reset();
        SaveAs(target);
        EXPECT_EQ(Errors(), "");
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(target));
        EXPECT_EQ(S(frame->GetTitle()), "Veltamo | " + S(wxFileName(target).GetFullName()));
        const std::vector<std::string> saved = {"stored before", "made before", "made after the refused close"};
        EXPECT_EQ(Playlists(target), saved);

        AddPlaylist("made last");
        Scripted().Reset();
        frame->closeShowdeck();
        ProcessEvents();
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(Playlists(target),
                  (std::vector<std::string>{"stored before", "made before", "made after the refused close",
                                            "made last"}));
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    }
}

// Save as or New into a full folder says so in words, whether the new file
// could not be made or the show did not fit into it; the show stays with
// its own file and every file in the folder stays as it was: no empty
// file at the name, no show there turned into its ".old" copy.
TEST_F(ShowdeckNoFile, ASaveAsOrNewIntoAFullFolderSaysSoInWords)
{
    const struct
    {
        const char* name;
        long long capacity;
        const char* shown;  // before ": the disk is full"
        bool newShow;       // File > New, else Save as
        bool showThere;     // a show is at the chosen name
    } cases[] = {
        {"no room for a new file", 0, "Could not create showdeck file ", false, false},
        {"no room for the new file's tables", 6 * 1024, "Could not create showdeck file ", false, false},
        {"no room for the show", 64 * 1024, "Could not save showdeck ", false, false},
        {"New, no room for a new file", 0, "Could not create showdeck file ", true, false},
        {"New, no room for the new file's tables", 6 * 1024, "Could not create showdeck file ", true, false},
        {"New onto a show, no room for a new file", 0, "Could not create showdeck file ", true, true},
    };
    MakeFrame(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder full;
        if (c.showThere) AddShow(full.Path("copy.showdeck"), "there");
        const auto before = Listing(full.Path(""));
        AddPlaylist(c.name, 2000);
        Scripted().Reset();
        {
            diskfaults::FullFolder disk(full.Path(""), diskfaults::FolderBytes(S(full.Path(""))) + c.capacity);
            if (c.newShow) {
                Scripted().fileAnswers.push_back(full.Path("copy"));
                ASSERT_TRUE(Choose(frame->idNewShowdeck));
                ProcessEvents();
            } else {
                SaveAs(full.Path("copy"));
            }
        }
        EXPECT_EQ(Errors(), c.shown + S(full.Path("copy.showdeck")) + ": the disk is full\n");
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(showdeck));
        EXPECT_TRUE(Listing(full.Path("")) == before) << "a file in the full folder changed";
        Scripted().Reset();
        frame->closeShowdeck();
        ProcessEvents();
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(Playlists(showdeck).back(), c.name);
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    }
}

// Every failed save names its cause in the same words, whether Save as or
// the close met it: words read from what failed now, never from an older
// failure of the same connection, nor a step's own English text.
TEST_F(ShowdeckNoFile, AFailedSaveSaysItsCauseInTheSameWordsOnEveryPath)
{
    enum Way { SaveAsInto, Close };
    enum Fault { Full, Quota, SizeLimit, NotAnswering, FolderAtTheOldCopysName, FullAfterAnUnopenableJournal };
    const char* const full = "the disk is full";
    const char* const dead = "the disk cannot be read or written (was it removed?)";
    const struct
    {
        const char* name;
        Way way;
        Fault fault;
        const char* words;
    } cases[] = {
        {"Save as, a full disk", SaveAsInto, Full, full},
        {"close, a full disk", Close, Full, full},
        // SQLite says "disk I/O error" for these two: they are a full disk
        // all the same, not a disk that stopped answering.
        {"Save as, a quota reached", SaveAsInto, Quota, full},
        {"close, a quota reached", Close, Quota, full},
        {"Save as, a file-size limit reached", SaveAsInto, SizeLimit, full},
        {"close, a file-size limit reached", Close, SizeLimit, full},
        {"Save as, a disk that does not answer", SaveAsInto, NotAnswering, dead},
        {"close, a disk that does not answer", Close, NotAnswering, dead},
        {"close, a full disk after a journal that could not be made", Close, FullAfterAnUnopenableJournal, full},
        {"Save as, a folder at the name of the replaced show's copy", SaveAsInto, FolderAtTheOldCopysName,
         "a folder has the name the file needs"},
    };
    MakeFrame(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder stick, place;
        const wxString path = stick.Path("show.showdeck");
        AddShow(path, "stored");
        OpenShow(path);
        AddPlaylist("unsaved", 200);
        const wxString faulty = c.way == Close ? stick.Path("") : place.Path("");
        if (c.fault == FolderAtTheOldCopysName) {
            AddShow(place.Path("copy.showdeck"), "there");
            ASSERT_TRUE(wxFileName::Mkdir(place.Path("copy.showdeck.old")));
        }
        if (c.fault == FullAfterAnUnopenableJournal) {
            // Refused for want of rights: the system's error of that stays
            // with the connection.
            diskfaults::Unopenable journal(path + "-journal", EACCES);
            Scripted().messageBoxAnswers = {wxNO};
            frame->closeShowdeck();
            ProcessEvents();
            ASSERT_TRUE(frame->showdeckLoaded);
        }

        Scripted().Reset();
        std::string said;
        {
            std::unique_ptr<diskfaults::FullFolder> isFull;
            std::unique_ptr<diskfaults::FailingFolder> notAnswering;
            const int refusal = c.fault == Quota ? EDQUOT : c.fault == SizeLimit ? EFBIG : ENOSPC;
            if (c.fault == Full || c.fault == Quota || c.fault == SizeLimit || c.fault == FullAfterAnUnopenableJournal)
                isFull.reset(
                    new diskfaults::FullFolder(faulty, diskfaults::FolderBytes(S(faulty)) + 16 * 1024, refusal));
            if (c.fault == NotAnswering) notAnswering.reset(new diskfaults::FailingFolder(faulty));
            if (c.way == SaveAsInto) {
                SaveAs(place.Path("copy"));
                said = Errors();
            } else {
                Scripted().messageBoxAnswers = {wxNO};
                frame->closeShowdeck();
                ProcessEvents();
                for (const RecordedInteraction& call : Scripted().calls)
                    if (call.kind == "MessageBox" && S(call.caption) == kQuestion) said = S(call.message);
            }
        }
        const std::string expected = c.way == Close ? "could not be saved: " + std::string(c.words) + ".\n"
                                                    : ": " + std::string(c.words) + "\n";
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_EQ(said.find("WXSQLITE"), std::string::npos) << said;
        ASSERT_TRUE(frame->showdeckLoaded);
        if (c.fault == Full || c.fault == Quota || c.fault == SizeLimit) {
            // The show keeps its file, and the close saves it once there
            // is room again.
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(path));
            EXPECT_TRUE(wxGetApp().database.IsOpen());
            EXPECT_EQ(S(frame->GetTitle()), "Veltamo | show.showdeck");
            Scripted().Reset();
            frame->closeShowdeck();
            ProcessEvents();
            EXPECT_EQ(Boxes(), "");
            EXPECT_EQ(Playlists(path), (std::vector<std::string>{"stored", "unsaved"}));
            ASSERT_TRUE(frame->LoadShowdeck(showdeck));
            continue;
        }

        // The show goes; it was kept only to be asked about.
        Scripted().Reset();
        Scripted().messageBoxAnswers = {wxYES};
        frame->closeShowdeck();
        ProcessEvents();
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    }
}

// The stick was pulled and put back. Either the file at the show's name is
// not the one its connection still writes, or it is that very file, whose
// open connection fails at every read and write ever after. A save cannot
// reach the file: the close says why and, kept, the show says it has no
// open file, as does a Save as that failed so. Save as under its own name
// then writes the file that is there, and the close after it too.
TEST_F(ShowdeckNoFile, SaveAsUnderItsOwnNameWritesTheFileThatIsThereNow)
{
    const char* const gone = "the file is gone";
    const char* const dead = "the disk cannot be read or written (was it removed?)";
    const struct
    {
        const char* name;
        bool samePlace;  // the file stays, its connection is dead
        bool closeFirst;
    } cases[] = {
        {"another file at the name, Save as at once", false, false},
        {"another file at the name, Save as after a close that was refused", false, true},
        {"the same file, Save as at once", true, false},
        {"the same file, Save as after a close that was refused", true, true},
    };
    MakeFrame(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder stick, away;
        const wxString path = stick.Path("show.showdeck");
        AddShow(path, "stored before");
        OpenShow(path);
        if (c.samePlace) {
            diskfaults::PullAndPutBack(stick.Path(""));
        } else {
            ASSERT_TRUE(wxRenameFile(path, away.Path("show.showdeck"), false));
            ASSERT_TRUE(wxCopyFile(away.Path("show.showdeck"), path, false));
        }
        AddPlaylist("made before");
        const std::string words = c.samePlace ? dead : gone;
        if (c.closeFirst) {
            Scripted().Reset();
            Scripted().messageBoxAnswers = {wxNO};
            frame->closeShowdeck();
            ProcessEvents();
            EXPECT_EQ(Boxes(), std::string(kQuestion) +
                                   ": The show could not be saved: " + words +
                                   ".\nClose it anyway? What was changed since it was last saved is lost.\n");
            ASSERT_TRUE(frame->showdeckLoaded);
            EXPECT_NE(S(frame->GetTitle()).find("has no open file"), std::string::npos) << S(frame->GetTitle());
        } else if (c.samePlace) {
            // Nothing tells a dead connection from a live one before it fails.
            Scripted().Reset();
            SaveAs(path);
            const std::string errors = Errors();
            EXPECT_EQ(errors.rfind("Could not save showdeck " + S(path) + ": " + words + "\n", 0), 0u) << errors;
            EXPECT_NE(errors.find("has no open file"), std::string::npos) << errors;
            EXPECT_NE(S(frame->GetTitle()).find("has no open file"), std::string::npos) << S(frame->GetTitle());
        }

        Scripted().Reset();
        SaveAs(path);
        EXPECT_EQ(Errors(), "");
        EXPECT_EQ(S(frame->GetTitle()), "Veltamo | show.showdeck");
        EXPECT_EQ(Playlists(path), (std::vector<std::string>{"stored before", "made before"}));
        AddPlaylist("made after");
        frame->closeShowdeck();
        ProcessEvents();
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(Playlists(path), (std::vector<std::string>{"stored before", "made before", "made after"}));
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    }
}

// A close whose save fails (the show's disk is full) asks, in one box that
// says why; only the operator's yes lets the show go. Quit, open and new
// alike.
TEST_F(ShowdeckNoFile, AShowWhoseSaveFailsAtTheCloseStaysUnlessTheOperatorLetsItGo)
{
    enum Way { Quit, OpenAnother, CreateNew, NewOntoAnother, SessionEnd };
    const struct
    {
        const char* name;
        Way way;
        int answer;
    } cases[] = {
        {"quit, kept", Quit, wxNO},           {"quit, let go", Quit, wxYES},
        {"open, kept", OpenAnother, wxNO},    {"open, let go", OpenAnother, wxYES},
        {"new, kept", CreateNew, wxNO},       {"new, let go", CreateNew, wxYES},
        {"new onto another show, kept", NewOntoAnother, wxNO},
        {"new onto another show, let go", NewOntoAnother, wxYES},
        // A close that cannot wait for an answer says why all the same.
        {"the session ends", SessionEnd, wxOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!frame) MakeFrame(false);
        frame->ShowFrame();
        TempFolder stick, elsewhere;
        const wxString path = stick.Path("show.showdeck");
        AddShow(path, "stored");
        OpenShow(path);
        AddPlaylist("unsaved", 200);
        const wxString another = elsewhere.Path("another.showdeck");
        AddShow(another, "another");
        // An older copy of the other show, which a new show at its name
        // that does not come leaves alone.
        WriteBytes(another + ".old", "an older copy");
        const std::map<std::string, std::string> besideBefore = FileDigests(elsewhere);
        const wxString created = c.way == NewOntoAnother ? another : elsewhere.Path("new.showdeck");

        Scripted().Reset();
        // The show stays in sight behind the box, drawn.
        std::string behind;
        Scripted().onMessageBox = [&](const wxString& caption) {
            if (caption == "Really?") return;
            behind += S(caption) + ":";
            if (frame->IsFrozen()) behind += " frozen";
            if (!frame->modulePanel->IsShown()) behind += " hidden";
        };
        {
            diskfaults::FullFolder disk(stick.Path(""), diskfaults::FolderBytes(S(stick.Path(""))));
            if (c.way == Quit) Scripted().messageBoxAnswers.push_back(wxYES);  // really quit
            Scripted().messageBoxAnswers.push_back(c.answer);
            switch (c.way) {
            case Quit:
                frame->Close(false);
                break;
            case SessionEnd:
                frame->Close(true);
                break;
            case OpenAnother:
                Scripted().fileAnswers.push_back(another);
                Choose(frame->idOpenShowdeck);
                break;
            case CreateNew:
            case NewOntoAnother:
                Scripted().fileAnswers.push_back(created);
                Choose(frame->idNewShowdeck);
                break;
            }
            ProcessEvents();
        }
        Scripted().onMessageBox = nullptr;
        std::string asked = Boxes();
        if (c.way == Quit) asked = asked.substr(asked.find('\n') + 1);
        const std::string caption = c.way == SessionEnd ? "The show could not be saved" : kQuestion;
        EXPECT_EQ(asked.rfind(caption + ": The show could not be saved: the disk is full.\n", 0), 0u) << asked;
        EXPECT_EQ(asked.find('\n', asked.find('\n') + 1), asked.size() - 1) << "one box: " << asked;
        EXPECT_EQ(behind, caption + ":");

        if (c.answer == wxNO) {
            ASSERT_TRUE(frame);
            EXPECT_TRUE(frame->IsShown());
            EXPECT_FALSE(frame->IsFrozen());
            EXPECT_TRUE(frame->modulePanel->IsShown());
            EXPECT_TRUE(frame->showdeckLoaded);
            EXPECT_TRUE(frame->addModuleItem->IsEnabled());
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(path));
            EXPECT_EQ(wxGetApp().GetPlaylistIndex("unsaved") >= 0, true);
            // A new show that did not come leaves every file as it was: no
            // empty file of its own, the other show whole at its name.
            EXPECT_EQ(FileDigests(elsewhere), besideBefore);
            // With room on the disk again, the next close saves it all.
            Scripted().Reset();
            frame->closeShowdeck();
            ProcessEvents();
            EXPECT_EQ(Boxes(), "");
            EXPECT_EQ(Playlists(path), (std::vector<std::string>{"stored", "unsaved"}));
        } else {
            // What was not saved is gone, as the operator agreed.
            EXPECT_EQ(Playlists(path), std::vector<std::string>{"stored"});
            const wxString now = frame ? wxGetApp().showdeckPath : wxString("<quit>");
            const wxString expected[] = {"<quit>", another, created, another, "<quit>"};
            EXPECT_EQ(S(now), S(expected[c.way]));
            // The show that was at the new one's name is its older copy now.
            if (c.way == NewOntoAnother) {
                EXPECT_EQ(Playlists(another), std::vector<std::string>{});
                EXPECT_EQ(Playlists(another + ".old"), std::vector<std::string>{"another"});
            }
        }
        if (frame) frame->closeShowdeck();
    }
}

// The journal another database's interrupted write left at "<target>-journal"
// or "-wal", where no show is: SQLite would roll it into the file saved there.
std::string StrangersJournal(const TempFolder& folder, const char* suffix)
{
    const std::string path = S(folder.Path("stranger.db"));
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const bool wal = std::string(suffix) == "-wal";
    // Without syncing, a rollback journal is whole from its first page on.
    sqlite3_exec(db,
                 wal ? "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" : "PRAGMA synchronous=OFF;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE people (name TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                 "INSERT INTO people SELECT hex(randomblob(30)) FROM n;",
                 nullptr, nullptr, nullptr);
    if (!wal) sqlite3_exec(db, "BEGIN; DELETE FROM people; CREATE TABLE other (x);", nullptr, nullptr, nullptr);
    const std::string journal = ReadBytes(folder.Path("stranger.db") + suffix);
    if (!wal) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return journal;
}

// Journals at the target's name are set aside whether or not a show is
// there, so they never reach the saved show; where the save fails they are
// put back as they were.
TEST_F(ShowdeckNoFile, AJournalLeftAtTheTargetNeverRollsIntoTheSavedShow)
{
    const struct
    {
        const char* name;
        const char* suffix;
        bool targetIsAFolder;  // the save fails
        bool heldOpen;         // a show is there, which another program holds open
    } cases[] = {
        {"a rollback journal, no show there", "-journal", false, false},
        {"a write-ahead log, no show there", "-wal", false, false},
        {"the journal another program keeps beside a show it holds open", "-journal", false, true},
        {"a rollback journal beside a folder", "-journal", true, false},
    };
    MakeFrame(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder elsewhere, strangers;
        const wxString target = elsewhere.Path("copy.showdeck");
        sqlite3* holder = nullptr;
        if (c.heldOpen) {
            // Its journal stays between its writes, with nothing in it.
            AddShow(target, "there");
            ASSERT_EQ(sqlite3_open(S(target).c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=PERSIST; UPDATE jinglegroups SET onEnd=1;", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            ASSERT_TRUE(wxFileName::FileExists(target + c.suffix));
        } else {
            const std::string journal = StrangersJournal(strangers, c.suffix);
            ASSERT_GT(journal.size(), 4096u);
            WriteBytes(target + c.suffix, journal);
        }
        if (c.targetIsAFolder) {
            ASSERT_TRUE(wxFileName::Mkdir(target));
        }
        const std::map<std::string, std::string> before = FileDigests(elsewhere);
        const wxString own = wxGetApp().showdeckPath;
        AddPlaylist("mine");

        Scripted().Reset();
        SaveAs(elsewhere.Path("copy"));
        if (c.targetIsAFolder) {
            EXPECT_NE(Errors(), "");
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(own));
            EXPECT_EQ(FileDigests(elsewhere), before);
        } else {
            EXPECT_EQ(Errors(), "");
            EXPECT_EQ(S(wxGetApp().showdeckPath), S(target));
            EXPECT_EQ(Playlists(target), std::vector<std::string>{"mine"});
        }
        if (holder) {
            sqlite3_close(holder);
            // The show that was there is its copy now, with nothing beside
            // the copy that is not its own.
            EXPECT_EQ(Playlists(target + ".old"), std::vector<std::string>{"there"});
            EXPECT_FALSE(wxFileName::FileExists(target + ".old" + c.suffix));
        }
        AddPlaylist("after");
        Scripted().Reset();
        frame->closeShowdeck();
        ProcessEvents();
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(Playlists(c.targetIsAFolder ? own : target), (std::vector<std::string>{"mine", "after"}));
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    }
}

// Save with audio: the new file is in place, but it cannot be opened again.
// That is a save that worked: the show is in the file, and the copies of its
// audio the file refers to stay. The show has no open file now and says so;
// Save as under its name writes it again once the file opens.
TEST_F(ShowdeckNoFile, ASaveWhoseNewFileCannotBeOpenedAgainIsASave)
{
    MakeFrame(true);
    TempFolder sources, target;
    WriteBytes(sources.Path("a.mp3"), "the audio");
    Playlist* music = AddPlaylist("Music");
    wxString problems;
    music->tracks.push_back(new vltAudioTrack(sources.Path("a.mp3"), "a", &problems, false));
    const wxString file = target.Path("show.showdeck");
    const wxString copy = target.Path("paylists/Music/a.mp3");

    Scripted().Reset();
    {
        diskfaults::Unopenable stopped(file);
        SaveAs(target.Path("show"), true);
    }
    const std::string errors = Errors();
    EXPECT_EQ(errors.find("Could not save showdeck"), std::string::npos) << errors;
    EXPECT_NE(errors.find("has no open file"), std::string::npos) << errors;
    EXPECT_EQ(S(wxGetApp().showdeckPath), S(file));
    EXPECT_NE(S(frame->GetTitle()).find("has no open file"), std::string::npos) << S(frame->GetTitle());
    EXPECT_EQ(ReadBytes(copy), "the audio");
    ASSERT_EQ(music->tracks.size(), 1u);
    EXPECT_EQ(S(music->tracks[0]->path), S(copy));
    {
        wxSQLite3Database db;
        db.Open(file, wxEmptyString, WXSQLITE_OPEN_READONLY);
        EXPECT_EQ(S(db.ExecuteQuery("SELECT path FROM jingles WHERE grouping='Music';").GetAsString(0)),
                  "paylists/Music/a.mp3");
    }

    AddPlaylist("after");
    Scripted().Reset();
    SaveAs(file);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(S(frame->GetTitle()), "Veltamo | show.showdeck");
    frame->closeShowdeck();
    ProcessEvents();
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(Playlists(file), (std::vector<std::string>{"Music", "after"}));
    EXPECT_EQ(ReadBytes(copy), "the audio");
}

} // namespace
