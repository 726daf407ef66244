#pragma once
#include <wx/string.h>

class wxWindow;

namespace gui
{
// The text with line feeds inserted so that each line fits width pixels in
// the window's font. Existing line feeds stay; a line is broken at the last
// space before the limit (the space is dropped); a word wider than the width
// keeps its whole line; a negative width wraps nothing.
wxString WrapText(wxWindow* window, const wxString& text, int width);
}
