// "Save showdeck as" over a show already there, when the step after the save
// fails (the copy aside of the show it replaces): the files beside the target
// keep their bytes, and the show keeps a file that holds it, also when the
// file it came from is gone.
#include "frame_fixture.h"

#include <wx/dir.h>

#include <map>
#include <string>
#include <vector>

#include "ScriptedInteraction.h"
#include "app/Playlist.h"
#include "test_files.h"

using namespace frametest;

namespace {

class ShowdeckSaveAs : public FrameTest
{
protected:
    static void AddPlaylist(const char* name)
    {
        auto* playlist = new Playlist();
        playlist->name = wxString::FromUTF8(name);
        wxGetApp().playlists.push_back(playlist);
    }

    // The playlists stored in the file at path, "Default playlist" aside;
    // none where no file is.
    static std::vector<std::string> Playlists(const wxString& path)
    {
        std::vector<std::string> names;
        if (!wxFileName::FileExists(path)) return names;
        wxSQLite3Database db;
        db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3ResultSet rows = db.ExecuteQuery(
            "SELECT groupname FROM jinglegroups WHERE type='pplayer' AND groupname<>'Default playlist' "
            "ORDER BY rowid;");
        while (rows.NextRow()) names.push_back(S(rows.GetAsString(0)));
        return names;
    }
};

// Where the show replaced at the target cannot be copied aside, with what
// stands there (names beside the target: "<target>" + suffix).
struct BlockedAside
{
    const char* name;
    bool showFileGone;                 // moved away before the save (a pulled stick)
    std::vector<const char*> files;    // files beside the target, each holding its suffix (a journal
                                       // also the pages of a write, so that it goes along with its file)
    const char* folder;                // a folder beside the target, where a copy aside would go
};
const BlockedAside kBlocked[] = {
    {"the copy's name is a folder", false, {}, ".old"},
    {"the copy's name is a folder, the show's file gone", true, {}, ".old"},
    {"a journal's copy cannot be made", false, {".old", ".old-journal", "-journal", "-wal"}, ".old-wal"},
    {"a journal's copy cannot be made, the show's file gone", true, {".old", ".old-journal", "-journal", "-wal"},
     ".old-wal"},
};

// What stands in a file beside the target: its suffix, after the head of a
// journal that holds a write where the target's own journal is meant.
std::string JournalBytes(const std::string& suffix)
{
    if (suffix == "-journal") return std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + suffix;
    if (suffix == "-wal") return std::string(32, '\0') + suffix;
    return suffix;
}

// The save into the new file works, the step that gives it the target's name
// fails. The files beside the target keep their bytes. The show goes back to
// its own file; where that is gone, it stays with the file just written and
// the operator is told where that is. Either way the close saves into the
// show's file without a failure, and nothing made before or after the save
// is lost. A new show made for the target's name fails there as well, once
// the running show was closed: that show comes back from its file.
TEST_F(ShowdeckSaveAs, AFailedReplaceKeepsTheShowInAFile)
{
    MakeFrame(true);
    for (const BlockedAside& c : kBlocked)
    for (const bool viaNew : {false, true}) {
        if (viaNew && c.showFileGone) continue;
        SCOPED_TRACE(std::string(c.name) + (viaNew ? ", a new show" : ", Save as"));
        TempFolder place;
        TempFolder away;
        TempFolder elsewhere;
        const wxString path = place.Path("show.showdeck");
        AddShow(path, "stored before");
        Scripted().fileAnswers.push_back(path);
        ASSERT_TRUE(Choose(frame->idOpenShowdeck));
        ProcessEvents();
        ASSERT_TRUE(frame->showdeckLoaded);
        AddPlaylist("made before the save");
        if (c.showFileGone) {
            ASSERT_TRUE(wxRenameFile(path, away.Path("show.showdeck"), false));
        }

        const wxString target = elsewhere.Path("copy.showdeck");
        AddShow(target, "already there");
        for (const char* suffix : c.files) WriteBytes(target + suffix, JournalBytes(suffix));
        ASSERT_TRUE(wxFileName::Mkdir(target + c.folder));
        const std::map<std::string, std::string> before = FileDigests(elsewhere);

        Scripted().Reset();
        Scripted().fileAnswers.push_back(elsewhere.Path("copy"));
        ASSERT_TRUE(Choose(viaNew ? frame->idNewShowdeck : frame->idSaveShowdeckAs));
        ProcessEvents();
        const wxString now = wxGetApp().showdeckPath;
        if (viaNew) {
            const std::vector<std::string> errors = ShownErrors();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].rfind("Could not create showdeck file " + S(target) + ": ", 0), 0u) << errors[0];
            EXPECT_EQ(Playlists(path), (std::vector<std::string>{"stored before", "made before the save"}));
        }
        std::map<std::string, std::string> beside = FileDigests(elsewhere);
        if (c.showFileGone) {
            // Beside the target, under a name of its own, and said where.
            EXPECT_EQ(S(wxFileName(now).GetPath()), S(wxFileName(target).GetPath()));
            EXPECT_NE(S(now), S(target));
            EXPECT_EQ(Playlists(now), (std::vector<std::string>{"stored before", "made before the save"}));
            bool told = false;
            for (const std::string& line : ShownErrors()) told = told || line.find(S(now)) != std::string::npos;
            EXPECT_TRUE(told) << "no box names " << S(now);
            beside.erase(S(wxFileName(now).GetFullName()));
        } else {
            EXPECT_EQ(S(now), S(path));
        }
        EXPECT_EQ(beside, before);
        EXPECT_TRUE(wxFileName::DirExists(target + c.folder));
        EXPECT_TRUE(frame->showdeckLoaded);

        AddPlaylist("made after the save");
        Scripted().Reset();
        frame->closeShowdeck();
        ProcessEvents();
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u)
            << (Scripted().calls.empty() ? "" : S(Scripted().calls[0].message));
        // A show loaded again has its playlists in the order of their names.
        const std::vector<std::string> saved =
            viaNew ? std::vector<std::string>{"made before the save", "stored before", "made after the save"}
                   : std::vector<std::string>{"stored before", "made before the save", "made after the save"};
        EXPECT_EQ(Playlists(now), saved);
    }
}

} // namespace
