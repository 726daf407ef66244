// The playlist player: plays one of the application's playlists track after track.
#pragma once

#include "app/VeltamoModule.h"

class bassplayer;
class vltAudioTrack;
class Playlist;
class wxChoice;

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

    // The player that plays or played last; null before the first track.
    bassplayer* currentPlayer = nullptr;
    vltAudioTrack* preloadedTrack = nullptr;
    Playlist* shownPlaylist = nullptr;
    wxChoice* playlistChoice = nullptr;
    // Whether any track of the shown playlist is valid.
    bool hasValidTrack = false;
    // Crossfade time in ms.
    int fadeTime = 0;
};
