// The application's playlists with real playlist players: lookup, deletion
// and the repair of end actions, sorting, end actions across a rename, a
// sort and a reload through a real showdeck, and the CD drive playlists on
// generated disc images with CD-TEXT and cached CDDB entries.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/wxsqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "GuiTest.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "audio/Track.h"
#include "cd_drive.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "test_files.h"

namespace {

// Goes through UTF-8 so that the expectations compare names with non-ASCII letters as plain bytes.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Each test builds its playlists on the application object itself. TearDown must therefore leave
// no playlists, tracks, disc images or CDDB cache behind for the next test.
class Playlists : public ::testing::Test
{
protected:
    VeltamoWXApp& app = wxGetApp();
    wxFrame* parent = nullptr;

    void SetUp() override
    {
        parent = new wxFrame(nullptr, wxID_ANY, "playlists");
        // Clears the recorded interactions so that each test's MessageBox counts start at zero.
        Scripted().Reset();
    }

    void TearDown() override
    {
        // Destroy on a top-level frame is carried out while events are processed. ProcessEvents
        // lets the frame and the players on it go before their playlists are deleted.
        parent->Destroy();
        ProcessEvents();
        app.DeleteAllPlaylists();
        // Tracks enter app.tracks when they are built (two tracks make its size 2 below). Deleting
        // every playlist must take all of its tracks with it.
        EXPECT_TRUE(app.tracks.empty()) << "tracks outlived their playlists";
        vlt::setCdDriveImages({});
        vlt::setCddbCache("");
        Scripted().Reset();
    }

    // File playlists with these names and end actions, appended in order.
    void Add(const std::vector<std::pair<const char*, int>>& entries)
    {
        for (const auto& entry : entries) {
            auto* playlist = new Playlist;
            playlist->name = wxString::FromUTF8(entry.first);
            // Stored as given, unchecked, so that tests can plant end actions that point past
            // either end of the list.
            playlist->onEnd = entry.second;
            app.playlists.push_back(playlist);
        }
    }

    Playlist* Named(const char* name)
    {
        int index = app.GetPlaylistIndex(wxString::FromUTF8(name));
        // GetPlaylistIndex gives -1 when no name matches exactly, which becomes nullptr here. With
        // two equal names it gives the later one.
        return index < 0 ? nullptr : app.playlists[index];
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const Playlist* playlist : app.playlists) names.push_back(S(playlist->name));
        return names;
    }

    // Each playlist's name with the name its end action points at ("" for -1).
    std::map<std::string, std::string> EndTargets()
    {
        std::map<std::string, std::string> targets;
        // Every onEnd must be -1 or an index into the list: any other value would read past the
        // end of the vector.
        for (const Playlist* playlist : app.playlists)
            targets[S(playlist->name)] = playlist->onEnd < 0 ? "" : S(app.playlists[playlist->onEnd]->name);
        return targets;
    }

    VeltamoModulePlaylistPlayer* Player(const char* shown)
    {
        // The fixture's frame owns the player, so it goes with the frame in TearDown.
        auto* player = new VeltamoModulePlaylistPlayer(parent, -1);
        player->SelectPlaylistByName(wxString::FromUTF8(shown));
        return player;
    }

    std::vector<std::string> Choices(const VeltamoModulePlaylistPlayer* player)
    {
        std::vector<std::string> names;
        for (const wxString& name : player->playlistChoice->GetStrings()) names.push_back(S(name));
        return names;
    }
};

TEST_F(Playlists, DefaultsAndLookupByExactName)
{
    // A default-built playlist names no CD drive and no end action.
    const Playlist fresh;
    EXPECT_EQ(S(fresh.name), "New playlist");
    EXPECT_EQ(fresh.cdDrive, -1);
    EXPECT_EQ(fresh.onEnd, -1);
    EXPECT_TRUE(fresh.tracks.empty());

    EXPECT_EQ(app.GetPlaylistIndex("A"), -1);  // empty list
    Add({{"A", -1}, {"b", -1}, {"B", -1}, {"A", -1}, {"Ünder", -1}});
    // Lookup is exact. Case and accents count, and blanks are not trimmed.
    const std::pair<const char*, int> cases[] = {
        {"A", 3},  // two equal names: the later one
        {"b", 1},  {"B", 2}, {"Ünder", 4}, {"ünder", -1}, {"a", -1}, {"", -1}, {"A ", -1}, {"Missing", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(app.GetPlaylistIndex(wxString::FromUTF8(c.first)), c.second) << c.first;
}

TEST_F(Playlists, DeletionRepairsEveryEndAction)
{
    // onEnds are indices into A, B, C, D before the deletion. after holds the indices into the
    // three that remain.
    struct Case
    {
        const char* what;
        std::vector<int> onEnds;  // of A, B, C, D
        const char* deleted;
        std::vector<int> after;  // of the remaining playlists, in order
    };
    // First case traced: A points at C (2), C at B (1). Deleting B lowers A's 2 to 1, still C, and
    // C's 1 becomes -1.
    const Case cases[] = {
        {"A and C naming C and B, B deleted", {2, -1, 1, -1}, "B", {1, -1, -1}},
        {"below the deleted one stays", {-1, 0, 1, 0}, "D", {-1, 0, 1}},
        {"above it is lowered", {3, 3, 3, 2}, "A", {2, 2, 1}},
        {"the deleted one naming itself", {-1, 1, -1, -1}, "B", {-1, -1, -1}},
        {"below -1 becomes -1", {-7, -2, 0, -1}, "D", {-1, -1, 0}},
        {"the first deleted", {0, 0, 1, 2}, "A", {-1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Add({{"A", c.onEnds[0]}, {"B", c.onEnds[1]}, {"C", c.onEnds[2]}, {"D", c.onEnds[3]}});
        app.DeletePlaylist(Named(c.deleted));
        std::vector<int> after;
        for (const Playlist* playlist : app.playlists) after.push_back(playlist->onEnd);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(app.playlists.size(), 3u);
        EXPECT_EQ(app.GetPlaylistIndex(c.deleted), -1);
        // Clears the list so that every case starts from A, B, C, D again.
        app.DeleteAllPlaylists();
    }
    // None of these deletions asks the user anything.
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(Playlists, DeletionTakesTheTracksAndRefusesTheLastPlaylist)
{
    Add({{"Files", -1}});
    wxString problems;
    for (const char* name : {"/nowhere/a.mp3", "/nowhere/b.wav"})
        Named("Files")->tracks.push_back(new vltAudioTrack(name, "", &problems, false));
    EXPECT_EQ(app.tracks.size(), 2u);

    // The last playlist: refused, nothing changes.
    app.DeletePlaylist(Named("Files"));
    // Deleting the only playlist shows one error box and deletes nothing.
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    const RecordedInteraction& refusal = Scripted().calls.back();
    EXPECT_EQ(S(refusal.message), "You cannot delete the last playlist in the system!");
    EXPECT_EQ(S(refusal.caption), "Error");
    EXPECT_TRUE(refusal.style & wxICON_ERROR);
    ASSERT_EQ(app.playlists.size(), 1u);
    EXPECT_EQ(Named("Files")->tracks.size(), 2u);

    // A CD drive playlist counts: the file playlist goes with its tracks.
    auto* cd = new Playlist;
    cd->name = "CD drive 1 - x y";
    cd->cdDrive = 0;
    app.playlists.push_back(cd);
    app.DeletePlaylist(Named("Files"));
    EXPECT_TRUE(app.tracks.empty());
    ASSERT_EQ(app.playlists.size(), 1u);
    EXPECT_EQ(app.playlists[0], cd);
    // Now the CD playlist is the last one, which gives the second refusal.
    app.DeletePlaylist(cd);
    EXPECT_EQ(app.playlists.size(), 1u);
    EXPECT_EQ(Scripted().Count("MessageBox"), 2u);

    // One that is not in the list is left alone (it is its owner's).
    Add({{"Other", -1}});
    // A playlist on the stack, not in the list: it must not be freed or removed.
    Playlist stray;
    app.DeletePlaylist(&stray);
    EXPECT_EQ(app.playlists.size(), 2u);
}

TEST_F(Playlists, PlayersFollowDeletionAndRefreshes)
{
    Add({{"A", -1}, {"B", -1}, {"C", -1}});
    VeltamoModulePlaylistPlayer* onB = Player("B");
    VeltamoModulePlaylistPlayer* onC = Player("C");
    ASSERT_EQ(onB->shownPlaylist, Named("B"));

    // A valid track in C reaches only the player showing C.
    wxString problems;
    auto* track = new vltAudioTrack("/nowhere/c.mp3", "", &problems, false);
    // Forced valid, so that hasValidTrack can turn on for the player that shows C.
    track->valid = true;
    Named("C")->tracks.push_back(track);
    // Refreshes only the views that show C.
    app.RefreshPlaylistViews(Named("C"));
    EXPECT_TRUE(onC->hasValidTrack);
    EXPECT_FALSE(onB->hasValidTrack);

    app.DeletePlaylist(Named("B"));
    EXPECT_EQ(onB->shownPlaylist, Named("A"));  // showed the deleted one: the first playlist
    EXPECT_EQ(onC->shownPlaylist, Named("C"));
    for (VeltamoModulePlaylistPlayer* player : {onB, onC})
        EXPECT_EQ(Choices(player), (std::vector<std::string>{"A", "C"}));
    // Selections follow the shifted list: C moved from index 2 to index 1.
    EXPECT_EQ(onB->playlistChoice->GetSelection(), 0);
    EXPECT_EQ(onC->playlistChoice->GetSelection(), 1);
    EXPECT_TRUE(onC->hasValidTrack);

    // A created playlist and a rename reach every choice.
    Add({{"0 first", -1}});
    // The rename does not sort. RefreshPlaylistChoices rebuilds the names in list order, and each
    // selection keeps its index.
    Named("A")->name = "Z renamed";
    app.RefreshPlaylistChoices();
    for (VeltamoModulePlaylistPlayer* player : {onB, onC})
        EXPECT_EQ(Choices(player), (std::vector<std::string>{"Z renamed", "C", "0 first"}));
    EXPECT_EQ(onB->playlistChoice->GetSelection(), 0);
    EXPECT_EQ(onC->playlistChoice->GetSelection(), 1);
}

TEST_F(Playlists, SortingKeepsEveryEndActionOnItsPlaylist)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, int>> playlists;
        std::vector<std::string> sorted;
    };
    // First case traced: B's 1 points at C. After the sort to A, B, C, B's end action must be 2,
    // still C.
    const Case cases[] = {
        {"A created after B and C", {{"B", 1}, {"C", -1}, {"A", -1}}, {"A", "B", "C"}},
        {"upper case first", {{"b", 1}, {"B", 0}}, {"B", "b"}},
        {"code points, not locale", {{"Äpfel", 2}, {"apple", 0}, {"Zoo", 1}, {"Apple", -1}},
         {"Apple", "Zoo", "apple", "Äpfel"}},
        {"a prefix first", {{"ab", 1}, {"a", 0}, {"a b", -1}}, {"a", "a b", "ab"}},
        {"a chain", {{"D", 3}, {"C", 0}, {"B", 1}, {"A", 2}}, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Add(c.playlists);
        // Compared by name: indices change with the sort, but each playlist must keep its target.
        const auto before = EndTargets();
        app.SortPlaylists();
        EXPECT_EQ(Names(), c.sorted);
        EXPECT_EQ(EndTargets(), before);
        app.DeleteAllPlaylists();
    }

    // An end action that names no playlist names none afterwards.
    Add({{"B", 9}, {"A", -3}});
    app.SortPlaylists();
    EXPECT_EQ(Named("A")->onEnd, -1);
    EXPECT_EQ(Named("B")->onEnd, -1);
}

// What a save stores and a load reads back, through a real showdeck file:
// the stored end actions must name the same playlists after the reload,
// which orders the file playlists by name in SQLite and appends the CD
// drive playlists.
TEST_F(Playlists, EndActionsSurviveRenameSortAndReload)
{
    TempFolder folder;
    const wxString path = CreateShowdeckFile(folder.Path("show"));

    // An apostrophe, double quotes and a non-ASCII letter go through the SQL binding and the sort.
    Add({{"Zoo", -1}, {"apple", -1}, {"B'x \"q\"", -1}, {"Äpfel", -1}});
    auto* cd = new Playlist;
    cd->name = "CD drive 1 - v p";
    cd->cdDrive = 0;
    app.playlists.push_back(cd);
    // By code point, "CD drive 1 - v p" sorts after "B'x \"q\"" and before "Zoo".
    app.SortPlaylists();  // the CD drive playlist now stands before some file playlists
    auto link = [&](const char* from, const char* to) { Named(from)->onEnd = app.GetPlaylistIndex(to); };
    link("Zoo", "Äpfel");
    link("apple", "CD drive 1 - v p");
    link("Äpfel", "B'x \"q\"");
    link("CD drive 1 - v p", "Zoo");
    Named("B'x \"q\"")->name = "Zz renamed";  // renaming does not sort
    app.RefreshPlaylistChoices();
    // This second sort leaves CD drive, Zoo, Zz renamed, apple, Äpfel.
    app.SortPlaylists();

    std::map<std::string, std::string> expected = EndTargets();
    expected.erase("CD drive 1 - v p");  // not stored
    expected["apple"] = "";              // names a playlist that is not stored

    {
        wxSQLite3Database db;
        db.Open(path);
        wxSQLite3Statement insert =
            db.PrepareStatement("INSERT INTO jinglegroups (type, groupname, onEnd) VALUES ('pplayer', ?, ?);");
        for (const Playlist* playlist : app.playlists) {
            if (playlist->IsCDPlaylist()) continue;
            insert.Bind(1, playlist->name);
            // The stored number must index the reloaded order, which leaves out the CD playlist.
            // Zoo's target Äpfel is index 4 in memory but 3 in the file, so the test passes only
            // if 3 is stored.
            insert.Bind(2, app.GetStoredEndAction(playlist));
            insert.ExecuteUpdate();
            // Reset lets the statement be bound and run again for the next playlist.
            insert.Reset();
        }
    }
    app.DeleteAllPlaylists();

    wxSQLite3Database db;
    db.Open(path);
    wxSQLite3ResultSet rows =
        db.ExecuteQuery("SELECT * FROM jinglegroups WHERE type='pplayer' ORDER BY groupname;");
    while (rows.NextRow()) {
        auto* playlist = new Playlist;
        playlist->name = rows.GetAsString("groupname");
        playlist->onEnd = rows.GetInt("onEnd");
        app.playlists.push_back(playlist);
    }
    auto* cdAgain = new Playlist;
    cdAgain->name = "CD drive 1 - v p";
    cdAgain->cdDrive = 0;
    // The CD drive playlist goes after the file playlists, as a load puts it.
    app.playlists.push_back(cdAgain);
    // Turns every stored value that lies outside the list into -1.
    app.ValidatePlaylistEndActions();

    std::map<std::string, std::string> reloaded = EndTargets();
    // The CD playlist's own end action is never stored, so it is left out of the comparison.
    reloaded.erase("CD drive 1 - v p");
    EXPECT_EQ(reloaded, expected);
}

TEST_F(Playlists, StoredAndLoadedEndActionsOutOfRange)
{
    // With three playlists, 5 and -4 are out of range, while 2 is valid.
    Add({{"A", 5}, {"B", -4}, {"C", 2}});
    EXPECT_EQ(app.GetStoredEndAction(Named("A")), -1);
    EXPECT_EQ(app.GetStoredEndAction(Named("B")), -1);
    EXPECT_EQ(app.GetStoredEndAction(Named("C")), 2);
    EXPECT_EQ(app.GetStoredEndAction(nullptr), -1);
    app.ValidatePlaylistEndActions();
    EXPECT_EQ(Named("A")->onEnd, -1);
    EXPECT_EQ(Named("B")->onEnd, -1);
    EXPECT_EQ(Named("C")->onEnd, 2);
}

// ---- CD drive playlists on generated disc images ----

constexpr int kSector = 2352;

// A BIN/CUE image of audio tracks of the given sector counts; titles of
// CD-TEXT by track (empty: none).
std::string WriteImage(const TempFolder& folder, const std::string& name, const std::vector<int>& sectors,
                       const std::vector<std::string>& titles)
{
    const std::string base = S(folder.Path(wxString::FromUTF8(name)));
    std::ofstream bin(base + ".bin", std::ios::binary);
    std::ofstream cue(base + ".cue");
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    // Each sector is 2352 zero bytes, which is silence.
    const std::string silence(kSector, '\0');
    int at = 0;
    for (size_t t = 0; t < sectors.size(); ++t) {
        for (int s = 0; s < sectors[t]; ++s) bin.write(silence.data(), kSector);
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", int(t) + 1);
        cue << line;
        if (t < titles.size() && !titles[t].empty()) cue << "    TITLE \"" << titles[t] << "\"\n";
        // `at` counts sectors at 75 a second. For example, 155 gives 0/60 = 0 minutes, 155/75 = 2
        // seconds and 155 % 75 = 5 frames, so "00:02:05".
        std::snprintf(line, sizeof line, "    INDEX 01 %02d:%02d:%02d\n", at / 75 / 60, at / 75 % 60, at % 75);
        cue << line;
        at += sectors[t];
    }
    return base + ".cue";
}

// The disc's CDDB id by its published definition: the cache file's name.
std::string DiscId(const std::vector<int>& sectors)
{
    auto digits = [](int n) {
        int sum = 0;
        for (; n > 0; n /= 10) sum += n % 10;
        return sum;
    };
    // Offsets start at 150 sectors, two seconds in. For {75}, the digit sum is 2 (from 150/75),
    // the disc ends at 225, and the length is 225/75 - 2 = 1, giving "02000101".
    int sum = 0, at = 150;
    for (int s : sectors) {
        sum += digits(at / 75);
        at += s;
    }
    char id[16];
    std::snprintf(id, sizeof id, "%08x", unsigned((sum % 255) << 24 | (at / 75 - 2) << 8 | int(sectors.size())));
    return id;
}

void WriteCddbEntry(const std::string& cache, const std::vector<int>& sectors, const std::string& titleLines)
{
    const std::string id = DiscId(sectors);
    ::mkdir(cache.c_str(), 0755);
    ::mkdir((cache + "/misc").c_str(), 0755);
    // An xmcd entry under misc/, named by the disc id, where the cache is read.
    std::ofstream entry(cache + "/misc/" + id);
    entry << "# xmcd\n#\n# Track frame offsets:\n";
    int at = 150;
    for (int s : sectors) {
        // One line per track with its start offset in sectors, beginning at 150 as in DiscId.
        entry << "#\t" << at << "\n";
        at += s;
    }
    entry << "#\n# Disc length: " << at / 75 << " seconds\n#\n# Revision: 0\n#\nDISCID=" << id
          << "\nDTITLE=Band / Album\n" << titleLines << "EXTD=\nPLAYORDER=\n.\n";
}

std::vector<std::string> Titles(const Playlist* playlist)
{
    std::vector<std::string> titles;
    for (const vltAudioTrack* track : playlist->tracks) titles.push_back(S(track->description));
    return titles;
}

TEST_F(Playlists, CdDrivesBecomePlaylistsAfterTheFilePlaylists)
{
    TempFolder folder;
    // The empty string is a second drive with no disc in it.
    vlt::setCdDriveImages({WriteImage(folder, "one", {75}, {}), ""});
    Add({{"Files", -1}});
    app.AddCDDrivePlaylists();
    ASSERT_EQ(app.playlists.size(), 3u);
    EXPECT_EQ(S(app.playlists[0]->name), "Files");
    for (int drive = 0; drive < 2; ++drive) {
        const Playlist* playlist = app.playlists[drive + 1];
        BASS_CD_INFO info;
        // Both drives come from the disc images, so their info can be read.
        ASSERT_TRUE(BASS_CD_GetInfo(drive, &info));
        EXPECT_EQ(S(playlist->name), "CD drive " + std::to_string(drive + 1) + " - " + info.vendor + " " + info.product);
        EXPECT_EQ(playlist->cdDrive, drive);
        EXPECT_EQ(playlist->onEnd, -1);
        EXPECT_TRUE(playlist->tracks.empty());
    }

    vlt::setCdDriveImages({});
    app.DeleteAllPlaylists();
    BASS_CD_INFO probe;
    if (!BASS_CD_GetInfo(0, &probe)) {  // no hardware drive here: no playlist either
        app.AddCDDrivePlaylists();
        EXPECT_TRUE(app.playlists.empty());
    }
}

TEST_F(Playlists, CdPlaylistTitlesAndLengths)
{
    TempFolder folder;
    const std::string cache = S(folder.Path("cddb"));
    vlt::setCddbCache(cache);

    const std::vector<int> withCddb = {75, 80, 90};
    const std::vector<int> seconds = {3000, 2999};  // 40 s of 176400 bytes, and one sector less
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // 400 bytes of é
    WriteCddbEntry(cache, withCddb, "TTITLE0=Intro\nTTITLE1=Song\n");
    const std::vector<int> odd = {150, 160, 170};  // another disc id
    // A lone "\xE9" is not valid UTF-8.
    WriteCddbEntry(cache, odd, "TTITLE0=" + accents + "\nTTITLE1=Caf\xE9\n");

    // Four drives become playlists 1 to 4 after Files; the third one has no disc.
    vlt::setCdDriveImages({WriteImage(folder, "cddb", withCddb, {"Ignored", "Ignored"}),
                           WriteImage(folder, "cdtext", seconds, {"Intro"}), "",
                           WriteImage(folder, "odd", odd, {})});
    Add({{"Files", -1}});
    app.AddCDDrivePlaylists();
    ASSERT_EQ(app.playlists.size(), 5u);

    // An update succeeds even for the drive without a disc.
    for (int drive = 0; drive < 4; ++drive) EXPECT_TRUE(app.UpdateCDPlaylist(drive)) << drive;
    // The CDDB entry wins over CD-TEXT; a track without a line keeps its number.
    EXPECT_EQ(Titles(app.playlists[1]), (std::vector<std::string>{"Intro", "Song", "Track 03"}));
    EXPECT_EQ(Titles(app.playlists[2]), (std::vector<std::string>{"Intro", "Track 02"}));
    EXPECT_TRUE(app.playlists[3]->tracks.empty());  // no disc
    const std::vector<std::string> oddTitles = Titles(app.playlists[4]);
    ASSERT_EQ(oddTitles.size(), 3u);
    // The 400 bytes are cut to 254. Each é is two bytes and 254 is even, so no letter is split.
    EXPECT_EQ(oddTitles[0], accents.substr(0, 254));  // cut, never inside a letter
    EXPECT_EQ(oddTitles[1], "Caf\xC3\xA9");           // not UTF-8: read as Latin-1
    EXPECT_EQ(oddTitles[2], "Track 03");

    const Playlist* timed = app.playlists[2];
    // 3000 × 2352 = 7,056,000 bytes, which is 40 s at 176,400 bytes a second. 2999 sectors make
    // 39.99 s, and 39 is expected, so lengths are whole seconds, cut down.
    EXPECT_EQ(timed->tracks[0]->length, 40.0);
    EXPECT_EQ(timed->tracks[1]->length, 39.0);
    for (int track = 0; track < 2; ++track) {
        // cdDrive is the drive's index (1 here), and cdTrack counts tracks from 0.
        EXPECT_EQ(timed->tracks[track]->cdDrive, 1);
        EXPECT_EQ(timed->tracks[track]->cdTrack, track);
        EXPECT_TRUE(timed->tracks[track]->valid);
    }

    // Read again at every selection: the tracks are replaced, not added.
    VeltamoModulePlaylistPlayer* player = Player("Files");
    // Selecting a CD playlist reads its disc again. The three tracks are not doubled.
    player->SelectPlaylistByName(app.playlists[1]->name);
    EXPECT_EQ(Titles(app.playlists[1]).size(), 3u);
    EXPECT_TRUE(player->hasValidTrack);
    vlt::setCdDriveImages({"", WriteImage(folder, "cdtext", seconds, {"Intro"})});
    // Drive 0 now has no disc, so its playlist is emptied.
    EXPECT_TRUE(app.UpdateCDPlaylist(0));
    EXPECT_TRUE(app.playlists[1]->tracks.empty());  // the disc was taken out
}

TEST_F(Playlists, CdUpdateWithoutItsPlaylistIsAnError)
{
    Add({{"Files", -1}});
    wxString problems;
    Named("Files")->tracks.push_back(new vltAudioTrack("/nowhere/a.mp3", "", &problems, false));
    // Only a file playlist exists. Its cdDrive is -1, and drive -1 must not match it.
    for (int drive : {0, 3, -1}) {
        wxLogBuffer* buffer = new wxLogBuffer;
        // Captures log output in a buffer so that the error message can be searched.
        wxLog* previous = wxLog::SetActiveTarget(buffer);
        EXPECT_FALSE(app.UpdateCDPlaylist(drive)) << drive;
        EXPECT_NE(S(buffer->GetBuffer()).find("Could not find playlist for drive " + std::to_string(drive) +
                                              " to update content"),
                  std::string::npos)
            << S(buffer->GetBuffer());
        // SetActiveTarget hands back the buffer, which is deleted here.
        delete wxLog::SetActiveTarget(previous);
    }
    EXPECT_EQ(Named("Files")->tracks.size(), 1u);  // drive -1 is no file playlist
}

}  // namespace
