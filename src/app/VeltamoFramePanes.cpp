// Room for module panes, and the layout as text.
//
// The docking manager gives a docked side pane a row at the width it asks for
// and takes that width from the other panes however little is left of them;
// a smaller window, a stored layout or one more module squeezed panes to
// slivers while their controls were still drawn over their neighbours. After
// every change of the layout the panes are therefore looked at again: while
// a docked pane is smaller than its own minimum, or two overlap, the side
// docks first give the button player in the centre the room it needs, each
// down to what its own panes need; then the pane that came into view last
// goes into a row beside another pane of its side, and when that leaves no
// room either it floats, wholly on a monitor and clear of the frame's caption
// and menu bar, where it covers as little of the docked panes as the
// monitors allow: the frame's own monitor unless another lets it cover less.
// A pane that floated so docks again where it was as soon as the panel holds
// it, at a start as on a resize: its mark in the stored layout tells it from
// a pane the operator floated; where its old row cannot hold it, it docks in
// a row beside another pane of its side. Until then it is moved off any
// docked pane it comes to lie over, once the frame has its place and size.
// A float the operator has dragged is his: from then on no pass moves it or
// docks it again, and it loses its mark. A floating pane keeps its window
// while it floats, and is stored floating; a pane that lies wholly on any
// monitor, clear of the caption and menu bar, stays where it is, also when
// the operator moves the frame.
//
// The manager writes a ";" or "|" of a caption into its layout text with a
// "\" in front but does not read it back so: the caption ends at the ";",
// the rest is taken for a setting it does not know, and a toolkit assertion
// follows. A trailing "\" of a caption swallows the next separator. Captions
// are the modules' titles and no part of a layout: a layout is read with its
// captions left out, every pane keeps the caption it has, and the text that
// is written carries each caption without the three characters, so that a
// program reading the text as the manager does still finds every setting.
#include <wx/aui/floatpane.h>
#include <wx/aui/framemanager.h>
#include <wx/display.h>
#include <wx/infobar.h>
#include <wx/utils.h>
#include <wx/panel.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "app/WindowOnScreen.h"

namespace {

// The mark of a pane that floats for want of room: a state flag the docking
// manager has no use for and keeps in its layout text as it keeps the others.
const int kFloatedForRoom = 1 << 29;

// A pane whose pane and window name no minimum needs this much for its
// caption and a control or two.
const wxSize kUsable(150, 100);

// The pane's minimum, or its window's where that is larger: the button
// player knows its own from its tabs and buttons, and a stored layout carries
// none for it.
wxSize NeededSize(const wxAuiPaneInfo& pane)
{
    const wxSize own = pane.min_size;
    const wxSize window = pane.window ? pane.window->GetMinSize() : wxDefaultSize;
    const auto pick = [](int a, int b, int usable) {
        const int larger = std::max(a, b);
        return larger > 0 ? larger : usable;
    };
    return wxSize(pick(own.x, window.x, kUsable.x), pick(own.y, window.y, kUsable.y));
}

bool DockedAndShown(const wxAuiPaneInfo& pane)
{
    return pane.IsOk() && pane.IsShown() && !pane.IsFloating() && dynamic_cast<VeltamoModule*>(pane.window);
}

// The text of a layout with every caption's value left out; the captions of
// older files may hold separators the manager cannot read. A caption's value
// ends where the pane's next setting, its state, begins.
wxString WithoutCaptions(const wxString& layout)
{
    wxString result;
    size_t from = 0;
    for (;;) {
        const size_t caption = layout.find("caption=", from);
        if (caption == wxString::npos) break;
        const size_t value = caption + 8;
        size_t state = layout.find(";state=", value);
        while (state != wxString::npos) {
            size_t digit = state + 7;
            while (digit < layout.length() && wxIsdigit(layout[digit])) ++digit;
            if (digit > state + 7 && layout.compare(digit, 5, ";dir=") == 0) break;
            state = layout.find(";state=", state + 1);
        }
        if (state == wxString::npos) break;
        result += layout.substr(from, value - from);
        from = state;
    }
    result += layout.substr(from);
    return result;
}

// What a screen rectangle covers of the given ones.
long Covered(const wxRect& rect, const std::vector<wxRect>& others)
{
    long area = 0;
    for (const wxRect& other : others) {
        const wxRect common = rect.Intersect(other);
        if (!common.IsEmpty()) area += long(common.width) * common.height;
    }
    return area;
}

// How much of the controls a place covers: first how many of them it
// touches, each one a control the operator cannot reach at once (a float
// over a small Panic button is no better for lying over less area than
// over a slice of the button grid), then the area.
long CoveredControls(const wxRect& rect, const std::vector<wxRect>& controls)
{
    constexpr long kPerControl = 1L << 40;  // more than any screen's area
    long touched = 0;
    for (const wxRect& control : controls)
        if (rect.Intersects(control)) ++touched;
    return touched * kPerControl + Covered(rect, controls);
}

// Whether the docks of a floating pane's side, the pane and the centre pane,
// each at its least size, fit into the panel: the side docks give way to
// what their panes need before a pane floats, so their least sizes count,
// not the sizes they have now. A pane that goes back into a row with other
// panes makes that row no narrower than it needs, and no wider.
bool RoomToDock(vltDockManager& dockManager, const wxWindow* panel, const wxAuiPaneInfo& pane)
{
    const int side = pane.dock_direction;
    const bool across = side == wxAUI_DOCK_LEFT || side == wxAUI_DOCK_RIGHT || side == wxAUI_DOCK_CENTER;
    const bool along = side == wxAUI_DOCK_TOP || side == wxAUI_DOCK_BOTTOM || side == wxAUI_DOCK_CENTER;
    // The sashes between docks.
    const int sash = 8;
    const wxSize own = NeededSize(pane);
    wxSize used(0, 0);
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
        if (DockedAndShown(panes[i]) && panes[i].dock_direction == wxAUI_DOCK_CENTER) {
            used += NeededSize(panes[i]);
            break;
        }
    bool ownRow = false;
    wxAuiDockInfoArray& docks = dockManager.GetDocks();
    for (size_t d = 0; d < docks.GetCount(); ++d) {
        const wxAuiDockInfo& dock = docks[d];
        const bool sideways = dock.dock_direction == wxAUI_DOCK_LEFT || dock.dock_direction == wxAUI_DOCK_RIGHT;
        const bool upright = dock.dock_direction == wxAUI_DOCK_TOP || dock.dock_direction == wxAUI_DOCK_BOTTOM;
        if (!sideways && !upright) continue;
        int least = 0;
        bool modules = false;
        for (size_t p = 0; p < dock.panes.GetCount(); ++p) {
            const wxAuiPaneInfo& docked = *dock.panes[p];
            if (!DockedAndShown(docked)) continue;
            modules = true;
            least = std::max(least, sideways ? NeededSize(docked).x : NeededSize(docked).y);
        }
        if (!modules) continue;
        if (dock.dock_direction == side && dock.dock_layer == pane.dock_layer && dock.dock_row == pane.dock_row) {
            ownRow = true;
            least = std::max(least, sideways ? own.x : own.y);
        }
        if (sideways)
            used.x += least + sash;
        else
            used.y += least + sash;
    }
    if (!ownRow && side != wxAUI_DOCK_CENTER) {
        if (across) used.x += own.x + sash;
        if (along) used.y += own.y + sash;
    }
    const wxSize room = panel->GetSize();
    return (!across || used.x <= room.x) && (!along || used.y <= room.y);
}

// The screen the frame is on, less the desktop's panels.
wxRect ScreenOf(const wxWindow* frame)
{
    const int display = wxDisplay::GetFromWindow(frame);
    return wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
}

// Whether one of the monitors, less the desktop's panels, holds the whole
// rectangle.
bool OnOneMonitor(const wxRect& rect)
{
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        if (wxDisplay(i).GetClientArea().Contains(rect)) return true;
    return false;
}

// The monitor that shows the most of the rectangle, less the desktop's
// panels; the frame's where none shows any of it.
wxRect MonitorShowingMost(const wxRect& rect, const wxWindow* frame)
{
    wxRect best = ScreenOf(frame);
    long most = 0;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect area = wxDisplay(i).GetClientArea();
        const wxRect common = area.Intersect(rect);
        const long shown = common.IsEmpty() ? 0 : long(common.width) * common.height;
        if (shown > most) {
            most = shown;
            best = area;
        }
    }
    return best;
}

// The frame's caption and menu bar on the screen: all above the panel.
wxRect CaptionAndMenuBar(const wxTopLevelWindow& frame, const wxWindow* panel)
{
    const wxRect outer = WindowOnScreen(frame);
    return wxRect(outer.x, outer.y, outer.width, std::max(0, panel->GetScreenRect().y - outer.y));
}

} // namespace

wxString VeltamoWXframeMain::LayoutText()
{
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    std::vector<wxString> captions;
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        captions.push_back(panes[i].caption);
        wxString plain = panes[i].caption;
        for (const char* separator : {";", "|", "\\"}) plain.Replace(separator, "");
        panes[i].caption = plain;
    }
    const wxString text = dockManager.SavePerspective();
    for (size_t i = 0; i < panes.GetCount(); ++i) panes[i].caption = captions[i];
    return text;
}

void VeltamoWXframeMain::ApplyLayout(const wxString& text, bool update)
{
    std::map<wxWindow*, wxString> captions;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) captions[panes[i].window] = panes[i].caption;
    dockManager.LoadPerspective(WithoutCaptions(text), false);
    for (size_t i = 0; i < panes.GetCount(); ++i) panes[i].caption = captions[panes[i].window];
    if (update) dockManager.Update();
}

bool VeltamoWXframeMain::DockedPanesUsable()
{
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    std::vector<wxRect> docked;
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        if (!DockedAndShown(panes[i])) continue;
        const wxRect rect = panes[i].window->GetRect();
        const wxSize needed = NeededSize(panes[i]);
        if (rect.width < needed.x || rect.height < needed.y) return false;
        for (const wxRect& other : docked)
            if (rect.Intersects(other)) return false;
        docked.push_back(rect);
    }
    return true;
}

void VeltamoWXframeMain::WatchPaneRoom()
{
    dockManager.floatingFrameMade = [this](wxAuiFloatingFrame* floater) { WatchFloatMoves(floater); };
    modulePanel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // A size event comes while the toolkit hands out the window's room,
        // and there every size set is handed out at once, also the passing
        // ones of a pane that is tried in a place and taken back, or of one
        // docked again whose controls were never given a size in the panel:
        // the toolkit complained of toolbars with no room. After the pass
        // the sizes set are only noted and handed out once, as they end;
        // and of a burst of sizes, as a window manager sends while it
        // places a frame, only the last counts.
        if (roomAfterResize) return;
        roomAfterResize = true;
        CallAfter([this] {
            roomAfterResize = false;
            MakeRoomForPanes();
        });
    });
}

bool VeltamoWXframeMain::DockInRowBeside(wxAuiPaneInfo& pane)
{
    if (pane.dock_direction == wxAUI_DOCK_CENTER) return false;
    // The manager keeps the width a row once had: a row that is tried and
    // given up would stay as wide as the pane made it, so every try starts
    // from the layout as it was.
    wxWindow* window = pane.window;
    const wxString before = LayoutText();
    const int ownRow = pane.dock_row;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    std::vector<int> rows;
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        const wxAuiPaneInfo& host = panes[i];
        if (host.window != window && DockedAndShown(host) && host.dock_direction == pane.dock_direction &&
            host.dock_layer == pane.dock_layer && host.dock_row != ownRow &&
            std::find(rows.begin(), rows.end(), host.dock_row) == rows.end())
            rows.push_back(host.dock_row);
    }
    for (int row : rows) {
        int last = 0;
        for (size_t j = 0; j < panes.GetCount(); ++j)
            if (panes[j].window != window && panes[j].dock_direction == pane.dock_direction &&
                panes[j].dock_layer == pane.dock_layer && panes[j].dock_row == row)
                last = std::max(last, panes[j].dock_pos);
        dockManager.GetPane(window).Row(row).Position(last + 1);
        dockManager.Update();
        if (DockedPanesUsable()) return true;
        ApplyLayout(before, true);
    }
    return false;
}

VeltamoWXframeMain::FloatedForRoom VeltamoWXframeMain::FloatingForRoom(wxWindow* window)
{
    // Its row's order as the operator sees it: the manager orders panes of
    // the same place by its own rule, and a start gives several the same.
    FloatedForRoom entry;
    entry.window = window;
    entry.room = modulePanel->GetSize();
    const wxAuiPaneInfo& pane = dockManager.GetPane(window);
    if (!DockedAndShown(pane)) return entry;
    const bool sideways = pane.dock_direction == wxAUI_DOCK_LEFT || pane.dock_direction == wxAUI_DOCK_RIGHT;
    const wxRect own = window->GetRect();
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        const wxAuiPaneInfo& other = panes[i];
        if (other.window == window || !DockedAndShown(other) || other.dock_direction != pane.dock_direction ||
            other.dock_layer != pane.dock_layer || other.dock_row != pane.dock_row)
            continue;
        const wxRect rect = other.window->GetRect();
        if (sideways ? rect.y > own.y : rect.x > own.x) entry.followers.emplace_back(other.window);
    }
    entry.orderKnown = true;
    return entry;
}

void VeltamoWXframeMain::FloatClearOfDockedPanes(wxAuiPaneInfo& pane)
{
    wxWindow* window = pane.window;
    const FloatedForRoom entry = FloatingForRoom(window);
    wxSize size = pane.floating_size;
    if (size.x <= 0 || size.y <= 0) size = window->GetBestSize();
    const wxSize needed = NeededSize(pane);
    size.IncTo(needed);
    if (firstShowPending) {
        // Out of the docks now, so the frame's first layout on screen holds
        // every docked pane; the pane floats as soon as the frame is there.
        pane.FloatingSize(size).Hide().SetFlag(kFloatedForRoom, true);
        pendingFloatShown.push_back(window);
        pendingFloatPlaced.push_back(window);
        dockManager.Update();
        floatedForRoom.push_back(entry);
        return;
    }
    pane.FloatingSize(size).Float().SetFlag(kFloatedForRoom, true);
    dockManager.Update();
    PlaceFloating(dockManager.GetPane(window));
    floatedForRoom.push_back(entry);
}

bool VeltamoWXframeMain::FloatingPlaced(const wxAuiPaneInfo& pane)
{
    if (!pane.frame) return true;
    const wxRect bars = CaptionAndMenuBar(*this, modulePanel);
    const wxRect rect = pane.frame->GetScreenRect();
    // A pane the operator put on another monitor stays there.
    return OnOneMonitor(rect) && (bars.IsEmpty() || !rect.Intersects(bars));
}

void VeltamoWXframeMain::PlaceFloating(wxAuiPaneInfo& floating, bool onItsMonitor)
{
    wxWindow* window = floating.window;
    const wxSize size = floating.floating_size;
    // The floating frame, with its caption, wholly on a monitor where it
    // covers the fewest of the controls an operator must reach on air (those
    // that start or stop sound), then the least of the docked panes,
    // then of the panes that float already; among equal places the one
    // nearest the module panel's right edge. Its own monitor first (the frame's, or for one that floats
    // already the one that shows the most of it); another only where that
    // lets it cover less of the docked panes. Never over the frame's caption
    // and menu bar: the operator could reach neither.
    const wxSize outer = floating.frame ? floating.frame->GetSize() : wxSize(size.x, size.y + 30);
    std::vector<wxRect> docked, floats, onAir;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        if (panes[i].window == window || !panes[i].IsShown()) continue;
        if (DockedAndShown(panes[i]))
            docked.push_back(panes[i].window->GetScreenRect());
        else if (panes[i].IsFloating() && panes[i].frame)
            floats.push_back(panes[i].frame->GetScreenRect());
        else
            continue;
        if (const auto* module = dynamic_cast<const VeltamoModule*>(panes[i].window))
            for (const wxWindow* control : module->ControlsOnAir())
                if (control && control->IsShown()) onAir.push_back(control->GetScreenRect());
    }
    std::vector<wxRect> screens{onItsMonitor && floating.frame
                                    ? MonitorShowingMost(floating.frame->GetScreenRect(), this)
                                    : ScreenOf(this)};
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect area = wxDisplay(i).GetClientArea();
        if (area != screens.front()) screens.push_back(area);
    }
    const wxRect area = modulePanel->GetScreenRect();
    const wxRect bars = CaptionAndMenuBar(*this, modulePanel);
    const wxPoint anchor(area.GetRight() - outer.x, area.y);
    const wxRect& own = screens.front();
    wxPoint best(std::max(own.x, anchor.x), std::max(own.y, anchor.y));
    long bestOnAir = LONG_MAX, bestDocked = LONG_MAX, bestCover = LONG_MAX, bestDistance = LONG_MAX;
    for (const wxRect& screen : screens) {
        // Nothing on another monitor is better than a place on its own
        // that covers no docked pane.
        if (bestOnAir == 0 && bestDocked == 0) break;
        const long onAirBefore = bestOnAir, dockedBefore = bestDocked;
        const int lastX = std::max(screen.x, screen.GetRight() + 1 - outer.x);
        const int lastY = std::max(screen.y, screen.GetBottom() + 1 - outer.y);
        const int step = 10;
        for (int y = screen.y; y <= lastY; y = y < lastY ? std::min(y + step, lastY) : lastY + 1) {
            for (int x = screen.x; x <= lastX; x = x < lastX ? std::min(x + step, lastX) : lastX + 1) {
                const wxRect place(wxPoint(x, y), outer);
                if (!bars.IsEmpty() && place.Intersects(bars)) continue;
                const long onControls = CoveredControls(place, onAir);
                const long onDocked = Covered(place, docked);
                // Another monitor's place is taken only for less cover of
                // the controls on air or of the docked panes.
                if (&screen != &own &&
                    (onControls > onAirBefore || (onControls == onAirBefore && onDocked >= dockedBefore)))
                    continue;
                const long cover = Covered(place, floats);
                const long distance = long(x - anchor.x) * (x - anchor.x) + long(y - anchor.y) * (y - anchor.y);
                const bool better =
                    onControls != bestOnAir
                        ? onControls < bestOnAir
                        : onDocked != bestDocked ? onDocked < bestDocked
                                                 : cover != bestCover ? cover < bestCover : distance < bestDistance;
                if (better) {
                    best = wxPoint(x, y);
                    bestOnAir = onControls;
                    bestDocked = onDocked;
                    bestCover = cover;
                    bestDistance = distance;
                }
            }
        }
    }
    floating.FloatingPosition(best);
    NoteFloatPlace(window, best);
    if (floating.frame) floating.frame->Move(best);
    dockManager.Update();
}

void VeltamoWXframeMain::DockAgainWhereRoom()
{
    std::vector<FloatedForRoom> floated;
    floated.swap(floatedForRoom);
    const wxSize room = modulePanel->GetSize();
    for (const FloatedForRoom& entry : floated) {
        wxWindow* window = entry.window;
        if (!window) continue;
        wxAuiPaneInfo& pane = dockManager.GetPane(window);
        // Docked or put away since: no longer ours to move.
        if (!pane.IsOk() || !pane.IsFloating() || !pane.IsShown()) continue;
        // A try that fails floats the pane in a new window, which flickers
        // and ends the typing in it: docking is tried only where the panel
        // has not shrunk since the pane floated and has grown along the
        // side the pane docks to.
        const wxSize grown = room - entry.room;
        const int side = pane.dock_direction;
        const bool across = side == wxAUI_DOCK_LEFT || side == wxAUI_DOCK_RIGHT;
        const bool along = side == wxAUI_DOCK_TOP || side == wxAUI_DOCK_BOTTOM;
        const bool grownForIt = across ? grown.x > 0 : along ? grown.y > 0 : grown.x > 0 || grown.y > 0;
        if (grown.x < 0 || grown.y < 0 || !grownForIt) {
            floatedForRoom.push_back(entry);
            continue;
        }
        const wxString before = LayoutText();
        bool docked = false;
        // Back at its place in its row, where the docks of its side, it
        // and the centre pane fit at their least sizes: the panes after it
        // move up one, as the manager's insertion does, and the side docks
        // give way as far as their own panes let them; a pane that floated
        // in this run goes in front of the panes that followed it then.
        if (RoomToDock(dockManager, modulePanel, pane)) {
            wxAuiPaneInfoArray& all = dockManager.GetAllPanes();
            const auto inRow = [&](const wxAuiPaneInfo& other) {
                return other.window != window && !other.IsFloating() && other.dock_direction == pane.dock_direction &&
                       other.dock_layer == pane.dock_layer && other.dock_row == pane.dock_row;
            };
            int at = pane.dock_pos;
            if (entry.orderKnown) {
                int first = INT_MAX, last = -1;
                for (size_t i = 0; i < all.GetCount(); ++i) {
                    if (!inRow(all[i])) continue;
                    const bool follower = std::any_of(entry.followers.begin(), entry.followers.end(),
                                                      [&](const wxWeakRef<wxWindow>& w) { return w == all[i].window; });
                    if (follower)
                        first = std::min(first, all[i].dock_pos);
                    else
                        last = std::max(last, all[i].dock_pos);
                }
                at = first != INT_MAX ? first : last + 1;
            }
            for (size_t i = 0; i < all.GetCount(); ++i)
                if (inRow(all[i]) && all[i].dock_pos >= at) ++all[i].dock_pos;
            pane.Position(at);
            pane.Dock().SetFlag(kFloatedForRoom, false);
            dockManager.Update();
            if (!DockedPanesUsable()) SideDocksGiveWay();
            docked = DockedPanesUsable();
            if (!docked) ApplyLayout(before, true);
        }
        // Else in a row beside another pane of its side, as it would have
        // gone before floating had that row held it then.
        if (!docked) {
            wxAuiPaneInfo& again = dockManager.GetPane(window);
            again.Dock().SetFlag(kFloatedForRoom, false);
            docked = DockInRowBeside(again);
            if (!docked) ApplyLayout(before, true);
        }
        if (docked) continue;
        FloatedForRoom kept = entry;
        kept.room = room;
        floatedForRoom.push_back(kept);
    }
}

void VeltamoWXframeMain::NoteFloatedForRoom()
{
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        wxAuiPaneInfo& pane = panes[i];
        if (!pane.HasFlag(kFloatedForRoom)) continue;
        wxWindow* window = pane.window;
        // Docked and hidden only until the frame is on screen.
        const auto pending = [window](const std::vector<wxWindow*>& list) {
            return std::find(list.begin(), list.end(), window) != list.end();
        };
        if (pending(pendingFloatShown) || pending(pendingFloatHidden)) continue;
        if (!pane.IsFloating()) {
            pane.SetFlag(kFloatedForRoom, false);
            continue;
        }
        const bool listed = std::any_of(floatedForRoom.begin(), floatedForRoom.end(),
                                        [window](const FloatedForRoom& entry) { return entry.window == window; });
        if (!listed && pane.IsShown()) {
            FloatedForRoom entry;
            entry.window = window;
            entry.room = wxSize(0, 0);
            floatedForRoom.push_back(entry);
        }
    }
}

bool VeltamoWXframeMain::SideDocksGiveWay()
{
    // The first shown pane docked in the centre, the button player: the side
    // docks give it the room it lacks, each down to what its own panes need.
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    wxAuiPaneInfo* centre = nullptr;
    for (size_t i = 0; i < panes.GetCount() && !centre; ++i)
        if (DockedAndShown(panes[i]) && panes[i].dock_direction == wxAUI_DOCK_CENTER) centre = &panes[i];
    if (!centre) return false;
    const wxSize needed = NeededSize(*centre);
    const wxSize has = centre->window->GetSize();
    int wantX = needed.x - has.x, wantY = needed.y - has.y;
    if (wantX <= 0 && wantY <= 0) return false;

    bool changed = false;
    wxAuiDockInfoArray& docks = dockManager.GetDocks();
    for (size_t d = docks.GetCount(); d-- > 0;) {
        wxAuiDockInfo& dock = docks[d];
        const bool across = dock.dock_direction == wxAUI_DOCK_LEFT || dock.dock_direction == wxAUI_DOCK_RIGHT;
        const bool along = dock.dock_direction == wxAUI_DOCK_TOP || dock.dock_direction == wxAUI_DOCK_BOTTOM;
        int& want = across ? wantX : wantY;
        if ((!across && !along) || want <= 0 || dock.fixed || dock.toolbar) continue;
        // The least size of the dock: its widest need, with the room its
        // panes' borders and captions take around their windows now.
        int least = 0;
        bool modules = false;
        for (size_t p = 0; p < dock.panes.GetCount(); ++p) {
            const wxAuiPaneInfo& pane = *dock.panes[p];
            if (!pane.IsShown()) continue;
            if (!DockedAndShown(pane)) {
                least = dock.size;
                break;
            }
            modules = true;
            const int window = across ? pane.window->GetSize().x : pane.window->GetSize().y;
            const int need = across ? NeededSize(pane).x : NeededSize(pane).y;
            least = std::max(least, need + std::max(0, dock.size - window));
        }
        if (!modules || dock.size <= least) continue;
        const int take = std::min(dock.size - least, want);
        dock.size -= take;
        want -= take;
        changed = true;
    }
    if (changed) dockManager.Update();
    return changed;
}

void VeltamoWXframeMain::FitPanelToInformationBar()
{
    // The toolkit lays the frame out again when the frame's size changes,
    // not when the bar comes, goes or grows: a show opened after one whose
    // bar was tall was measured with that bar, and its panes floated.
    wxSizer* sizer = GetSizer();
    if (!sizer) return;
    // The panel begins where the bar ends as the bar was laid out: after
    // one layout they agree whatever room the frame has (a frame smaller
    // than the bar's and the panel's least heights gives each less).
    const wxRect shown = infoBar->GetRect();
    const int bar = infoBar->IsShown() ? shown.y + shown.height : 0;
    if (modulePanel->GetPosition().y != bar) sizer->Layout();
}

void VeltamoWXframeMain::MakeRoomForPanes(wxWindow* newcomer)
{
    // Sizes mean nothing before the frame is laid out on screen: the toolkit
    // lays a frame out once at a few pixels before it knows its decorations,
    // and a frame can never leave its module panel less than half its least
    // size. Floating a pane lays the panes out anew.
    if (makingRoom || !modulePanel->IsShownOnScreen()) return;
    FitPanelToInformationBar();
    const wxSize room = modulePanel->GetSize();
    if (room.x < 400 || room.y < 300) return;
    makingRoom = true;
    // Panes that floated for want of room before the frame was on screen
    // get their places now that the frame has its own.
    std::vector<wxWindow*> toPlace;
    if (!firstShowPending && !awaitingStartSize && !followingStart) toPlace.swap(pendingFloatPlaced);
    for (wxWindow* window : toPlace) {
        wxAuiPaneInfo& pane = dockManager.GetPane(window);
        if (pane.IsOk() && pane.IsShown() && pane.IsFloating()) PlaceFloating(pane);
    }
    if (newcomer) {
        shownOrder.erase(std::remove_if(shownOrder.begin(), shownOrder.end(),
                                        [newcomer](const wxWeakRef<wxWindow>& w) { return !w || w == newcomer; }),
                         shownOrder.end());
        shownOrder.emplace_back(newcomer);
    }
    NoteFloatedForRoom();
    if (!floatedForRoom.empty() && DockedPanesUsable()) DockAgainWhereRoom();
    // The other panes give way to the button player, down to their own
    // minimums, before any pane floats.
    if (!DockedPanesUsable()) SideDocksGiveWay();
    std::vector<wxWindow*> tried, floatedNow;
    while (!DockedPanesUsable()) {
        // The pane to give way: the one that came into view last, else the
        // docked pane added last; the first button player in the centre
        // stays, it is the show's main surface.
        wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
        wxWindow* victim = nullptr;
        for (size_t i = shownOrder.size(); !victim && i-- > 0;) {
            wxWindow* window = shownOrder[i];
            if (window && DockedAndShown(dockManager.GetPane(window)) &&
                dockManager.GetPane(window).dock_direction != wxAUI_DOCK_CENTER &&
                std::find(tried.begin(), tried.end(), window) == tried.end())
                victim = window;
        }
        size_t firstCentre = panes.GetCount();
        for (size_t i = 0; i < panes.GetCount(); ++i)
            if (DockedAndShown(panes[i]) && panes[i].dock_direction == wxAUI_DOCK_CENTER) {
                firstCentre = i;
                break;
            }
        for (size_t i = panes.GetCount(); !victim && i-- > 0;)
            if (DockedAndShown(panes[i]) && i != firstCentre &&
                std::find(tried.begin(), tried.end(), panes[i].window) == tried.end())
                victim = panes[i].window;
        if (!victim) break;
        tried.push_back(victim);
        wxAuiPaneInfo& pane = dockManager.GetPane(victim);
        if (DockInRowBeside(pane)) break;
        FloatClearOfDockedPanes(dockManager.GetPane(victim));
        floatedNow.push_back(victim);
    }
    // Panes that gave way before the last one may fit beside the others
    // again now that it floats: they are tried at once, as a start tries
    // the panes it finds floating for want of room.
    if (floatedNow.size() > 1 && DockedPanesUsable()) {
        for (FloatedForRoom& entry : floatedForRoom)
            if (entry.window && entry.window.get() != floatedNow.back() &&
                std::find(floatedNow.begin(), floatedNow.end(), entry.window.get()) != floatedNow.end())
                entry.room = wxSize(0, 0);
        DockAgainWhereRoom();
    }
    PlaceMisplacedFloats();
    // Panes that float or that a loaded layout floats again are shown as
    // well: the Display ticks follow every change.
    UpdateModuleMenuChecks();
    makingRoom = false;
}

void VeltamoWXframeMain::PlaceMisplacedFloats()
{
    // Nothing is placed against a frame that has no place or size of its
    // own yet: what a float covers then is not what it covers once the
    // frame is there, and two starts of the same show laid floats out
    // differently.
    if (firstShowPending || awaitingStartSize || followingStart) return;
    // A pane that floats where a loaded layout left it, or where the frame
    // has since moved to or grown over, goes where the operator can reach
    // both it and the menus; one that floats for want of room, where it
    // hides no docked pane as well. Each is looked at against the places
    // the ones before it got, in the manager's pane order.
    wxAuiPaneInfoArray& all = dockManager.GetAllPanes();
    std::vector<wxWindow*> misplaced;
    for (size_t i = 0; i < all.GetCount(); ++i)
        if (all[i].IsShown() && all[i].IsFloating() && dynamic_cast<VeltamoModule*>(all[i].window))
            misplaced.push_back(all[i].window);
    for (wxWindow* window : misplaced) {
        if (PlacedByOperator(window)) continue;
        wxAuiPaneInfo& pane = dockManager.GetPane(window);
        if (!pane.IsOk() || !pane.IsShown() || !pane.IsFloating()) continue;
        if (!FloatingPlaced(pane) || (pane.HasFlag(kFloatedForRoom) && OverDockedPane(pane)))
            PlaceFloating(pane, true);
    }
}

bool VeltamoWXframeMain::OverDockedPane(const wxAuiPaneInfo& pane)
{
    if (!pane.frame) return false;
    const wxRect rect = pane.frame->GetScreenRect();
    wxAuiPaneInfoArray& all = dockManager.GetAllPanes();
    for (size_t i = 0; i < all.GetCount(); ++i)
        if (DockedAndShown(all[i]) && rect.Intersects(all[i].window->GetScreenRect())) return true;
    return false;
}

void VeltamoWXframeMain::NoteFloatPlace(wxWindow* window, const wxPoint& place)
{
    askedFloatPlaces.erase(std::remove_if(askedFloatPlaces.begin(), askedFloatPlaces.end(),
                                          [](const AskedFloatPlace& asked) { return !asked.window; }),
                           askedFloatPlaces.end());
    // A few per float cover the asks a start or a resize makes in a row.
    const size_t kept = 64;
    if (askedFloatPlaces.size() >= kept) askedFloatPlaces.erase(askedFloatPlaces.begin());
    askedFloatPlaces.push_back({window, place});
}

bool VeltamoWXframeMain::PlacedByOperator(const wxWindow* window) const
{
    return window && std::any_of(operatorPlaced.begin(), operatorPlaced.end(),
                                 [window](const wxWeakRef<wxWindow>& w) { return w.get() == window; });
}

void VeltamoWXframeMain::WatchFloatMoves(wxAuiFloatingFrame* floater)
{
    floater->Bind(wxEVT_MOVE, [this, floater](wxMoveEvent& event) {
        event.Skip();
        OnFloatMoved(floater);
    });
}

void VeltamoWXframeMain::OnFloatMoved(wxAuiFloatingFrame* floater)
{
    if (IsBeingDeleted()) return;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        wxAuiPaneInfo& pane = panes[i];
        if (pane.frame != floater) continue;
        wxWindow* window = pane.window;
        if (!pane.IsFloating() || !dynamic_cast<VeltamoModule*>(window)) return;
        const wxPoint now = floater->GetPosition();
        // A frame the window manager placed by its own rule at its first
        // show, or one that went where the program asked.
        if (pane.floating_pos == wxDefaultPosition || now == pane.floating_pos) return;
        // The manager puts a float back at its stored place at every
        // update: one of the operator's stays where he put it.
        if (PlacedByOperator(window)) {
            pane.FloatingPosition(now);
            return;
        }
        // The operator drags a float by its caption: a move of the window
        // manager's own, as it places a window or answers an older ask of
        // the program's, comes with no button held.
        const wxMouseState mouse = wxGetMouseState();
        if (!mouse.LeftIsDown() && !mouse.MiddleIsDown() && !mouse.RightIsDown()) return;
        const bool asked = std::any_of(askedFloatPlaces.begin(), askedFloatPlaces.end(),
                                       [window, now](const AskedFloatPlace& place) {
                                           return place.window.get() == window && place.place == now;
                                       });
        if (asked) return;
        pane.FloatingPosition(now);
        operatorPlaced.emplace_back(window);
        pane.SetFlag(kFloatedForRoom, false);
        floatedForRoom.erase(std::remove_if(floatedForRoom.begin(), floatedForRoom.end(),
                                            [window](const FloatedForRoom& entry) { return entry.window == window; }),
                             floatedForRoom.end());
        pendingFloatPlaced.erase(std::remove(pendingFloatPlaced.begin(), pendingFloatPlaced.end(), window),
                                 pendingFloatPlaced.end());
        return;
    }
}
