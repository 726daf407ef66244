// The playlist player's options, track and end menus.
#include "modules/players/VeltamoModulePlaylistPlayer.h"

#include <wx/listctrl.h>

void VeltamoModulePlaylistPlayer::OnListItemRightClick(wxListEvent& event)
{
    event.Skip();
}

void VeltamoModulePlaylistPlayer::ShowOptionsMenu() {}

bool VeltamoModulePlaylistPlayer::OnMenuCommand(wxCommandEvent&)
{
    return false;
}

void VeltamoModulePlaylistPlayer::InsertFiles(const wxArrayString&, int) {}

void VeltamoModulePlaylistPlayer::DeleteSelectedTracks() {}
