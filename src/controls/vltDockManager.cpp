#include "controls/vltDockManager.h"

#include <wx/aui/floatpane.h>
#include <wx/event.h>

void UseSpecifiedIdleProcessing()
{
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
}

wxAuiFloatingFrame* vltDockManager::CreateFloatingFrame(wxWindow* parent, const wxAuiPaneInfo& p)
{
    wxAuiFloatingFrame* frame = wxAuiManager::CreateFloatingFrame(parent, p);
    frame->SetExtraStyle(frame->GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    // A pane's window that repaints often (the mixer's meters, ten times a
    // second) repaints the frame under it too: the manager paints all of it,
    // so no erase request, and the theme's font and colours are kept rather
    // than looked up for each drawing context.
    frame->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    frame->SetOwnFont(frame->GetFont());
    frame->SetOwnForegroundColour(frame->GetForegroundColour());
    frame->SetOwnBackgroundColour(frame->GetBackgroundColour());
    if (floatingFrameMade) floatingFrameMade(frame);
    return frame;
}
