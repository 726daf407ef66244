#include "modules/players/VeltamoModulePlaylistPlayer.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "modules/players/playlistCtrl.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModulePlaylistPlayer, VeltamoModule);

VeltamoModulePlaylistPlayer::VeltamoModulePlaylistPlayer(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "pplayer";
    title = _("List player");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right();
    playlistChoice = new wxChoice(this, wxID_ANY);
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    if (!playlists.empty()) shownPlaylist = playlists.front();
    listCtrl = new playlistCtrl(this, this);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(playlistChoice, 0, wxEXPAND | wxALL, 5);
    box->Add(listCtrl, 1, wxEXPAND | wxALL, 5);
    SetSizer(box);
    RefreshList();
}

VeltamoModulePlaylistPlayer::~VeltamoModulePlaylistPlayer() = default;

void VeltamoModulePlaylistPlayer::OnRemoteCommand(RemoteCommand command)
{
    if (command.command != "pauseplay") return;
    int fade = fadeTime;
    if (command.intValue > 1)
        fade = command.intValue;
    else if (command.intValue < 1 && !command.flag && command.floatValue != 1.0f)
        return;
    if (!currentPlayer) return;
    if (currentPlayer->IsPlaying())
        currentPlayer->Pause(fade);
    else
        currentPlayer->Play(fade);
}

int VeltamoModulePlaylistPlayer::UpdatePlaylistChoice()
{
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    int shown = 0;
    if (playlistChoice) playlistChoice->Clear();
    for (size_t i = 0; i < playlists.size(); ++i) {
        if (playlistChoice) playlistChoice->Append(playlists[i]->name);
        if (shownPlaylist && playlists[i]->name == shownPlaylist->name) shown = static_cast<int>(i);
    }
    return shown;
}

void VeltamoModulePlaylistPlayer::RefreshList()
{
    hasValidTrack = false;
    if (!shownPlaylist) return;
    for (const vltAudioTrack* track : shownPlaylist->tracks)
        if (track->valid) hasValidTrack = true;
    if (listCtrl) listCtrl->RefreshCount(true);
}

void VeltamoModulePlaylistPlayer::SelectPlaylistByName(const wxString& name)
{
    int index = name.empty() ? 0 : wxGetApp().GetPlaylistIndex(name);
    SelectPlaylist(index < 0 ? 0 : index);
}

int VeltamoModulePlaylistPlayer::SelectPlaylist(int index)
{
    VeltamoWXApp& app = wxGetApp();
    if (index < 0 || static_cast<size_t>(index) >= app.playlists.size()) index = 0;
    shownPlaylist = app.playlists.empty() ? nullptr : app.playlists[index];
    cdMode = shownPlaylist && shownPlaylist->IsCDPlaylist() ? 1 : 0;
    if (listCtrl) listCtrl->cdMode = cdMode;
    if (shownPlaylist && shownPlaylist->IsCDPlaylist()) app.UpdateCDPlaylist(shownPlaylist->cdDrive);
    RefreshList();
    PreloadTrack(0);
    return index;
}

void VeltamoModulePlaylistPlayer::PreloadTrack(unsigned index)
{
    preloadedTrack = nullptr;
    if (!hasValidTrack || !shownPlaylist) return;
    const std::vector<vltAudioTrack*>& tracks = shownPlaylist->tracks;
    for (size_t i = index; i < tracks.size(); ++i) {
        if (tracks[i]->valid) {
            preloadedTrack = tracks[i];
            return;
        }
    }
}
