// The import of files, folders and M3U lists as tracks, with its progress
// windows and one collected problem report. GUI thread only.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

class vltAudioTrack;

// The valid tracks made from paths, in order: a folder gives every file
// below it (hidden ones too, what a subfolder holds before the folder's own
// files; a link back to a folder above is not followed), a path with the
// extension "m3u" the tracks of that list, with its titles as descriptions.
// A line feed in a path is part of the file name. An empty
// list asks the operator in a file dialog (one file with singleFile; the
// playlist filter offered with allowPlaylists). Problems are shown once at
// the end in the main frame's information bar; Cancel in the progress window
// ends the import with the tracks made so far. The caller owns the tracks.
std::vector<vltAudioTrack*> ImportAudioFiles(const wxArrayString& paths, bool singleFile,
                                             bool allowPlaylists);
