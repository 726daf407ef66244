// How the show's data is written into a showdeck file and beside it: the
// stored form of track paths, the folder names that playlist names become,
// and the range a stored tempo is taken in. Pure functions, no database.
#pragma once

#include <wx/string.h>

// A track path as stored: relative to showdeckFolder (the folder of the
// showdeck file) when the track lies in that folder or below it, otherwise
// the full path. Backslashes stay: on this system they are part of a file
// name. Takes the folder, not the file: a save asks once per track.
wxString StoredTrackPath(const wxString& fullPath, const wxString& showdeckFolder);

// A stored track path as a full path: a relative one is taken against the
// folder of the showdeck file, resolving ".", ".." and a leading "~".
// Absolute and empty paths come back as they are.
wxString ResolveTrackPath(const wxString& storedPath, const wxString& showdeckPath);

// The path of the show file made for path: ".showdeck" appended unless its
// extension is exactly "showdeck" (case matters: "a.SHOWDECK" becomes
// "a.SHOWDECK.showdeck"). Every command and step that makes a show file
// names it so.
wxString ShowdeckPathOf(const wxString& path);

// The show file a save dialog's answer stands for. The dialog shows an
// offered name with the extension and selects only the part before it, so
// a name typed there with its extension comes back with it twice: it is
// taken once. Otherwise as ShowdeckPathOf.
wxString ChosenShowdeckPath(const wxString& answer);

// One safe folder name from a playlist name or group title: "/", "\" and NUL
// become "_", leading dots become "_", and an empty name becomes "_".
wxString SafeFolderName(const wxString& name);

// True when path lies strictly inside folder, symbolic links of existing
// parts resolved.
bool IsInsideFolder(const wxString& path, const wxString& folder);

// The tempo changes, in percent, that the button editor offers; a stored
// tempo is taken within them.
constexpr int kMinTempo = -50;
constexpr int kMaxTempo = 150;

// A tempo as read from a showdeck, as the players may take it: within
// [kMinTempo, kMaxTempo], and 0 (unchanged speed) for a value that is no
// finite number. A damaged value must not stretch a short jingle to minutes.
float BoundedTempo(double stored);
