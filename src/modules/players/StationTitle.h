// The title a station sends in its stream metadata, made safe to show: the
// text comes from the network, so it is checked, cleaned and capped here.
// Free of the toolkit, so the sanitizer builds test it.
#pragma once

#include <cstddef>
#include <string>

namespace vlt {

struct StationTitle
{
    // false: no metadata text
    bool present = false;
    // UTF-8; may be empty while present (an empty title field)
    std::string title;
};

// Longest title shown, in characters; the rest is cut off.
constexpr size_t kMaxStationTitleChars = 200;

// meta: the stream's metadata text (StreamTitle='...';StreamUrl='...';) or
// null, in UTF-8, or in Latin-1 where it is not UTF-8. The title is the
// text from its 14th character on, cut before the
// next apostrophe; control characters (C0, DEL, C1 and the line and
// paragraph separators) are dropped and the title is capped at
// kMaxStationTitleChars characters.
StationTitle ParseStationTitle(const char* meta);

}  // namespace vlt
