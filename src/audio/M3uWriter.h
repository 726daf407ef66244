// Writes a playlist as an extended M3U file that the reader next to it takes
// back unchanged, and replaces an existing list only once the new one is
// complete on disk.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One track of a list: its path as stored, its title (the description) and
// its length in seconds.
struct M3uEntry
{
    wxString path;
    wxString title;
    double length = 0.0;
};

// The bytes of the list: "#EXTM3U", then per entry "#EXTINF:" + the length
// rounded to the nearest second (ties to even) + "," + the title, and the
// path line; UTF-8 without a mark, every line ended by one line feed. A line
// break in a title (CR LF, CR or LF) becomes one blank. With relativePaths an
// absolute path is written relative to the folder of listPath ("../" steps as
// needed); a relative path line that the reader would take for a directive or
// a home folder ("#...", "~...") gets a leading "./". written is called after
// each entry with the number written so far.
std::string M3uPlaylistText(const std::vector<M3uEntry>& entries, const wxString& listPath,
                            bool relativePaths,
                            const std::function<void(size_t written)>& written = {});

// Writes the list to path (see M3uPlaylistText). A path that holds a line
// break cannot stand on a line of its own: nothing is written then. The bytes
// go to a temporary file in the target's folder that is renamed over the old
// file once complete, so a failed write leaves the old list as it was. false
// with a readable reason in *error (when given) on any failure.
bool WriteM3uPlaylist(const wxString& path, const std::vector<M3uEntry>& entries, bool relativePaths,
                      wxString* error = nullptr,
                      const std::function<void(size_t written)>& written = {});

// Replaces the file at path by bytes through a temporary file in the same
// folder: the old file (or the file a link at path points to) keeps its
// contents and mode until the new one is complete and flushed. false with a
// reason in *error on failure; the temporary file is removed then.
bool ReplaceFileContents(const wxString& path, const std::string& bytes, wxString* error = nullptr);
