/*
 * Finds the end of a paint round by binding a handler to a sentinel, asking it to repaint and
 * waiting for that paint; RepaintsSettle repeats such rounds until the caller's count stops
 * growing.
 */
#include "Repaints.h"

#include <wx/window.h>

#include "GuiTest.h"

bool PaintedAfterwards(wxWindow* sentinel, const wxRect& area)
{
    bool painted = false;
    auto seen = [&painted](wxPaintEvent& e) {
        painted = true;
        e.Skip();
    };
    sentinel->Bind(wxEVT_PAINT, seen);
    if (area.IsEmpty())
        sentinel->Refresh();
    else
        sentinel->RefreshRect(area);
    const bool arrived = RunUntil([&] { return painted; });
    sentinel->Unbind(wxEVT_PAINT, seen);
    return arrived;
}

bool RepaintsSettle(const int& paints, wxWindow* sentinel, const wxRect& area, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        const int before = paints;
        if (!PaintedAfterwards(sentinel, area)) return false;
        // A quiet round: no counted paint came along with the sentinel's.
        if (paints == before) return true;
    }
    return false;
}
