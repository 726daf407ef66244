// The effect strip of a mixer strip: the plug-in buttons of a channel, adding
// a plug-in through the list of available effects, opening editors and
// deleting plug-ins from a button's menu.
#include "mixer/audioPluginsPanel.h"

#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <vector>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoInteraction.h"
#include "audio/mixerChannel.h"
#include "mixer/audioPlugin.h"
#include "mixer/audioPluginInfo.h"

namespace {

// Shows the plug-in's editor pane (built on first use) and lays the docks
// out again; a pane the operator closed comes back where it was.
void ShowEditor(audioPlugin& plugin)
{
    wxPanel* editor = plugin.GetPanel(true);
    if (!editor || !wxGetApp().mainFrame) return;
    wxAuiManager& docks = wxGetApp().mainFrame->dockManager;
    wxAuiPaneInfo& pane = docks.GetPane(editor);
    if (!pane.IsOk()) return;
    pane.Show();
    docks.Update();
}

// The button's label: the first ten characters of the name, then " ...".
wxString ButtonLabel(const wxString& name)
{
    return name.Left(10) + " ...";
}

} // namespace

audioPluginsPanel::audioPluginsPanel(wxWindow* parent, mixerChannel* channel)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      channel(channel), addButtonId(wxID_ANY)
{
    sizer = new wxBoxSizer(wxVERTICAL);
    auto* add = new wxButton(this, wxID_ANY, _("Add plugin"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
    addButtonId = add->GetId();
    add->SetToolTip(_("Add a new plugin to channel") + " ...");
    sizer->Add(add, 0, wxALL | wxEXPAND, 5);
    SetSizer(sizer);

    // Every button of the strip and every item of its menus: the handlers
    // tell them apart by id and pass the events on.
    Bind(wxEVT_BUTTON, &audioPluginsPanel::OnButton, this);
    Bind(wxEVT_MENU, &audioPluginsPanel::OnMenu, this);

    if (channel)
        for (const auto& plugin : channel->GetPlugins()) AddPluginButton(plugin.get());
    sizer->SetSizeHints(this);
    Layout();
}

void audioPluginsPanel::AddPluginButton(audioPlugin* plugin)
{
    if (!plugin) return;
    auto* button = new wxButton(this, wxID_ANY, ButtonLabel(plugin->GetName()), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    plugin->buttonId = button->GetId();
    button->SetToolTip(plugin->GetName());
    button->Bind(wxEVT_RIGHT_DOWN, &audioPluginsPanel::OnRightDown, this);
    // "Add plugin" stays at the bottom
    sizer->Insert(sizer->GetItemCount() - 1, button, 0, wxALL | wxEXPAND, 5);
}

void audioPluginsPanel::ShowChain()
{
    for (wxWindow* child : GetChildren())
        if (child->GetId() != addButtonId) DropButton(child);
    if (channel)
        for (const auto& plugin : channel->GetPlugins()) AddPluginButton(plugin.get());
    FitIntoParent();
}

audioPlugin* audioPluginsPanel::PluginOfButton(int id, size_t* position) const
{
    if (!channel || id == wxID_ANY) return nullptr;
    const auto& plugins = channel->GetPlugins();
    for (size_t i = 0; i < plugins.size(); ++i)
        if (plugins[i]->buttonId == id) {
            if (position) *position = i;
            return plugins[i].get();
        }
    return nullptr;
}

void audioPluginsPanel::DropButton(wxWindow* button)
{
    // The button may be the window whose handler runs this (its menu):
    // it leaves the layout now and is destroyed once that handler returned.
    sizer->Detach(button);
    button->Hide();
    wxWeakRef<wxWindow> pending(button);
    CallAfter([pending]() {
        if (pending) pending->Destroy();
    });
}

void audioPluginsPanel::FitIntoParent()
{
    sizer->SetSizeHints(this);
    Layout();
    // In a mixer strip the panel's parent window is the strip's box, but the
    // sizer that places it belongs to the strip around the box: laying out
    // the box alone left "Add plugin" over the controls below until the
    // window was resized.
    wxWindow* owner = GetParent();
    while (owner && !owner->IsTopLevel() && !(owner->GetSizer() && owner->GetSizer()->GetItem(this, true)))
        owner = owner->GetParent();
    if (!owner || !owner->GetSizer() || !owner->GetSizer()->GetItem(this, true)) {
        if (GetParent()) GetParent()->Layout();
        return;
    }
    owner->Layout();
    if (!owner->IsTopLevel() && owner->GetParent()) owner->GetParent()->Layout();
}

void audioPluginsPanel::AddPlugin()
{
    std::vector<audioPluginInfo> available = wxGetApp().effectPlugins;
    std::stable_sort(available.begin(), available.end(),
                     [](const audioPluginInfo& a, const audioPluginInfo& b) { return a.name.compare(b.name) < 0; });
    if (available.empty()) {
        vltMessageBox(_("No plugins available") + "!\n" + _("Please check the settings") + "!", "Message",
                      wxOK | wxCENTRE, nullptr);
        return;
    }

    wxArrayString names;
    for (const audioPluginInfo& info : available) names.push_back(info.name);
    wxSingleChoiceDialog dialog(this, _("Please choose a plugin to add to the channel") + "!",
                                _("Choose a plugin") + "!", names, nullptr, wxCHOICEDLG_STYLE);
    dialog.SetSize(300, 400);
    // The strip may go while the dialog runs (its mixer strip deleted by a
    // remote command); nothing is added then.
    wxWeakRef<wxWindow> alive(this);
    if (vltShowModal(dialog) != wxID_OK || !alive) return;
    const int chosen = dialog.GetSelection();
    if (chosen < 0 || size_t(chosen) >= available.size() || !channel) return;

    audioPlugin* plugin = CreateAudioPlugin(available[size_t(chosen)].type, available[size_t(chosen)].id);
    if (!plugin || !channel->AddPlugin(plugin)) return;
    AddPluginButton(plugin);
    FitIntoParent();
    ShowEditor(*plugin);
}

void audioPluginsPanel::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == addButtonId) {
        AddPlugin();
    } else if (audioPlugin* plugin = PluginOfButton(event.GetId())) {
        ShowEditor(*plugin);
    }
    event.Skip();
}

void audioPluginsPanel::OnRightDown(wxMouseEvent& event)
{
    wxMenu menu;
    menu.Append(event.GetId(), _("Delete plugin"));
    PopupMenu(&menu, ScreenToClient(wxGetMousePosition()));
}

void audioPluginsPanel::OnMenu(wxCommandEvent& event)
{
    size_t position = 0;
    if (PluginOfButton(event.GetId(), &position)) {
        // The plug-in window of the stack here is the button, not the
        // plug-in's editor: the plug-in, its effect and its pane go at once.
        channel->RemovePlugin(unsigned(position));
        if (wxWindow* button = FindWindow(event.GetId())) DropButton(button);
        FitIntoParent();
    }
    event.Skip();
}
