#include "app/VeltamoModule.h"

#include <wx/menu.h>

#include <cstdlib>
#include <ctime>

#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoLog.h"
#include "remote/Hotkey.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModule, wxPanel);

VeltamoModule::VeltamoModule() : displayMenuId(-1), removeMenuId(-1), paneInfo() {}

VeltamoModule::VeltamoModule(wxWindow* parent, int id)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      displayMenuId(-1),
      removeMenuId(-1)
{
    paneInfo = wxAuiPaneInfo().DefaultPane();
    Hide();
    if (id < 1) id = DrawFreeId();
    idText = wxString::Format("%d", id);
    wxGetApp().RegisterModule(this);
}

VeltamoModule::~VeltamoModule()
{
    if (!wxTheApp) return;
    VeltamoWXApp& app = wxGetApp();

    std::vector<Hotkey*> own;
    for (Hotkey* hotkey : app.hotkeys)
        if (hotkey->module == this) own.push_back(hotkey);
    for (Hotkey* hotkey : own) delete hotkey;

    // The entries live in the frame's Display menu and Remove-module submenu;
    // their ids are unique in the menu bar. While the frame itself is going
    // down its menus may already be gone.
    VeltamoWXframeMain* frame = app.mainFrame;
    wxMenuBar* menuBar = frame && !frame->IsBeingDeleted() ? frame->GetMenuBar() : nullptr;
    if (menuBar)
    {
        for (long id : {displayMenuId, removeMenuId})
        {
            wxMenu* menu = nullptr;
            if (id != -1 && menuBar->FindItem(static_cast<int>(id), &menu) && menu)
                menu->Destroy(static_cast<int>(id));
        }
    }

    app.UnregisterModule(this);
}

int VeltamoModule::DrawFreeId()
{
    // Seeded with the time in seconds, so two modules made within one second
    // draw the same first number: draw again until no live module has it.
    // 0 is never kept either, because a stored id below 1 would make the
    // module draw a new one (and lose its rows) at the next load.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const std::vector<VeltamoModule*>& live = wxGetApp().modules;
    for (;;)
    {
        int id = std::rand();
        if (id < 1) continue;
        wxString text = wxString::Format("%d", id);
        bool used = false;
        for (VeltamoModule* module : live)
            if (module->idText == text)
            {
                used = true;
                break;
            }
        if (!used) return id;
    }
}

wxString VeltamoModule::GetHotkeyText(const wxString& commandName) const
{
    for (Hotkey* hotkey : wxGetApp().hotkeys)
    {
        if (hotkey->module != this || hotkey->name != commandName) continue;
        if (hotkey->keyCode == -1) return wxEmptyString;
        return hotkey->GetKeyText();
    }
    return wxEmptyString;
}

void VeltamoModule::OnRemoteCommand(RemoteCommand) {}

wxString VeltamoModule::ValueTarget(const RemoteCommand&) const
{
    return wxString();
}

std::optional<double> VeltamoModule::RemoteValue(const RemoteCommand& command) const
{
    const std::optional<double> value = command.Value();
    if (!value)
        Log("app: remote command '" + command.command + "' of " + GetModuleKey() +
                " changed nothing: it carries no usable number",
            0);
    return value;
}

bool VeltamoModule::LoadModuleData()
{
    return true;
}

bool VeltamoModule::SaveModuleData(bool removeOnly)
{
    std::vector<ModuleSettingRow> rows;
    if (!removeOnly)
        for (Hotkey* hotkey : wxGetApp().hotkeys)
            if (hotkey->module == this) rows.push_back({"hotkey_" + hotkey->name, hotkey->ToString()});
    WriteHotkeyRows(wxGetApp().database, GetModuleKey(), rows, removeOnly);
    return true;
}

std::vector<ModuleSettingRow> VeltamoModule::ReadSettingRows() const
{
    return ReadSettingRows(wxGetApp().database, GetModuleKey());
}

void VeltamoModule::WriteSettingRows(const std::vector<ModuleSettingRow>& rows, bool removeOnly)
{
    WriteSettingRows(wxGetApp().database, GetModuleKey(), rows, removeOnly);
}
