// The application's registries of live modules and playing players, the
// stop-all service and the handlers that keep faders, mixer and broadcasters
// in step with the audio channels.
#include "app/VeltamoApp.h"
#include "app/TrackRegistry.h"

#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/mixerChannel.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "mixer/audioMixer.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleFader.h"

#include <algorithm>

void VeltamoWXApp::RegisterModule(VeltamoModule* module)
{
    modules.push_back(module);
}

void VeltamoWXApp::UnregisterModule(VeltamoModule* module)
{
    int index = GetModuleIndex(module, false);
    if (index >= 0) modules.erase(modules.begin() + index);
}

std::vector<VeltamoModule*> VeltamoWXApp::GetModulesByType(const wxString& type)
{
    if (type.empty()) return modules;
    std::vector<VeltamoModule*> found;
    for (VeltamoModule* module : modules)
        if (module->type == type) found.push_back(module);
    return found;
}

int VeltamoWXApp::GetModuleIndex(VeltamoModule* module, bool byType)
{
    // Look the pointer up first: only a listed module may be asked its type.
    auto it = std::find(modules.begin(), modules.end(), module);
    if (it == modules.end()) return -1;
    if (!byType) return static_cast<int>(it - modules.begin());
    int position = 0;
    for (auto before = modules.begin(); before != it; ++before)
        if ((*before)->type == module->type) ++position;
    return position;
}

VeltamoModule* VeltamoWXApp::GetModule(const wxString& type, int index)
{
    std::vector<VeltamoModule*> list = GetModulesByType(type);
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return list[index];
}

bool VeltamoWXApp::AddPlayingPlayer(bassplayer* player)
{
    playingPlayers.push_back(player);
    return true;
}

bool VeltamoWXApp::RemovePlayingPlayer(bassplayer* player)
{
    playingPlayers.erase(std::remove(playingPlayers.begin(), playingPlayers.end(), player), playingPlayers.end());
    return true;
}

bool VeltamoWXApp::StopAll(bool force, int fadeMs)
{
    for (VeltamoModule* module : GetModulesByType("radio"))
    {
        VeltamoModuleRadio* radio = dynamic_cast<VeltamoModuleRadio*>(module);
        if (radio && radio->IsStreaming()) radio->StopStream(fadeMs);
    }

    // Stopping without a fade takes players off the list while we walk it:
    // read it afresh at every index and pass over indexes that are gone.
    for (int i = static_cast<int>(playingPlayers.size()) - 1; i >= 0; --i)
    {
        if (i >= static_cast<int>(playingPlayers.size())) continue;
        bassplayer* player = playingPlayers[i];
        if (!force && !player->canBeStopped) continue;

        VeltamoModulePlaylistPlayer* listPlayer = dynamic_cast<VeltamoModulePlaylistPlayer*>(player->owner);
        if (listPlayer)
        {
            // Only ever a pause: a player that does not play now is left
            // alone, so stop-all never starts one.
            if (listPlayer->currentPlayer && listPlayer->currentPlayer->IsPlaying())
            {
                RemoteCommand command;
                command.command = "pauseplay";
                command.flag = true;
                command.intValue = fadeMs;
                command.floatValue = 0.0f;
                listPlayer->OnRemoteCommand(command);
            }
        }
        else
        {
            player->Stop(fadeMs);
        }
    }
    return true;
}

void VeltamoWXApp::ShowInfoMessage(const wxString& text)
{
    if (mainFrame) mainFrame->ShowInfoMessage(text);
}

void VeltamoWXApp::OnChannelVolume(wxCommandEvent& event)
{
    if (!mainFrame || !mainFrame->showdeckLoaded) return;
    // The channel may be gone by now: it is only compared, never used.
    wxObject* changed = event.GetEventObject();
    for (VeltamoModule* module : GetModulesByType("fader"))
    {
        VeltamoModuleFader* fader = dynamic_cast<VeltamoModuleFader*>(module);
        if (fader && fader->channel && static_cast<wxObject*>(fader->channel) == changed) fader->UpdateFader();
    }
    if (mixer) mixer->UpdateVolume(static_cast<mixerChannel*>(static_cast<wxEvtHandler*>(changed)));
}

void VeltamoWXApp::RefreshChannelLists()
{
    // During a load the notices are dropped: the show's load refreshes once
    // it is up, from the channels that exist then.
    if (!mainFrame || !mainFrame->showdeckLoaded) return;
    for (VeltamoModule* module : GetModulesByType("fader"))
        if (VeltamoModuleFader* fader = dynamic_cast<VeltamoModuleFader*>(module)) fader->UpdateChannelList();
    for (VeltamoModule* module : GetModulesByType("caster"))
        if (VeltamoModuleCaster* caster = dynamic_cast<VeltamoModuleCaster*>(module)) caster->UpdateSourceList(0);
}

void VeltamoWXApp::OnChannelCreated(wxCommandEvent&)
{
    RefreshChannelLists();
}

void VeltamoWXApp::OnChannelDestroyed(wxCommandEvent&)
{
    RefreshChannelLists();
}

void VeltamoWXApp::OnChannelRenamed(wxCommandEvent&)
{
    RefreshChannelLists();
}

void VeltamoWXApp::ListenToChannelNotices(bool listen)
{
    if (listen) {
        Bind(vltEVT_CHANNEL_VOLUME, &VeltamoWXApp::OnChannelVolume, this);
        Bind(vltEVT_CHANNEL_CREATED, &VeltamoWXApp::OnChannelCreated, this);
        Bind(vltEVT_CHANNEL_DESTROYED, &VeltamoWXApp::OnChannelDestroyed, this);
        Bind(vltEVT_CHANNEL_RENAMED, &VeltamoWXApp::OnChannelRenamed, this);
    } else {
        Unbind(vltEVT_CHANNEL_VOLUME, &VeltamoWXApp::OnChannelVolume, this);
        Unbind(vltEVT_CHANNEL_CREATED, &VeltamoWXApp::OnChannelCreated, this);
        Unbind(vltEVT_CHANNEL_DESTROYED, &VeltamoWXApp::OnChannelDestroyed, this);
        Unbind(vltEVT_CHANNEL_RENAMED, &VeltamoWXApp::OnChannelRenamed, this);
    }
}

wxArrayString VeltamoWXApp::BroadcastsFrom(const vltAudioOutput* output)
{
    wxArrayString broadcasts;
    for (VeltamoModule* module : GetModulesByType("caster")) {
        const auto* caster = dynamic_cast<VeltamoModuleCaster*>(module);
        if (caster && caster->IsBroadcasting() && caster->ValidSourceOutput() == output)
            broadcasts.push_back(VeltamoModuleCaster::ServerAddress(caster->GetSettings()));
    }
    return broadcasts;
}

void RegisterTrack(vltAudioTrack* track)
{
    if (wxTheApp) wxGetApp().tracks.insert(track);
}

void UnregisterTrack(vltAudioTrack* track)
{
    if (!wxTheApp) return;
    wxGetApp().tracks.erase(track);
    // The playlist players know their current and next track by address
    // only; a later track at the same address must not pass for this one.
    VeltamoModulePlaylistPlayer::ForgetTrackEverywhere(track);
}
