// The list of a playlist player's shown playlist.
#include "modules/players/playlistCtrl.h"

#include <wx/intl.h>

#include "app/Playlist.h"
#include "audio/Track.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"

playlistCtrl::playlistCtrl(VeltamoModulePlaylistPlayer* owner)
    : wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER, wxDefaultValidator, "listCtrl"),
      module(owner)
{
    AppendColumn(wxEmptyString, wxLIST_FORMAT_RIGHT, 20);
    AppendColumn(_("Title"), wxLIST_FORMAT_LEFT, 100);
    AppendColumn(_("Length"), wxLIST_FORMAT_RIGHT, 50);
    RefreshCount(true);
}

playlistCtrl::~playlistCtrl() = default;

void playlistCtrl::RefreshCount(bool deselect)
{
    const Playlist* list = module ? module->shownPlaylist : nullptr;
    const long count = list ? long(list->tracks.size()) + 1 : 1;
    SetItemCount(count + (dropRow != -2 ? 1 : 0));
    if (deselect)
        for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
             i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            SetItemState(i, 0, wxLIST_STATE_SELECTED);
    Refresh();
}

void playlistCtrl::ResizeColumns() {}

void playlistCtrl::ShowRow(int row)
{
    if (row >= 0 && row < GetItemCount()) EnsureVisible(row);
    RefreshCount(false);
}

wxString playlistCtrl::OnGetItemText(long item, long column) const
{
    const Playlist* list = module ? module->shownPlaylist : nullptr;
    if (!list || item < 0 || size_t(item) >= list->tracks.size()) return wxEmptyString;
    if (column == 0) return wxString::Format("%ld", item + 1);
    if (column == 1) return list->tracks[size_t(item)]->description;
    return wxEmptyString;
}
