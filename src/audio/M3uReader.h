// Reads an extended M3U playlist into the entries the file import turns into
// tracks. Apart from the import because a list is outside input of its own:
// any encoding, any line ends, anything at all in a file named .m3u.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

// The entries of the list at path, in file order, each the full path, a line
// feed and the title: the text after the first comma of the "#EXTINF:" line
// before it, else the file name with its extension. Other lines starting with
// "#" are skipped, also between an "#EXTINF:" line and its path; a blank line
// is a path line (the list's own folder). Relative paths and "~" are taken
// against the list's folder and the home folder. A title left without a path
// at the end of the file is dropped. Only a regular file is read (a FIFO
// would block), and only up to kMaxM3uBytes; a list that cannot be read
// gives no entries and, when problems is given, one line added to it.
// GUI thread or any other: no toolkit window is touched.
wxArrayString ReadM3uPlaylist(const wxString& path, wxString* problems = nullptr);

// Larger lists are refused: no real playlist comes near it, and a big file
// named .m3u by mistake would otherwise be held in memory whole.
constexpr size_t kMaxM3uBytes = 16u << 20;
