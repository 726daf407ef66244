// One application-wide playlist: its name, the CD drive whose disc fills it
// (or none), the tracks it owns and its end action. Apart from the
// application so that the players, the showdeck code and the tests can use
// the record without the application's header.
#pragma once

#include <wx/string.h>

#include <vector>

class vltAudioTrack;

class Playlist
{
public:
    // name "New playlist" (translated), no CD drive, no tracks, end action -1.
    Playlist();
    // Deletes the tracks with the playlist.
    ~Playlist();
    Playlist(const Playlist&) = delete;
    Playlist& operator=(const Playlist&) = delete;

    // Deletes every track and empties the list.
    void DeleteTracks();

    bool IsCDPlaylist() const { return cdDrive >= 0; }

    // Unique among the application's playlists.
    wxString name;
    // -1: a file playlist; otherwise the drive (from 0) whose disc fills it.
    int cdDrive = -1;
    // In play order; owned.
    std::vector<vltAudioTrack*> tracks;
    // -1: start again from the first track; n >= 0: switch to the playlist
    // at index n of VeltamoWXApp::playlists.
    int onEnd = -1;
};
