// Room for module panes. A docked side pane takes a row of its own at the
// width it asks for, and the docking manager takes that width from the other
// panes however little is left of them: a third pane on the right could
// squeeze the button player in the centre to nothing while its buttons were
// still drawn. A pane that comes into view therefore first goes where it
// stands, then into a row beside another pane of its side, and when neither
// leaves every docked pane usable it floats.
#include <wx/aui/framemanager.h>
#include <wx/panel.h>

#include <algorithm>
#include <vector>

#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"

namespace {

// Less than this of a pane cannot be worked with; a pane whose own minimum
// is smaller (a strip with one button, a fader's column) asks for no more.
const wxSize kUsable(150, 100);

wxSize UsableSize(const wxAuiPaneInfo& pane)
{
    const wxSize own = pane.min_size;
    return wxSize(own.x > 0 ? std::min(own.x, kUsable.x) : kUsable.x,
                  own.y > 0 ? std::min(own.y, kUsable.y) : kUsable.y);
}

bool DockedAndShown(const wxAuiPaneInfo& pane)
{
    return pane.IsOk() && pane.IsShown() && !pane.IsFloating() && dynamic_cast<VeltamoModule*>(pane.window);
}

} // namespace

bool VeltamoWXframeMain::DockedPanesUsable()
{
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        if (!DockedAndShown(panes[i])) continue;
        const wxSize size = panes[i].window->GetSize();
        const wxSize usable = UsableSize(panes[i]);
        if (size.x < usable.x || size.y < usable.y) return false;
    }
    return true;
}

void VeltamoWXframeMain::MakeRoomForPane(wxWindow* window)
{
    wxAuiPaneInfo& pane = dockManager.GetPane(window);
    // Sizes mean nothing before the frame is laid out on screen.
    if (!IsShown() || !DockedAndShown(pane) || DockedPanesUsable()) return;

    if (pane.dock_direction != wxAUI_DOCK_CENTER) {
        // The manager keeps the width a row once had: a row that is tried
        // and given up would stay as wide as the pane made it, so every
        // try starts from the layout as it was.
        const wxString before = dockManager.SavePerspective();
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
            pane.Row(row).Position(last + 1);
            dockManager.Update();
            if (DockedPanesUsable()) return;
            dockManager.LoadPerspective(before, false);
        }
    }

    // Floating, at the size it asks for, against the right edge of the
    // module panel where it covers the least of the centre; each one more
    // a caption's height lower, so none hides another's caption.
    wxSize size = pane.floating_size;
    if (size.x <= 0 || size.y <= 0) size = window->GetBestSize();
    int floating = 0;
    wxAuiPaneInfoArray& panes = dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
        if (panes[i].IsShown() && panes[i].IsFloating()) ++floating;
    const wxRect area = modulePanel->GetScreenRect();
    pane.FloatingSize(size)
        .FloatingPosition(std::max(area.x, area.GetRight() - size.x), area.y + floating * 30)
        .Float();
    dockManager.Update();
}
