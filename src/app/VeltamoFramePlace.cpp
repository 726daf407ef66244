// The main frame's place at its start: fitted to the monitors there are, and
// asked of the window manager again once the frame is on screen, with the
// floating panes going along until it is there.
#include <wx/aui/floatpane.h>
#include <wx/aui/framemanager.h>
#include <wx/display.h>

#include <algorithm>

#include "app/VeltamoFrameMain.h"

wxRect VeltamoWXframeMain::PlaceOnMonitors(const wxPoint& stored, const wxSize& size) const
{
    const wxRect primary = wxDisplay().GetClientArea();
    const auto centredOnPrimary = [&primary](wxSize on) {
        on.DecTo(primary.GetSize());
        return wxRect(primary.x + (primary.width - on.x) / 2, primary.y + (primary.height - on.y) / 2, on.x, on.y);
    };
    if (stored == wxDefaultPosition) return centredOnPrimary(size);
    const wxRect rect(stored, size);
    // A frame that one monitor shows whole stays where it was left, also
    // over a desktop panel: the window manager placed it so.
    wxRect best;
    long shown = 0;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxDisplay display(i);
        if (display.GetGeometry().Contains(rect)) return rect;
        const wxRect area = display.GetClientArea();
        const wxRect common = display.GetGeometry().Intersect(rect);
        const long part = common.IsEmpty() ? 0 : long(common.width) * common.height;
        if (part > shown && area.width >= size.x && area.height >= size.y) {
            shown = part;
            best = area;
        }
    }
    // Partly off its monitor, as a monitor that changed its mode leaves it:
    // moved just so far that the monitor shows all of it.
    if (shown > 0) {
        const int left = std::min(std::max(rect.x, best.x), best.GetRight() + 1 - size.x);
        const int top = std::min(std::max(rect.y, best.y), best.GetBottom() + 1 - size.y);
        return wxRect(wxPoint(left, top), size);
    }
    // On no monitor (it has gone), or larger than every monitor.
    return centredOnPrimary(size);
}

void VeltamoWXframeMain::ReachedStartSize()
{
    awaitingStartSize = false;
    if (holdingLeastSize) SetMinSize(LeastSize());
    holdingLeastSize = false;
    AskForStartPlace();
    // The panes held back while the frame waited for its size get their
    // places now, or once the window manager has answered (EndStartPlacing).
    if (!followingStart) CallAfter([this] { MakeRoomForPanes(); });
}

void VeltamoWXframeMain::AskForStartPlace()
{
    if (startPlace == wxDefaultPosition || IsMaximized() || IsFullScreen()) return;
    followingStart = true;
    floatsLaidFor = startPlace;
    // The toolkit holds the first show of a process's first frame back until
    // the window manager has told the size of its decorations, and makes
    // the window for it meanwhile: the window is then mapped where it was
    // made, in the top left corner, not where it was moved before the show,
    // and the window manager takes that corner for the program's wish; or,
    // for a frame that was to go to that corner, places it by its own rule.
    // Asked now, once the frame is mapped and has its size, the window
    // manager moves it there; asked while the toolkit's size was still on
    // its way, the answer to the move was taken for the answer to the size,
    // and the frame kept its least size. The toolkit asks nothing for a move
    // to where it takes the frame to be already: the request goes by a pixel
    // beside.
    askedFrom = GetPosition();
    movingFrame = true;
    Move(startPlace + wxPoint(1, 0));
    Move(startPlace);
    movingFrame = false;
}

void VeltamoWXframeMain::EndStartPlacing()
{
    if (awaitingStartSize) ReachedStartSize();
    if (!followingStart) return;
    followingStart = false;
    // The panes held back while the frame found its place get theirs.
    CallAfter([this] { MakeRoomForPanes(); });
}

void VeltamoWXframeMain::OnFrameMoved(wxMoveEvent& event)
{
    event.Skip();
    if (movingFrame || !shownOnce || IsBeingDeleted()) return;
    const wxPoint now = GetPosition();
    if (followingStart) {
        // A place the window manager gives the frame at its start: the
        // floating panes go along at once, so that none lies over a pane it
        // did not cover when the show was left, and a pane placed meanwhile
        // is placed against the frame where it is.
        const wxPoint by = now - floatsLaidFor;
        floatsLaidFor = now;
        wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
        for (size_t i = 0; i < panes.GetCount() && by != wxPoint(0, 0); ++i) {
            if (!panes[i].IsFloating() || PlacedByOperator(panes[i].window)) continue;
            if (panes[i].frame) {
                const wxPoint to = panes[i].frame->GetPosition() + by;
                panes[i].FloatingPosition(to);
                NoteFloatPlace(panes[i].window, to);
                panes[i].frame->Move(to);
            } else if (panes[i].floating_pos != wxDefaultPosition) {
                panes[i].FloatingPosition(panes[i].floating_pos + by);
            }
        }
        // The window manager's answer to the ask ends the start's placing,
        // whether it put the frame where asked or by a rule of its own; a
        // show that only remote controls drive sees no key or click. The
        // place a pixel beside is the passing answer to the first request.
        if (now == startPlace || (now != askedFrom && now != startPlace + wxPoint(1, 0))) EndStartPlacing();
        return;
    }
    // The operator moved the frame: a pane its caption or menu bar came
    // under moves clear of them, once the moves of a drag have come.
    if (clearingBars) return;
    clearingBars = true;
    CallAfter([this] {
        clearingBars = false;
        // Through the whole pass: a pane that docks again first is not
        // covered by one placed before it knew.
        if (!makingRoom) MakeRoomForPanes();
    });
}
