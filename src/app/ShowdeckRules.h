// How the show's data is written into a showdeck file and beside it: the
// stored form of track paths, the stored end actions of playlists and the
// folder names that playlist names become. Pure functions, no database.
#pragma once

#include <wx/string.h>

#include <vector>

class Playlist;

// A track path as stored: relative to the folder of the showdeck file when
// the track lies in that folder or below it, otherwise the full path.
// Backslashes stay: on this system they are part of a file name.
wxString StoredTrackPath(const wxString& fullPath, const wxString& showdeckPath);

// A stored track path as a full path: a relative one is taken against the
// folder of the showdeck file, resolving ".", ".." and a leading "~".
// Absolute and empty paths come back as they are.
wxString ResolveTrackPath(const wxString& storedPath, const wxString& showdeckPath);

// The end action of each file playlist of the list (in list order, CD
// playlists left out) as the index its target will have after a reload: the
// rank of the target's name among the file playlists' names in code-point
// order. -1 for "start again", a CD playlist or an index out of range.
std::vector<int> StoredEndActions(const std::vector<Playlist*>& playlists);

// One safe folder name from a playlist name or group title: "/", "\" and NUL
// become "_", leading dots become "_", and an empty name becomes "_".
wxString SafeFolderName(const wxString& name);

// True when path lies strictly inside folder, symbolic links of existing
// parts resolved.
bool IsInsideFolder(const wxString& path, const wxString& folder);
