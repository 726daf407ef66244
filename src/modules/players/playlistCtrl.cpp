// The playlist player's list: rows drawn on demand from the shared playlist,
// the drop row, and the track drag between lists (source and target).
#include "modules/players/playlistCtrl.h"

#include <wx/dataobj.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include <algorithm>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "audio/Track.h"
#include "audio/VeltamoAudio.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"

const char kTrackDragText[] = "#VLTTRACKDATADND";

namespace {

const wxColour kGrey(192, 192, 192);
const wxColour kGreen(0, 255, 0);

Playlist* ShownPlaylist(const VeltamoModulePlaylistPlayer* module)
{
    return module ? module->shownPlaylist : nullptr;
}

size_t TrackCount(const VeltamoModulePlaylistPlayer* module)
{
    const Playlist* playlist = ShownPlaylist(module);
    return playlist ? playlist->tracks.size() : 0;
}

// The copies the drop of a move made, each with the track it stands for;
// they take over its marks as the drag ends and the originals go, so that
// the lists the originals left see where they stood.
std::vector<std::pair<const vltAudioTrack*, vltAudioTrack*>>& MovedCopies()
{
    static std::vector<std::pair<const vltAudioTrack*, vltAudioTrack*>> moved;
    return moved;
}

bool IsListed(const Playlist* playlist)
{
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    return std::find(playlists.begin(), playlists.end(), playlist) != playlists.end();
}

// The end of a drag out of playlist: a move removes the marked tracks, and
// only when our drop target took them (it empties the dragged list); a target
// of another program that accepts a move leaves the list full and takes
// nothing from us. Any other end clears the marks.
void EndTrackDrag(Playlist* playlist, wxDragResult result)
{
    VeltamoWXApp& app = wxGetApp();
    const bool taken = app.draggedTracks.empty();
    app.draggedTracks.clear();
    std::vector<std::pair<const vltAudioTrack*, vltAudioTrack*>> copies;
    copies.swap(MovedCopies());
    // The playlist may have gone while the drag's own event loop ran.
    if (!playlist || !IsListed(playlist)) return;
    std::vector<vltAudioTrack*>& tracks = playlist->tracks;
    if (result == wxDragMove && taken) {
        app.EditPlaylist(playlist, [&] {
            for (const auto& [original, copy] : copies)
                if (app.tracks.count(copy)) VeltamoModulePlaylistPlayer::TrackMoved(original, copy);
            std::vector<vltAudioTrack*> kept, moved;
            for (vltAudioTrack* track : tracks) (track->dragged ? moved : kept).push_back(track);
            tracks.swap(kept);
            for (vltAudioTrack* track : moved) delete track;
        });
        return;
    }
    for (vltAudioTrack* track : tracks) track->SetDragMarker(false);
    app.RefreshPlaylistViews(playlist);
}

wxString EndActionText(const Playlist* playlist)
{
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    const int target = playlist ? playlist->onEnd : -1;
    if (target < 0 || static_cast<size_t>(target) >= playlists.size())
        return _("At end") + ": " + _("Start from beginning");
    return _("At end") + ": " + _("Switch to playlist") + " '" + playlists[target]->name + "'";
}

}  // namespace

playlistCtrl::playlistCtrl(VeltamoModulePlaylistPlayer* owner)
    : wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER,
                 wxDefaultValidator, "listCtrl"),
      module(owner)
{
    AppendColumn(wxEmptyString, wxLIST_FORMAT_RIGHT, 20);
    AppendColumn(_("Title"), wxLIST_FORMAT_LEFT, 100);
    AppendColumn(_("Length"), wxLIST_FORMAT_RIGHT, 50);
    SetItemCount(0);
    SetItemCount(static_cast<long>(TrackCount(module)));
    SetDropTarget(new vltPlaylistCtrlDropTarget(this));
    Bind(wxEVT_LIST_BEGIN_DRAG, &playlistCtrl::OnBeginDrag, this, GetId());
    Bind(wxEVT_SYS_COLOUR_CHANGED, &playlistCtrl::OnSysColourChanged, this);
    Bind(wxEVT_KEY_DOWN, &playlistCtrl::OnKeyDown, this);
    BindSize(true);
    itemAttr = new wxItemAttr(GetTextColour(), GetBackgroundColour(), GetFont());
}

playlistCtrl::~playlistCtrl()
{
    delete itemAttr;
}

void playlistCtrl::BindSize(bool on)
{
    if (on)
        Bind(wxEVT_SIZE, &playlistCtrl::OnSize, this);
    else
        Unbind(wxEVT_SIZE, &playlistCtrl::OnSize, this);
}

int playlistCtrl::TrackOfRow(long row) const
{
    const long count = GetItemCount();
    if (row < 0 || row >= count - 1) return -1;  // the end row, or none
    long index = row;
    if (dropRow != -2) {
        if (row == dropRow) return -1;
        if (row > dropRow) --index;
    }
    return static_cast<size_t>(index) < TrackCount(module) ? static_cast<int>(index) : -1;
}

wxString playlistCtrl::OnGetItemText(long item, long column) const
{
    const long count = GetItemCount();
    if (column < 0 || column > 2) return "error";
    if (item == count - 1) return column == 1 ? EndActionText(ShownPlaylist(module)) : wxString();
    if (dropRow != -2 && item == dropRow) return column == 1 ? dropText : wxString();
    const int index = TrackOfRow(item);
    if (index < 0) return "error";
    const vltAudioTrack* track = module->shownPlaylist->tracks[static_cast<size_t>(index)];
    switch (column) {
    case 0:
        return wxString::Format("%u", static_cast<unsigned>(index + 1));
    case 1:
        return track->description;
    default:
        return FormatTime(false, track->length);
    }
}

wxItemAttr* playlistCtrl::OnGetItemAttr(long item) const
{
    itemAttr->SetTextColour(GetTextColour());
    itemAttr->SetBackgroundColour(GetBackgroundColour());
    itemAttr->SetFont(GetFont());
    if (item == GetItemCount() - 1) {
        // The next track lies past the end, in the list the end action names.
        if (module && module->NextIsPastTheEnd()) itemAttr->SetTextColour(kGreen);
        return itemAttr;
    }
    if (dropRow != -2 && item == dropRow) {
        itemAttr->SetTextColour(kGrey);
        return itemAttr;
    }
    const int index = TrackOfRow(item);
    if (index < 0) return itemAttr;
    const vltAudioTrack* track = module->shownPlaylist->tracks[static_cast<size_t>(index)];
    if (!track->valid || track->dragged) itemAttr->SetTextColour(kGrey);
    if (track == module->currentTrack) itemAttr->SetFont(GetFont().Bold());
    if (track == module->preloadedTrack) itemAttr->SetTextColour(kGreen);
    return itemAttr;
}

void playlistCtrl::RefreshCount(bool deselect)
{
    // Setting the count resizes the columns, which would call back here.
    BindSize(false);
    long count = static_cast<long>(TrackCount(module)) + 1;
    if (dropRow != -2) ++count;
    SetItemCount(count);
    // All at once: the toolkit's store answers for one row only by a walk
    // through every selected one.
    if (deselect && GetSelectedItemCount() > 0) SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    Refresh();
    ResizeColumns();
    BindSize(true);
}

void playlistCtrl::ResizeColumns()
{
    const wxFont font = GetFont();
    int width = 0, height = 0;
    GetTextExtent(wxString::Format("%ld", static_cast<long>(GetItemCount())), &width, &height, nullptr, nullptr, &font);
    const int first = width + 12;
    GetTextExtent("100:00", &width, &height, nullptr, nullptr, &font);
    const int last = width + 12;
    SetColumnWidth(0, first);
    SetColumnWidth(2, last);
    SetColumnWidth(1, std::max(0, GetClientSize().GetWidth() - first - last));
}

void playlistCtrl::ShowRow(int row)
{
    const long count = GetItemCount();
    long bottom = row + GetCountPerPage() - 1;
    bottom = std::max(0L, std::min(bottom, count - 1));
    if (bottom < count) EnsureVisible(bottom);
    if (row >= 0 && row < count) EnsureVisible(row);
    RefreshCount(false);
}

std::vector<long> playlistCtrl::SelectedRows() const
{
    std::vector<long> rows;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(row);
    return rows;
}

void playlistCtrl::OnSize(wxSizeEvent& event)
{
    ResizeColumns();
    event.Skip();
}

void playlistCtrl::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    event.Skip();
}

void playlistCtrl::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if ((key == WXK_DELETE || key == WXK_BACK) && cdMode != 1 && module) module->DeleteSelectedTracks();
    event.Skip();
}

bool playlistCtrl::StartTrackDrag()
{
    Playlist* playlist = ShownPlaylist(module);
    if (cdMode == 1 || !playlist || dragPlaylist) return false;
    const std::vector<long> rows = SelectedRows();
    std::vector<vltAudioTrack*> tracks;
    for (long row : rows) {
        // The end row (and anything not a track) keeps the drag from starting.
        const int index = TrackOfRow(row);
        if (index < 0) return false;
        tracks.push_back(playlist->tracks[static_cast<size_t>(index)]);
    }
    if (tracks.empty()) return false;
    VeltamoWXApp& app = wxGetApp();
    app.draggedTracks.clear();
    MovedCopies().clear();
    for (vltAudioTrack* track : tracks) {
        track->SetDragMarker(true);
        app.draggedTracks.push_back(track);
    }
    dragPlaylist = playlist;
    app.RefreshPlaylistViews(playlist);
    return true;
}

void playlistCtrl::FinishTrackDrag(wxDragResult result)
{
    Playlist* playlist = dragPlaylist;
    dragPlaylist = nullptr;
    EndTrackDrag(playlist, result);
}

void playlistCtrl::OnBeginDrag(wxListEvent&)
{
    if (!StartTrackDrag()) return;
    wxTextDataObject data(kTrackDragText);
    wxDropSource source(data, this);
    // The drag runs its own event loop: the list may be gone when it returns,
    // the ending goes by the remembered playlist only.
    wxWeakRef<playlistCtrl> self(this);
    Playlist* playlist = dragPlaylist;
    const wxDragResult result = source.DoDragDrop(wxDrag_DefaultMove);
    if (self)
        self->FinishTrackDrag(result);
    else
        EndTrackDrag(playlist, result);
}

// ---------------------------------------------------------------------------

vltPlaylistCtrlDropTarget::vltPlaylistCtrlDropTarget(playlistCtrl* list_) : list(list_)
{
    composite = new wxDataObjectComposite;
    textData = new wxTextDataObject;
    fileData = new wxFileDataObject;
    composite->Add(textData, true);
    composite->Add(fileData);
    SetDataObject(composite);
}

int vltPlaylistCtrlDropTarget::HitRow(wxCoord x, wxCoord y) const
{
    int flags = 0;
    long row = list->HitTest(wxPoint(x, y), flags);
    const long count = list->GetItemCount();
    const long last = list->dropRow == -2 ? count - 1 : count - 2;
    if (row == -1 || row >= last) row = last;
    return row < 0 ? 0 : static_cast<int>(row);
}

wxDragResult vltPlaylistCtrlDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    if (list->cdMode == 1) return wxDragNone;
    const wxString text = _("Drop here");
    const int row = def == wxDragNone ? -2 : HitRow(x, y);
    if (row != list->dropRow || text != list->dropText) {
        list->dropRow = row;
        list->dropText = text;
        list->RefreshCount(true);
    }
    return def;
}

void vltPlaylistCtrlDropTarget::OnLeave()
{
    list->dropRow = -2;
    list->RefreshCount(false);
}

bool vltPlaylistCtrlDropTarget::OnDrop(wxCoord, wxCoord)
{
    return list->cdMode != 1;
}

void vltPlaylistCtrlDropTarget::HideDropRow()
{
    if (list->dropRow == -2) return;
    list->dropRow = -2;
    list->RefreshCount(true);
}

wxDragResult vltPlaylistCtrlDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    if (list->cdMode == 1) return wxDragNone;
    wxDragResult result = wxDragNone;
    if (GetData()) {
        const wxDataFormat format = composite->GetReceivedFormat();
        switch (format.GetType()) {
        case wxDF_TEXT:
        case wxDF_OEMTEXT:
        case wxDF_UNICODETEXT:
            return TakeText(x, y, textData->GetText(), def);
        case wxDF_FILENAME:
            return TakeFiles(x, y, fileData->GetFilenames());
        default:
            break;
        }
    }
    HideDropRow();
    return result;
}

wxDragResult vltPlaylistCtrlDropTarget::TakeText(wxCoord x, wxCoord y, const wxString& text, wxDragResult def)
{
    wxDragResult result = wxDragNone;
    Playlist* playlist = list->module ? list->module->shownPlaylist : nullptr;
    if (list->cdMode != 1 && playlist && text.Left(16) == kTrackDragText) {
        const int row = HitRow(x, y);
        VeltamoWXApp& app = wxGetApp();
        // Only tracks that still exist: one may have been deleted while the
        // drag ran its own event loop.
        std::vector<vltAudioTrack*> copies;
        for (vltAudioTrack* track : app.draggedTracks) {
            if (!app.tracks.count(track)) continue;
            copies.push_back(new vltAudioTrack(*track));
            // A move takes the originals away as the drag ends: the copies
            // are then the same tracks to the players that play or preload
            // them.
            if (def == wxDragMove) MovedCopies().emplace_back(track, copies.back());
        }
        app.draggedTracks.clear();
        app.EditPlaylist(playlist, [&] {
            std::vector<vltAudioTrack*>& tracks = playlist->tracks;
            const size_t at = row < 0 ? tracks.size() : std::min(static_cast<size_t>(row), tracks.size());
            tracks.insert(tracks.begin() + static_cast<long>(at), copies.begin(), copies.end());
        });
        result = def;
    }
    HideDropRow();
    return result;
}

wxDragResult vltPlaylistCtrlDropTarget::TakeFiles(wxCoord x, wxCoord y, const wxArrayString& files)
{
    const int row = HitRow(x, y);
    // The import may run a modal progress window: the drop row goes first.
    HideDropRow();
    if (list->cdMode == 1 || !list->module) return wxDragNone;
    list->module->InsertFiles(files, row);
    return wxDragLink;
}
