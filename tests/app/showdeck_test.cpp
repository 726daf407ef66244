// Showdecks as a whole, on real files under a real frame: the round trip of
// a show through save and load, end actions across rename, sort and reload,
// the file commands (create new, save as, save with audio) and their refusal
// of a show another running copy holds, files that must be refused
// untouched, upgrades that keep a copy, and a save killed midway.
#include "frame_fixture.h"
#include "disk_faults.h"

#include <wx/dir.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "ScriptedInteraction.h"
#include "app/Playlist.h"
#include "audio_fixtures.h"
#include "audio/Track.h"
#include "other_copy.h"
#include "test_files.h"

using namespace frametest;

namespace {

// Every row of the frame's tables in insertion order, typed.
std::vector<std::string> Dump(const wxString& path)
{
    std::vector<std::string> rows;
    wxSQLite3Database db;
    db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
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

Playlist* AddPlaylist(const wxString& name, int onEnd = -1)
{
    Playlist* playlist = new Playlist();
    playlist->name = name;
    playlist->onEnd = onEnd;
    wxGetApp().playlists.push_back(playlist);
    return playlist;
}

vltAudioTrack* AddTrack(Playlist* playlist, const wxString& path, const wxString& description)
{
    wxString problems;
    vltAudioTrack* track = new vltAudioTrack(path, description, &problems, false);
    playlist->tracks.push_back(track);
    return track;
}

std::vector<std::string> PlaylistNames()
{
    std::vector<std::string> names;
    for (Playlist* playlist : wxGetApp().playlists) names.push_back(S(playlist->name));
    return names;
}

// The text of the last error the frame showed.
wxString LastShownError()
{
    ProcessEvents();
    for (auto it = Scripted().calls.rbegin(); it != Scripted().calls.rend(); ++it) {
        if (it->kind == "LogMessage") return it->message;
        if (it->kind == "LogMessages") return it->messages.Last();
    }
    return wxEmptyString;
}

class ShowdeckTest : public FrameTest
{
protected:
    // A fresh showdeck with one statement run on it; returns its path.
    static wxString EditedShowdeck(const wxString& sql)
    {
        const wxString path = CreateShowdeckFile(NewShowdeckPath());
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate(sql);
        db.Close();
        return path;
    }
};

TEST_F(ShowdeckTest, ShowSurvivesSaveLoadAndSaveAgainUnchanged)
{
    MakeFrame(true);
    VeltamoWXApp& app = wxGetApp();
    const wxString folder = wxFileName(showdeck).GetPath();
    const wxString quoted = wxString::FromUTF8("It's \"quoted\" – Ünïcödé");

    // The load made a default playlist; the show gets three more.
    ASSERT_EQ(PlaylistNames(), std::vector<std::string>{"Default playlist"});
    Playlist* first = AddPlaylist(quoted, 0);
    vltAudioTrack* relative = AddTrack(first, folder + "/music/a.mp3", quoted);
    relative->pointstart = 4096;
    relative->pointend = 5000000000ULL; // beyond 32 bits
    relative->tempo = 12.5f;
    relative->comment = quoted;
    AddTrack(first, "/elsewhere/" + quoted + ".ogg", "absolute");
    AddTrack(first, folder + "/music/a.mp3", "same file twice");
    Playlist* second = AddPlaylist("apostrophe's", 1);
    AddTrack(second, "/x/y.flac", wxEmptyString);
    AddPlaylist("Zed"); // capital: sorts before the lower-case names

    app.notes = {{"layout", "a note titled like the layout row"}, {quoted, quoted + "\nline two"}};
    ASSERT_TRUE(Choose(frame->idAddClock));
    ASSERT_EQ(ModulesOf("clock").size(), 1u);
    ModulesOf("clock")[0]->SetTitle(quoted);

    // As the playlist player keeps it after creating a playlist.
    app.SortPlaylists();
    ASSERT_TRUE(frame->saveShowdeck());
    const std::vector<std::string> saved = Dump(showdeck);

    frame->closeShowdeck();
    EXPECT_TRUE(app.playlists.empty());
    EXPECT_TRUE(app.notes.empty());
    ASSERT_TRUE(frame->LoadShowdeck(showdeck));

    // Code-point order of the names; every value as typed.
    ASSERT_EQ(PlaylistNames(), (std::vector<std::string>{"Default playlist", S(quoted), "Zed", "apostrophe's"}));
    const Playlist& loaded = *app.playlists[1];
    ASSERT_EQ(loaded.tracks.size(), 3u);
    EXPECT_EQ(S(loaded.tracks[0]->path), S(folder + "/music/a.mp3"));
    EXPECT_EQ(S(loaded.tracks[0]->description), S(quoted));
    EXPECT_EQ(S(loaded.tracks[0]->comment), S(quoted));
    EXPECT_EQ(loaded.tracks[0]->pointstart, 4096u);
    EXPECT_EQ(loaded.tracks[0]->pointend, 5000000000ULL);
    EXPECT_EQ(loaded.tracks[0]->tempo, 12.5f);
    EXPECT_EQ(S(loaded.tracks[1]->path), S("/elsewhere/" + quoted + ".ogg"));
    EXPECT_EQ(S(loaded.tracks[2]->description), "same file twice");
    // The end actions name the same playlists: the default one and the
    // apostrophe one, now at their sorted places.
    EXPECT_EQ(loaded.onEnd, 0);
    EXPECT_EQ(app.playlists[3]->onEnd, 1);
    ASSERT_EQ(app.notes.size(), 2u);
    EXPECT_EQ(S(app.notes[0].title), "layout");
    EXPECT_EQ(S(app.notes[1].content), S(quoted + "\nline two"));
    ASSERT_EQ(ModulesOf("clock").size(), 1u);
    EXPECT_EQ(S(ModulesOf("clock")[0]->GetTitle()), S(quoted));

    // The rows come back as they were; only the layout changes once, as the
    // reload docks the mixer after the stored modules.
    ASSERT_TRUE(frame->saveShowdeck());
    const std::vector<std::string> again = Dump(showdeck);
    ASSERT_EQ(again.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].rfind("variables|5:|3:layout|", 0) != 0) {
            EXPECT_EQ(again[i], saved[i]) << "row " << i;
        }
    }
    frame->closeShowdeck();
    ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    ASSERT_TRUE(frame->saveShowdeck());
    EXPECT_EQ(Dump(showdeck), again);
    // The track under the showdeck's folder is stored relative to it.
    wxSQLite3Database db;
    db.Open(showdeck, wxEmptyString, WXSQLITE_OPEN_READONLY);
    EXPECT_EQ(S(db.ExecuteQuery("SELECT path FROM jingles WHERE grouppos=0 AND description!='' "
                                "ORDER BY rowid LIMIT 1;")
                    .GetAsString(0)),
              "music/a.mp3");
}

TEST_F(ShowdeckTest, NegativeTrackPointsLoadAsTheFilesOwnStartAndEnd)
{
    // Points below zero come only from a file edited elsewhere; the track
    // plays from the start to the end of its file, as a button does.
    MakeFrame(true);
    const std::string tone =
        fixtures::write("points-tone", fixtures::Format::WavFloat, std::vector<float>(44100 * 2, 0.25f), 1, 44100);
    const wxString path = EditedShowdeck(
        "INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', 'Points', -1);"
        "INSERT INTO jingles (type, grouping, path, description, pointstart, pointend) VALUES "
        "('pplayer', 'Points', '" + wxString::FromUTF8(tone) + "', 'both below zero', -352800, -1),"
        "('pplayer', 'Points', '" + wxString::FromUTF8(tone) + "', 'start below zero', -8, 352800);");
    frame->closeShowdeck();
    ASSERT_TRUE(frame->LoadShowdeck(path));
    VeltamoWXApp& app = wxGetApp();
    const int index = app.GetPlaylistIndex("Points");
    ASSERT_GE(index, 0);
    const Playlist& list = *app.playlists[static_cast<size_t>(index)];
    ASSERT_EQ(list.tracks.size(), 2u);
    const struct
    {
        uint64_t start, end;
        double minLength, maxLength;
    } expected[] = {{0, 0, 1.99, 2.01}, {0, 352800, 0.5, 2.01}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(S(list.tracks[i]->description));
        EXPECT_TRUE(list.tracks[i]->valid);
        EXPECT_EQ(list.tracks[i]->pointstart, expected[i].start);
        EXPECT_EQ(list.tracks[i]->pointend, expected[i].end);
        EXPECT_GE(list.tracks[i]->length, expected[i].minLength);
        EXPECT_LE(list.tracks[i]->length, expected[i].maxLength);
    }
    frame->closeShowdeck();
}

TEST_F(ShowdeckTest, EndActionsFollowTheirPlaylistsThroughRenameSortAndReload)
{
    MakeFrame(true);
    VeltamoWXApp& app = wxGetApp();
    // Default playlist (0) -> c, c -> b, b -> Default playlist.
    Playlist* c = AddPlaylist("c");
    Playlist* b = AddPlaylist("b");
    app.playlists[0]->onEnd = 1;
    c->onEnd = 2;
    b->onEnd = 0;
    auto targets = [&app] {
        std::map<std::string, std::string> named;
        for (Playlist* p : app.playlists)
            named[S(p->name)] = p->onEnd < 0 ? "-" : S(app.playlists[static_cast<size_t>(p->onEnd)]->name);
        return named;
    };

    c->name = "A renamed";
    app.SortPlaylists();
    const std::map<std::string, std::string> expected = {
        {"Default playlist", "A renamed"}, {"A renamed", "b"}, {"b", "Default playlist"}};
    EXPECT_EQ(targets(), expected);

    frame->closeShowdeck();
    ASSERT_TRUE(frame->LoadShowdeck(showdeck));
    EXPECT_EQ(targets(), expected);
}

TEST_F(ShowdeckTest, CreateNewOnTheOpenFileIsRefusedWithOrWithoutExtension)
{
    MakeFrame(true);
    const std::string before = ReadBytes(showdeck);
    const wxString stem = showdeck.BeforeLast('.');
    for (const wxString& answer : {showdeck, stem}) {
        SCOPED_TRACE(S(answer));
        Scripted().Reset();
        Scripted().fileAnswers.push_back(answer);
        ASSERT_TRUE(Choose(frame->idNewShowdeck));
        ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
        EXPECT_EQ(S(Scripted().calls.back().caption), "Not allowed!");
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(showdeck));
        EXPECT_TRUE(frame->showdeckLoaded);
        EXPECT_FALSE(wxFileName::Exists(showdeck + ".old"));
        EXPECT_EQ(ReadBytes(showdeck), before);
    }
}

TEST_F(ShowdeckTest, SaveAsWritesTheShowIntoTheNewFileAndSwitchesToIt)
{
    MakeFrame(true);
    AddPlaylist("kept");
    TempFolder target;
    const std::vector<std::string> oldRows = Dump(showdeck);

    Scripted().fileAnswers.push_back(target.Path("copy"));
    ASSERT_TRUE(Choose(frame->idSaveShowdeckAs));
    const wxString copy = target.Path("copy.showdeck");
    EXPECT_EQ(S(wxGetApp().showdeckPath), S(copy));
    EXPECT_TRUE(frame->showdeckLoaded);
    EXPECT_EQ(S(frame->GetTitle()), "Veltamo | copy.showdeck");
    EXPECT_EQ(Dump(showdeck), oldRows);
    wxSQLite3Database db;
    db.Open(copy, wxEmptyString, WXSQLITE_OPEN_READONLY);
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM jinglegroups WHERE groupname='kept';"), 1);
}

// Open, Save as and New onto a show another running copy holds: each is
// refused in one box, the running show stays open, and the held file keeps
// every byte. Once the other copy lets go, the same command goes through.
TEST_F(ShowdeckTest, AShowAnotherCopyHoldsIsNeitherOpenedNorWrittenOver)
{
    MakeFrame(true);
    AddPlaylist("running");
    const wxString running = wxGetApp().showdeckPath;
    struct Case
    {
        const char* name;
        long VeltamoWXframeMain::*command;
    };
    const Case cases[] = {
        {"open", &VeltamoWXframeMain::idOpenShowdeck},
        {"save as", &VeltamoWXframeMain::idSaveShowdeckAs},
        {"new", &VeltamoWXframeMain::idNewShowdeck},
    };
    OtherCopy other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString held = CreateShowdeckFile(NewShowdeckPath() + ".showdeck");
        const std::vector<std::string> heldRows = Dump(held);
        ASSERT_TRUE(other.Hold(held));

        Scripted().Reset();
        Scripted().fileAnswers.push_back(held);
        Choose(frame->*c.command);
        ProcessEvents();
        EXPECT_EQ(ShownErrors(), std::vector<std::string>{S(ShowdeckHeldElsewhereText(held))});
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(running));
        EXPECT_TRUE(frame->showdeckLoaded);
        EXPECT_EQ(S(frame->GetTitle()), S("Veltamo | " + wxFileName(running).GetFullName()));
        EXPECT_EQ(Dump(held), heldRows);

        other.Release();
        Scripted().Reset();
        Scripted().fileAnswers.push_back(held);
        Scripted().messageBoxAnswers.push_back(wxYES);
        Choose(frame->*c.command);
        ProcessEvents();
        EXPECT_TRUE(ShownErrors().empty());
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(held));
        // Held by this copy now.
        EXPECT_FALSE(other.CouldTake(held));
        Scripted().Reset();
        Scripted().fileAnswers.push_back(running);
        Choose(frame->idOpenShowdeck);
        ProcessEvents();
        ASSERT_EQ(S(wxGetApp().showdeckPath), S(running));
        EXPECT_TRUE(other.CouldTake(held));
    }
}

// The show's file is held, whatever names lead to it: another copy is
// refused the file under a hard link, a symlink or the name it was moved to
// while open. A Save as holds the file it writes: onto a symlink, that is a
// new file at the link's name, not the file the link pointed to. New holds
// its name from its check until the new show is loaded.
TEST_F(ShowdeckTest, TheLockHoldsTheShowsFileWhateverItsName)
{
    // Before any show opens: its files go through the layer that makes a
    // disk full.
    diskfaults::Install();
    MakeFrame(true);
    TempFolder place;
    const wxString running = wxGetApp().showdeckPath;
    const wxString hardLink = place.Path("hl.showdeck");
    const wxString symLink = place.Path("sl.showdeck");
    ASSERT_EQ(link(S(running).c_str(), S(hardLink).c_str()), 0);
    ASSERT_EQ(symlink(S(running).c_str(), S(symLink).c_str()), 0);
    const wxString kept = place.Path("kept.showdeck");
    ASSERT_EQ(S(CreateShowdeckFile(kept)), S(kept));
    const wxString linkToKept = place.Path("link.showdeck");
    ASSERT_EQ(symlink(S(kept).c_str(), S(linkToKept).c_str()), 0);

    // Another copy's view of each name while this one holds its show.
    OtherCopy other;
    const auto takenElsewhere = [&](const wxString& path) { return other.CouldTake(path); };
    EXPECT_FALSE(takenElsewhere(running));
    EXPECT_FALSE(takenElsewhere(hardLink));
    EXPECT_FALSE(takenElsewhere(symLink));

    // Moved while open: the file is still held under its new name.
    const wxString moved = place.Path("moved.showdeck");
    ASSERT_TRUE(wxRenameFile(running, moved, false));
    EXPECT_FALSE(takenElsewhere(moved));
    ASSERT_TRUE(wxRenameFile(moved, running, false));

    // Save as onto a symlink writes a new file at the link's name.
    Scripted().Reset();
    Scripted().fileAnswers.push_back(linkToKept);
    ASSERT_TRUE(Choose(frame->idSaveShowdeckAs));
    ProcessEvents();
    EXPECT_TRUE(ShownErrors().empty());
    ASSERT_EQ(S(wxGetApp().showdeckPath), S(linkToKept));
    struct stat written {};
    ASSERT_EQ(lstat(S(linkToKept).c_str(), &written), 0);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_FALSE(takenElsewhere(linkToKept));
    EXPECT_TRUE(takenElsewhere(kept)) << "the file the link pointed to is not this copy's";
    EXPECT_TRUE(takenElsewhere(running)) << "the show's former file is let go";

    // New: no other copy gets the new show's name while the running show
    // closes; here its close stops at a question (its disk is full), and
    // the operator lets it go.
    TempFolder elsewhere;
    const wxString created = elsewhere.Path("new.showdeck");
    std::string duringTheClose;
    Scripted().Reset();
    Scripted().onMessageBox = [&](const wxString&) {
        duringTheClose += takenElsewhere(created) ? "taken elsewhere" : "refused";
    };
    Scripted().messageBoxAnswers.push_back(wxYES);
    Scripted().fileAnswers.push_back(created);
    wxGetApp().notes.push_back(Note{"not saved", wxString('x', 256 * 1024)});
    {
        diskfaults::FullFolder disk(place.Path(""), diskfaults::FolderBytes(S(place.Path(""))));
        ASSERT_TRUE(Choose(frame->idNewShowdeck));
        ProcessEvents();
    }
    Scripted().onMessageBox = nullptr;
    EXPECT_EQ(duringTheClose, "refused");
    ASSERT_EQ(S(wxGetApp().showdeckPath), S(created));
    EXPECT_FALSE(takenElsewhere(created));
    EXPECT_TRUE(takenElsewhere(linkToKept));
    frame->closeShowdeck();
}

TEST_F(ShowdeckTest, SaveAsIntoAReadOnlyFolderKeepsTheOldShowWhichIsSavedAtQuit)
{
    MakeFrame(true);
    TempFolder target;
    {
        ReadOnly locked(target.Path(""));
        if (!locked.Holds()) GTEST_SKIP() << "this process writes into read-only folders";
        Scripted().fileAnswers.push_back(target.Path("new"));
        ASSERT_TRUE(Choose(frame->idSaveShowdeckAs));
    }
    EXPECT_TRUE(LastShownError().StartsWith("Could not create showdeck file")) << S(LastShownError());
    EXPECT_TRUE(LastShownError().EndsWith(": the file or its folder cannot be written")) << S(LastShownError());
    EXPECT_EQ(S(wxGetApp().showdeckPath), S(showdeck));
    EXPECT_TRUE(frame->showdeckLoaded);

    AddPlaylist("made after the failed save");
    frame->closeShowdeck(); // as the quit does
    wxSQLite3Database db;
    db.Open(showdeck, wxEmptyString, WXSQLITE_OPEN_READONLY);
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM jinglegroups WHERE groupname='made after the failed save';"),
              1);
}

// A save that fails while the show closes (a full disk, say, or a file
// that could not be opened again) is told in the close's own box, and the
// close asks, with the cause in words, before the show goes; SQLite's
// reason goes to the log file, not into another box the operator must
// dismiss before the program answers again.
TEST_F(ShowdeckTest, ASaveThatFailsAtTheCloseIsToldInOneBoxAndAsked)
{
    const struct
    {
        const char* name;
        std::function<void(const wxString& showdeck)> fail;
        const char* reason;
        const char* words;
    } cases[] = {
        {"a write fails",
         [](const wxString& path) {
             wxSQLite3Database db;
             db.Open(path);
             db.ExecuteUpdate(
                 "CREATE TRIGGER full BEFORE INSERT ON modules BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
         },
         "disk full", "the file could not be written"},
        {"no open database", [](const wxString&) { wxGetApp().database.Close(); }, "DB not open!?",
         "the show has no open file"},
    };
    MakeFrame(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showdeck = EditedShowdeck("DELETE FROM modules;");
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
        c.fail(showdeck);
        // Kept beside the program's own log target, whose boxes are what is
        // counted here.
        struct Lines : wxLog
        {
            std::string text;
            void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
            {
                text += S(message) + "\n";
            }
        };
        Lines* lines = new Lines;
        wxLogChain chain(lines);
        ProcessEvents();
        Scripted().calls.clear();
        frame->closeShowdeck();
        ProcessEvents();

        const std::vector<RecordedInteraction>& calls = Scripted().calls;
        std::string shown;
        for (const RecordedInteraction& call : calls)
            if (call.kind != "Progress" && call.kind != "ProgressUpdate" && call.kind != "ProgressRange")
                shown += call.kind + ": " + S(call.message) + "\n";
        EXPECT_EQ(shown, "MessageBox: The show could not be saved: " +
                             std::string(c.words) +
                             ".\nClose it anyway? What was changed since it was last saved is lost.\n");
        EXPECT_NE(lines->text.find("Could not save showdeck " + S(showdeck) + ": "), std::string::npos)
            << lines->text;
        EXPECT_NE(lines->text.find(c.reason), std::string::npos) << "the reason is kept in the log";
    }
}

TEST_F(ShowdeckTest, SaveWithAudioCopiesIntoSafeFoldersWithDistinctNames)
{
    MakeFrame(true);
    TempFolder sources;
    TempFolder target;
    ASSERT_TRUE(wxFileName::Mkdir(sources.Path("one"), wxS_DIR_DEFAULT, 0));
    ASSERT_TRUE(wxFileName::Mkdir(sources.Path("two"), wxS_DIR_DEFAULT, 0));
    WriteBytes(sources.Path("one/a.mp3"), "first a");
    WriteBytes(sources.Path("two/a.mp3"), "second a");
    WriteBytes(sources.Path("b.flac"), "b");

    Playlist* escape = AddPlaylist("../x");
    AddTrack(escape, sources.Path("one/a.mp3"), "1");
    AddTrack(escape, sources.Path("two/a.mp3"), "2");
    AddTrack(escape, sources.Path("one/a.mp3"), "1 again");
    AddTrack(escape, sources.Path("missing.mp3"), "missing");
    Playlist* plain = AddPlaylist("Plain");
    AddTrack(plain, sources.Path("b.flac"), "b");

    Scripted().fileAnswers.push_back(target.Path("show"));
    ASSERT_TRUE(Choose(frame->idSaveShowdeckWithAudio));

    // One report for the one failure.
    ProcessEvents();
    EXPECT_EQ(Scripted().Count("LogMessage") + Scripted().Count("LogMessages"), 1u);
    EXPECT_TRUE(LastShownError().Contains("missing.mp3")) << S(LastShownError());

    const wxString dir = target.Path("paylists/___x/");
    EXPECT_EQ(ReadBytes(dir + "a.mp3"), "first a");
    EXPECT_EQ(ReadBytes(dir + "a (2).mp3"), "second a");
    EXPECT_EQ(ReadBytes(target.Path("paylists/Plain/b.flac")), "b");
    // Nothing landed beside the target folder.
    EXPECT_FALSE(wxFileName::Exists(target.Path("../x")));

    // The reloaded show plays the copies, stored relative to the new file.
    ASSERT_EQ(S(wxGetApp().showdeckPath), S(target.Path("show.showdeck")));
    const int index = wxGetApp().GetPlaylistIndex("../x");
    ASSERT_GE(index, 0);
    const Playlist& reloaded = *wxGetApp().playlists[static_cast<size_t>(index)];
    ASSERT_EQ(reloaded.tracks.size(), 4u);
    EXPECT_EQ(S(reloaded.tracks[0]->path), S(dir + "a.mp3"));
    EXPECT_EQ(S(reloaded.tracks[1]->path), S(dir + "a (2).mp3"));
    EXPECT_EQ(S(reloaded.tracks[2]->path), S(dir + "a.mp3"));
    EXPECT_EQ(S(reloaded.tracks[3]->path), S(sources.Path("missing.mp3")));
    wxSQLite3Database db;
    db.Open(target.Path("show.showdeck"), wxEmptyString, WXSQLITE_OPEN_READONLY);
    EXPECT_EQ(S(db.ExecuteQuery("SELECT path FROM jingles WHERE grouping='Plain';").GetAsString(0)),
              "paylists/Plain/b.flac");

    // Saving with audio again into the same place keeps the copies whole.
    frame->closeShowdeck();
    ASSERT_TRUE(frame->LoadShowdeck(target.Path("show.showdeck")));
    Scripted().fileAnswers.push_back(target.Path("show"));
    ASSERT_TRUE(Choose(frame->idSaveShowdeckWithAudio));
    EXPECT_EQ(ReadBytes(dir + "a.mp3"), "first a");
    EXPECT_EQ(ReadBytes(dir + "a (2).mp3"), "second a");
}

// Files that cannot be a show are refused with their message, keep their
// bytes, and leave the show that was open running.
TEST_F(ShowdeckTest, BadFilesAreRefusedUntouched)
{
    // A real showdeck with a few pages of rows, cut at several points.
    const wxString full = CreateShowdeckFile(NewShowdeckPath());
    {
        wxSQLite3Database db;
        db.Open(full);
        db.ExecuteUpdate("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
                         "INSERT INTO jingles (type, grouping, path, description) "
                         "SELECT 'pplayer', 'p', 'track' || i || '.mp3', hex(randomblob(40)) FROM n;");
        db.ExecuteUpdate("INSERT INTO jinglegroups (type, groupname) VALUES ('pplayer', 'p');");
    }
    const std::string fullBytes = ReadBytes(full);
    ASSERT_GT(fullBytes.size(), 16384u);
    auto bytes = [](std::string content) {
        return [content] {
            const wxString path = NewShowdeckPath() + ".showdeck";
            WriteBytes(path, content);
            return path;
        };
    };
    const wxString damaged = "Unknown error with loading showdeck file!\n* possibly damaged.";
    const wxString foreign = "File '*' is not a showdeck file!";
    struct Case
    {
        const char* name;
        std::function<wxString()> make;
        wxString error;
        bool readOnly;
    };
    std::string random(8192, '\0');
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
    const std::vector<Case> cases = {
        {"empty file", bytes(""), foreign, false},
        {"random bytes", bytes(random), damaged, false},
        {"header only", bytes(fullBytes.substr(0, 100)), damaged, false},
        {"cut after the first page", bytes(fullBytes.substr(0, 4096)), damaged, false},
        {"cut in the middle", bytes(fullBytes.substr(0, fullBytes.size() / 2)), damaged, false},
        {"last page missing", bytes(fullBytes.substr(0, fullBytes.size() - 4096)), damaged, false},
        {"foreign SQLite file",
         [] {
             const wxString path = NewShowdeckPath() + ".showdeck";
             wxSQLite3Database db;
             db.Open(path);
             db.ExecuteUpdate("CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('x');");
             return path;
         },
         foreign, false},
        {"showdeck without its tables", [] { return EditedShowdeck("DROP TABLE jingles;"); }, damaged, false},
        {"empty SQLite file",
         [] {
             const wxString path = NewShowdeckPath() + ".showdeck";
             wxSQLite3Database db;
             db.Open(path);
             db.ExecuteUpdate("CREATE TABLE t (x); DROP TABLE t;");
             return path;
         },
         foreign, false},
        {"newer version", [] { return EditedShowdeck("UPDATE variables SET value='18' WHERE name='db_version';"); },
         "File '*' is not compatible with your program version!", false},
        // A read-only show plays as it is, but one that needs an upgrade
        // would have to be written.
        {"read-only file of an older version",
         [] { return EditedShowdeck("UPDATE variables SET value='16' WHERE name='db_version';"); },
         "File '*' cannot be written: the file or its folder is read-only!", true},
    };

    MakeFrame(true);
    const wxString running = showdeck;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString path = c.make();
        std::unique_ptr<ReadOnly> locked(c.readOnly ? new ReadOnly(path) : nullptr);
        if (locked && !locked->Holds()) {
            std::printf("skipped: this process writes into read-only files\n");
            continue;
        }
        const std::string before = ReadBytes(path);

        // Through the menu: refused before the running show closes.
        Scripted().Reset();
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        EXPECT_TRUE(LastShownError().Matches(c.error)) << S(LastShownError());
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(running));
        EXPECT_TRUE(frame->showdeckLoaded);

        // Loaded directly, with no show open: nothing is left behind.
        frame->closeShowdeck();
        Scripted().Reset();
        EXPECT_FALSE(frame->LoadShowdeck(path));
        EXPECT_TRUE(LastShownError().Matches(c.error)) << S(LastShownError());
        EXPECT_FALSE(frame->showdeckLoaded);
        EXPECT_TRUE(ModulesOf(wxEmptyString).empty());
        EXPECT_TRUE(wxGetApp().playlists.empty());
        EXPECT_TRUE(wxGetApp().notes.empty());
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_FALSE(wxFileName::Exists(path + ".v0.bak"));
        EXPECT_FALSE(wxFileName::Exists(path + ".v16.bak"));

        ASSERT_TRUE(frame->LoadShowdeck(running));
    }

    // A folder that cannot take the journal: an older file is refused as well.
    TempFolder folder;
    const wxString inLocked = CreateShowdeckFile(folder.Path("locked"));
    {
        wxSQLite3Database db;
        db.Open(inLocked);
        db.ExecuteUpdate("UPDATE variables SET value='16' WHERE name='db_version';");
    }
    const std::string before = ReadBytes(inLocked);
    {
        ReadOnly locked(folder.Path(""));
        if (!locked.Holds()) GTEST_SKIP() << "this process writes into read-only folders";
        frame->closeShowdeck();
        EXPECT_FALSE(frame->LoadShowdeck(inLocked));
        EXPECT_TRUE(LastShownError().Matches("File '*' cannot be written*")) << S(LastShownError());
    }
    EXPECT_EQ(ReadBytes(inLocked), before);
}

// A show whose last save was interrupted (a kill, a power cut) left its
// journal beside it, and its medium is read-only now: opening it must first
// roll that save back, which writes. Refused, from the menu and at a load,
// with that cause in words, not as a damaged file; once its folder can be
// written, it opens as it was before that save.
TEST_F(ShowdeckTest, AnInterruptedSaveOnAReadOnlyMediumIsToldWhyItCannotOpen)
{
    TempFolder written;
    const wxString during = written.Path("show.showdeck");
    AddShow(during, "saved");
    TempFolder medium;
    const wxString path = medium.Path("show.showdeck");
    {
        // The files as a kill leaves them midway through a save.
        wxSQLite3Database db;
        db.Open(during);
        db.ExecuteUpdate("PRAGMA cache_size=1;");
        db.Begin();
        db.ExecuteUpdate("UPDATE jinglegroups SET groupname='half saved';");
        db.ExecuteUpdate("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
                         "INSERT INTO jingles (type, path) SELECT 'pplayer', hex(randomblob(100)) FROM n;");
        ASSERT_TRUE(wxCopyFile(during, path));
        ASSERT_TRUE(wxCopyFile(during + "-journal", path + "-journal"));
        db.Rollback();
    }
    const std::map<std::string, std::string> before = FileDigests(medium);
    const wxString told = "The show " + path +
                          " cannot be opened until the file and its folder can be written: a save of it was "
                          "interrupted, and "
                          "that save must be rolled back first.";

    MakeFrame(true);
    const wxString running = showdeck;
    {
        ReadOnly locked(medium.Path(""));
        if (!locked.Holds()) GTEST_SKIP() << "this process writes into read-only folders";
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        EXPECT_EQ(S(LastShownError()), S(told));
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(running));
        EXPECT_TRUE(frame->showdeckLoaded);

        frame->closeShowdeck();
        Scripted().Reset();
        EXPECT_FALSE(frame->LoadShowdeck(path));
        EXPECT_EQ(S(LastShownError()), S(told));
        EXPECT_FALSE(frame->showdeckLoaded);
    }
    EXPECT_EQ(FileDigests(medium), before);

    Scripted().Reset();
    ASSERT_TRUE(frame->LoadShowdeck(path));
    ASSERT_EQ(wxGetApp().playlists.size(), 1u);
    EXPECT_EQ(S(wxGetApp().playlists[0]->name), "saved");
}

// The fault this guards against: a load that failed halfway kept its modules
// and notes, and the next load added a second collector and the notes again.
TEST_F(ShowdeckTest, FailedLoadRemovesWhatItMade)
{
    MakeFrame(true, true);
    ASSERT_FALSE(ModulesOf(wxEmptyString).empty());
    const wxString good = showdeck;
    const wxString newer = EditedShowdeck("UPDATE variables SET value='18' WHERE name='db_version';");

    // Loading on top of a show, as the loader allows, and failing.
    EXPECT_FALSE(frame->LoadShowdeck(newer));
    EXPECT_TRUE(ModulesOf(wxEmptyString).empty());
    EXPECT_EQ(wxGetApp().metaCollector, nullptr);
    EXPECT_TRUE(wxGetApp().playlists.empty());
    EXPECT_TRUE(wxGetApp().notes.empty());
    EXPECT_TRUE(frame->dockManager.GetAllPanes().IsEmpty());

    ASSERT_TRUE(frame->LoadShowdeck(good));
    EXPECT_EQ(ModulesOf("metacollector").size(), 1u);
    EXPECT_EQ(ModulesOf("mixer").size(), 1u);
    EXPECT_EQ(wxGetApp().notes.size(), 1u);
    EXPECT_EQ(wxGetApp().playlists.size(), 1u);
}

TEST_F(ShowdeckTest, UpgradeInPlaceKeepsACopyAndNeverOverwritesOne)
{
    MakeFrame(false);
    const wxString path = EditedShowdeck("ALTER TABLE jingles DROP COLUMN tempo;");
    {
        wxSQLite3Database db;
        db.Open(path);
        db.ExecuteUpdate("UPDATE variables SET value='16' WHERE name='db_version';");
    }
    const std::string original = ReadBytes(path);
    WriteBytes(path + ".v16.bak", "an earlier copy");

    ASSERT_TRUE(frame->LoadShowdeck(path));
    EXPECT_EQ(ReadBytes(path + ".v16.bak"), "an earlier copy");
    EXPECT_EQ(ReadBytes(path + ".v16.2.bak"), original);

    // At the current version nothing more is copied.
    frame->closeShowdeck();
    ASSERT_TRUE(frame->LoadShowdeck(path));
    EXPECT_FALSE(wxFileName::Exists(path + ".v17.bak"));
    EXPECT_FALSE(wxFileName::Exists(path + ".v16.3.bak"));
}

// --- a save killed midway ------------------------------------------------------

constexpr int kPlaylists = 20;
constexpr int kTracks = 250;

// Fills the show with content whose every text carries the marker.
void MarkShow(const wxString& marker)
{
    VeltamoWXApp& app = wxGetApp();
    if (app.playlists.size() < static_cast<size_t>(kPlaylists)) {
        while (!app.playlists.empty()) {
            delete app.playlists.back();
            app.playlists.pop_back();
        }
        for (int p = 0; p < kPlaylists; ++p) {
            Playlist* playlist = AddPlaylist(wxString::Format("list %02d", p));
            for (int t = 0; t < kTracks; ++t) AddTrack(playlist, wxString::Format("/none/%d.mp3", t), "");
        }
    }
    for (Playlist* playlist : app.playlists)
        for (vltAudioTrack* track : playlist->tracks) track->SetDescription(marker);
    app.notes = {{"note", marker}};
}

// The markers a file holds, with how often each occurs.
std::map<std::string, int> Markers(const wxString& path)
{
    std::map<std::string, int> found;
    wxSQLite3Database db;
    db.Open(path);
    wxSQLite3ResultSet rs = db.ExecuteQuery(
        "SELECT description FROM jingles UNION ALL SELECT value FROM variables WHERE module='notepad';");
    while (rs.NextRow()) ++found[S(rs.GetAsString(0))];
    return found;
}

// Run as a child process by the test below: saves the show over and over,
// switching between two contents, until it is killed.
TEST_F(ShowdeckTest, SavingChild)
{
    const char* path = std::getenv("VELTAMO_SAVING_CHILD");
    if (!path) GTEST_SKIP() << "runs only as the child of KilledSaveLeavesOldOrNewShow";
    MakeFrame(false);
    ASSERT_TRUE(frame->LoadShowdeck(wxString::FromUTF8(path)));
    WriteBytes(wxString::FromUTF8(path) + ".ready", "");
    for (int round = 0;; ++round) {
        MarkShow(round % 2 ? "new" : "old");
        frame->saveShowdeck();
    }
}

TEST_F(ShowdeckTest, KilledSaveLeavesOldOrNewShow)
{
    MakeFrame(true);
    MarkShow("old");
    ASSERT_TRUE(frame->saveShowdeck());
    frame->closeShowdeck();

    const int complete = kPlaylists * kTracks + 1;
    int killedMidway = 0;
    for (int delay : {0, 3, 7, 12, 20, 35, 60, 100}) {
        SCOPED_TRACE(delay);
        const wxString ready = showdeck + ".ready";
        wxRemoveFile(ready);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("VELTAMO_SAVING_CHILD", showdeck.utf8_str(), 1);
            execl("/proc/self/exe", "child", "--gtest_filter=ShowdeckTest.SavingChild", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 3000 && !wxFileName::Exists(ready); ++i) usleep(10000);
        ASSERT_TRUE(wxFileName::Exists(ready));
        usleep(static_cast<useconds_t>(delay * 1000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (wxFileName::Exists(showdeck + "-journal")) ++killedMidway;

        // Opening rolls an interrupted save back; what is left is one whole show.
        const std::map<std::string, int> markers = Markers(showdeck);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_TRUE(markers.begin()->first == "old" || markers.begin()->first == "new");
        EXPECT_EQ(markers.begin()->second, complete);
        ASSERT_TRUE(frame->LoadShowdeck(showdeck));
        EXPECT_EQ(wxGetApp().playlists.size(), static_cast<size_t>(kPlaylists));
        frame->closeShowdeck();
    }
    // The kills did land inside saves, not only between them.
    EXPECT_GT(killedMidway, 0);
}

} // namespace
