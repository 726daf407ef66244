#pragma once
#include <wx/aui/framemanager.h>

#include <functional>

// The main frame runs the toolkit's idle and update-UI walks only for the
// windows that ask for them: a show with hundreds of buttons and meters
// would otherwise pay for a walk over all of them after every timer tick.
// Sets that mode for the whole program; call before the first window.
void UseSpecifiedIdleProcessing();

// The main frame's docking manager. A floating pane's frame watches the
// mouse in its idle handler to end a drag and dock the pane, so under the
// program's idle mode each such frame asks for idle events itself.
class vltDockManager : public wxAuiManager
{
public:
    using wxAuiManager::wxAuiManager;

    wxAuiFloatingFrame* CreateFloatingFrame(wxWindow* parent, const wxAuiPaneInfo& p) override;
    // Told of every floating pane's frame as it is made (GUI thread).
    std::function<void(wxAuiFloatingFrame*)> floatingFrameMade;

    // The docks of the last layout; a size changed here holds from the next
    // update on, as a sash dragged by the operator does.
    wxAuiDockInfoArray& GetDocks() { return m_docks; }
};
