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

    // Refills the playlist choice and returns the index of the shown
    // playlist (0 when not found).
    int UpdatePlaylistChoice();
    void RefreshList();
    void SelectPlaylistByName(const wxString& name);

    // The player that plays or played last; null before the first track.
    bassplayer* currentPlayer = nullptr;
    vltAudioTrack* preloadedTrack = nullptr;
    Playlist* shownPlaylist = nullptr;
    wxChoice* playlistChoice = nullptr;
    // Crossfade time in ms.
    int fadeTime = 0;
};
