// Where the playlist player goes on, on real players and its own virtual
// output pulled in real time: after the shown list is edited while a track
// plays or waits as next (deleted, moved, dragged, added, shuffled), when the
// last track ends and the end action switches lists, and that every player
// the module made is deleted exactly once, also when the module goes
// mid-crossfade or a track it holds is destroyed.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/infobar.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "PulledOutput.h"
#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "cd_drive.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/playlistCtrl.h"
#include "sequencing_fixture.h"
#include "vltaudio.h"

namespace {

using namespace sequencingtest;

// The module goes while one track fades out, one fades in and one waits:
// all three are silenced and deleted with it, none reports afterwards.
TEST_F(Sequencing, DestructionMidCrossfadeDeletesEveryPlayer)
{
    AddPlaylist("List", {{"A", Level("da", 0.1f, 0.1f, 5.0)}, {"B", Level("db", 0.2f, 0.2f, 5.0)},
                         {"C", Level("dc", 0.3f, 0.3f, 5.0)}});
    MakeModule(false, 2000);
    Next();
    Run(100);
    Next();
    Run(100);
    EXPECT_EQ(module->GetPlayerCount(), 3u);
    EXPECT_EQ(app.players.size(), 3u);
    delete module;
    module = nullptr;
    EXPECT_TRUE(app.players.empty());
    EXPECT_TRUE(app.playingPlayers.empty());
    ProcessEventsFor(100);
    EXPECT_TRUE(notes.empty());
}

// A track destroyed while it is current or preloaded leaves no dangling
// identity behind in any playlist player.
TEST_F(Sequencing, DestroyedTrackIsForgotten)
{
    Playlist* list = AddPlaylist("List", {{"A", Level("fa", 0.1f, 0.1f, 2.0)}, {"B", Level("fb", 0.2f, 0.2f, 2.0)}});
    MakeModule(false, 0);
    Next();
    ASSERT_EQ(module->currentTrack, list->tracks[0]);
    ASSERT_EQ(module->preloadedTrack, list->tracks[1]);
    for (vltAudioTrack* track : list->tracks) delete track;
    list->tracks.clear();
    EXPECT_EQ(module->currentTrack, nullptr);
    EXPECT_EQ(module->preloadedTrack, nullptr);
    app.RefreshPlaylistViews(list);
    // The list shows nothing to play next: the preloaded player went with
    // its track, and next leaves A playing.
    EXPECT_EQ(module->preloadedPlayer, nullptr);
    bassplayer* playing = module->currentPlayer;
    module->PlayNext();
    EXPECT_EQ(module->currentPlayer, playing);
    EXPECT_TRUE(playing->IsPlaying());
}

// Where the player goes on: whatever path changed the shown list (a drag,
// a drop, a move, a deletion, files added, another list chosen, a press with
// nothing preloaded), and whatever played and was preloaded before, the list
// shows the right next track and the next two presses play it and the one
// after it. List holds A to E, Other O1 and O2, Empty nothing; Long lists
// (made by the rows that need one) hold T001 onwards, longer than any few
// tracks around the playing one a player might keep in mind.
TEST_F(Sequencing, NextPlaysWhatTheListShowsAfterAnEdit)
{
    parent->SetSize(900, 800);
    parent->Show();
    std::vector<std::pair<std::string, std::string>> tracks;
    for (const char* name : {"A", "B", "C", "D", "E"})
        tracks.push_back({name, Level(std::string("e") + name, 0.1f, 0.1f, 2.0)});
    const std::vector<std::pair<std::string, std::string>> others = {{"O1", Level("eO1", 0.3f, 0.3f, 2.0)},
                                                                      {"O2", Level("eO2", 0.4f, 0.4f, 2.0)}};
    wxArrayString added;
    added.Add(wxString::FromUTF8(Level("X", 0.6f, 0.6f, 2.0)));
    added.Add(wxString::FromUTF8(Level("Y", 0.7f, 0.7f, 2.0)));
    wxArrayString five;
    for (const char* name : {"Y1", "Y2", "Y3", "Y4", "Y5"}) five.Add(wxString::FromUTF8(Level(name, 0.5f, 0.5f, 2.0)));
    const std::string numbered = Level("eT", 0.2f, 0.2f, 2.0);
    auto longList = [&](const char* name, int count) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 1; i <= count; ++i) {
            char title[16];
            std::snprintf(title, sizeof title, "T%03d", i);
            entries.push_back({title, numbered});
        }
        AddPlaylist(name, entries);
    };
    auto rows = [](long from, long to) {
        std::vector<long> all;
        for (long r = from; r < to; ++r) all.push_back(r);
        return all;
    };
    // Files that are away while the list is chosen and back for the press.
    const std::string late1 = Level("eL1", 0.5f, 0.5f, 2.0), late2 = Level("eL2", 0.5f, 0.5f, 2.0);
    auto away = [](const std::string& path, bool gone) {
        const std::string moved = path + ".away";
        ASSERT_EQ(std::rename(gone ? path.c_str() : moved.c_str(), gone ? moved.c_str() : path.c_str()), 0) << path;
    };
    Playlist* other = nullptr;
    // A second list player, as the frame makes one, showing a list.
    VeltamoModulePlaylistPlayer* second = nullptr;
    auto makeSecond = [&](const char* shown) {
        second = new VeltamoModulePlaylistPlayer(parent, 0);
        ASSERT_TRUE(second->LoadModuleData());
        second->SelectPlaylistByName(shown);
        parent->Layout();
    };
    auto select = [](VeltamoModulePlaylistPlayer* player, const std::vector<long>& rows) {
        playlistCtrl* list = player->listCtrl;
        for (long r = 0; r < list->GetItemCount(); ++r) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
        for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    };
    // Drags rows of a player's list and drops them on the drop row shown
    // over row `over` of the module's list (or of the player given; -1: its
    // end row), as the lists' drag source and drop target do it.
    auto drag = [&](VeltamoModulePlaylistPlayer* from, const std::vector<long>& rows, long over,
                    VeltamoModulePlaylistPlayer* to = nullptr) {
        playlistCtrl* source = from->listCtrl;
        playlistCtrl* into = (to ? to : module)->listCtrl;
        select(from, rows);
        ASSERT_TRUE(source->StartTrackDrag());
        auto* target = static_cast<vltPlaylistCtrlDropTarget*>(into->GetDropTarget());
        wxRect rect;
        ASSERT_TRUE(into->GetItemRect(over < 0 ? into->GetItemCount() - 1 : over, rect));
        target->OnDragOver(rect.x + 5, rect.y + rect.height / 2, wxDragMove);
        ASSERT_TRUE(into->GetItemRect(into->dropRow, rect));
        ASSERT_EQ(target->TakeText(rect.x + 5, rect.y + rect.height / 2, kTrackDragText, wxDragMove), wxDragMove);
        source->FinishTrackDrag(wxDragMove);
    };
    auto newList = [this] {
        Scripted().textAnswers.push_back("New");
        module->CreatePlaylist();
        ASSERT_EQ(S(module->shownPlaylist->name), "New");
    };
    auto named = [this](const char* name) {
        for (Playlist* each : app.playlists)
            if (S(each->name) == name) return each;
        return static_cast<Playlist*>(nullptr);
    };
    // The player plays that many tracks of a list it is made to show.
    auto playIn = [&](VeltamoModulePlaylistPlayer* player, const char* list, int presses) {
        player->SelectPlaylistByName(list);
        for (int i = 0; i < presses; ++i) player == module ? Next() : player->PlayNext();
    };
    auto nextOf = [](const VeltamoModulePlaylistPlayer* player) {
        return player->preloadedTrack ? S(player->preloadedTrack->description) : std::string("nothing");
    };
    struct Case
    {
        const char* edit;
        int presses;  // before the edit: 1 plays A with B next, 2 plays B with C next, 5 plays E with A next
        std::function<void()> act;
        std::vector<std::string> shownNext;  // the playlist, what it shows as next
        std::vector<std::string> then;       // what the next two presses start
        const char* endTo = nullptr;         // List's end action switches to that list
    };
    const Case cases[] = {
        {"a long list emptied and filled again", 0,
         [&] {
             longList("Long", 70);
             playIn(module, "Long", 3);
             select(module, rows(0, 70));
             module->DeleteSelectedTracks();
             module->InsertFiles(five, -1);
         },
         {"Long", "Y1"}, {"Y1", "Y2"}},
        {"a block deleted around the playing track in a list longer than 64", 0,
         [&] {
             longList("Long", 100);
             playIn(module, "Long", 10);
             select(module, rows(4, 80));
             module->DeleteSelectedTracks();
         },
         {"Long", "T081"}, {"T081", "T082"}},
        {"a list whose end action goes to another list, emptied and filled again", 2,
         [&] {
             select(module, rows(0, 5));
             module->DeleteSelectedTracks();
             module->InsertFiles(five, -1);
         },
         {"List", "Y1"}, {"Y1", "Y2"}, "Other"},
        {"two players on one long list: the second deletes a block around both playing tracks", 0,
         [&] {
             longList("Long", 100);
             playIn(module, "Long", 10);
             makeSecond("Long");
             second->PreloadTrack(19);
             second->PlayNext();
             ASSERT_EQ(S(second->currentTrack->description), "T020");
             select(second, rows(4, 80));
             second->DeleteSelectedTracks();
             EXPECT_EQ(nextOf(second), "T081") << "the second player";
         },
         {"Long", "T081"}, {"T081", "T082"}},
        {"the last track playing, the end action to another list, the list chosen again", 5,
         [&] { module->SelectPlaylistByName("List"); }, {"List", "O1"}, {"O1", "O2"}, "Other"},
        {"files added while the last track plays, the end action to another list", 5,
         [&] { module->InsertFiles(added, -1); }, {"List", "X"}, {"X", "Y"}, "Other"},
        {"the list past the end deleted while the last track plays", 5, [&] { app.DeletePlaylist(other); },
         {"List", "A"}, {"A", "B"}, "Other"},
        {"the tracks after the playing one deleted from the end, the end action to another list", 2,
         [&] {
             for (long row : {4, 3, 2}) {
                 select(module, {row});
                 module->DeleteSelectedTracks();
             }
         },
         {"List", "O1"}, {"O1", "O2"}, "Other"},
        {"delete the next", 1, [&] { select(module, {1}); module->DeleteSelectedTracks(); }, {"List", "C"},
         {"C", "D"}},
        {"delete the playing and the next", 1, [&] { select(module, {0, 1}); module->DeleteSelectedTracks(); },
         {"List", "C"}, {"C", "D"}},
        {"delete the playing and the next after the first", 2,
         [&] { select(module, {1, 2}); module->DeleteSelectedTracks(); }, {"List", "D"}, {"D", "E"}},
        {"delete the playing, then the next", 2,
         [&] {
             select(module, {1});
             module->DeleteSelectedTracks();
             select(module, {1});
             module->DeleteSelectedTracks();
         },
         {"List", "D"}, {"D", "E"}},
        {"a second player on the list deletes the playing and the next", 2,
         [&] {
             makeSecond("List");
             select(second, {1, 2});
             second->DeleteSelectedTracks();
         },
         {"List", "D"}, {"D", "E"}},
        {"drag the next before E", 1, [&] { drag(module, {1}, 4); }, {"List", "B"}, {"B", "E"}},
        {"drag the next onto its own place", 1, [&] { drag(module, {1}, 1); }, {"List", "B"}, {"B", "C"}},
        {"drag the playing after D, then delete the next", 1,
         [&] {
             drag(module, {0}, 4);
             select(module, {0});
             module->DeleteSelectedTracks();
         },
         {"List", "E"}, {"E", "C"}},
        {"the playing and the next dragged into a list a second player shows", 2,
         [&] {
             makeSecond("Other");
             drag(module, {1, 2}, -1, second);
         },
         {"List", "D"}, {"D", "E"}},
        {"move the next to another list", 1, [&] { select(module, {1}); module->MoveSelectedTracks(other); },
         {"List", "C"}, {"C", "D"}},
        {"a new list and files added to it", 1,
         [&] {
             newList();
             module->InsertFiles(added, -1);
         },
         {"New", "X"}, {"X", "Y"}},
        {"a new list and tracks dropped into it from a second player", 1,
         [&] {
             newList();
             makeSecond("Other");
             drag(second, {0, 1}, -1);
         },
         {"New", "O1"}, {"O1", "O2"}},
        {"a new list and tracks a second player moves into it", 1,
         [&] {
             newList();
             makeSecond("Other");
             select(second, {0, 1});
             second->MoveSelectedTracks(named("New"));
         },
         {"New", "O1"}, {"O1", "O2"}},
        {"files added behind the last, playing track", 5, [&] { module->InsertFiles(added, -1); }, {"List", "X"},
         {"X", "Y"}},
        {"tracks dropped behind the last, playing track", 5,
         [&] {
             makeSecond("Other");
             drag(second, {0, 1}, -1);
         },
         {"List", "O1"}, {"O1", "O2"}},
        {"the next chosen, another list looked at and the list again", 2,
         [&] {
             select(module, {3});
             ASSERT_TRUE(module->RunListMenuCommand(module->listMenuIds.preloadTrack));
             ASSERT_EQ(S(module->preloadedTrack->description), "D");
             module->SelectPlaylistByName("Other");
             module->SelectPlaylistByName("List");
         },
         {"List", "C"}, {"C", "D"}},
        {"another list chosen", 2, [&] { module->SelectPlaylistByName("Other"); }, {"Other", "O1"}, {"O1", "O2"}},
        {"a list whose files were away when it was chosen, pressed once they are back", 1,
         [&] {
             AddPlaylist("Late", {{"L1", late1}, {"L2", late2}});
             away(late1, true);
             away(late2, true);
             module->SelectPlaylistByName("Late");
             away(late1, false);
             away(late2, false);
         },
         {"Late", "nothing"}, {"L1", "L2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        AddPlaylist("List", tracks);
        other = AddPlaylist("Other", others);
        AddPlaylist("Empty", {});
        if (c.endTo) named("List")->onEnd = app.GetPlaylistIndex(c.endTo);
        MakeModule(false, 0);
        for (int i = 0; i < c.presses; ++i) Next();
        ASSERT_EQ(started.size(), size_t(c.presses));
        c.act();
        EXPECT_EQ(S(module->shownPlaylist->name), c.shownNext[0]);
        EXPECT_EQ(nextOf(module), c.shownNext[1]);
        const size_t before = started.size();
        Next();
        Next();
        EXPECT_EQ(std::vector<std::string>(started.begin() + long(before), started.end()), c.then);
        delete second;
        second = nullptr;
        StartAfresh();
        app.DeleteAllPlaylists();
        started.clear();
        lastStarted = nullptr;
        Scripted().Reset();
    }
}

// A list whose end action switches to another one stays shown while its
// last track plays, with the other list's first track waiting as next (its
// end row green); the switch comes when that track ends, or when Auto-DJ
// crosses over to the next one.
TEST_F(Sequencing, TheEndActionSwitchesWhenTheLastTrackEnds)
{
    parent->SetSize(900, 800);
    parent->Show();
    struct Case
    {
        const char* name;
        bool autoDJ;
        int fade;
        std::vector<std::string> starts;
    } cases[] = {
        {"by hand: the end shows the other list", false, 0, {"A", "B"}},
        {"Auto-DJ without crossfade: the end starts the other list", true, 0, {"A", "B", "O1"}},
        {"Auto-DJ crossing over", true, 200, {"A", "B", "O1"}},
    };
    const std::string a = Level("wa", 0.1f, 0.1f, 0.5), b = Level("wb", 0.2f, 0.2f, 0.5);
    const std::string o1 = Level("wo1", 0.3f, 0.3f, 3.0), o2 = Level("wo2", 0.4f, 0.4f, 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddPlaylist("List", {{"A", a}, {"B", b}}, 1);
        AddPlaylist("Other", {{"O1", o1}, {"O2", o2}});
        MakeModule(c.autoDJ, c.fade);
        Next();
        Next();
        ASSERT_EQ(started, (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(S(module->shownPlaylist->name), "List") << "switched while its last track plays";
        ASSERT_NE(module->preloadedTrack, nullptr);
        EXPECT_EQ(S(module->preloadedTrack->description), "O1");
        playlistCtrl* list = module->listCtrl;
        if (S(module->shownPlaylist->name) == "List") {
            EXPECT_EQ(list->OnGetItemAttr(list->GetItemCount() - 1)->GetTextColour(), wxColour(0, 255, 0))
                << "the end row does not show that the next track lies past it";
        }
        Run(900);
        EXPECT_EQ(started, c.starts);
        EXPECT_EQ(S(module->shownPlaylist->name), "Other");
        ASSERT_NE(module->preloadedTrack, nullptr);
        EXPECT_EQ(S(module->preloadedTrack->description), c.autoDJ ? "O2" : "O1");
        EXPECT_EQ(S(module->playlistChoice->GetStringSelection()), "Other");
        StartAfresh();
        app.DeleteAllPlaylists();
        started.clear();
        lastStarted = nullptr;
    }
}

}  // namespace
