// The playlist list: its rows, row looks and drop row, and tracks dragged
// between two playlist players and within one, driven at the drag source's
// and the drop target's handlers (a toolkit drag cannot be run under the
// test's X server without a user).
#include <wx/settings.h>

#include <sys/stat.h>

#include "audio/VeltamoAudio.h"
#include "audio_fixtures.h"
#include "playlist_fixture.h"

using namespace playlisttest;

namespace {

class PlaylistView : public PlaylistFixture
{
protected:
    // Every row's text of column 1, "|"-joined.
    static std::string Rows(playlistCtrl* list)
    {
        std::string rows;
        for (long r = 0; r < list->GetItemCount(); ++r) rows += (r ? "|" : "") + S(list->OnGetItemText(r, 1));
        return rows;
    }
    // The look of a row: "grey", "green" or "plain", with " bold".
    static std::string Look(playlistCtrl* list, long row)
    {
        const wxItemAttr* attr = list->OnGetItemAttr(row);
        std::string look = attr->GetTextColour() == wxColour(192, 192, 192) ? "grey"
                           : attr->GetTextColour() == wxColour(0, 255, 0) ? "green"
                                                                          : "plain";
        if (attr->GetFont().GetWeight() == wxFONTWEIGHT_BOLD) look += " bold";
        return look;
    }
    static std::vector<bool> Marks(const Playlist* playlist)
    {
        std::vector<bool> marks;
        for (const vltAudioTrack* track : playlist->tracks) marks.push_back(track->dragged);
        return marks;
    }
};

TEST_F(PlaylistView, RowsNumbersLengthsAndTheEndRow)
{
    Playlist* empty = AddPlaylist("Empty");
    Playlist* other = AddPlaylist("Other");
    VeltamoModulePlaylistPlayer* player = Player(empty);
    playlistCtrl* list = player->listCtrl;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetName(), "listCtrl");
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(Rows(list), "At end: Start from beginning");

    empty->tracks = {Track("short", 205.0), Track("long", 125 * 60 + 7.4), Track("zero", 0.0)};
    empty->onEnd = 1;
    player->RefreshList();
    const char* expected[][3] = {{"1", "short", "03:25"}, {"2", "long", "125:07"}, {"3", "zero", "00:00"}};
    for (long r = 0; r < 3; ++r)
        for (long c = 0; c < 3; ++c) EXPECT_EQ(S(list->OnGetItemText(r, c)), expected[r][c]) << r << "," << c;
    EXPECT_EQ(S(list->OnGetItemText(3, 1)), "At end: Switch to playlist 'Other'");
    EXPECT_EQ(S(list->OnGetItemText(3, 0)), "");
    EXPECT_EQ(S(list->OnGetItemText(0, 3)), "error");
    (void)other;

    // A moment before a recount: the list still has rows the playlist lost.
    vltAudioTrack* gone = empty->tracks.back();
    empty->tracks.pop_back();
    delete gone;
    EXPECT_EQ(S(list->OnGetItemText(2, 1)), "error");
    EXPECT_EQ(S(list->OnGetItemText(3, 1)), "At end: Switch to playlist 'Other'");
}

TEST_F(PlaylistView, RowLooks)
{
    Playlist* playlist = AddPlaylist("P", {"a", "b", "c", "d", "e", "f"});
    VeltamoModulePlaylistPlayer* player = Player(playlist);
    playlistCtrl* list = player->listCtrl;
    std::vector<vltAudioTrack*>& t = playlist->tracks;
    t[1]->valid = false;
    t[2]->dragged = true;
    player->currentTrack = t[3];
    player->preloadedTrack = t[4];
    t[4]->dragged = true;  // the preloaded track stays green while dragged
    EXPECT_EQ(Look(list, 0), "plain");
    EXPECT_EQ(Look(list, 1), "grey");
    EXPECT_EQ(Look(list, 2), "grey");
    EXPECT_EQ(Look(list, 3), "plain bold");
    EXPECT_EQ(Look(list, 4), "green");
    EXPECT_EQ(Look(list, 6), "plain");  // end row
    player->currentTrack = t[4];
    EXPECT_EQ(Look(list, 4), "green bold");
    EXPECT_EQ(Look(list, 3), "plain");  // the record is reset for every row

    // A system colour change takes the system's list colours.
    list->SetBackgroundColour(*wxRED);
    list->SetForegroundColour(*wxBLUE);
    wxSysColourChangedEvent changed;
    list->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(list->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    EXPECT_EQ(list->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    EXPECT_EQ(list->OnGetItemAttr(0)->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
}

TEST_F(PlaylistView, DropRowFollowsTheHoveredRowAndEndsAfterTheLastTrack)
{
    Playlist* playlist = AddPlaylist("P", {"a", "b", "c"});
    playlistCtrl* list = Player(playlist)->listCtrl;
    vltPlaylistCtrlDropTarget* target = Target(list);
    Select(list, {0, 2});

    EXPECT_EQ(target->OnDragOver(RowPoint(list, 1).x, RowPoint(list, 1).y, wxDragMove), wxDragMove);
    EXPECT_EQ(list->dropRow, 1);
    EXPECT_EQ(Rows(list), "a|Drop here|b|c|At end: Start from beginning");
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    EXPECT_EQ(Look(list, 1), "grey");

    // Over the end row, and below every row: after the last track.
    const wxPoint end = RowPoint(list, list->GetItemCount() - 1);
    EXPECT_EQ(target->OnDragOver(end.x, end.y, wxDragCopy), wxDragCopy);
    EXPECT_EQ(list->dropRow, 3);
    EXPECT_EQ(Rows(list), "a|b|c|Drop here|At end: Start from beginning");
    const wxSize size = list->GetClientSize();
    target->OnDragOver(size.x / 2, size.y - 2, wxDragMove);
    EXPECT_EQ(list->dropRow, 3);
    EXPECT_EQ(target->HitRow(size.x / 2, size.y - 2), 3);

    // Refused by the toolkit: no drop row.
    target->OnDragOver(end.x, end.y, wxDragNone);
    EXPECT_EQ(list->dropRow, -2);
    EXPECT_EQ(list->GetItemCount(), 4);
    target->OnDragOver(end.x, end.y, wxDragMove);
    target->OnLeave();
    EXPECT_EQ(list->dropRow, -2);
    EXPECT_EQ(Rows(list), "a|b|c|At end: Start from beginning");
}

TEST_F(PlaylistView, MoveBetweenTwoPlayers)
{
    Playlist* from = AddPlaylist("From", {"a", "b", "c", "d", "e"});
    Playlist* to = AddPlaylist("To", {"x", "y"});
    VeltamoModulePlaylistPlayer* source = Player(from);
    VeltamoModulePlaylistPlayer* sink = Player(to);
    VeltamoModulePlaylistPlayer* watcher = Player(from);  // a second list of the source playlist
    const std::vector<vltAudioTrack*> originals = from->tracks;

    Select(source->listCtrl, {1, 3});
    ASSERT_TRUE(source->listCtrl->StartTrackDrag());
    EXPECT_EQ(app.draggedTracks, (std::vector<vltAudioTrack*>{originals[1], originals[3]}));
    EXPECT_EQ(Marks(from), (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(Look(watcher->listCtrl, 1), "grey");
    EXPECT_EQ(Look(watcher->listCtrl, 3), "grey");

    vltPlaylistCtrlDropTarget* target = Target(sink->listCtrl);
    const wxPoint at = RowPoint(sink->listCtrl, 1);
    target->OnDragOver(at.x, at.y, wxDragMove);
    EXPECT_EQ(sink->listCtrl->dropRow, 1);
    EXPECT_EQ(target->TakeText(at.x, at.y, kTrackDragText, wxDragMove), wxDragMove);
    EXPECT_EQ(sink->listCtrl->dropRow, -2);
    EXPECT_TRUE(app.draggedTracks.empty());
    source->listCtrl->FinishTrackDrag(wxDragMove);

    EXPECT_EQ(Names(from), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(Names(to), (std::vector<std::string>{"x", "b", "d", "y"}));
    EXPECT_EQ(Marks(to), (std::vector<bool>{false, false, false, false}));
    // Tracks are never shared: the target holds copies, the originals went.
    EXPECT_NE(to->tracks[1], originals[1]);
    EXPECT_EQ(to->tracks[1]->path, "/music/b.mp3");
    EXPECT_EQ(to->tracks[1]->length, 60.0);
    EXPECT_EQ(from->tracks, (std::vector<vltAudioTrack*>{originals[0], originals[2], originals[4]}));
    EXPECT_EQ(source->listCtrl->GetItemCount(), 4);
    EXPECT_EQ(sink->listCtrl->GetItemCount(), 5);
    EXPECT_EQ(watcher->listCtrl->GetItemCount(), 4);
    EXPECT_EQ(sink->listCtrl->GetSelectedItemCount(), 0);
    EXPECT_EQ(app.tracks.size(), 7u);
}

TEST_F(PlaylistView, MoveWithinOneListLandsAtTheDropRow)
{
    Playlist* playlist = AddPlaylist("P", {"0", "1", "2", "3", "4", "5", "6", "7"});
    playlistCtrl* list = Player(playlist)->listCtrl;
    Select(list, {1, 2});
    ASSERT_TRUE(list->StartTrackDrag());
    // Hovering between tracks 5 and 6, then dropping on the drop row itself.
    const wxPoint hover = RowPoint(list, 6);
    Target(list)->OnDragOver(hover.x, hover.y, wxDragMove);
    ASSERT_EQ(list->dropRow, 6);
    const wxPoint drop = RowPoint(list, 6);
    EXPECT_EQ(Target(list)->TakeText(drop.x, drop.y, kTrackDragText, wxDragMove), wxDragMove);
    list->FinishTrackDrag(wxDragMove);
    EXPECT_EQ(Names(playlist), (std::vector<std::string>{"0", "3", "4", "5", "1", "2", "6", "7"}));
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    EXPECT_EQ(list->GetItemCount(), 9);
}

TEST_F(PlaylistView, EndsThatKeepTheSourceAsItWas)
{
    // copy: our target took copies, the source keeps its tracks; foreign
    // move: something else accepted a move (and took nothing of ours);
    // refused: a jingle button takes files only, so a track drag ends
    // without a drop.
    struct Case
    {
        const char* name;
        bool ourTarget;
        wxDragResult result;
        std::vector<std::string> target;
    };
    const Case cases[] = {
        {"copy into another player", true, wxDragCopy, {"x", "b", "c"}},
        {"foreign move", false, wxDragMove, {"x"}},
        {"onto a button", false, wxDragNone, {"x"}},
        {"cancelled", false, wxDragCancel, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.DeleteAllPlaylists();
        Playlist* from = AddPlaylist("From", {"a", "b", "c"});
        Playlist* to = AddPlaylist("To", {"x"});
        VeltamoModulePlaylistPlayer* source = Player(from);
        VeltamoModulePlaylistPlayer* sink = Player(to);
        const std::vector<vltAudioTrack*> originals = from->tracks;
        Select(source->listCtrl, {1, 2});
        ASSERT_TRUE(source->listCtrl->StartTrackDrag());
        if (c.ourTarget) {
            const wxPoint end = RowPoint(sink->listCtrl, 1);
            EXPECT_EQ(Target(sink->listCtrl)->TakeText(end.x, end.y, kTrackDragText, c.result), c.result);
        }
        source->listCtrl->FinishTrackDrag(c.result);
        EXPECT_EQ(from->tracks, originals);
        EXPECT_EQ(Marks(from), (std::vector<bool>{false, false, false}));
        EXPECT_EQ(Look(source->listCtrl, 1), "plain");
        EXPECT_EQ(Names(to), c.target);
        EXPECT_TRUE(app.draggedTracks.empty());
        source->Destroy();
        sink->Destroy();
        ProcessEvents();
    }
}

TEST_F(PlaylistView, TheSourceRemovesFromThePlaylistTheDragStartedFrom)
{
    Playlist* first = AddPlaylist("First", {"a", "b", "c"});
    Playlist* second = AddPlaylist("Second", {"p", "q"});
    Playlist* to = AddPlaylist("To");
    VeltamoModulePlaylistPlayer* source = Player(first);
    VeltamoModulePlaylistPlayer* sink = Player(to);
    Select(source->listCtrl, {0, 2});
    ASSERT_TRUE(source->listCtrl->StartTrackDrag());
    // While the drag runs, a remote command switches the source player, and
    // a dragged track is deleted from its playlist.
    source->SelectPlaylistByName("Second");
    vltAudioTrack* deleted = first->tracks[2];
    first->tracks.erase(first->tracks.begin() + 2);
    delete deleted;

    const wxPoint at = RowPoint(sink->listCtrl, 0);
    EXPECT_EQ(Target(sink->listCtrl)->TakeText(at.x, at.y, kTrackDragText, wxDragMove), wxDragMove);
    source->listCtrl->FinishTrackDrag(wxDragMove);
    EXPECT_EQ(Names(to), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Names(first), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Names(second), (std::vector<std::string>{"p", "q"}));
}

TEST_F(PlaylistView, RefusedDragsAndDrops)
{
    Playlist* files = AddPlaylist("Files", {"a", "b"});
    Playlist* cd = AddPlaylist("CD drive 1", {}, 0);
    VeltamoModulePlaylistPlayer* player = Player(files);
    playlistCtrl* list = player->listCtrl;
    vltPlaylistCtrlDropTarget* target = Target(list);
    const wxPoint at = RowPoint(list, 0);

    // The end row in the selection, or nothing selected: no drag.
    Select(list, {1, 2});
    EXPECT_FALSE(list->StartTrackDrag());
    Select(list, {});
    EXPECT_FALSE(list->StartTrackDrag());
    EXPECT_TRUE(app.draggedTracks.empty());
    EXPECT_EQ(Marks(files), (std::vector<bool>{false, false}));

    // Other text, and the drag text without dragged tracks, insert nothing.
    EXPECT_EQ(target->TakeText(at.x, at.y, "#VLTTRACKDATADN", wxDragMove), wxDragNone);
    EXPECT_EQ(target->TakeText(at.x, at.y, "hello", wxDragCopy), wxDragNone);
    EXPECT_EQ(target->TakeText(at.x, at.y, kTrackDragText, wxDragCopy), wxDragCopy);
    EXPECT_EQ(Names(files), (std::vector<std::string>{"a", "b"}));

    // A CD list: no drag, no drop, no delete key.
    cd->tracks = {new vltAudioTrack(0, 0, "Track 01", 200.0), new vltAudioTrack(0, 1, "Track 02", 100.0)};
    VeltamoModulePlaylistPlayer* cdPlayer = new VeltamoModulePlaylistPlayer(frame, -1);
    cdPlayer->shownPlaylist = cd;
    cdPlayer->cdMode = cdPlayer->listCtrl->cdMode = 1;
    cdPlayer->RefreshList();
    playlistCtrl* cdList = cdPlayer->listCtrl;
    Select(cdList, {0});
    EXPECT_FALSE(cdList->StartTrackDrag());
    EXPECT_EQ(Target(cdList)->OnDragOver(1, 1, wxDragMove), wxDragNone);
    EXPECT_FALSE(Target(cdList)->OnDrop(1, 1));
    EXPECT_EQ(Target(cdList)->TakeText(1, 1, kTrackDragText, wxDragMove), wxDragNone);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_DELETE;
    cdList->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(cd->tracks.size(), 2u);
    // Nor does the Add files button ask for files.
    cdPlayer->InsertFiles(wxArrayString(), -1);
    EXPECT_EQ(Scripted().Count("MultipleFileSelector"), 0u);
    EXPECT_EQ(cd->tracks.size(), 2u);

    // The delete key in a file list removes the selected tracks.
    Select(list, {0});
    key.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(Names(files), (std::vector<std::string>{"b"}));
    cd->DeleteTracks();  // CD tracks are not registered with the application
}

TEST_F(PlaylistView, DroppedFilesAreImportedAndTheFirstValidOneIsPreloaded)
{
    InitAudioSystem();
    const std::vector<float> tone(44100, 0.25f);
    wxArrayString paths;
    paths.Add("/nonexistent/missing.wav");
    for (const char* name : {"one", "Zwei ä"})
        paths.Add(wxString::FromUTF8(fixtures::write(name, fixtures::Format::Wav16, tone, 1, 44100).c_str()));
    Playlist* playlist = AddPlaylist("Empty");
    VeltamoModulePlaylistPlayer* player = Player(playlist);
    EXPECT_EQ(player->preloadedTrack, nullptr);

    const wxPoint at = RowPoint(player->listCtrl, 0);
    Target(player->listCtrl)->OnDragOver(at.x, at.y, wxDragCopy);
    EXPECT_EQ(Target(player->listCtrl)->TakeFiles(at.x, at.y, paths), wxDragLink);
    EXPECT_EQ(player->listCtrl->dropRow, -2);
    ASSERT_EQ(Names(playlist), (std::vector<std::string>{"one", "Zwei ä"}));
    EXPECT_EQ(player->preloadedTrack, playlist->tracks[0]);
    EXPECT_EQ(Look(player->listCtrl, 0), "green");
    EXPECT_EQ(player->listCtrl->GetItemCount(), 3);
}

// The import lets events run while it works: files dropped on a list go to
// that list at the row they were dropped on, also when the player shows
// another list by the time the import ends.
TEST_F(PlaylistView, DroppedFilesGoToTheListTheyWereDroppedOn)
{
    InitAudioSystem();
    const std::vector<float> tone(44100, 0.25f);
    wxArrayString paths;
    for (const char* name : {"one", "two"})
        paths.Add(wxString::FromUTF8(fixtures::write(name, fixtures::Format::Wav16, tone, 1, 44100).c_str()));
    Playlist* dropped = AddPlaylist("Dropped", {"A", "B", "C"});
    Playlist* other = AddPlaylist("Other", {"O1", "O2", "O3", "O4"});
    VeltamoModulePlaylistPlayer* player = Player(dropped);
    bool switched = false;
    Scripted().onProgressUpdate = [&](wxProgressDialog&) {
        if (!switched) player->SelectPlaylistByName("Other");
        switched = true;
    };
    const wxPoint at = RowPoint(player->listCtrl, 1);
    Target(player->listCtrl)->OnDragOver(at.x, at.y, wxDragCopy);
    EXPECT_EQ(Target(player->listCtrl)->TakeFiles(at.x, at.y, paths), wxDragLink);
    ASSERT_TRUE(switched) << "the import let no event run";
    EXPECT_EQ(player->shownPlaylist, other);
    EXPECT_EQ(Names(dropped), (std::vector<std::string>{"A", "one", "two", "B", "C"}));
    EXPECT_EQ(Names(other), (std::vector<std::string>{"O1", "O2", "O3", "O4"}));
}

}  // namespace
