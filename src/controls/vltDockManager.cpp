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
    return frame;
}
