// The effect strip of a mixer strip.
#include "mixer/audioPluginsPanel.h"

#include <wx/sizer.h>

audioPluginsPanel::audioPluginsPanel(wxWindow* parent, mixerChannel* channel)
    : wxPanel(parent, wxNewId(), wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      channel(channel), addButtonId(NewControlId())
{
    sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
}

void audioPluginsPanel::AddPluginButton(audioPlugin*) {}

void audioPluginsPanel::ShowChain() {}

void audioPluginsPanel::OnButton(wxCommandEvent& event)
{
    event.Skip();
}

void audioPluginsPanel::OnRightDown(wxMouseEvent& event)
{
    event.Skip();
}

void audioPluginsPanel::OnMenu(wxCommandEvent& event)
{
    event.Skip();
}
