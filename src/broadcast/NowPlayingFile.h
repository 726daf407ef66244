// The now-playing text file that other software writes: its first line,
// read only when the file changed, and never in a way that can stall the
// GUI thread (regular files only, at most 4 KiB read).
#pragma once

#include <wx/string.h>

#include <cstdint>

// What was seen of the file last: a change of either counts as a new file.
struct NowPlayingStamp
{
    bool seen = false;
    int64_t modifiedNs = 0;
    int64_t size = 0;
};

// The first line of the file at path, without its line end (LF, CR LF or
// CR) and untrimmed, into line; true when there is one to take. False when
// nothing is there, it is no regular file, its time and size equal last, it
// cannot be read, it holds no line (a byte-order mark alone is none) or its
// first line cannot be decoded. last takes the file's time and size
// whenever they changed, also when the reading then fails, so a file is
// read once per change. A leading byte-order mark selects UTF-8, UTF-16 or
// UTF-32 in either byte order; without one the bytes are UTF-8, or Latin-1
// when they are not valid UTF-8. Only the first 4 KiB are read.
bool ReadNowPlayingLine(const wxString& path, NowPlayingStamp& last, wxString& line);

// Splits the line at the first separator: the text before it is the title,
// the text after it the artist; without the separator the whole line is the
// title. An empty separator is found at the start.
void SplitNowPlayingLine(const wxString& line, const wxString& separator, wxString& title, wxString& artist);
