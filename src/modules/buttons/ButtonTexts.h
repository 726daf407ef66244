// The text forms in which the showdeck stores a button's colours and fonts,
// and their readers, which fill parts that older showdecks left unset with
// the defaults so a stored look never turns into an unusable one.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

// A colour's name when the toolkit's colour list has exactly its red, green
// and blue, else "rgb(r, g, b)"; "rgba(r, g, b, a)" when not fully opaque;
// empty for an unset colour.
wxString ColourToString(const wxColour& colour);

// Reads names, "rgb(...)", "rgba(...)" and "#RRGGBB". An empty or unreadable
// text gives `fallback`, so a broken row never loses the colour in use.
wxColour ColourFromString(const wxString& text, const wxColour& fallback);

// "#vltFont;<points>;<style>;<face>" with style 0 normal, 1 bold (weight
// exactly 700), 2 italic, 3 both. A ";" in the face is written as "\;".
// Empty for an unset font.
wxString FontToString(const wxFont& font);

// Reads the form above, or else a native font description. An empty text
// gives an unset font. A missing or unusable size, style or face takes the
// default GUI font's; a size beyond the font dialog's list is kept to it; a face the system lacks is kept, so a showdeck moved
// between machines keeps its fonts.
wxFont FontFromString(const wxString& text);
