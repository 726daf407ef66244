// Room for module panes, and the layout as text.
//
// The docking manager gives a docked side pane a row at the width it asks for
// and takes that width from the other panes however little is left of them;
// a smaller window, a stored layout or one more module squeezed panes to
// slivers while their controls were still drawn over their neighbours. After
// every change of the layout the panes are therefore looked at again: while
// a docked pane is smaller than its own minimum, or two overlap, a pane goes
// into a row beside another pane of its side, and when that leaves no room
// either it floats, where it covers as little of the docked panes as the
// screen allows.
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
#include <wx/panel.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"

namespace {

// A pane that names no minimum of its own (the button player in the centre)
// needs this much for its caption, its tabs and a row of buttons.
const wxSize kUsable(150, 100);

wxSize NeededSize(const wxAuiPaneInfo& pane)
{
    const wxSize own = pane.min_size;
    return wxSize(own.x > 0 ? own.x : kUsable.x, own.y > 0 ? own.y : kUsable.y);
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

} // namespace

wxString VeltamoWXframeMain::LayoutText(bool stored)
{
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    std::vector<wxString> captions;
    std::vector<wxWindow*> floated;
    for (const wxWeakRef<wxWindow>& window : floatedForRoom) {
        if (!stored || !window) continue;
        wxAuiPaneInfo& pane = dockManager.GetPane(window);
        if (!pane.IsOk() || !pane.IsFloating()) continue;
        pane.Dock();
        floated.push_back(window);
    }
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        captions.push_back(panes[i].caption);
        wxString plain = panes[i].caption;
        for (const char* separator : {";", "|", "\\"}) plain.Replace(separator, "");
        panes[i].caption = plain;
    }
    const wxString text = dockManager.SavePerspective();
    for (size_t i = 0; i < panes.GetCount(); ++i) panes[i].caption = captions[i];
    for (wxWindow* window : floated) dockManager.GetPane(window).Float();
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
    const wxString before = LayoutText(false);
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

void VeltamoWXframeMain::FloatClearOfDockedPanes(wxAuiPaneInfo& pane)
{
    wxWindow* window = pane.window;
    wxSize size = pane.floating_size;
    if (size.x <= 0 || size.y <= 0) size = window->GetBestSize();
    const wxSize needed = NeededSize(pane);
    size.IncTo(needed);
    pane.FloatingSize(size).Float();
    dockManager.Update();

    // The floating frame, with its caption, somewhere on the frame's screen
    // where it covers the least of the docked panes and of the panes that
    // float already; among equal places the one nearest the module panel's
    // right edge.
    wxAuiPaneInfo& floating = dockManager.GetPane(window);
    const wxSize outer = floating.frame ? floating.frame->GetSize() : wxSize(size.x, size.y + 30);
    std::vector<wxRect> taken;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        if (panes[i].window == window || !panes[i].IsShown()) continue;
        if (DockedAndShown(panes[i]))
            taken.push_back(panes[i].window->GetScreenRect());
        else if (panes[i].IsFloating() && panes[i].frame)
            taken.push_back(panes[i].frame->GetScreenRect());
    }
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const wxRect area = modulePanel->GetScreenRect();
    const wxPoint anchor(area.GetRight() - outer.x, area.y);
    wxPoint best(std::max(screen.x, anchor.x), std::max(screen.y, anchor.y));
    long bestCover = LONG_MAX, bestDistance = LONG_MAX;
    const int lastX = std::max(screen.x, screen.GetRight() + 1 - outer.x);
    const int lastY = std::max(screen.y, screen.GetBottom() + 1 - outer.y);
    const int step = 10;
    for (int y = screen.y; y <= lastY; y = y < lastY ? std::min(y + step, lastY) : lastY + 1) {
        for (int x = screen.x; x <= lastX; x = x < lastX ? std::min(x + step, lastX) : lastX + 1) {
            const long cover = Covered(wxRect(wxPoint(x, y), outer), taken);
            const long distance = long(x - anchor.x) * (x - anchor.x) + long(y - anchor.y) * (y - anchor.y);
            if (cover < bestCover || (cover == bestCover && distance < bestDistance)) {
                best = wxPoint(x, y);
                bestCover = cover;
                bestDistance = distance;
            }
        }
    }
    floating.FloatingPosition(best);
    if (floating.frame) floating.frame->Move(best);
    dockManager.Update();
    floatedForRoom.push_back(window);
}

void VeltamoWXframeMain::DockAgainWhereRoom()
{
    std::vector<wxWeakRef<wxWindow>> floated;
    floated.swap(floatedForRoom);
    for (const wxWeakRef<wxWindow>& window : floated) {
        if (!window) continue;
        wxAuiPaneInfo& pane = dockManager.GetPane(window);
        // Docked or put away since: no longer ours to move.
        if (!pane.IsOk() || !pane.IsFloating() || !pane.IsShown()) continue;
        const wxString before = LayoutText(false);
        pane.Dock();
        dockManager.Update();
        if (DockedPanesUsable()) continue;
        ApplyLayout(before, true);
        floatedForRoom.push_back(window);
    }
}

void VeltamoWXframeMain::MakeRoomForPanes(wxWindow* newcomer)
{
    // Sizes mean nothing before the frame is laid out on screen: the toolkit
    // lays a frame out once at a few pixels before it knows its decorations,
    // and a frame can never leave its module panel less than half its least
    // size. Floating a pane lays the panes out anew.
    const wxSize room = modulePanel->GetSize();
    if (makingRoom || !modulePanel->IsShownOnScreen() || room.x < 400 || room.y < 300) return;
    makingRoom = true;
    if (!floatedForRoom.empty() && DockedPanesUsable()) DockAgainWhereRoom();
    std::vector<wxWindow*> tried;
    while (!DockedPanesUsable()) {
        // The pane to give way: the one that just came into view, else the
        // docked pane added last; the first button player in the centre
        // stays, it is the show's main surface.
        wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
        wxWindow* victim = nullptr;
        if (newcomer && DockedAndShown(dockManager.GetPane(newcomer)) &&
            std::find(tried.begin(), tried.end(), newcomer) == tried.end())
            victim = newcomer;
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
    }
    // Panes that float or that a loaded layout floats again are shown as
    // well: the Display ticks follow every change.
    UpdateModuleMenuChecks();
    makingRoom = false;
}
