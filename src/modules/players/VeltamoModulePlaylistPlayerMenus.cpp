// The playlist player's editing: files into the list, deleting and moving
// tracks, shuffling, the track editor, the options and end-action menus and
// the export of the shown playlist as an M3U file. GUI thread only.
#include "modules/players/VeltamoModulePlaylistPlayer.h"

#include <wx/choice.h>
#include <wx/control.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "app/Playlist.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "audio/AudioImport.h"
#include "audio/M3uWriter.h"
#include "audio/Track.h"
#include "audio/bassplayer.h"
#include "modules/buttons/samplerEditorDialog.h"
#include "modules/players/playlistCtrl.h"

namespace {

// The number of ids that ListMenuIds reserves in one block, one for each fixed command from
// createPlaylist to startFromBeginning. The constructor and the destructor must both use this
// count so that the whole block is released.
constexpr int kFixedMenuCommands = 9;

// Returns a leading space and the quoted name. For a playlist named Rock this gives ` "Rock"`, so
// "Delete" becomes `Delete "Rock"`. A null playlist gives a pair of empty quotes.
wxString Quoted(const Playlist* playlist)
{
    return " \"" + (playlist ? playlist->name : wxString()) + "\"";
}

// A menu label holding a playlist's name: a "&" in the name is no mnemonic.
wxString MenuLabel(const wxString& text)
{
    return wxControl::EscapeMnemonics(text);
}

// Compares track pointers, not paths, so a second track entry for the same file does not count. A
// null playlist holds nothing.
bool Contains(const Playlist* playlist, const vltAudioTrack* track)
{
    return playlist && std::find(playlist->tracks.begin(), playlist->tracks.end(), track) != playlist->tracks.end();
}

// Only modules registered under "pplayer" that really are VeltamoModulePlaylistPlayer are kept;
// the dynamic_cast drops any others.
std::vector<VeltamoModulePlaylistPlayer*> PlaylistPlayers()
{
    std::vector<VeltamoModulePlaylistPlayer*> players;
    for (VeltamoModule* module : wxGetApp().GetModulesByType("pplayer"))
        if (auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(module)) players.push_back(player);
    return players;
}

// The minimal standard generator (16807, 2^31 - 1) drawing an index in
// 0..bound by the scaled rejection a standard shuffle uses, so that the same
// count always gives the same permutation on every system.
class MinimalStandardShuffle
{
public:
    // Values at or above `past` are drawn again, so that each of the `range` buckets covers
    // exactly `scale` values. With bound 1: range 2, scale 1073741822, past 2147483644; the first
    // draw from state 1 gives state 16807, value 16806, and 16806 / 1073741822 returns 0.
    size_t Draw(size_t bound)
    {
        const uint64_t range = uint64_t(bound) + 1;
        const uint64_t scale = kGeneratorRange / range;
        const uint64_t past = range * scale;
        uint64_t value;
        do {
            // The modulus is prime and state starts at 1, so state never becomes 0. The product
            // stays below 2^46, which fits easily in uint64_t.
            state = state * 16807 % 2147483647;
            value = state - 1;
        } while (value >= past);
        return size_t(value / scale);
    }

private:
    static constexpr uint64_t kGeneratorRange = 2147483645;  // (2^31 - 2) - 1
    // A new object always starts from state 1, so each shuffle of a list with the same count makes
    // the same sequence of swaps.
    uint64_t state = 1;
};

}  // namespace

// Reserves 9 consecutive ids and hands them out as first to first + 8. They stay reserved for the
// whole life of the object.
VeltamoModulePlaylistPlayer::ListMenuIds::ListMenuIds() : first(wxWindow::NewControlId(kFixedMenuCommands))
{
    createPlaylist = first;
    deletePlaylist = first + 1;
    renamePlaylist = first + 2;
    exportPlaylist = first + 3;
    preloadTrack = first + 4;
    editTrack = first + 5;
    deleteTracks = first + 6;
    shufflePlaylist = first + 7;
    startFromBeginning = first + 8;
}

// Releases the same block the constructor reserved, at the same count.
VeltamoModulePlaylistPlayer::ListMenuIds::~ListMenuIds()
{
    wxWindow::UnreserveControlId(first, kFixedMenuCommands);
}

// A negative row appends the files, and a row past the end is clamped to the end. For example,
// with 5 tracks, row 9 inserts at index 5.
void VeltamoModulePlaylistPlayer::InsertFiles(const wxArrayString& paths, int row)
{
    // A CD playlist holds what the disc holds: file tracks in it could not
    // play and would go with the next reading of the disc.
    if (cdMode == 1 || (shownPlaylist && shownPlaylist->IsCDPlaylist())) return;
    // The files go to the list they were added to, at the row they were
    // dropped on: the import's progress window runs events, in which the
    // module may come to show another list.
    Playlist* playlist = shownPlaylist;
    const std::vector<vltAudioTrack*> added = ImportAudioFiles(paths, false, true);
    if (added.empty()) return;
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    // The list is found by pointer among the application's playlists. If it is gone, no list owns
    // the imported tracks, so they are deleted here.
    if (!playlist || std::find(playlists.begin(), playlists.end(), playlist) == playlists.end()) {
        for (vltAudioTrack* track : added) delete track;
        return;
    }
    // Every player showing the list, this one too, finds its next track there.
    wxGetApp().EditPlaylist(playlist, [&] {
        std::vector<vltAudioTrack*>& tracks = playlist->tracks;
        const size_t at = row < 0 ? tracks.size() : std::min(size_t(row), tracks.size());
        tracks.insert(tracks.begin() + long(at), added.begin(), added.end());
    });
}

// Rows are read from the view in the order SelectedRows gives them. A row for which TrackOfRow
// returns a negative value adds no index.
std::vector<size_t> VeltamoModulePlaylistPlayer::SelectedTrackIndexes() const
{
    std::vector<size_t> indexes;
    if (!listCtrl) return indexes;
    for (long row : listCtrl->SelectedRows()) {
        const int index = listCtrl->TrackOfRow(row);
        if (index >= 0) indexes.push_back(size_t(index));
    }
    return indexes;
}

void VeltamoModulePlaylistPlayer::DeleteSelectedTracks()
{
    DeleteTracks(SelectedTrackIndexes());
}

// Indexes out of range are ignored, and duplicates only mark the same track twice. For A B C D
// with indexes {1, 3, 1}, the list keeps A C and deletes B and D. The tracks are deleted only
// after the swap, once the list no longer points at them.
void VeltamoModulePlaylistPlayer::DeleteTracks(const std::vector<size_t>& indexes)
{
    Playlist* playlist = shownPlaylist;
    if (!playlist) return;
    // One pass over the list, whatever the number of tracks deleted.
    wxGetApp().EditPlaylist(playlist, [&] {
        std::vector<vltAudioTrack*>& tracks = playlist->tracks;
        std::vector<bool> gone(tracks.size(), false);
        for (size_t index : indexes)
            if (index < gone.size()) gone[index] = true;
        std::vector<vltAudioTrack*> kept, deleted;
        kept.reserve(tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i) (gone[i] ? deleted : kept).push_back(tracks[i]);
        tracks.swap(kept);
        for (vltAudioTrack* track : deleted) delete track;
    });
}

// Moves track pointers without copying or deleting them. The moved tracks are appended to the end
// of the target in their source order. Until the second edit removes them from the source, they
// are in both lists.
void VeltamoModulePlaylistPlayer::MoveSelectedTracks(Playlist* target)
{
    Playlist* source = shownPlaylist;
    if (!source || !target || target == source || target->IsCDPlaylist()) return;
    const std::vector<size_t> indexes = SelectedTrackIndexes();
    std::vector<bool> moving(source->tracks.size(), false);
    for (size_t index : indexes)
        if (index < moving.size()) moving[index] = true;
    VeltamoWXApp& app = wxGetApp();
    app.EditPlaylist(target, [&] {
        for (size_t i = 0; i < moving.size(); ++i)
            if (moving[i]) target->tracks.push_back(source->tracks[i]);
    });
    // Tracks at indexes beyond the marks, which were sized before the first edit, are always kept.
    app.EditPlaylist(source, [&] {
        std::vector<vltAudioTrack*> kept;
        for (size_t i = 0; i < source->tracks.size(); ++i)
            if (i >= moving.size() || !moving[i]) kept.push_back(source->tracks[i]);
        source->tracks.swap(kept);
    });
}

// A Fisher–Yates pass that swaps each index i with one drawn from 0..i. For A B C: i = 1 draws 0,
// giving B A C; i = 2 draws 282475248 / 715827881 = 0, giving C A B.
void VeltamoModulePlaylistPlayer::ShufflePlaylist()
{
    Playlist* playlist = shownPlaylist;
    if (!playlist) return;
    std::vector<vltAudioTrack*>& tracks = playlist->tracks;
    wxGetApp().EditPlaylist(playlist, [&] {
        MinimalStandardShuffle random;
        for (size_t i = 1; i < tracks.size(); ++i) std::swap(tracks[i], tracks[random.Draw(i)]);
    });
    // Only the order changed, so the preloaded track is still the same pointer; the view scrolls
    // to its new row.
    const auto preloaded = std::find(tracks.begin(), tracks.end(), preloadedTrack);
    if (listCtrl && preloadedTrack && preloaded != tracks.end()) listCtrl->ShowRow(int(preloaded - tracks.begin()));
}

// Only the first selected track is edited. Its index comes from the view of the shown list.
void VeltamoModulePlaylistPlayer::EditSelectedTrack()
{
    const std::vector<size_t> indexes = SelectedTrackIndexes();
    Playlist* playlist = shownPlaylist;
    if (indexes.empty() || !playlist) {
        vltMessageBox(_("No track selected for editor."), _("Error"), wxOK | wxICON_ERROR);
        return;
    }
    vltAudioTrack* track = playlist->tracks[indexes.front()];
    if (!track->valid) {
        vltMessageBox(_("Track not succesfully loaded. Cannot edit."), _("Error"), wxOK | wxICON_ERROR);
        return;
    }
    // The dialog gets the track's fields. Gain and colour are fixed values here, and only the
    // points, description, comment and tempo are read back.
    ButtonData data;
    data.path = track->path;
    data.pointstart = int64_t(track->pointstart);
    data.pointend = int64_t(track->pointend);
    data.description = track->description;
    data.comment = track->comment;
    data.tempo = track->GetTempo();
    data.gain = 1.0f;
    data.color = wxColour(255, 0, 0);
    ButtonData edited;
    {
        samplerEditorDialog dialog(data, this, EditorForTrack);
        dialog.Centre();
        if (vltShowModal(dialog) != wxID_OK) return;
        edited = dialog.GetData();
    }
    // The editor ran its own event loop: the track may have left the list.
    if (!Contains(shownPlaylist, track)) return;
    // A negative point from the editor is clamped to 0 before the conversion to unsigned. For
    // example, -5 becomes 0.
    track->SetStartPosition(uint64_t(std::max<int64_t>(0, edited.pointstart)));
    track->SetEndPosition(uint64_t(std::max<int64_t>(0, edited.pointend)));
    track->SetDescription(edited.description);
    track->SetComment(edited.comment);
    track->SetTempo(edited.tempo);
    track->RecalcLength(0);
    if (track == currentTrack)
        vltMessageBox(_("The edited item is playing right now.") + "\n" +
                          _("Changes will be applied next time you load the track for playing."),
                      "Message", wxOK | wxCENTRE);
    // Whichever list player has it as next plays it as edited.
    TrackEdited(track);
    wxGetApp().RefreshPlaylistViews(shownPlaylist);
}

// An empty answer cancels. GetPlaylistIndex returning anything other than -1 means the name is
// taken.
void VeltamoModulePlaylistPlayer::CreatePlaylist()
{
    const wxString name = vltGetTextFromUser(_("Please give a name for the new playlist!"), _("Input playlist name"),
                                             wxEmptyString, nullptr);
    if (name.empty()) return;
    VeltamoWXApp& app = wxGetApp();
    if (app.GetPlaylistIndex(name) != -1) {
        vltMessageBox(_("Cannot create playlist because a playlist with the given name exists!"), "Message",
                      wxOK | wxCENTRE);
        return;
    }
    auto* playlist = new Playlist;
    playlist->name = name;
    // -1 is the "start from beginning" end action, the value SetEndAction(-1) sets.
    playlist->onEnd = -1;
    app.playlists.push_back(playlist);
    // Sorting may change the new list's index, so the list is selected by name and not by
    // position.
    app.SortPlaylists();
    SelectPlaylistByName(name);
    app.RefreshPlaylistChoices();
}

void VeltamoModulePlaylistPlayer::RenamePlaylist()
{
    const wxString name = vltGetTextFromUser(_("Please give a new name for the playlist!"), _("Input playlist name"),
                                             wxEmptyString, nullptr);
    // The name is asked for before the shown list is checked. Renaming a list to its current name
    // is refused as a duplicate, and the playlists are not sorted again afterwards.
    if (name.empty() || !shownPlaylist) return;
    VeltamoWXApp& app = wxGetApp();
    if (app.GetPlaylistIndex(name) != -1) {
        vltMessageBox(_("Cannot rename playlist because a playlist with the given name exists!"), "Message",
                      wxOK | wxCENTRE);
        return;
    }
    shownPlaylist->name = name;
    app.RefreshPlaylistChoices();
}

void VeltamoModulePlaylistPlayer::AskDeletePlaylist()
{
    Playlist* playlist = shownPlaylist;
    if (!playlist) return;
    const int answer = vltMessageBox(_("Do you really want to delete playlist") + Quoted(playlist) + "?", _("Really?"),
                                     wxYES_NO | wxCENTRE);
    if (answer == wxYES) wxGetApp().DeletePlaylist(playlist);
}

void VeltamoModulePlaylistPlayer::ExportPlaylist()
{
    Playlist* playlist = shownPlaylist;
    if (!playlist) return;
    // Only lists with at least two tracks are written.
    if (playlist->tracks.size() < 2) {
        vltMessageBox(_("You can only save playlist files with more than one item") + "!", "Message",
                      wxOK | wxCENTRE);
        return;
    }
    // A disc's tracks have no files a list could name.
    if (playlist->IsCDPlaylist()) {
        vltMessageBox(_("A CD playlist cannot be saved as a playlist file."), "Message", wxOK | wxCENTRE);
        return;
    }
    // Offered with its extension, so that the dialog's own question is
    // about the file that is written.
    wxString path = vltFileSelector(_("Save playlist file"), wxEmptyString, playlist->name + ".m3u", "m3u",
                                    _("Playlist files") + " (*.m3u)|*.m3u", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, nullptr);
    if (path.empty()) return;
    // The extension comparison is case-sensitive. For example, "list.M3U" becomes "list.M3U.m3u".
    if (wxFileName(path).GetExt() != "m3u") {
        path += ".m3u";
        // The dialog asked about the name as typed, not about this one.
        if (wxFileName::Exists(path) &&
            vltMessageBox(wxString::Format(_("The file %s exists already.\nDo you want to replace it?"),
                                           wxFileName(path).GetFullName()),
                          _("Confirm"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) != wxYES)
            return;
    }
    const bool relative =
        vltMessageBox(_("Should paths of audio file be saved relative to playlist file where possible") + "?\n" +
                          _("In this case no volume is saved (so it would be possible to move all your files to "
                            "another drive) but this only works if audio file is on same volume like playlist file") +
                          ".",
                      wxEmptyString, wxYES_NO | wxICON_QUESTION) == wxYES;

    // The questions ran their own event loops: only a playlist still listed
    // is read, and it is read now, as the progress window lets events run.
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    if (std::find(playlists.begin(), playlists.end(), playlist) == playlists.end()) return;
    // Copies path, description and length now, so that the writer reads a snapshot while the
    // progress window runs events.
    std::vector<M3uEntry> entries;
    entries.reserve(playlist->tracks.size());
    for (const vltAudioTrack* track : playlist->tracks)
        entries.push_back(M3uEntry{track->path, track->description, track->length});
    const size_t count = entries.size();
    // How many entries pass between progress updates. For 2500 entries the step is 100, so the bar
    // moves when n exceeds the last shown value by more than 100: at 101, 202 and so on. It is
    // never updated at n == count.
    const size_t step = count <= 100 ? 1 : count <= 1000 ? 10 : count <= 10000 ? 100 : 1000;
    std::unique_ptr<wxProgressDialog> progress = VeltamoInteraction::Get().MakeProgressDialog(
        _("Please wait"), _("Saving playlist file") + " " + wxFileName(path).GetFullName(), int(count),
        wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    size_t shown = 0;
    wxString error;
    const bool written = WriteM3uPlaylist(path, entries, relative, &error, [&](size_t n) {
        if (n - shown > step && n < count) {
            if (progress) progress->Update(int(n));
            shown = n;
        }
    });
    // The progress window is destroyed before any error is logged.
    progress.reset();
    if (!written) wxLogError("%s", error);
}

// target is -1 for "start from beginning" or a playlist index. Nothing happens unless the
// application accepts the change.
void VeltamoModulePlaylistPlayer::SetEndAction(int target)
{
    Playlist* playlist = shownPlaylist;
    if (!playlist || !wxGetApp().SetPlaylistEndAction(playlist, target)) return;
    // The end row says it, and what plays after the last track follows it.
    for (VeltamoModulePlaylistPlayer* player : PlaylistPlayers()) {
        if (player->shownPlaylist != playlist || !player->listCtrl) continue;
        const long rows = player->listCtrl->GetItemCount();
        if (rows > 0) player->listCtrl->RefreshItem(rows - 1);
        player->FollowPlaylistChange();
    }
}

namespace {

// A fresh id per application playlist, in the application's order; an entry
// of -1 stands for a playlist the menu does not offer.
void DrawPlaylistIds(std::vector<int>& ids, int& first, size_t count)
{
    ids.clear();
    if (count == 0) return;
    // `first` is only written when ids are drawn. When count is 0 it keeps its old value, but the
    // empty vector keeps ReleasePlaylistMenuIds from using it.
    first = wxWindow::NewControlId(int(count));
    for (size_t i = 0; i < count; ++i) ids.push_back(first + int(i));
}

}  // namespace

// Called before a menu draws ids and again after its command has run. After this call,
// RunListMenuCommand only matches the fixed commands until a menu is built again.
void VeltamoModulePlaylistPlayer::ReleasePlaylistMenuIds()
{
    if (!moveMenuIds.empty()) wxWindow::UnreserveControlId(moveMenuIdsFirst, int(moveMenuIds.size()));
    if (!endMenuIds.empty()) wxWindow::UnreserveControlId(endMenuIdsFirst, int(endMenuIds.size()));
    moveMenuIds.clear();
    endMenuIds.clear();
}

wxMenu* VeltamoModulePlaylistPlayer::MakeOptionsMenu()
{
    auto* menu = new wxMenu;
    menu->Append(listMenuIds.createPlaylist, _("Create new playlist"));
    // With no list shown, the labels carry empty quotes.
    menu->Append(listMenuIds.deletePlaylist, MenuLabel(_("Delete") + Quoted(shownPlaylist)));
    menu->Append(listMenuIds.renamePlaylist, MenuLabel(_("Rename") + Quoted(shownPlaylist)));
    menu->Append(listMenuIds.exportPlaylist, MenuLabel(_("Export") + Quoted(shownPlaylist) + " " + _("to m3u file")));
    return menu;
}

// Returns null when nothing is selected or when nothing was appended. In CD mode with several rows
// selected the menu would be empty, so it is deleted.
wxMenu* VeltamoModulePlaylistPlayer::MakeTrackMenu()
{
    ReleasePlaylistMenuIds();
    if (!listCtrl || listCtrl->GetSelectedItemCount() < 1) return nullptr;
    const bool cd = cdMode == 1;
    auto* menu = new wxMenu;
    if (listCtrl->GetSelectedItemCount() == 1) {
        menu->Append(listMenuIds.preloadTrack, _("Preload as next track"));
        if (!cd) menu->Append(listMenuIds.editTrack, _("Edit track"));
    }
    if (!cd) {
        menu->Append(listMenuIds.deleteTracks, _("Delete track from playlist"));
        const std::vector<Playlist*>& playlists = wxGetApp().playlists;
        // An id is drawn for every playlist, CD ones included, so that index n of the ids is
        // always playlists[n]. A CD list's id is reserved but never appended.
        DrawPlaylistIds(moveMenuIds, moveMenuIdsFirst, playlists.size());
        auto* targets = new wxMenu;
        for (size_t i = 0; i < playlists.size(); ++i) {
            // A CD playlist is filled from its disc alone.
            if (playlists[i]->IsCDPlaylist()) continue;
            targets->Append(moveMenuIds[i], MenuLabel(playlists[i]->name));
            if (playlists[i] == shownPlaylist) targets->Enable(moveMenuIds[i], false);
        }
        menu->AppendSubMenu(targets, _("Move to playlist"));
        menu->AppendSeparator();
        if (listCtrl->GetItemCount() > 1) menu->Append(listMenuIds.shufflePlaylist, _("Randomly sort playlist"));
    }
    if (menu->GetMenuItemCount() == 0) {
        delete menu;
        return nullptr;
    }
    return menu;
}

wxMenu* VeltamoModulePlaylistPlayer::MakeEndMenu()
{
    ReleasePlaylistMenuIds();
    auto* menu = new wxMenu;
    // The title is disabled and no command comes with it, so its id is released at once.
    const int title = wxWindow::NewControlId();
    menu->Append(title, _("What to do at end of the playlist") + "?");
    menu->Enable(title, false);
    wxWindow::UnreserveControlId(title);
    menu->AppendSeparator();
    menu->Append(listMenuIds.startFromBeginning, _("Start from beginning"));
    const std::vector<Playlist*>& playlists = wxGetApp().playlists;
    // Index n in the submenu maps to SetEndAction(n). The shown list is disabled as its own end
    // target.
    DrawPlaylistIds(endMenuIds, endMenuIdsFirst, playlists.size());
    auto* targets = new wxMenu;
    for (size_t i = 0; i < playlists.size(); ++i) {
        targets->Append(endMenuIds[i], MenuLabel(playlists[i]->name));
        if (playlists[i] == shownPlaylist) targets->Enable(endMenuIds[i], false);
    }
    menu->AppendSubMenu(targets, _("Switch to playlist"));
    return menu;
}

// Fixed ids are checked first, then the two drawn blocks. A match at position n is bounds-checked
// against the current playlists, because the list may have changed while the menu was open.
// Returns false for any other id.
bool VeltamoModulePlaylistPlayer::RunListMenuCommand(int id)
{
    const ListMenuIds& ids = listMenuIds;
    if (id == ids.createPlaylist)
        CreatePlaylist();
    else if (id == ids.deletePlaylist)
        AskDeletePlaylist();
    else if (id == ids.renamePlaylist)
        RenamePlaylist();
    else if (id == ids.exportPlaylist)
        ExportPlaylist();
    else if (id == ids.preloadTrack) {
        const std::vector<size_t> indexes = SelectedTrackIndexes();
        // PreloadTrack starts the search at this track. If its file does not load, the next track
        // is tried.
        if (!indexes.empty()) PreloadTrack(unsigned(indexes.front()));
    } else if (id == ids.editTrack)
        EditSelectedTrack();
    else if (id == ids.deleteTracks)
        DeleteSelectedTracks();
    else if (id == ids.shufflePlaylist)
        ShufflePlaylist();
    else if (id == ids.startFromBeginning)
        SetEndAction(-1);
    else {
        const std::vector<Playlist*>& playlists = wxGetApp().playlists;
        const auto move = std::find(moveMenuIds.begin(), moveMenuIds.end(), id);
        const auto end = std::find(endMenuIds.begin(), endMenuIds.end(), id);
        if (move != moveMenuIds.end()) {
            const size_t n = size_t(move - moveMenuIds.begin());
            if (n < playlists.size()) MoveSelectedTracks(playlists[n]);
        } else if (end != endMenuIds.end()) {
            const size_t n = size_t(end - endMenuIds.begin());
            if (n < playlists.size()) SetEndAction(int(n));
        } else {
            return false;
        }
    }
    return true;
}

// Accepts the null that MakeTrackMenu may return. The menu is deleted before its command runs. The
// drawn ids are released only afterwards, because RunListMenuCommand looks them up.
void VeltamoModulePlaylistPlayer::PopUpListMenu(wxMenu* menu)
{
    if (!menu) return;
    const int id = GetPopupMenuSelectionFromUser(*menu);
    delete menu;
    if (id != wxID_NONE) RunListMenuCommand(id);
    ReleasePlaylistMenuIds();
}

// Fixed ids are matched here. Drawn ids are only matched while a popup menu holds them.
bool VeltamoModulePlaylistPlayer::OnMenuCommand(wxCommandEvent& event)
{
    return RunListMenuCommand(event.GetId());
}

void VeltamoModulePlaylistPlayer::ShowOptionsMenu()
{
    PopUpListMenu(MakeOptionsMenu());
}

void VeltamoModulePlaylistPlayer::OnListItemRightClick(wxListEvent& event)
{
    if (!listCtrl) return;
    const long row = event.GetIndex();
    if (row < 0) return;
    // The last row of the control is the end row, which opens the end-action menu; any other row
    // opens the track menu.
    if (row == listCtrl->GetItemCount() - 1)
        PopUpListMenu(MakeEndMenu());
    else
        PopUpListMenu(MakeTrackMenu());
}
