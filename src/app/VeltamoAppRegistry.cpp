// Module and player registries, stop-all and the channel-event handlers.
#include "app/VeltamoApp.h"

#include <algorithm>

void VeltamoWXApp::RegisterModule(VeltamoModule* module)
{
    modules.push_back(module);
}

void VeltamoWXApp::UnregisterModule(VeltamoModule* module)
{
    modules.erase(std::remove(modules.begin(), modules.end(), module), modules.end());
}

std::vector<VeltamoModule*> VeltamoWXApp::GetModulesByType(const wxString&)
{
    return modules;
}

int VeltamoWXApp::GetModuleIndex(VeltamoModule* module, bool)
{
    auto it = std::find(modules.begin(), modules.end(), module);
    return it == modules.end() ? -1 : int(it - modules.begin());
}

VeltamoModule* VeltamoWXApp::GetModule(const wxString&, int)
{
    return nullptr;
}

bool VeltamoWXApp::AddPlayingPlayer(bassplayer* player)
{
    playingPlayers.push_back(player);
    return true;
}

bool VeltamoWXApp::RemovePlayingPlayer(bassplayer* player)
{
    playingPlayers.erase(std::remove(playingPlayers.begin(), playingPlayers.end(), player),
                         playingPlayers.end());
    return true;
}

bool VeltamoWXApp::StopAll(bool, int)
{
    return true;
}

void VeltamoWXApp::ShowInfoMessage(const wxString&) {}

void VeltamoWXApp::OnChannelVolume(wxCommandEvent&) {}

void VeltamoWXApp::OnChannelCreated(wxCommandEvent&) {}

void VeltamoWXApp::OnChannelDestroyed(wxCommandEvent&) {}
