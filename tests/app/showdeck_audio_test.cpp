// Shows saved with their audio files into one folder, on real showdeck files
// under a real frame: each show keeps playing its own files, and a save that
// fails leaves the folder as it found it, unless the show has no file left but
// the one just written there.
#include "frame_fixture.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedInteraction.h"
#include "app/Playlist.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio_fixtures.h"
#include "modules/buttons/ButtonData.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "test_files.h"

using namespace frametest;

namespace {

// An audio file of a show: where it is and which generated file it holds.
struct AudioFile
{
    wxString path;
    std::string content;
};

class ShowdeckAudio : public FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        LookUpTracksOnlyHere();
        // Two intros that differ, and one bed both shows use.
        for (const auto& [name, level] : {std::make_pair("intro-one", 0.25f), std::make_pair("intro-two", 0.5f),
                                          std::make_pair("bed", 0.1f)})
            generated[name] = wxString::FromUTF8(
                fixtures::write(name, fixtures::Format::Mp3, std::vector<float>(4410, level), 1, 44100));
    }
    static void TearDownTestSuite() { LookUpTracksAsConfigured(); }

    // The generated file as name in a folder of its own below sources.
    static AudioFile Place(const TempFolder& sources, const wxString& folder, const char* generatedName,
                           const wxString& name)
    {
        if (!wxFileName::DirExists(sources.Path(folder))) wxFileName::Mkdir(sources.Path(folder), wxS_DIR_DEFAULT, 0);
        const wxString path = sources.Path(folder + "/" + name);
        wxCopyFile(generated[generatedName], path);
        return AudioFile{path, generatedName};
    }

    // A show at path: the playlist with a track per file and the button
    // player "Jingles" whose group holds a button per file; each track and
    // button is described by its file's name.
    static wxString WriteShow(const wxString& path, const wxString& playlist, const wxString& group,
                              const std::vector<AudioFile>& files)
    {
        const wxString created = CreateShowdeckFile(path);
        wxSQLite3Database db;
        db.Open(created);
        db.ExecuteUpdate("DELETE FROM modules;"
                         "INSERT INTO modules (type, path, title) VALUES ('jplayer', '1', 'Jingles');");
        wxSQLite3Statement groups = db.PrepareStatement(
            "INSERT INTO jinglegroups (type, groupname, cols, rows, onEnd) VALUES (?, ?, 3, 0, 0);");
        for (const auto& [type, name] : {std::make_pair("pplayer", playlist), std::make_pair("jplayer_1", group)}) {
            groups.Bind(1, wxString(type));
            groups.Bind(2, name);
            groups.ExecuteUpdate();
            groups.Reset();
        }
        wxSQLite3Statement rows = db.PrepareStatement(
            "INSERT INTO jingles (type, grouping, path, description, comment, gain, canbestopped, tempo) "
            "VALUES (?, ?, ?, ?, '', 1, 1, 0);");
        for (const AudioFile& file : files) {
            for (const auto& [type, name] : {std::make_pair("pplayer", playlist), std::make_pair("jplayer_1", group)}) {
                rows.Bind(1, wxString(type));
                rows.Bind(2, name);
                rows.Bind(3, file.path);
                rows.Bind(4, wxFileName(file.path).GetFullName());
                rows.ExecuteUpdate();
                rows.Reset();
            }
        }
        db.Close();
        return created;
    }

    void SaveWithAudio(const wxString& path)
    {
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idSaveShowdeckWithAudio));
        ProcessEvents();
    }

    // Which generated file the bytes at path are (a failure prints a name,
    // not pages of audio).
    static std::string Content(const wxString& path)
    {
        const std::string bytes = ReadBytes(path);
        for (const auto& [name, file] : generated)
            if (ReadBytes(file) == bytes) return name;
        return std::to_string(bytes.size()) + " other bytes, digest " + std::to_string(std::hash<std::string>()(bytes));
    }

    // The folder's listing with each file by Content.
    static std::map<std::string, std::string> Contents(const TempFolder& folder)
    {
        std::map<std::string, std::string> found = Listing(folder.Path(""));
        for (auto& [name, what] : found)
            if (what.empty() || what[0] != '<') what = Content(folder.Path(wxString::FromUTF8(name.c_str())));
        return found;
    }

    // Every track and button of the open show: "track <description>" or
    // "button <description>", with the path it refers to.
    static std::map<std::string, std::string> PathsInMemory()
    {
        std::map<std::string, std::string> paths;
        for (Playlist* playlist : wxGetApp().playlists)
            for (vltAudioTrack* track : playlist->tracks) paths["track " + S(track->description)] = S(track->path);
        for (VeltamoModule* module : ModulesOf("jplayer")) {
            auto* player = dynamic_cast<VeltamoModuleJinglePlayer*>(module);
            if (!player || !player->notebook) continue;
            for (const ButtonListEntry& entry : player->notebook->GetAllButtons())
                paths["button " + S(entry.data->description)] = S(entry.data->path);
        }
        return paths;
    }

    // The same, with the content of the file each refers to.
    static std::map<std::string, std::string> Played()
    {
        std::map<std::string, std::string> played = PathsInMemory();
        for (auto& [what, path] : played) path = Content(wxString::FromUTF8(path.c_str()));
        return played;
    }

    // Every track and button of the open show refers to a file below folder.
    static void ExpectAllBelow(const TempFolder& folder)
    {
        const wxString prefix = folder.Path("");
        for (Playlist* playlist : wxGetApp().playlists) {
            for (vltAudioTrack* track : playlist->tracks) EXPECT_TRUE(track->path.StartsWith(prefix)) << S(track->path);
        }
        for (VeltamoModule* module : ModulesOf("jplayer")) {
            auto* player = dynamic_cast<VeltamoModuleJinglePlayer*>(module);
            ASSERT_TRUE(player && player->notebook);
            for (const ButtonListEntry& entry : player->notebook->GetAllButtons())
                EXPECT_TRUE(entry.data->path.StartsWith(prefix)) << S(entry.data->path);
        }
    }

    // The same, as the show file at path stores them (a path stored
    // relative to the file's folder made whole).
    static std::map<std::string, std::string> PathsInFile(const wxString& path)
    {
        std::map<std::string, std::string> paths;
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3ResultSet rows = db.ExecuteQuery("SELECT type, description, path FROM jingles;");
        while (rows.NextRow()) {
            const wxString stored = rows.GetAsString(2);
            paths[(rows.GetAsString(0) == "pplayer" ? "track " : "button ") + S(rows.GetAsString(1))] =
                S(stored.StartsWith("/") ? stored : wxFileName(path).GetPath() + "/" + stored);
        }
        return paths;
    }

    static std::map<std::string, std::string> Expected(const std::vector<AudioFile>& files)
    {
        std::map<std::string, std::string> expected;
        for (const AudioFile& file : files) {
            const std::string name = S(wxFileName(file.path).GetFullName());
            expected["track " + name] = file.content;
            expected["button " + name] = file.content;
        }
        return expected;
    }

    static std::map<std::string, wxString> generated;
};
std::map<std::string, wxString> ShowdeckAudio::generated;

// Two shows whose "Intro.mp3" differ, saved with their audio into one
// folder: neither takes the other's intro, and the bed they share is one file.
TEST_F(ShowdeckAudio, ShowsSavedIntoOneFolderKeepTheirOwnAudio)
{
    MakeFrame(true);
    TempFolder sources;
    TempFolder target;
    const std::vector<AudioFile> one = {Place(sources, "one", "intro-one", "Intro.mp3"),
                                        Place(sources, "one", "bed", "Bed.mp3")};
    const std::vector<AudioFile> two = {Place(sources, "two", "intro-two", "Intro.mp3"),
                                        Place(sources, "two", "bed", "Bed.mp3")};
    const wxString showOne = WriteShow(sources.Path("one/show"), "Music", "Intros", one);
    const wxString showTwo = WriteShow(sources.Path("two/show"), "Music", "Intros", two);

    OpenShow(showOne);
    SaveWithAudio(target.Path("one"));
    ASSERT_EQ(S(wxGetApp().showdeckPath), S(target.Path("one.showdeck")));
    OpenShow(showTwo);
    SaveWithAudio(target.Path("two"));
    ASSERT_EQ(S(wxGetApp().showdeckPath), S(target.Path("two.showdeck")));

    for (const auto& [show, files] : {std::make_pair(target.Path("one.showdeck"), one),
                                      std::make_pair(target.Path("two.showdeck"), two)}) {
        SCOPED_TRACE(S(show));
        OpenShow(show);
        ExpectAllBelow(target);
        EXPECT_EQ(Played(), Expected(files));
    }
    // The shared bed was used as it is, not copied beside itself.
    const std::map<std::string, std::string> listing = Listing(target.Path(""));
    for (const char* name : {"paylists/Music/Bed (2).mp3", "buttons/Intros/Bed (2).mp3"})
        EXPECT_EQ(listing.count(name), 0u) << name;
}

// A save with audio that fails after its copies are made takes them back:
// the folder another show lives in holds what it held, byte for byte.
TEST_F(ShowdeckAudio, AFailedSaveWithAudioLeavesTheFolderAsItWas)
{
    // How the step after the copies is made to fail.
    struct Case
    {
        const char* what;
        std::vector<const char*> folders;  // made in the target folder first
        bool targetIsAShow;
    };
    const Case cases[] = {
        {"the target is a folder", {"two.showdeck"}, false},
        {"the show at the target cannot be set aside", {"two.showdeck.old"}, true},
    };
    MakeFrame(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder sources;
        TempFolder target;
        const std::vector<AudioFile> one = {Place(sources, "one", "intro-one", "Intro.mp3"),
                                            Place(sources, "one", "bed", "Bed.mp3")};
        const std::vector<AudioFile> two = {Place(sources, "two", "intro-two", "Intro.mp3"),
                                            Place(sources, "two", "bed", "Bed.mp3")};
        OpenShow(WriteShow(sources.Path("one/show"), "Music", "Intros", one));
        SaveWithAudio(target.Path("one"));
        ASSERT_EQ(S(wxGetApp().showdeckPath), S(target.Path("one.showdeck")));
        // The second show also has a group of its own: its folder is new.
        const wxString showTwo = WriteShow(sources.Path("two/show"), "Music", "Outros", two);
        OpenShow(showTwo);
        for (const char* folder : c.folders) ASSERT_TRUE(wxFileName::Mkdir(target.Path(folder), wxS_DIR_DEFAULT, 0));
        if (c.targetIsAShow) {
            ASSERT_TRUE(wxCopyFile(target.Path("one.showdeck"), target.Path("two.showdeck")));
        }
        const std::map<std::string, std::string> before = Contents(target);
        Scripted().calls.clear();

        SaveWithAudio(target.Path("two"));
        EXPECT_GE(Scripted().Count("LogMessage") + Scripted().Count("LogMessages"), 1u) << "the failure is told";
        EXPECT_EQ(S(wxGetApp().showdeckPath), S(showTwo));
        EXPECT_EQ(Contents(target), before);
        // The show plays from where it did.
        EXPECT_EQ(Played(), Expected(two));
        for (Playlist* playlist : wxGetApp().playlists) {
            for (vltAudioTrack* track : playlist->tracks)
                EXPECT_TRUE(track->path.StartsWith(sources.Path("two/"))) << S(track->path);
        }
        frame->closeShowdeck();
    }
}

// The show's own file is gone (a pulled stick) and the show at the target
// cannot be set aside: the show stays with the file just written beside the
// target. That file refers to the copies of the audio, so they stay, and the
// show plays them now and once it is opened again from that file.
TEST_F(ShowdeckAudio, AShowLeftInTheFileJustWrittenKeepsTheCopiesItRefersTo)
{
    MakeFrame(true);
    TempFolder sources;
    TempFolder stick;
    TempFolder away;
    TempFolder target;
    const std::vector<AudioFile> files = {Place(sources, "two", "intro-two", "Intro.mp3"),
                                          Place(sources, "two", "bed", "Bed.mp3")};
    const wxString show = WriteShow(stick.Path("show"), "Music", "Outros", files);
    OpenShow(show);
    ASSERT_TRUE(wxRenameFile(show, away.Path("show.showdeck"), false));
    const wxString targetFile = target.Path("two.showdeck");
    ASSERT_EQ(S(CreateShowdeckFile(target.Path("two"))), S(targetFile));
    ASSERT_TRUE(wxFileName::Mkdir(target.Path("two.showdeck.old"), wxS_DIR_DEFAULT, 0));

    SaveWithAudio(target.Path("two"));
    const wxString now = wxGetApp().showdeckPath;
    ASSERT_TRUE(frame->showdeckLoaded);
    EXPECT_EQ(S(wxFileName(now).GetPath()), S(wxFileName(targetFile).GetPath()));
    EXPECT_NE(S(now), S(targetFile));
    // The file holds the copies, each with the bytes of the audio it stands
    // for, and the show in memory plays the same files.
    const std::map<std::string, std::string> stored = PathsInFile(now);
    std::map<std::string, std::string> storedContents;
    for (const auto& [what, path] : stored) {
        EXPECT_TRUE(wxString::FromUTF8(path.c_str()).StartsWith(target.Path(""))) << what << ": " << path;
        storedContents[what] = Content(wxString::FromUTF8(path.c_str()));
    }
    EXPECT_EQ(storedContents, Expected(files));
    EXPECT_EQ(PathsInMemory(), stored);
    EXPECT_EQ(Played(), Expected(files));

    frame->closeShowdeck();
    ProcessEvents();
    OpenShow(now);
    ExpectAllBelow(target);
    EXPECT_EQ(Played(), Expected(files));
    frame->closeShowdeck();
}

} // namespace
