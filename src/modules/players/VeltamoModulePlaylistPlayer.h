// The playlist player: plays one of the application's playlists track after track.
#pragma once

#include "app/VeltamoModule.h"

#include <wx/arrstr.h>

#include <cstddef>
#include <vector>

class bassplayer;
class vltAudioTrack;
class Playlist;
class playlistCtrl;
class wxChoice;
class wxListEvent;
class wxMenu;

class VeltamoModulePlaylistPlayer : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModulePlaylistPlayer);

public:
    VeltamoModulePlaylistPlayer() = default;
    VeltamoModulePlaylistPlayer(wxWindow* parent, int id);
    ~VeltamoModulePlaylistPlayer() override;

    // "pauseplay": pauses the current player when it plays, continues it
    // otherwise; nothing without a current player.
    void OnRemoteCommand(RemoteCommand command) override;

    // Refills the playlist choice with the names of the application's
    // playlists and returns the index of the shown playlist (by name; 0 when
    // not found). Does not select.
    int UpdatePlaylistChoice();
    // Recounts the shown playlist and sets hasValidTrack.
    void RefreshList();
    // Shows the playlist with that name (empty or unknown: the first one),
    // reading the disc again for a CD drive playlist.
    void SelectPlaylistByName(const wxString& name);
    // Shows the playlist at that index (out of range: the first one) and
    // returns the index used.
    int SelectPlaylist(int index);

    // The track at the index (or the first valid one after it) becomes the
    // next to play; past the end the playlist's end action applies.
    void PreloadTrack(unsigned index);

    // The player that plays or played last; null before the first track.
    bassplayer* currentPlayer = nullptr;
    bassplayer* preloadedPlayer = nullptr;
    vltAudioTrack* currentTrack = nullptr;
    vltAudioTrack* preloadedTrack = nullptr;
    playlistCtrl* listCtrl = nullptr;
    // 1 while the shown playlist is a CD playlist.
    int cdMode = 0;
    Playlist* shownPlaylist = nullptr;
    wxChoice* playlistChoice = nullptr;
    // Whether any track of the shown playlist is valid.
    bool hasValidTrack = false;
    // Crossfade time in ms.
    int fadeTime = 0;

    // ---- The list's editing, its menus and the export
    // (VeltamoModulePlaylistPlayerMenus.cpp).

    // Imports the paths (none: the operator picks files) and inserts the
    // tracks before that track index (below 0: appended); preloads from the
    // first track when nothing is loaded to play next. Nothing in CD mode.
    void InsertFiles(const wxArrayString& paths, int row);
    // Removes and deletes the selected tracks; the players keep what they hold.
    void DeleteSelectedTracks();
    // Appends the selected tracks to the target (never a CD playlist) and
    // takes them out of the shown playlist; the tracks themselves move.
    void MoveSelectedTracks(Playlist* target);
    // Fisher-Yates with a fresh minimal standard generator: the same count
    // always gives the same permutation.
    void ShufflePlaylist();
    // The selected track in the button editor's track mode.
    void EditSelectedTrack();
    void CreatePlaylist();
    void RenamePlaylist();
    void AskDeletePlaylist();
    void ExportPlaylist();
    // -1: start again from the first track; n: switch to playlist n.
    void SetEndAction(int target);

    // The menus, built for one pop-up each (null: nothing to offer); the
    // playlist submenus draw fresh ids into moveMenuIds and endMenuIds, given
    // back by ReleasePlaylistMenuIds. RunListMenuCommand runs the command of
    // a menu id; false for an id of none of these menus.
    wxMenu* MakeOptionsMenu();
    wxMenu* MakeTrackMenu();
    wxMenu* MakeEndMenu();
    bool RunListMenuCommand(int id);
    void ReleasePlaylistMenuIds();
    // The options button's menu, and the end-action menu on the last row or
    // the track menu on any other, at the mouse.
    void ShowOptionsMenu();
    void OnListItemRightClick(wxListEvent& event);

    // Track indexes of the selected rows in row order (other rows left out).
    std::vector<size_t> SelectedTrackIndexes() const;

    // The fixed menu commands' ids, drawn with the module and given back
    // with it.
    struct ListMenuIds
    {
        ListMenuIds();
        ~ListMenuIds();
        ListMenuIds(const ListMenuIds&) = delete;
        ListMenuIds& operator=(const ListMenuIds&) = delete;
        int first;
        int createPlaylist, deletePlaylist, renamePlaylist, exportPlaylist;
        int preloadTrack, editTrack, deleteTracks, shufflePlaylist, startFromBeginning;
    };
    ListMenuIds listMenuIds;
    std::vector<int> moveMenuIds;
    std::vector<int> endMenuIds;
    int moveMenuIdsFirst = 0;
    int endMenuIdsFirst = 0;

private:
    void PopUpListMenu(wxMenu* menu);
};
