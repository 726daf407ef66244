// Waiting for repaints in GUI tests. The toolkit paints what a window asked
// to have repainted a frame or more later, later still on a loaded machine,
// so a count of paint events taken after a fixed number of event passes or
// a fixed sleep both misses paints that are due and catches stray ones.
// These wait for the toolkit's paint round itself instead.
#pragma once

#include <wx/gdicmn.h>

class wxWindow;

// Asks the window system to repaint area of sentinel (all of it when area is
// empty) and processes events until that paint arrives, at most 10 s; false
// if it did not. All of one top-level window's pending repaints are painted
// in the same round, so when the sentinel's paint arrives every repaint asked
// for before it has arrived too. The sentinel area must not cover a window
// whose paints are counted, or it adds paints of its own to the count.
bool PaintedAfterwards(wxWindow* sentinel, const wxRect& area = wxRect());

// Runs such paint rounds until one in which paints (counted by the caller's
// handlers) does not grow, at most rounds of them; false if none was quiet,
// or a round did not arrive.
bool RepaintsSettle(const int& paints, wxWindow* sentinel, const wxRect& area = wxRect(), int rounds = 20);
