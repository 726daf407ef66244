// The application's playlists: lookup, deletion with the repair of the end
// actions, sorting, the refreshes of the playlist players and the playlists
// of the CD drives. GUI thread only; the CD calls are synchronous.
#include "app/VeltamoApp.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/strconv.h>

#include <algorithm>
#include <string>

#include "app/Playlist.h"
#include "app/VeltamoInteraction.h"
#include "audio/Track.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "vltaudio.h"

namespace
{
// One second of 44.1 kHz 16-bit stereo audio.
constexpr DWORD kCdBytesPerSecond = 176400;
// The longest disc title taken over, in bytes; longer ones are cut.
constexpr size_t kMaxCdTitleBytes = 255;

// Plain code-point order: upper case before lower case, no locale rules.
bool CodePointLess(const wxString& a, const wxString& b)
{
    return a.compare(b) < 0;
}

std::vector<VeltamoModulePlaylistPlayer*> PlaylistPlayers(VeltamoWXApp& app)
{
    std::vector<VeltamoModulePlaylistPlayer*> players;
    for (VeltamoModule* module : app.GetModulesByType("pplayer"))
        if (auto* player = dynamic_cast<VeltamoModulePlaylistPlayer*>(module)) players.push_back(player);
    return players;
}

void RefreshChoice(VeltamoModulePlaylistPlayer* player)
{
    const int index = player->UpdatePlaylistChoice();
    wxChoice* choice = player->playlistChoice;
    if (choice && index >= 0 && static_cast<unsigned>(index) < choice->GetCount()) choice->SetSelection(index);
}

// Cuts at most kMaxCdTitleBytes without splitting a UTF-8 sequence, then
// decodes. Discs from older databases carry Latin-1 titles: bytes that are
// not UTF-8 are read as Latin-1 rather than lost.
wxString DecodeCdTitle(std::string bytes)
{
    if (bytes.size() > kMaxCdTitleBytes) {
        size_t cut = kMaxCdTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.resize(cut);
    }
    wxString title = wxString::FromUTF8(bytes.data(), bytes.size());
    if (title.empty() && !bytes.empty()) title = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return title;
}

// The title of track j (from 0) in a CDDB entry; false when it has none.
bool CddbTitle(const std::string& entry, int track, std::string& title)
{
    const std::string key = "TTITLE" + std::to_string(track) + "=";
    const size_t at = entry.find(key);
    if (at == std::string::npos) return false;
    const size_t start = at + key.size();
    const size_t end = entry.find_first_of("\r\n", start);
    if (end == std::string::npos) return false;
    title = entry.substr(start, end - start);
    return true;
}

// The title of track j (from 0) in CD-TEXT entries; false when it has none.
bool CdTextTitle(const std::vector<std::string>& entries, int track, std::string& title)
{
    const std::string key = "TITLE" + std::to_string(track + 1) + "=";
    for (const std::string& entry : entries) {
        if (entry.compare(0, key.size(), key) == 0) {
            title = entry.substr(key.size());
            return true;
        }
    }
    return false;
}
} // namespace

int VeltamoWXApp::GetPlaylistIndex(const wxString& name)
{
    for (size_t i = playlists.size(); i-- > 0;)
        if (playlists[i]->name == name) return static_cast<int>(i);
    return -1;
}

void VeltamoWXApp::DeletePlaylist(Playlist* playlist)
{
    if (playlists.size() < 2) {
        vltMessageBox(_("You cannot delete the last playlist in the system") + "!", _("Error"),
                      wxOK | wxICON_ERROR);
        return;
    }
    // By identity, not by name: with two equal names the name would find the
    // other one, and a playlist that is not listed must not be deleted here.
    const auto found = std::find(playlists.begin(), playlists.end(), playlist);
    if (found == playlists.end()) return;
    const int index = static_cast<int>(found - playlists.begin());

    for (Playlist* each : playlists) {
        if (each->onEnd == index || each->onEnd < -1)
            each->onEnd = -1;
        else if (each->onEnd > index)
            --each->onEnd;
    }
    playlists.erase(found);

    for (VeltamoModulePlaylistPlayer* player : PlaylistPlayers(*this)) {
        RefreshChoice(player);
        if (player->shownPlaylist == playlist)
            player->SelectPlaylistByName(wxEmptyString);
        else
            player->RefreshList();
    }
    delete playlist;
    // A next track that waited in it past the end of another list went with
    // it: those lists follow their end actions as they are now.
    for (VeltamoModulePlaylistPlayer* player : PlaylistPlayers(*this)) player->FollowPlaylistChange();
}

void VeltamoWXApp::RefreshPlaylistViews(Playlist* playlist)
{
    for (VeltamoModulePlaylistPlayer* player : PlaylistPlayers(*this))
        if (player->shownPlaylist == playlist) {
            player->RefreshList();
            player->FollowPlaylistChange();
        }
}

void VeltamoWXApp::EditPlaylist(Playlist* playlist, const std::function<void()>& edit)
{
    // Each player's place is read from the list as it stood just before;
    // the entries are compared afterwards, never followed.
    const std::vector<vltAudioTrack*> before = playlist ? playlist->tracks : std::vector<vltAudioTrack*>();
    std::vector<std::pair<VeltamoModulePlaylistPlayer*, VeltamoModulePlaylistPlayer::PlaceBeforeEdit>> places;
    for (VeltamoModulePlaylistPlayer* player : PlaylistPlayers(*this))
        if (player->shownPlaylist == playlist) places.emplace_back(player, player->PlaceIn(before));
    if (edit) edit();
    // A settling player may run a command that makes or deletes modules:
    // only those still listed and showing the playlist go on.
    for (const auto& [player, place] : places) {
        const std::vector<VeltamoModulePlaylistPlayer*> now = PlaylistPlayers(*this);
        if (std::find(now.begin(), now.end(), player) == now.end() || player->shownPlaylist != playlist) continue;
        player->RefreshList();
        player->FollowPlaylistChange(&place);
    }
}

bool VeltamoWXApp::SetPlaylistEndAction(Playlist* playlist, int target)
{
    if (!playlist) return false;
    if (target < 0 || static_cast<size_t>(target) >= playlists.size()) target = -1;
    // A disc's list is not stored with the show: the end action would be
    // lost unseen at the next load.
    if (target >= 0 && playlists[static_cast<size_t>(target)]->IsCDPlaylist()) {
        ShowInfoMessage(wxString::Format(_("The end of a playlist cannot switch to %s: a CD drive's playlist is "
                                           "not kept in the showdeck."),
                                         playlists[static_cast<size_t>(target)]->name));
        return false;
    }
    playlist->onEnd = target;
    return true;
}

void VeltamoWXApp::RefreshPlaylistChoices()
{
    for (VeltamoModulePlaylistPlayer* player : PlaylistPlayers(*this)) RefreshChoice(player);
}

void VeltamoWXApp::SortPlaylists()
{
    // End actions are indices: remember what each names, then renumber.
    std::vector<Playlist*> targets;
    targets.reserve(playlists.size());
    for (Playlist* each : playlists) {
        const bool names = each->onEnd >= 0 && static_cast<size_t>(each->onEnd) < playlists.size();
        targets.push_back(names ? playlists[each->onEnd] : nullptr);
    }
    std::vector<Playlist*> before = playlists;
    std::stable_sort(playlists.begin(), playlists.end(),
                     [](const Playlist* a, const Playlist* b) { return CodePointLess(a->name, b->name); });
    for (size_t i = 0; i < before.size(); ++i) {
        Playlist* target = targets[i];
        if (!target) {
            before[i]->onEnd = -1;
            continue;
        }
        before[i]->onEnd = static_cast<int>(std::find(playlists.begin(), playlists.end(), target) - playlists.begin());
    }
}

void VeltamoWXApp::AddCDDrivePlaylists()
{
    BASS_CD_INFO info;
    for (DWORD drive = 0; BASS_CD_GetInfo(drive, &info); ++drive) {
        auto* playlist = new Playlist;
        playlist->cdDrive = static_cast<int>(drive);
        playlist->onEnd = -1;
        playlist->name = "CD drive " + wxString::Format("%u", static_cast<unsigned>(drive + 1)) + " - " +
                         wxString(info.vendor ? info.vendor : "", wxConvLibc) + " " +
                         wxString(info.product ? info.product : "", wxConvLibc);
        playlists.push_back(playlist);
    }
}

bool VeltamoWXApp::UpdateCDPlaylist(int drive)
{
    Playlist* playlist = nullptr;
    // A negative drive would otherwise match (and empty) a file playlist.
    if (drive >= 0) {
        for (Playlist* each : playlists) {
            if (each->cdDrive == drive) {
                playlist = each;
                break;
            }
        }
    }
    if (!playlist) {
        Log(wxString::Format(_("Could not find playlist for drive %d to update content"), drive), 1);
        return false;
    }
    playlist->DeleteTracks();

    const DWORD cdDrive = static_cast<DWORD>(drive);
    const int count = static_cast<int>(BASS_CD_GetTracks(cdDrive));
    if (count == -1) return true;

    // The layer's texts live only until the next CD call: copy them now.
    std::string cddb;
    std::vector<std::string> cdText;
    if (const char* entry = BASS_CD_GetID(cdDrive, BASS_CDID_CDDB2)) {
        cddb = entry;
    } else if (const char* text = BASS_CD_GetID(cdDrive, BASS_CDID_CDTEXT)) {
        for (const char* p = text; *p; p += cdText.back().size() + 1) cdText.emplace_back(p);
    }
    if (count <= 0) return true;

    for (int track = 0; track < count; ++track) {
        std::string bytes = wxString::Format("Track %02d", track + 1).ToStdString();
        std::string found;
        if (!cddb.empty()) {
            if (CddbTitle(cddb, track, found)) bytes = found;
        } else if (CdTextTitle(cdText, track, found)) {
            bytes = found;
        }
        const DWORD byteLength = BASS_CD_GetTrackLength(cdDrive, static_cast<DWORD>(track));
        const double length = byteLength == static_cast<DWORD>(-1) ? -1.0 : double(byteLength / kCdBytesPerSecond);
        playlist->tracks.push_back(new vltAudioTrack(drive, track, DecodeCdTitle(bytes), length));
    }
    return true;
}

int VeltamoWXApp::GetStoredEndAction(const Playlist* playlist) const
{
    if (!playlist || playlist->onEnd < 0 || static_cast<size_t>(playlist->onEnd) >= playlists.size()) return -1;
    const Playlist* target = playlists[playlist->onEnd];
    if (target->IsCDPlaylist()) return -1;
    // Loading keeps the first of two equal names, so equal names count once.
    std::vector<wxString> names;
    for (const Playlist* each : playlists)
        if (!each->IsCDPlaylist()) names.push_back(each->name);
    std::sort(names.begin(), names.end(), CodePointLess);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return static_cast<int>(std::lower_bound(names.begin(), names.end(), target->name, CodePointLess) - names.begin());
}

void VeltamoWXApp::ValidatePlaylistEndActions()
{
    for (Playlist* each : playlists)
        if (each->onEnd < -1 || (each->onEnd >= 0 && static_cast<size_t>(each->onEnd) >= playlists.size()))
            each->onEnd = -1;
}

void VeltamoWXApp::DeleteAllPlaylists()
{
    std::vector<Playlist*> gone;
    gone.swap(playlists);
    for (Playlist* each : gone) delete each;
}
