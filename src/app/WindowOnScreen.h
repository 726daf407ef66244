// Where the display shows a top-level window of the program.
#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;

// The window's rectangle with the window manager's frame around it, read
// from the display now. The toolkit keeps one frame size for all windows
// with the same decorations, taken from whichever reported last; a window
// manager that takes its frame off a window it no longer shows (a closed
// dialog) reports none for it, and every other window was then taken to
// lie a caption's height lower than it does. A window not on screen is
// where the toolkit last had it.
wxRect WindowOnScreen(const wxTopLevelWindow& window);
