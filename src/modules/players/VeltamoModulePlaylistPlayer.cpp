#include "modules/players/VeltamoModulePlaylistPlayer.h"

#include <wx/choice.h>
#include <wx/intl.h>

#include "audio/bassplayer.h"

wxIMPLEMENT_DYNAMIC_CLASS(VeltamoModulePlaylistPlayer, VeltamoModule);

VeltamoModulePlaylistPlayer::VeltamoModulePlaylistPlayer(wxWindow* parent, int id) : VeltamoModule(parent, id)
{
    type = "pplayer";
    title = _("List player");
    paneInfo = wxAuiPaneInfo().DefaultPane().Caption(title).CloseButton(true).Right();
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
    // The playlists themselves come with the playlist player; until then the
    // module shows none.
    if (playlistChoice) playlistChoice->Clear();
    return 0;
}

void VeltamoModulePlaylistPlayer::RefreshList() {}

void VeltamoModulePlaylistPlayer::SelectPlaylistByName(const wxString&) {}
